#include "library/corpus_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace marlix::library {

namespace {

constexpr const char* kReadOperation = "corpus directory's read";

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

Result<std::vector<fs::path>> list_record_files(const LibraryRoot& root) {
    if (!is_folder(root.path)) {
        if (!root.required) return std::vector<fs::path>{};
        return AppError::io(kReadOperation, root.path.string(), "directory not found");
    }
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(root.path, ec);
    if (ec) return AppError::io(kReadOperation, root.path.string(), os_error_text(ec.value()));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        // Exactly ".json": "JSON" does not count, and neither does a bare ".json" name, which has no extension.
        if (p.extension().native() == ".json") files.push_back(p);
    }
    if (ec) return AppError::io(kReadOperation, root.path.string(), os_error_text(ec.value()));
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return files;
}

std::int64_t modified_ms(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    if (st.st_mtim.tv_sec < 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1000 + std::int64_t(st.st_mtim.tv_nsec) / 1000000;
}

Result<CorpusFingerprint> corpus_fingerprint(const std::vector<LibraryRoot>& roots) {
    CorpusFingerprint fp;
    for (const auto& root : roots) {
        auto files = list_record_files(root);
        if (!files) return files.error();
        for (const auto& f : *files) {
            ++fp.count;
            fp.newest_modified_ms = std::max(fp.newest_modified_ms, modified_ms(f));
        }
    }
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

std::optional<std::string> read_whole_file(const fs::path& file, int& err) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return std::nullopt;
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
