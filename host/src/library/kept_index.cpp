// The library index kept between commands: library.db stays open with its prepared statements, and a watch on
// the two root folders stands in for listing them while it reports nothing.
//
// Contract:
// - The freshness decision is the one of open_library_index, step for step; only the folders' fingerprint may
//   come from memory, and only when all of these hold: the watch was armed before that fingerprint was
//   taken, it has reported nothing since, each root is still the very folder it was armed on (device and
//   inode, so a folder renamed away and replaced is noticed even when no event names it), and every record
//   file was a regular file with a single name when the fingerprint was taken.
// - Anything else (no watch possible, a lost event, a watch limit reached, a network file system) lists the
//   folders as every command did before: slower, never staler.
// - library.db is checked by identity on every call: a deleted file is rebuilt, a replaced one reopened, and
//   the recorded fingerprint is read again from the file each time.
// - One process-wide state behind a mutex; the connection never leaves the call that locked it.
#include <sys/stat.h>

#include <mutex>

#include "library/index.hpp"
#include "platform/folder_watch.hpp"

namespace marlix::library {

namespace {

struct Identity {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(const fs::path& path, bool want_folder) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (want_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return {};
    return Identity{true, st.st_dev, st.st_ino};
}

bool same_roots(const std::vector<LibraryRoot>& a, const std::vector<LibraryRoot>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].required != b[i].required) return false;
    return true;
}

struct KeptIndex {
    fs::path db_path;
    std::vector<LibraryRoot> roots;

    FolderWatch watch;
    std::vector<Identity> armed_on;            // the roots' identities when the watch was armed
    std::optional<CorpusFingerprint> vouched;  // the folders' fingerprint, unchanged since it was taken

    Database db;
    Identity db_file;
    StatementCache statements;
    std::optional<std::int64_t> aligned_at;  // PRAGMA data_version when the rowids were last found aligned

    void close_db() {
        statements.clear();  // before the connection they belong to
        db.close();
        db_file = {};
        aligned_at.reset();
    }

    Result<void> open_db(const Identity& file) {
        auto opened = Database::open(db_path.string(), SQLITE_OPEN_READWRITE);
        if (!opened) return opened.error();
        db = std::move(*opened);
        db_file = file;
        // The index is read on every search: a page cache the size of a large library keeps it in memory
        // between commands (the cache survives as long as no other connection changes the file).
        return db.exec("PRAGMA cache_size = -65536");
    }

    // Whether the searches may join by rowid; looked at again whenever another connection changed the file.
    Result<bool> aligned() {
        std::optional<std::int64_t> version;
        {
            auto st = statements.get(db, "PRAGMA data_version");
            if (!st) return st.error();
            if (sqlite3_step(st->get()) != SQLITE_ROW) return db.error();
            version = sqlite3_column_int64(st->get(), 0);
        }
        if (aligned_at && *aligned_at == *version) return true;
        auto checked = rowids_aligned(db);
        if (!checked) return checked.error();
        if (*checked)
            aligned_at = version;
        else
            aligned_at.reset();
        return *checked;
    }
    void reset() {
        close_db();
        watch.disarm();
        armed_on.clear();
        vouched.reset();
    }

    // Drains the watch; forgets the vouched fingerprint on any report and re-arms when a root changed identity
    // or the watch was lost.
    void follow_folders() {
        const bool quiet = watch.quiet();
        std::vector<Identity> now;
        for (const auto& root : roots) now.push_back(identity_of(root.path, true));
        if (quiet && now == armed_on) return;
        vouched.reset();
        if (watch.armed() && now == armed_on) return;
        std::vector<fs::path> folders;
        for (size_t i = 0; i < roots.size(); ++i)
            if (now[i].present) folders.push_back(roots[i].path);
        armed_on = now;
        if (!watch.arm(folders)) armed_on.clear();
    }

    // The folders' fingerprint: remembered while the watch vouches for it, else listed.
    Result<CorpusFingerprint> folders_fingerprint() {
        if (vouched) return *vouched;
        bool plain = false;
        auto fp = corpus_fingerprint(roots, &plain);
        if (!fp) return fp.error();
        if (watch.armed() && plain) vouched = *fp;
        return *fp;
    }

    Result<Database*> fresh(const IndexLocation& where) {
        auto corpus = locate_corpus_folder(where.corpus);
        if (!corpus) return corpus.error();
        fs::path app_data;
        if (where.app_data) {
            app_data = *where.app_data;
        } else {
            auto dir = app_data_dir();
            if (!dir) return dir.error();
            app_data = *dir;
        }
        auto wanted = library_roots(*corpus, app_data);
        const fs::path wanted_db = app_data / kLibraryDatabaseName;
        if (wanted_db != db_path || !same_roots(wanted, roots)) {
            reset();
            db_path = wanted_db;
            roots = std::move(wanted);
        }
        follow_folders();

        const Identity file = identity_of(db_path, false);
        if (file.present) {
            if (!db.handle() || file != db_file) {
                close_db();
                if (auto r = open_db(file); !r) return r.error();
            }
            auto recorded = recorded_fingerprint(db, &statements);
            if (!recorded) return recorded.error();
            if (*recorded) {
                auto fp = folders_fingerprint();
                if (!fp) return fp.error();
                if (*fp == **recorded) return &db;
            }
        }
        close_db();
        auto rebuilt = rebuild_library_index(db_path, roots);
        if (!rebuilt) return rebuilt.error();
        if (watch.armed() && rebuilt->only_plain_files)
            vouched = rebuilt->fingerprint;
        else
            vouched.reset();
        if (auto r = open_db(identity_of(db_path, false)); !r) return r.error();
        return &db;
    }
};

std::mutex g_kept_mu;
KeptIndex& kept() {
    static KeptIndex index;
    return index;
}

}  // namespace

Result<json> with_library_index(const IndexLocation& where, const IndexUse& use) {
    std::lock_guard lock(g_kept_mu);
    auto db = kept().fresh(where);
    if (!db) return db.error();
    auto aligned = kept().aligned();
    if (!aligned) return aligned.error();
    IndexSession session{**db, kept().statements, *aligned};
    return use(session);
}

Result<json> with_library_index(const IndexUse& use) {
    return with_library_index(IndexLocation{process_corpus_search(), std::nullopt}, use);
}

void forget_kept_library_index() {
    std::lock_guard lock(g_kept_mu);
    kept().reset();
}

}  // namespace marlix::library
