// The extraction package for the tests that drive the real sidecars: installed once per machine by the host's
// own install command (scripts/setup.sh runs prepare_test_toolchain), outside every test's run, so no test
// reaches the npm registry. Tests link it into their private application-data folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "toolchain/tools.hpp"

namespace marlix::testing_support {

// "<XDG_CACHE_HOME or HOME/.cache>/marlix-tests/dembrandt-<pin>": an application-data base whose toolchain
// holds the pinned package.
inline std::filesystem::path toolchain_cache_base() {
    std::filesystem::path cache;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x)
        cache = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        cache = std::filesystem::path(h) / ".cache";
    else
        cache = "/tmp";
    return cache / "marlix-tests" / (std::string("dembrandt-") + kDembrandtPin);
}

// The npm prefix the install made (toolchain/dembrandt below the base's application-data folder).
inline std::filesystem::path cached_dembrandt_prefix() {
    return toolchain_cache_base() / "Tolvane" / "toolchain" / "dembrandt";
}

inline bool cached_dembrandt_ready() {
    std::error_code ec;
    return std::filesystem::is_regular_file(
        cached_dembrandt_prefix() / "node_modules" / "dembrandt" / "dist" / "index.js", ec);
}

inline std::string missing_toolchain_sentence() {
    return "The pinned dembrandt package is not prepared in " + cached_dembrandt_prefix().string() +
           ": run scripts/setup.sh (it runs build/prepare_test_toolchain), then the tests again.";
}

}  // namespace marlix::testing_support
