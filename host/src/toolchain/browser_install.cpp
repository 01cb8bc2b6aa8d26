// The browser install. No browser is downloaded: the machine's own Chromium (Debian's "chromium" package) is
// checked by running it, then recorded in the managed browser folder under the revision that the extraction
// package's browser driver expects, as the folder layout that driver looks for. Every later sidecar finds it
// there, through PLAYWRIGHT_BROWSERS_PATH or by its executable path.
#include <unistd.h>

#include <fstream>

#include "process/process_runner.hpp"
#include "toolchain/browser_install.hpp"
#include "toolchain/installs.hpp"
#include "toolchain/tools.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

bool names_regular_file(const fs::path& p) {
    // With the error code overload a failed lookup does not throw; it counts as no regular file.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Points `link` at `target`, replacing whatever was there in one rename.
Result<void> place_symlink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    if (ec) return AppError::io("browser folder's creation", link.parent_path().string(), ec.message());
    // The staging name lies in the link's own folder, so the rename stays within one file system.
    // The process id keeps two processes apart: "chrome" in process 1234 gives ".chrome.1234.tmp".
    fs::path staging =
        link.parent_path() / ("." + link.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    // A leftover under the same name would make create_symlink fail. The result is not checked, as
    // the next call sets ec anew.
    fs::remove(staging, ec);
    fs::create_symlink(target, staging, ec);
    if (ec) return AppError::io("browser link's creation", staging.string(), ec.message());
    // The rename replaces an old link itself, not the file it points at, and leaves no moment
    // without a link.
    fs::rename(staging, link, ec);
    if (ec) {
        // A second error code keeps the rename's own error for the message below.
        std::error_code ignored;
        fs::remove(staging, ignored);
        return AppError::io("browser link's replacement", link.string(), ec.message());
    }
    return {};
}

}  // namespace

std::optional<fs::path> find_system_chromium() {
    for (const char* name : {"chromium", "chromium-browser"})
        if (auto found = find_on_path(name)) return found;
    return std::nullopt;
}

Result<std::string> driver_chromium_revision(const fs::path& prefix, const fs::path& package_dir) {
    // The copy nested in the package comes first, because Node looks in the nearest node_modules
    // before the outer ones, so that is the copy the package would load.
    const fs::path candidates[] = {package_dir / "node_modules" / "playwright-core" / "browsers.json",
                                   prefix / "node_modules" / "playwright-core" / "browsers.json"};
    for (const auto& file : candidates) {
        std::ifstream f(file, std::ios::binary);
        if (!f) continue;
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Without exceptions, broken JSON gives a discarded value that is not an object, so the
        // loop moves on to the next candidate.
        json doc = json::parse(text, nullptr, false);
        if (!doc.is_object() || !doc.contains("browsers") || !doc["browsers"].is_array()) continue;
        for (const auto& b : doc["browsers"]) {
            if (!b.is_object() || b.value("name", json()) != "chromium") continue;
            const json& rev = b.value("revision", json());
            // The revision is tested in the form of the folder name it will become: "1200" is
            // checked as "chromium-1200". An entry that fails is passed over and the search goes
            // on.
            if (rev.is_string() && browser_revision("chromium-" + rev.get<std::string>()) > 0)
                return rev.get<std::string>();
        }
    }
    return invalid_error("The browser driver that dembrandt uses was not found in " + prefix.string() +
                         ", so the browser cannot be set up for it. Install dembrandt again, then try again.");
}

Result<void> record_system_browser(const fs::path& browsers, const std::string& revision, const fs::path& chromium) {
    // For revision "1200" this link goes below "chromium-1200", at the first path
    // browser_executable_candidates lists. If it fails, the headless link is not tried.
    auto full = place_symlink(chromium, browsers / ("chromium-" + revision) / browser_executable_candidates().front());
    if (!full) return full.error();
    // Headless launches look for a separate headless build; the full browser serves in its place.
    return place_symlink(chromium, browsers / ("chromium_headless_shell-" + revision) /
                                       "chrome-headless-shell-linux64" / "chrome-headless-shell");
}

// Missing requirements are returned as errors before any process starts or any link is made. From
// the browser run onwards, a failure comes back as a report with ok false, which can carry the
// command's output.
Result<InstallReport> install_chromium_browser(std::shared_ptr<void> hold) {
    auto package = dembrandt_package_dir();
    if (!package) return package.error();
    if (!names_regular_file(*package / "dist" / "index.js"))
        return invalid_error(
            "dembrandt is not installed yet, so its browser installer is missing. Install dembrandt first.");
    if (!find_on_path("node"))
        return invalid_error("Node was not found on this machine. Install Node.js, then try again.");
    auto browsers = browsers_dir();
    if (!browsers) return browsers.error();
    auto prefix = dembrandt_dir();
    if (!prefix) return prefix.error();

    auto chromium = find_system_chromium();
    if (!chromium)
        return invalid_error(
            "Chromium was not found on this machine. Install it with the command \"apt install chromium\" (as root), "
            "then try the browser install again.");
    // The revision is looked up before the browser runs, so a missing driver ends the install
    // without starting a process.
    auto revision = driver_chromium_revision(*prefix, *package);
    if (!revision) return revision.error();

    // Running the browser with "--version" shows that it starts on this machine, which finding the
    // file on PATH does not.
    InstallReport report = run_install_command(*chromium, {"--version"},
                                               {{"PLAYWRIGHT_BROWSERS_PATH", browsers->string()}}, std::move(hold));
    // A failed run returns its report unchanged, and the links of an earlier install stay as they
    // were.
    if (!report.ok) return report;
    auto recorded = record_system_browser(*browsers, *revision, *chromium);
    // The command's output goes first, on its own lines; an empty one adds no blank line.
    std::string prefix_text = report.detail.empty() ? "" : report.detail + "\n";
    if (!recorded)
        return InstallReport{
            false, prefix_text + "The browser at " + chromium->string() +
                       " could not be recorded in the managed browser directory: " + report_error(recorded.error())};
    return InstallReport{true, prefix_text + "The browser at " + chromium->string() + " is set up as Chromium " +
                                   *revision + " in " + browsers->string() + "."};
}

}  // namespace marlix
