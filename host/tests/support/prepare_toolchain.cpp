// Installs the pinned extraction package with the host's own install command into the tests' cache (see
// toolchain_cache.hpp). Run by scripts/setup.sh; does nothing when the package is already there.
#include <stdlib.h>

#include <cstdio>

#include "support/toolchain_cache.hpp"
#include "toolchain/installs.hpp"

int main() {
    using namespace marlix;
    if (testing_support::cached_dembrandt_ready()) {
        std::printf("dembrandt %s is prepared in %s\n", kDembrandtPin,
                    testing_support::cached_dembrandt_prefix().c_str());
        return 0;
    }
    std::filesystem::create_directories(testing_support::toolchain_cache_base());
    ::setenv("LOCALAPPDATA", testing_support::toolchain_cache_base().c_str(), 1);
    auto report = install_dembrandt_package();
    if (!report || !report->ok || !testing_support::cached_dembrandt_ready()) {
        std::fprintf(stderr, "dembrandt %s could not be prepared for the tests: %s\n", kDembrandtPin,
                     report ? report->detail.c_str() : report.error().display().c_str());
        return 1;
    }
    std::printf("dembrandt %s is prepared in %s\n", kDembrandtPin, testing_support::cached_dembrandt_prefix().c_str());
    return 0;
}
