/*
 * Saves, lists, loads, deletes and renames the stored versions of a page. The commands get their
 * folder from page_versions_dir, which checks the page id, and work on two kinds of file there:
 * the history and the snapshots named by content hash. A save puts the snapshot in place before it
 * appends the record, and a delete takes the record out before it removes the snapshot, so a step
 * that fails in between leaves a spare snapshot rather than a record without content. Delete and
 * rename read the whole history and write it back through write_atomically.
 */
#include "site/versions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "site/atomic_write.hpp"
#include "site/record_checks.hpp"
#include "site/registry.hpp"
#include "site/snapshots.hpp"
#include "site/text_rules.hpp"
#include "site/version_records.hpp"
#include "base/leaving_text.hpp"

namespace marlix {

namespace {

// Zero means no fault. The value is not reset by an append, so it holds until the hook sets
// another.
std::atomic<int> g_append_fault{0};

std::filesystem::path history_path(const std::filesystem::path& dir) { return dir / "history.jsonl"; }

// The history as text; nothing when the file does not exist.
Result<std::optional<std::string>> read_history(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path, "version history's read");
    if (!bytes) return bytes.error();
    // Bad UTF-8 fails the whole read, so delete and rename stop before they rewrite a history they
    // could not fully read.
    if (*bytes && !is_valid_utf8(**bytes))
        return AppError::io("version history's read", path_text(path), "stream did not contain valid UTF-8");
    return bytes;
}

void write_stderr_line(const std::string& text) {
    std::string line = text + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        // An error or a zero count ends the attempt, since there is no further place to report to.
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec)) && !ec;
}

// Whether the snapshot file decodes to exactly these bytes.
bool snapshot_holds(const std::filesystem::path& path, const std::string& text) {
    auto bytes = read_whole_file(path, "snapshot's read");
    // A missing, unreadable or undecodable file counts as not holding the text, which makes the
    // save write it again.
    if (!bytes || !*bytes) return false;
    auto decoded = gunzip_snapshot(**bytes);
    return decoded && *decoded == text;
}

}  // namespace

void set_history_append_fault_for_tests(int step) { g_append_fault = step; }

Result<std::filesystem::path> page_versions_dir(const std::string& id, const std::string& page_id) {
    // The page id becomes a folder name in the path below, so it is checked before it is used.
    if (!is_slug_id(page_id)) return AppError::unlogged(echo_text(page_id) + " is not a valid page id");
    auto project = project_path(id);
    if (!project) return project.error();
    return *project / ".versions" / page_id;
}

Result<std::string> parse_version_kind(const std::string& text) {
    std::string kind(trim_unicode_space(text));
    // Only ASCII letters are lowered, so " AUTO " becomes "auto". A refusal echoes the text as it
    // was given, before trimming.
    for (char& c : kind)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (kind == "manual" || kind == "auto") return kind;
    return invalid_error(echo_text(text) + " is not a version kind: a version is either manual or auto");
}

Result<void> append_history_line(const std::filesystem::path& history, const std::string& line) {
    const int fault = g_append_fault.load();
    const std::string shown = path_text(history);
    // The comma expression sets errno and yields -1, so the simulated failure takes the same path
    // as a real one. O_APPEND puts each write at the end of the file; read access is needed for
    // the pread of the last byte.
    int fd = fault == 1 ? (errno = EIO, -1) : ::open(history.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return AppError::io("opening of the version history", shown, os_error_text(errno));

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so it is saved first.
        int err = errno;
        ::close(fd);
        return AppError::io("writing of the version record", shown, os_error_text(err));
    }
    // This length is the point a failed append is cut back to, so it must be taken before the
    // first write.
    const off_t old_size = st.st_size;
    std::string payload = line + "\n";
    // A last line without its line feed (a hand edit, or a file from an older writer) must not swallow
    // the new record into one unreadable line.
    if (old_size > 0) {
        char last = '\n';
        // For a file ending in "}" the payload becomes "\n<record>\n", for one ending in a line
        // feed just "<record>\n". The added line feed is part of the payload, so a failed append
        // cuts it off too.
        if (::pread(fd, &last, 1, old_size - 1) == 1 && last != '\n') payload.insert(payload.begin(), '\n');
    }
    auto fail = [&](int err) -> Result<void> {
        // Cut back whatever part of the line reached the file, so no broken line stays behind.
        if (::ftruncate(fd, old_size) != 0) {
        }
        ::close(fd);
        return AppError::io("writing of the version record", shown, os_error_text(err));
    };
    size_t written = 0;
    if (fault == 2) {
        // Half of the payload really reaches the file, so the cut in fail has something to remove.
        if (::write(fd, payload.data(), payload.size() / 2) < 0) {
        }
        return fail(EIO);
    }
    while (written < payload.size()) {
        ssize_t n = ::write(fd, payload.data() + written, payload.size() - written);
        if (n < 0) {
            // An interrupted write has written nothing, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // A write may take fewer bytes than asked; the next round goes on from there.
        written += size_t(n);
    }
    if (fault == 3) return fail(EIO);
    // Success is reported only after the sync; a failed sync is cut back like a failed write.
    if (::fsync(fd) != 0) return fail(errno);
    ::close(fd);
    return {};
}

Result<json> list_page_versions(const std::string& id, const std::string& page_id) {
    auto dir = page_versions_dir(id, page_id);
    if (!dir) return dir.error();
    auto text = read_history(history_path(*dir));
    if (!text) return text.error();
    json answer = json::array();
    // A page without a history file has an empty list, which is not an error.
    if (!*text) return answer;
    std::vector<VersionRecord> records;
    for (const auto& line : split_history_lines(**text)) {
        if (trim_unicode_space(line).empty()) continue;
        if (auto r = parse_version_line(line)) records.push_back(std::move(*r));
    }
    mark_session_firsts_and_sort(records);
    for (const auto& r : records) answer.push_back(version_record_json(r));
    return answer;
}

Result<json> write_version_snapshot(const std::string& id, const std::string& page_id, const VersionSave& save) {
    auto kind = parse_version_kind(save.kind);
    if (!kind) return kind.error();
    auto dir = page_versions_dir(id, page_id);
    if (!dir) return dir.error();
    // A snapshot past the read bound could be written but never restored.
    if (save.canonical_json.size() > kMaxSnapshotBytes)
        return invalid_error("The page is larger than the " + std::to_string(kMaxSnapshotBytes >> 20) +
                             " MiB a version snapshot may hold, so this version was not saved.");
    if (auto r = validate_page_tree(save.canonical_json, is_element_id); !r) return r.error();

    // The hash is taken over the uncompressed text, so saving equal content again finds the same
    // snapshot file and adds only a record.
    const std::string hash = sha256_hex(save.canonical_json);
    const auto snapshot = snapshot_path(*dir, hash);
    bool created = false;
    if (file_exists(snapshot)) {
        // Reusing a file that no longer holds its text would record a version that can never be restored,
        // so a damaged snapshot is written again.
        if (!snapshot_holds(snapshot, save.canonical_json)) {
            auto member = gzip_snapshot(save.canonical_json);
            if (!member) return member.error();
            if (auto w = write_atomically(snapshot, *member); !w) return w.error();
        }
    } else {
        auto member = gzip_snapshot(save.canonical_json);
        if (!member) return member.error();
        if (auto w = write_atomically(snapshot, *member); !w) return w.error();
        created = true;
    }

    // The values follow the field order of VersionRecord. Several are strings, so a swapped pair
    // would still compile.
    VersionRecord record{hash, save.created_at, *kind, save.description, save.session_id, save.is_session_first};
    if (auto appended = append_history_line(history_path(*dir), serialize_version_record(record)); !appended) {
        if (created) {
            // Only a snapshot new in this call is taken back. If that fails too, it goes to
            // stderr, and the caller still gets the append error that came first.
            if (auto removed = remove_snapshot(*dir, hash); !removed)
                write_stderr_line("could not remove the snapshot " + hash +
                                  " left without a history record: " + removed.error().display());
        }
        return appended.error();
    }
    return json{{"hash", hash}, {"created", created}};
}

Result<json> load_page_version(const std::string& id, const std::string& page_id, const std::string& hash) {
    auto dir = page_versions_dir(id, page_id);
    if (!dir) return dir.error();
    if (auto r = check_snapshot_address(hash); !r) return r.error();
    const auto path = snapshot_path(*dir, hash);
    auto bytes = read_whole_file(path, "snapshot's read");
    if (!bytes) return bytes.error();
    if (!*bytes)
        return invalid_error("no snapshot at " + path_text(path) + "; that version's content is no longer on disk");
    auto text = gunzip_snapshot(**bytes);
    if (!text) return text.error();
    // A JSON string has to be UTF-8; nlohmann's dump throws on other bytes by default, so such
    // text is refused here.
    if (!is_valid_utf8(*text))
        return AppError::invalid("snapshot " + path_text(path) + " is not valid UTF-8",
                                 Cause{"invalid utf-8 sequence", nullptr});
    return json(std::move(*text));
}

Result<json> delete_page_version(const std::string& id, const std::string& page_id, const std::string& hash,
                                 std::int64_t created_at) {
    auto dir = page_versions_dir(id, page_id);
    if (!dir) return dir.error();
    if (auto r = check_snapshot_address(hash); !r) return r.error();
    const auto history = history_path(*dir);
    auto text = read_history(history);
    if (!text) return text.error();
    bool still_named = false;
    if (*text) {
        std::vector<std::string> kept;
        size_t dropped = 0;
        for (auto& line : split_history_lines(**text)) {
            // With records (h, 5) and (h, 9), deleting (h, 5) drops one line and keeps the
            // snapshot, because (h, 9) still names it. Deleting (h, 9) afterwards removes the
            // snapshot as well.
            auto r = parse_version_line(line);
            if (r && r->hash == hash && r->created_at == created_at) {
                ++dropped;
                continue;
            }
            // This must run before the line is moved away. A line that does not parse counts as
            // naming no snapshot, but is kept.
            still_named = still_named || (r && r->hash == hash);
            kept.push_back(std::move(line));
        }
        if (dropped > 0)
            if (auto w = write_atomically(history, join_history_lines(kept)); !w) return w.error();
    }
    // This also runs when no line was dropped, or no history exists, so repeating a delete whose
    // snapshot removal failed can finish the job.
    if (!still_named)
        if (auto r = remove_snapshot(*dir, hash); !r) return r.error();
    return json(nullptr);
}

Result<json> rename_page_version(const std::string& id, const std::string& page_id, const std::string& hash,
                                 std::int64_t created_at, const std::optional<std::string>& description) {
    auto dir = page_versions_dir(id, page_id);
    if (!dir) return dir.error();
    if (auto r = check_snapshot_address(hash); !r) return r.error();
    const auto history = history_path(*dir);
    auto text = read_history(history);
    if (!text) return text.error();
    if (!*text)
        return invalid_error("no version record for " + echo_text(hash) + " to rename; the history has no entries");
    auto lines = split_history_lines(**text);
    bool matched = false;
    for (auto& line : lines) {
        auto r = parse_version_line(line);
        if (!r || r->hash != hash || r->created_at != created_at) continue;
        // An absent description replaces the old one too and is written as null.
        r->description = description;
        line = serialize_version_record(*r);
        matched = true;
        // Only the first match is renamed, whereas a delete drops every line with the same hash
        // and time.
        break;
    }
    if (!matched)
        return invalid_error("no version record for " + echo_text(hash) + " taken at " + std::to_string(created_at) +
                             " to rename");
    if (auto w = write_atomically(history, join_history_lines(lines)); !w) return w.error();
    return json(nullptr);
}

}  // namespace marlix
