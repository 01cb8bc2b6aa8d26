#include "library/corpus_files.hpp"
#include "source_root.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace marlix::library {

namespace {

constexpr const char* kReadOperation = "corpus directory's read";

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// A record file's name has the extension exactly "json": ".json" alone is a hidden name without one.
bool is_record_file_name(std::string_view name) { return name.size() > 5 && name.ends_with(".json"); }

std::int64_t modified_ms_of(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1000 + std::int64_t(st.st_mtim.tv_nsec) / 1000000;
}

// Calls `each(folder descriptor, name)` for every record file directly inside a root, in directory order. A
// missing optional root has none; a missing required root and a folder that cannot be read are errors.
template <typename Each>
Result<void> for_each_record_name(const LibraryRoot& root, Each&& each) {
    if (!is_folder(root.path)) {
        if (!root.required) return {};
        return AppError::io(kReadOperation, root.path.string(), "directory not found");
    }
    DIR* dir = ::opendir(root.path.c_str());
    if (!dir) return AppError::io(kReadOperation, root.path.string(), os_error_text(errno));
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            err = errno;
            break;
        }
        if (is_record_file_name(entry->d_name)) each(::dirfd(dir), entry->d_name, entry->d_type);
    }
    ::closedir(dir);
    if (err != 0) return AppError::io(kReadOperation, root.path.string(), os_error_text(err));
    return {};
}

}  // namespace

Result<std::vector<fs::path>> list_record_files(const LibraryRoot& root) {
    std::vector<std::string> names;
    auto listed = for_each_record_name(root, [&](int, const char* name, unsigned char) { names.emplace_back(name); });
    if (!listed) return listed.error();
    // Byte order of the names: within one folder, the order of the paths compared component by component.
    std::sort(names.begin(), names.end());
    std::vector<fs::path> files;
    files.reserve(names.size());
    for (const auto& name : names) files.push_back(root.path / name);
    return files;
}

std::int64_t modified_ms(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return modified_ms_of(st);
}

Result<CorpusFingerprint> corpus_fingerprint(const std::vector<LibraryRoot>& roots, bool* only_plain_files) {
    // Every library command without a trustworthy watch pays for this, so it neither sorts nor builds paths:
    // each name is looked up relative to its open folder.
    CorpusFingerprint fp;
    bool plain = true;
    for (const auto& root : roots) {
        auto listed = for_each_record_name(root, [&](int dir_fd, const char* name, unsigned char type) {
            ++fp.count;
            struct stat st {};
            if (::fstatat(dir_fd, name, &st, 0) == 0) {
                fp.newest_modified_ms = std::max(fp.newest_modified_ms, modified_ms_of(st));
                // A link, or a file with a second name elsewhere, can change without an event in this folder.
                if (type != DT_REG || !S_ISREG(st.st_mode) || st.st_nlink != 1) plain = false;
            } else {
                plain = false;
            }
        });
        if (!listed) return listed.error();
    }
    if (only_plain_files) *only_plain_files = plain;
    return fp;
}

std::optional<fs::path> find_corpus_upward(const fs::path& start) {
    fs::path dir = start;
    for (;;) {
        fs::path candidate = dir / "corpus" / "v2";
        if (is_folder(candidate)) return candidate;
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) return std::nullopt;
        dir = parent;
    }
}

Result<fs::path> locate_corpus_folder(const CorpusSearch& search) {
    if (auto value = search.env("TOLVANE_CORPUS"); value && !value->empty()) {
        fs::path v2 = fs::path(*value) / "v2";
        if (!is_folder(v2))
            return invalid_error("TOLVANE_CORPUS is set to " + *value + " but it does not contain a v2 directory");
        return v2;
    }
    if (search.executable && search.executable->has_parent_path()) {
        if (auto found = find_corpus_upward(search.executable->parent_path())) return *found;
    }
    if (search.fallback && search.fallback->has_parent_path()) {
        if (auto found = find_corpus_upward(search.fallback->parent_path())) return *found;
    }
    return invalid_error("could not locate the snippet corpus; set TOLVANE_CORPUS to the directory holding corpus/v2");
}

CorpusSearch process_corpus_search() {
    CorpusSearch search{process_env(), std::nullopt, std::nullopt};
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.is_absolute()) search.executable = exe;
#ifdef MARLIX_SOURCE_ROOT
    // A build run from its own tree finds the corpus in resources/ even before it is copied beside the program.
    search.fallback = fs::path(MARLIX_SOURCE_ROOT) / "resources" / "corpus";
#endif
    return search;
}

Result<std::string> read_whole_file(const fs::path& file, const char* operation) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return AppError::io(operation, file.string(), os_error_text(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return AppError::io(operation, file.string(), os_error_text(err));
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

std::vector<LibraryRoot> library_roots(const fs::path& corpus_v2, const fs::path& app_data) {
    return {LibraryRoot{corpus_v2, true}, LibraryRoot{app_data / kUserSnippetsFolder, false}};
}

}  // namespace marlix::library
