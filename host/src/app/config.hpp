// The generated configuration: product facts, the one window and its content-security policy. Fixed at build
// time; nothing of it is read from a file at run time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

#ifndef MARLIX_RELEASE
#define MARLIX_RELEASE 1
#endif

namespace marlix {

inline constexpr bool kReleaseBuild = MARLIX_RELEASE != 0;

// The oldest WebKitGTK the build accepts (the configure step requires it).
inline constexpr const char* kWebEngineMinimum = "2.40";

struct ProductFacts {
    std::string name = "Marlix!";
    std::string version = "0.9.0";
    std::string description = "Offline website-building engine";
    std::string package_name = "tolvane";
    std::string identifier = "local.quindel.builder";
};

const ProductFacts& product_facts();

struct WindowConfig {
    std::string label = "main";
    std::string title = "Marlix!";
    std::string content = "/index.html";
    int width = 1440, height = 900;
    int min_width = 1024, min_height = 640;
};

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: http://asset.localhost; "
    "font-src 'self' data: http://mxfont.localhost mxfont:; script-src 'self' 'unsafe-inline'; worker-src 'self' "
    "blob:; frame-src 'self' http://mxpreview.localhost mxpreview:; connect-src 'self' ipc: http://ipc.localhost "
    "http://mxpreview.localhost mxpreview:";

// The development server a development build loads the interface from; never used by a release build.
inline constexpr const char* kDevServerUrl = "http://localhost:5173/";

struct GeneratedContext {
    ProductFacts facts;
    WindowConfig window;
    std::string csp;                         // the policy as written
    std::vector<std::string> script_hashes;  // "'sha256-...'" for the boot page's inline scripts and script assets
    std::optional<std::string> dev_url;      // development builds only
};

[[nodiscard]] Result<GeneratedContext> build_generated_context();

// The policy with the hash sources added to script-src; every other directive is left exactly as written.
std::string policy_with_script_hashes(const std::string& csp, const std::vector<std::string>& hashes);

}  // namespace marlix
