/*
 * Keeps a project's fonts and images as plain files under assets/fonts and assets/images. Import,
 * listing and removal turn the kind text into a folder through kind_folder, which refuses a link
 * or file standing in its place, and import and removal pass names through the same check, so what
 * one stores the other can find. Reading takes a whole relative path instead and opens it one
 * folder at a time. A font may carry a licence record beside it, named after the font's full file
 * name, which import writes and removal deletes. No state is held between calls; the folder on
 * disk is the only record.
 */
#include "assets/project_assets.hpp"
#include "base/leaving_text.hpp"
#include "base/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "deploy/text.hpp"
#include "fonts/library.hpp"
#include "site/atomic_write.hpp"
#include "site/text_rules.hpp"

namespace marlix::assets {

namespace fs = std::filesystem;

namespace {

// Counted in code points, while kMaxAssetNameBytes counts bytes: 100 three-byte characters are 100
// here and 300 there. The refusal sentence spells out 120, so change both together.
constexpr std::size_t kNameLimit = 120;
// Applies only to a licence file found beside the source, not to typed licence text. A file of
// exactly 65536 bytes is still taken.
constexpr std::uintmax_t kLicenceLimit = 65536;

// Decodes one UTF-8 code point at i (the text is valid UTF-8) and moves i past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto read = utf8_scalar_at(s, i);
    // Moves at least one byte even for a reported length of 0, so the loops that rely on i moving
    // come to an end.
    i += std::max<std::size_t>(read.length, 1);
    return read.value;
}

// The loop header counts while next_code_point moves i, so "é.png" is 6 bytes but counts as 5.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
    return n;
}

// Changes A to Z only. The bytes of a multi-byte character lie outside that range, so UTF-8 text
// stays valid.
std::string lower_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// lstat's view of a path: absent, a real directory, or something else (a link, a file); an entry that cannot
// be told is the read's failure.
enum class Entry { Absent, Folder, Other };
// Because lstat does not follow a final link, a link to a folder answers Other, not Folder. Only
// ENOENT means absent; any other error is passed on as a failure.
Result<Entry> entry_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno == ENOENT) return Entry::Absent;
        return AppError::io("project assets folder's read", path_text(p), os_error_text(errno));
    }
    return S_ISDIR(st.st_mode) ? Entry::Folder : Entry::Other;
}

// The kind folder, refused when "assets" or the kind folder exists as a link or a file: an import, listing or
// removal must never act outside the project through one.
Result<fs::path> kind_folder(const fs::path& project, AssetKind kind, bool& exists) {
    const fs::path assets = project / "assets";
    const fs::path folder = assets / kind_folder_name(kind);
    exists = false;
    // The parent has to come first: lstat on assets/fonts would follow a link standing at "assets"
    // and describe a folder elsewhere.
    for (const fs::path& p : {assets, folder}) {
        MARLIX_TRY_SET(const Entry e, entry_of(p));
        // The path is still answered, with exists left false, so that import_asset can create the
        // folder while list_assets and delete_asset stop early.
        if (e == Entry::Absent) return folder;
        if (e == Entry::Other)
            return invalid_error("the project assets folder " + path_text(p) +
                                 " is a link or a file rather than a folder, so the application does not use it");
    }
    exists = true;
    return folder;
}

// The file as UTF-8 text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_text_file(const fs::path& p) {
    auto bytes = fonts::read_file_bytes(p);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

Result<AssetKind> asset_kind_folder(const std::string& kind) {
    if (kind == "font") return AssetKind::Font;
    if (kind == "image") return AssetKind::Image;
    return invalid_error("the asset kind " + echo_text(kind) +
                         " is not one this application stores; the kinds are \"font\" and \"image\"");
}

std::string kind_folder_name(AssetKind kind) { return kind == AssetKind::Font ? "fonts" : "images"; }

// Answers the trimmed name, which callers must use in place of the raw one. The UTF-8 check comes
// before the length and control character checks because both decode code points and need valid
// text.
Result<std::string> check_asset_file_name(const std::string& raw) {
    const std::string name(trim_unicode_space(raw));
    if (name.empty())
        return invalid_error(
            "The asset file name must not be empty. Import a file that has a name, such as Maven.woff2.");
    if (!is_valid_utf8(name))
        return invalid_error(
            "the asset file name is not valid UTF-8 text, so it cannot be stored; rename the file and "
            "import it again");
    const std::size_t length = code_points(name);
    if (length > kNameLimit)
        return invalid_error("the asset file name is " + std::to_string(length) +
                             " characters long and the limit is 120; rename the file and import it again");
    if (name.size() > kMaxAssetNameBytes)
        return invalid_error("the asset file name " + echo_text(name) + " takes " + std::to_string(name.size()) +
                             " bytes and the limit is " + std::to_string(kMaxAssetNameBytes) +
                             "; rename the file with a shorter name and import it again");
    // A name with a folder part differs from its own last component: "a/b.png" gives "b.png" and
    // "a/" gives an empty name, so both are refused.
    const fs::path as_path(name);
    if (name == "." || name == ".." || as_path.filename().string() != name)
        return invalid_error("the asset file name " + echo_text(name) +
                             " must be a plain file name, with no folder parts");
    if (name.front() == '.')
        return invalid_error("the asset file name " + echo_text(name) + " must not begin with a dot");
    // The backslash needs its own test because POSIX paths treat it as an ordinary character. Two
    // dots are refused anywhere in the name, so "a..b.png" fails too.
    if (name.find_first_of("\\/") != std::string::npos || name.find("..") != std::string::npos)
        return invalid_error("the asset file name " + echo_text(name) +
                             " must not contain a folder separator or a parent directory reference");
    // Tests code points, not bytes: "À" is stored as C3 80, and its second byte alone would look
    // like a control character from the 0x80 to 0x9F range.
    for (std::size_t i = 0; i < name.size();) {
        const char32_t cp = next_code_point(name, i);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            return invalid_error("the asset file name " + echo_text(name) +
                                 " carries a control character, so it cannot be stored");
    }
    if (name.find_first_of(":*?\"<>|") != std::string::npos)
        return invalid_error("the asset file name " + echo_text(name) +
                             " carries a character file systems reserve, so it cannot be stored");
    return name;
}

bool is_project_asset_path(std::string_view path) {
    std::string normalized(trim_unicode_space(path));
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    // "assets/" alone is 7 characters and fails on its final slash, so the shortest accepted path
    // is like "assets/a". The size test also keeps back() off an empty string.
    if (normalized.size() < 7 || !normalized.starts_with("assets/") || normalized.back() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = normalized.find('/', start);
        const std::string_view piece =
            std::string_view(normalized).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty piece comes from a doubled slash, as in "assets//a.png". In "assets/fonts/../x"
        // the third piece is refused, so no accepted path can climb out of the project by name.
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

Result<std::string> read_project_asset(const fs::path& project, const std::string& path) {
    if (!is_project_asset_path(path))
        return invalid_error("the asset path " + quoted_text(path) +
                             " is not a project asset path; asset paths are relative, start with \"assets/\", and "
                             "name a file inside the project");
    // is_project_asset_path answers only yes or no, so its trimming and slash change are repeated
    // here. The two must stay alike, or the path opened would differ from the path checked.
    std::string normalized(trim_unicode_space(path));
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    const fs::path file = project / normalized;
    auto fail = [&](int error) -> AppError {
        return AppError::io("project asset's read", path_text(file),
                            error == ELOOP
                                ? "the path passes through a symbolic link, which an asset read does not follow"
                                : os_error_text(error));
    };
    // Segment by segment from the project folder, never following a link: a link planted in the assets
    // folder cannot carry a file from elsewhere into an export or a deploy.
    int dir = ::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(errno);
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = normalized.find('/', start);
        const bool last = slash == std::string::npos;
        // One piece per openat, because O_NOFOLLOW guards only the last component of the path it
        // is given. "assets/fonts/a.woff2" opens assets, then fonts inside it, then the file.
        // O_NONBLOCK on the last piece keeps a FIFO from blocking the open until a writer appears.
        const std::string piece = normalized.substr(start, last ? std::string::npos : slash - start);
        const int next =
            ::openat(dir, piece.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY));
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(dir);
        if (next < 0) return fail(error);
        // From here dir is the piece just opened; after the last piece it is the file itself, and
        // every way out below has to close it.
        dir = next;
        if (last) break;
        start = slash + 1;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file tested is the file read. A folder is
    // reported as EISDIR; a device, a FIFO or a failed fstat, which leaves st zeroed, as EINVAL.
    if (::fstat(dir, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(dir);
        return fail(error);
    }
    std::string bytes;
    // The size only saves reallocations. The loop reads until end of file, so a file that changes
    // length meanwhile is still read to its end.
    bytes.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(dir, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(dir);
            return fail(error);
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(dir);
    return bytes;
}

// The extension stays in the record's name: Maven.woff2 gets Maven.woff2.license.txt. delete_asset
// builds the same name, so change both together.
Result<void> write_licence_record(const fs::path& folder, const std::string& name, const std::string& text) {
    return write_atomically(folder / (name + ".license.txt"), text);
}

std::optional<std::string> find_licence_beside(const fs::path& source) {
    if (!source.has_parent_path() || !source.has_stem()) return std::nullopt;
    const fs::path dir = source.parent_path();
    const std::string stem = source.stem().string();
    if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
    // The order is the preference: names built from the font's stem come before the general
    // licence files, which may cover a whole folder of fonts. For Maven.woff2 the first try is
    // Maven.license.txt.
    for (const std::string& candidate : {stem + ".license.txt", stem + "-license.txt", stem + "-licence.txt",
                                         stem + ".txt", std::string("LICENSE.txt"), std::string("licence.txt")}) {
        const fs::path p = dir / candidate;
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        // The size is checked before reading so that a huge text file is not loaded; it is passed
        // over and the next candidate tried, as a blank one is. If the size cannot be told, the
        // read decides.
        const auto size = fs::file_size(p, ec);
        if (!ec && size > kLicenceLimit) continue;
        auto text = read_text_file(p);
        if (!text) return std::nullopt;
        if (deploy::is_blank(*text)) continue;
        return text;
    }
    return std::nullopt;
}

Result<ImportedAssetInfo> import_asset(const fs::path& project, const std::string& kind_text,
                                       const std::string& source_path, const std::optional<std::string>& licence_arg) {
    auto kind = asset_kind_folder(kind_text);
    if (!kind) return kind.error();
    const fs::path source(source_path);
    const std::string raw_name = source.filename().string();
    if (raw_name.empty() || raw_name == "." || raw_name == ".." || !is_valid_utf8(raw_name))
        return invalid_error("the import source " + path_text(source) +
                             " does not name a file, so there is nothing to copy");
    // The stored name is the trimmed one, while the bytes are still read from source_path as
    // given.
    auto name = check_asset_file_name(raw_name);
    if (!name) return name.error();

    // Only the extension test uses the lower-case copy: Photo.PNG is accepted and keeps its
    // capitals in the project.
    const std::string lower = lower_ascii(*name);
    bool stored_kind = false;
    if (*kind == AssetKind::Font)
        stored_kind = lower.ends_with(".woff2");
    else
        for (const char* ext : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".svg", ".avif"})
            if (lower.ends_with(ext)) stored_kind = true;
    if (!stored_kind)
        return invalid_error("the file " + *name +
                             " is not one this asset kind stores; fonts are .woff2 files and images are .png, .jpg, "
                             ".jpeg, .webp, .gif, .svg or .avif files");

    // Read before any folder is made, so an unreadable or empty source leaves the project
    // unchanged.
    auto bytes = fonts::read_file_bytes(source);
    // The chosen path in its shown form, whatever bytes it holds.
    if (!bytes) return AppError::io("chosen asset file's read", path_text(source), bytes.error().cause()->text);
    if (bytes->empty())
        return invalid_error("the file " + *name + " is empty, so there is nothing to import; choose the file again");

    bool exists = false;
    // The link check has to run before create_directories, which would otherwise build the kind
    // folder through a linked "assets".
    auto folder = kind_folder(project, *kind, exists);
    if (!folder) return folder.error();
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return AppError::io("project assets folder's creation", path_text(*folder), ec.message());

    const fs::path target = *folder / *name;
    // With lstat, a link whose target is gone still counts as a taken name.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0)
        return invalid_error("the project already holds an asset named " + *name +
                             ", so nothing was imported; remove it first or rename the file");
    if (auto written = write_atomically(target, *bytes); !written) return written.error();

    std::string licence;
    if (*kind == AssetKind::Font) {
        // Typed text wins over a file found beside the source, and text of spaces alone counts as
        // none. Images skip this block, so their licence argument has no effect and the answer's
        // licence stays empty.
        const std::string typed(trim_unicode_space(licence_arg.value_or("")));
        std::optional<std::string> record;
        if (!typed.empty())
            record = typed;
        else
            record = find_licence_beside(source);
        if (record) {
            // The removal reuses ec so that it does not throw, and the caller still gets the
            // record's own error.
            if (auto r = write_licence_record(*folder, *name, *record); !r) {
                // The font alone would sit in the project unseen by the panel and block a second import.
                fs::remove(target, ec);
                return r.error();
            }
            licence = *record;
        }
    }
    std::string file_name = "assets/" + kind_folder_name(*kind) + "/" + *name;
    std::replace(file_name.begin(), file_name.end(), '\\', '/');
    return ImportedAssetInfo{std::move(file_name), std::move(licence), std::uint64_t(bytes->size())};
}

Result<std::vector<std::string>> list_assets(const fs::path& project, const std::string& kind_text) {
    auto kind = asset_kind_folder(kind_text);
    if (!kind) return kind.error();
    bool exists = false;
    auto folder = kind_folder(project, *kind, exists);
    if (!folder) return folder.error();
    std::vector<std::string> out;
    // A project without the folder has no assets yet, which is an empty list and not an error.
    if (!exists) return out;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec), end;
    if (ec) return AppError::io("project assets folder's read", path_text(*folder), ec.message());
    const std::string prefix = "assets/" + kind_folder_name(*kind) + "/";
    for (; it != end; it.increment(ec)) {
        if (ec) return AppError::io("project assets folder's read", path_text(*folder), ec.message());
        std::error_code type_ec;
        // is_regular_file follows links, so a link to a file needs the second test to be left out.
        // An entry whose type cannot be read is skipped. Nothing filters by extension, so licence
        // records are listed beside their fonts.
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        const std::string name = it->path().filename().string();
        if (!is_valid_utf8(name)) continue;
        out.push_back(prefix + name);
    }
    // Directory order is unspecified; sorting by bytes makes the answer repeatable, with "B.png"
    // before "a.png".
    std::sort(out.begin(), out.end());
    return out;
}

Result<void> delete_asset(const fs::path& project, const std::string& kind_text, const std::string& raw_name) {
    auto kind = asset_kind_folder(kind_text);
    if (!kind) return kind.error();
    // The check import uses, applied before the name joins a path, so a name with folder parts
    // cannot reach a file outside the kind folder.
    auto name = check_asset_file_name(raw_name);
    if (!name) return name.error();
    bool exists = false;
    auto folder = kind_folder(project, *kind, exists);
    if (!folder) return folder.error();
    if (!exists) return {};
    const fs::path file = *folder / *name;
    // A file already gone counts as removed. If the record's removal fails after the asset is
    // deleted, a second call passes this step and tries the record again.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return AppError::io("stored asset's removal", path_text(file), os_error_text(errno));
    const fs::path record = *folder / (*name + ".license.txt");
    if (::unlink(record.c_str()) != 0 && errno != ENOENT)
        return AppError::io("licence record's removal", path_text(record), os_error_text(errno));
    return {};
}

}  // namespace marlix::assets
