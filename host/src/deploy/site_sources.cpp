/*
 * Loads bundled fonts and project assets from disk, given a folder and a textual reference. Both
 * readers check the reference's text before they touch the disk, then share read_file. A font that
 * is refused or unreadable yields just nullopt, while an asset yields an error that tells a bad
 * path from a failed read.
 */
#include "deploy/site_sources.hpp"
#include "source_root.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "deploy/text.hpp"

#ifndef MARLIX_SOURCE_ROOT
// If nothing defined the root earlier, the fallback is relative to the process's working
// directory.
#define MARLIX_SOURCE_ROOT "."
#endif

namespace marlix::deploy {

namespace {

namespace fs = std::filesystem;

// Reads a whole regular file; answers the errno of the failure otherwise.
std::optional<std::string> read_file(const fs::path& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt a read before any data arrives; that is retried, not reported as
        // a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before the close, which may overwrite errno.
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        // A read may return fewer bytes than asked for, so only zero means the end of the file.
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    return bytes;
}

bool font_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_' || c == '.' || c == ',' || c == '(' || c == ')';
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Prefers a "fonts" folder beside the running executable, found through its /proc link. If that is
// no directory or cannot be examined, answers the source root's folder without checking that it
// exists.
Result<fs::path> font_library_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return AppError::io("resource folder's lookup", "/proc/self/exe", ec.message());
    const fs::path candidate = exe.parent_path() / "fonts";
    if (fs::is_directory(candidate, ec)) return candidate;
    return fs::path(MARLIX_SOURCE_ROOT) / "fonts";
}

std::optional<std::string> read_bundled_font(const fs::path& folder, const std::string& reference) {
    // Seven is the six characters of "fonts/" plus at least one of a name; rfind from position 0
    // tests the prefix alone.
    if (reference.size() < 7 || reference.rfind("fonts/", 0) != 0) return std::nullopt;
    const std::string file = reference.substr(6);
    // The character list below allows dots, so ".." has to be refused here; this also turns away a
    // name such as "a..b.woff2".
    if (file.find_first_of("/\\") != std::string::npos || file.find("..") != std::string::npos) return std::nullopt;
    for (char c : file)
        if (!font_name_char(c)) return std::nullopt;
    if (!ends_with(file, ".woff2") && !ends_with(file, ".woff")) return std::nullopt;
    int error = 0;
    return read_file(folder / file, error);
}

Result<std::string> read_project_asset(const fs::path& project, const std::string& path) {
    std::string normalized(trim_blanks(path));
    // Done before the checks, so that they split on one separator: "assets\img\a.png" becomes
    // "assets/img/a.png".
    for (auto& c : normalized)
        if (c == '\\') c = '/';
    bool valid = normalized.size() >= 7 && normalized.rfind("assets/", 0) == 0 && normalized.back() != '/';
    if (valid) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = normalized.find('/', start);
            const std::string piece =
                normalized.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            // Refuses pieces that could climb out of the folder or name nothing: "assets/../x"
            // stops at "..", "assets//x" at the empty piece.
            if (piece.empty() || piece == "." || piece == "..") {
                valid = false;
                break;
            }
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    if (!valid)
        return invalid_error("the asset path " + deploy::quoted(path) +
                             " is not a project asset path; asset paths are relative, start with \"assets/\", and "
                             "name a file inside the project");
    const fs::path file = project / normalized;
    int error = 0;
    auto bytes = read_file(file, error);
    if (!bytes) return AppError::io("project asset's read", file.string(), os_error_text(error));
    return std::move(*bytes);
}

}  // namespace marlix::deploy
