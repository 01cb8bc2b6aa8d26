/*
 * Finds the command-line tools and the managed packages and builds the JSON answers that report on
 * them. Tools on PATH and the managed PHP are proved by running them with --version, which blocks
 * the caller meanwhile; the dembrandt package and the browser are judged from files on disk alone.
 * The two status functions at the end combine these checks. They fail only when a managed
 * directory cannot be determined, while a missing or silent tool simply appears as not found.
 */
#include "toolchain/tools.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "base/app_dirs.hpp"
#include "process/process_runner.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

// A version probe normally answers at once; one that hangs must not hold the main thread for ever.
constexpr auto kProbeDeadline = std::chrono::seconds(15);
constexpr std::size_t kVersionChars = 120;

// An absent value becomes JSON null, so the key is present in the answer either way.
json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

bool is_executable_file(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    // stat follows links, so a link to a program counts. The regular-file test is needed because
    // X_OK also succeeds on a folder that may be entered.
    return S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool names_regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes. A stray byte
        // counts as one character, which keeps the loop moving on any input.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off at the end of the text must not carry the index past it.
        i = std::min(text.size(), i + len);
        ++count;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

json ToolchainProbe::to_json() const {
    return json{{"name", name}, {"found", found}, {"path", optional_text(path)}, {"version", optional_text(version)}};
}

json ImportRequirement::to_json() const {
    return json{{"name", name},
                {"found", found},
                {"path", optional_text(path)},
                {"version", optional_text(version)},
                {"detail", detail}};
}

std::optional<fs::path> find_on_path_in(std::string_view name, const std::optional<std::string>& path_value) {
    if (!path_value || name.empty()) return std::nullopt;
    std::string_view rest = *path_value;
    while (true) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // Empty and relative entries are passed over, so the result never depends on the working
        // directory: "/usr/bin::bin:/opt/x" searches /usr/bin and /opt/x only.
        if (!folder.empty() && folder.front() == '/') {
            fs::path candidate = fs::path(std::string(folder)) / std::string(name);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<fs::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH finds nothing; no default folders are assumed.
    return find_on_path_in(name, path ? std::optional<std::string>(path) : std::nullopt);
}

std::optional<std::string> first_version_line(std::string_view text) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        std::string_view trimmed = trim_blank(line);
        // Blank lines before it are skipped, so "\n  v20.1.0\nmore" gives "v20.1.0". The cut
        // counts characters, not bytes, so it does not split a valid one.
        if (!trimmed.empty()) return first_chars(trimmed, kVersionChars);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return std::nullopt;
}

ToolchainProbe probe_tool(const std::string& name) {
    ToolchainProbe probe{name, false, std::nullopt, std::nullopt};
    auto program = find_on_path(name);
    if (!program) return probe;
    // Set before the run, so a program that exists but does not answer still reports where it is,
    // with found left false.
    probe.path = program->string();
    ChildCommand command;
    command.program = *program;
    command.args = {"--version"};
    auto ran = run_with_deadline(std::move(command), "version probe", kProbeDeadline);
    if (!ran) return probe;
    // Some tools print their version on standard error, which is used when standard output is
    // empty.
    const std::string& text = ran->stdout_text.empty() ? ran->stderr_text : ran->stdout_text;
    probe.version = first_version_line(text);
    probe.found = probe.version.has_value();
    return probe;
}

// Adds up file lengths, not disk blocks. What cannot be read is left out instead of failing the
// call, so the sum can be lower than the real size.
std::uint64_t directory_size(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        // Links are not followed: a link to a parent folder would otherwise recurse without end,
        // and linked files outside the folder would be counted.
        fs::file_status st = it->symlink_status(entry_ec);
        if (entry_ec) continue;
        if (fs::is_directory(st))
            total += directory_size(it->path());
        else if (fs::is_regular_file(st)) {
            auto size = it->file_size(entry_ec);
            if (!entry_ec) total += size;
        }
    }
    return total;
}

// "chromium-1187" gives 1187. Another prefix, no digits, a stray character as in "chromium-12a" or
// a number too large gives 0, which sorts behind every real revision.
std::uint64_t browser_revision(std::string_view folder_name) {
    constexpr std::string_view prefix = "chromium-";
    if (folder_name.substr(0, prefix.size()) != prefix) return 0;
    std::string_view digits = folder_name.substr(prefix.size());
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        std::uint64_t d = std::uint64_t(c - '0');
        // Tested before the multiplication, because unsigned overflow would wrap silently to a
        // wrong smaller number.
        if (value > (UINT64_MAX - d) / 10) return 0;
        value = value * 10 + d;
    }
    return value;
}

// Greater comes first, so a sort puts the newest in front. Comparing numbers matters: as text,
// "chromium-999" would beat "chromium-1000". Equal revisions give false, as a sort needs.
bool compare_revisions(const std::string& a, const std::string& b) { return browser_revision(a) > browser_revision(b); }

Result<fs::path> dembrandt_dir() {
    auto tools = toolchain_dir();
    if (!tools) return tools.error();
    return *tools / "dembrandt";
}

Result<fs::path> dembrandt_package_dir() {
    auto dir = dembrandt_dir();
    if (!dir) return dir.error();
    return *dir / "node_modules" / "dembrandt";
}

Result<fs::path> browsers_dir() {
    auto tools = toolchain_dir();
    if (!tools) return tools.error();
    return *tools / "browsers";
}

// The order is the preference: the search takes the first path that exists in a browser folder.
// The list is built once and lives as long as the program, so the reference stays valid.
const std::vector<std::string>& browser_executable_candidates() {
    static const std::vector<std::string> candidates = {"chrome-linux64/chrome", "chrome-linux/chrome"};
    return candidates;
}

std::optional<ManagedBrowser> find_managed_browser(const fs::path& browsers) {
    std::vector<std::pair<std::string, fs::path>> found;  // folder name, executable
    std::error_code ec;
    fs::directory_iterator it(browsers, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        // 9 is the length of "chromium-". A name that merely starts alike, such as
        // "chromium_other-5", is passed over.
        if (name.size() < 9 || name.rfind("chromium-", 0) != 0) continue;
        for (const auto& relative : browser_executable_candidates()) {
            fs::path exe = it->path() / relative;
            // A folder without an executable adds nothing to the list, so an older complete
            // install is chosen over a newer incomplete one.
            if (names_regular_file(exe)) {
                found.emplace_back(name, exe);
                break;
            }
        }
    }
    if (found.empty()) return std::nullopt;
    // Stable, so folders of equal revision, such as two whose names hold no number, keep the order
    // in which they were listed.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return compare_revisions(a.first, b.first); });
    // What follows the prefix is the revision: "chromium-1187" is reported as "1187".
    return ManagedBrowser{found.front().first.substr(9), found.front().second};
}

ImportRequirement dembrandt_requirement(const fs::path& package_dir) {
    ImportRequirement r{"dembrandt", false, std::nullopt, std::nullopt, ""};
    std::ifstream f(package_dir / "package.json", std::ios::binary);
    if (f) {
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        json doc = json::parse(text, nullptr, false);
        // Installed means a readable package.json with a string version. A missing file, broken
        // JSON and a version of another type all end in the same "not installed" answer.
        if (doc.is_object() && doc.contains("version") && doc["version"].is_string()) {
            r.found = true;
            r.path = package_dir.string();
            r.version = doc["version"].get<std::string>();
            r.detail = "dembrandt is installed at " + package_dir.string() + ".";
            return r;
        }
    }
    r.detail = "dembrandt is not installed in the managed tools directory (" + package_dir.string() +
               "). Run the install action to add it.";
    return r;
}

ImportRequirement browser_requirement(const fs::path& browsers) {
    ImportRequirement r{"browser", false, std::nullopt, std::nullopt, ""};
    if (auto b = find_managed_browser(browsers)) {
        r.found = true;
        r.path = b->executable.string();
        // This is the revision from the folder name, not a version printed by the browser, which
        // is not started here.
        r.version = b->revision;
        r.detail = "Chromium " + b->revision + " is installed at " + b->executable.string() + ".";
        return r;
    }
    r.detail = "No Chromium browser is installed in the managed browser directory (" + browsers.string() +
               "). Run the browser install action to add it.";
    return r;
}

ToolchainProbe managed_php_probe(const fs::path& toolchain) {
    fs::path exe = toolchain / "php" / "php";
    // The path is filled in from the start, so the answer names the expected place even when
    // nothing is there.
    ToolchainProbe probe{"php-runtime", false, exe.string(), std::nullopt};
    if (!names_regular_file(exe)) return probe;
    ChildCommand command;
    command.program = exe;
    command.args = {"--version"};
    auto ran = run_with_deadline(std::move(command), "PHP child", kProbeDeadline);
    if (!ran) return probe;
    // Standard output that holds only blanks counts as empty, and the version is then looked for
    // on standard error.
    const std::string& text = trim_blank(ran->stdout_text).empty() ? ran->stderr_text : ran->stdout_text;
    probe.version = first_version_line(text);
    probe.found = probe.version.has_value();
    return probe;
}

// The caller supplies the PHP probe, which receives the tools directory. The tools directory need
// not exist: present is then false and bytes is 0.
Result<json> toolchain_status_answer(const std::function<ToolchainProbe(const fs::path&)>& php_probe) {
    auto dir = toolchain_dir();
    if (!dir) return dir.error();
    std::error_code ec;
    bool present = fs::is_directory(*dir, ec);
    json probes = json::array({probe_tool("node").to_json(), probe_tool("npx").to_json()});
    return json{{"directory", dir->string()},
                {"present", present},
                {"bytes", present ? directory_size(*dir) : 0},
                {"probes", std::move(probes)},
                {"phpRuntime", php_probe(*dir).to_json()}};
}

Result<json> import_toolchain_status_answer() {
    json node = probe_tool("node").to_json();
    auto package = dembrandt_package_dir();
    if (!package) return package.error();
    auto browsers = browsers_dir();
    if (!browsers) return browsers.error();
    // The pin is sent beside the installed version so that the receiver can compare them; no
    // comparison is made here.
    return json{{"node", std::move(node)},
                {"dembrandt", dembrandt_requirement(*package).to_json()},
                {"browser", browser_requirement(*browsers).to_json()},
                {"dembrandtPin", kDembrandtPin}};
}

}  // namespace marlix
