/*
 * Finds the font and icon folders and reads bundled files from them. The library lookups start
 * from the running program's own folder and fall back to the source tree's resources.
 * read_bundled_font has font_reference_type check a reference and name its media type before
 * read_file_bytes loads the file whole.
 */
#include "fonts/library.hpp"
#include "source_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace marlix::fonts {

namespace fs = std::filesystem;

namespace {

bool font_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_' || c == '.' || c == ',' || c == '(' || c == ')';
}

// The build lays both folders in the source tree's resources before copying them beside the program.
fs::path build_tree_folder(std::string_view name) { return fs::path(MARLIX_SOURCE_ROOT) / "resources" / name; }

}  // namespace

Result<fs::path> resource_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return AppError::io("resource folder's lookup", "/proc/self/exe", ec.message());
    return exe.parent_path();
}

// The fallback is returned untested, so a folder missing in both places shows up only when
// something is read from it. An error while testing counts as absent.
fs::path library_dir_in(const fs::path& resource, std::string_view name, const fs::path& fallback) {
    std::error_code ec;
    const fs::path candidate = resource / name;
    if (fs::is_directory(candidate, ec)) return candidate;
    return fallback;
}

Result<fs::path> font_library_dir() {
    auto resource = resource_dir();
    if (!resource) return resource.error();
    return library_dir_in(*resource, "fonts", build_tree_folder("fonts"));
}

Result<fs::path> icon_library_dir() {
    auto resource = resource_dir();
    if (!resource) return resource.error();
    return library_dir_in(*resource, "icons", build_tree_folder("icons"));
}

std::optional<std::string> font_reference_type(std::string_view reference) {
    // "fonts/" is 6 characters, so 7 is the shortest reference that names a file at all.
    if (reference.size() < 7 || !reference.starts_with("fonts/")) return std::nullopt;
    const std::string_view file = reference.substr(6);
    // Dots are allowed characters, so ".." needs its own test; with separators barred too, the
    // reference names an entry directly in the font folder.
    if (file.find_first_of("/\\") != std::string_view::npos || file.find("..") != std::string_view::npos)
        return std::nullopt;
    for (char c : file)
        if (!font_name_char(c)) return std::nullopt;
    if (file.ends_with(".woff2")) return std::string("font/woff2");
    if (file.ends_with(".woff")) return std::string("font/woff");
    return std::nullopt;
}

Result<std::string> read_file_bytes(const fs::path& path, const char* operation) {
    auto failed = [&](int error) { return AppError::io(operation, path.string(), os_error_text(error)); };
    // Non-blocking, and regular files only: a pipe or a device named as a file must not hang the main thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failed(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // Read straight into the answer's storage: one copy fewer than a staging buffer.
    std::string bytes(std::size_t(st.st_size) + 1, '\0');
    // The buffer is one byte longer than the file: for 100 bytes the first read can take all 100,
    // and the next has 1 byte free and returns 0, the end.
    std::size_t used = 0;
    for (;;) {
        // Needed when the file grew after fstat: with no room left, read would be asked for 0
        // bytes and its 0 taken for the end.
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        if (n == 0) break;
        used += std::size_t(n);
    }
    bytes.resize(used);
    ::close(fd);
    return bytes;
}

std::optional<BundledFont> read_bundled_font(const fs::path& folder, std::string_view reference) {
    auto type = font_reference_type(reference);
    if (!type) return std::nullopt;
    // The folder already is the font folder, so the prefix is cut: fonts/a.woff2 reads a.woff2 in
    // it.
    auto bytes = read_file_bytes(folder / std::string(reference.substr(6)));
    if (!bytes) return std::nullopt;
    return BundledFont{std::move(*bytes), std::move(*type)};
}

}  // namespace marlix::fonts
