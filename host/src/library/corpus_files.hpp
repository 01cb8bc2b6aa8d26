// The folders the library reads snippet records from, and the fingerprint that says whether the index still
// matches them.
//
// Two roots, in this order: the corpus's "v2" folder (required) and "user-snippets" in the application-data
// folder (optional: a missing folder holds no records). A record file is any entry directly inside a root whose
// extension is exactly ".json"; entries are not filtered by type, so a folder named "x.json" counts and later
// fails to read. Files come root by root, and within a root in byte order of their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_dirs.hpp"
#include "base/error.hpp"

namespace marlix::library {

namespace fs = std::filesystem;

struct LibraryRoot {
    fs::path path;
    bool required = false;
};

struct CorpusFingerprint {
    std::int64_t count = 0;
    std::int64_t newest_modified_ms = 0;
    bool operator==(const CorpusFingerprint&) const = default;
};

// The name of the captured-snippet folder inside the application-data folder.
inline constexpr const char* kUserSnippetsFolder = "user-snippets";

[[nodiscard]] Result<std::vector<fs::path>> list_record_files(const LibraryRoot& root);
// With `only_plain_files`, also tells whether every record file is a regular file with a single name: only then
// does a watch on the root folders see every change that could move the fingerprint.
[[nodiscard]] Result<CorpusFingerprint> corpus_fingerprint(const std::vector<LibraryRoot>& roots,
                                                           bool* only_plain_files = nullptr);
// A file's modification time in whole milliseconds since 1970; 0 before 1970 or when it cannot be read.
std::int64_t modified_ms(const fs::path& file);

// The first of `start` and its ancestors whose "corpus/v2" is a folder, answered as that "corpus/v2".
std::optional<fs::path> find_corpus_upward(const fs::path& start);

// Where the corpus's "v2" folder is: TOLVANE_CORPUS (set and not empty), else upward from the executable's
// folder, else upward from the parent of the build-time fallback folder.
struct CorpusSearch {
    EnvLookup env;
    std::optional<fs::path> executable;  // the running program's path, when known
    std::optional<fs::path> fallback;    // the build-time fallback folder, when there is one
};
[[nodiscard]] Result<fs::path> locate_corpus_folder(const CorpusSearch& search);
// The search this process uses: its environment, /proc/self/exe and the source tree it was built from.
CorpusSearch process_corpus_search();

// The whole content of a file, or AppError::io(operation, the file, the system's sentence for the errno).
[[nodiscard]] Result<std::string> read_whole_file(const fs::path& file, const char* operation = "file's read");

// The two roots for a located corpus folder and application-data folder.
std::vector<LibraryRoot> library_roots(const fs::path& corpus_v2, const fs::path& app_data);

}  // namespace marlix::library
