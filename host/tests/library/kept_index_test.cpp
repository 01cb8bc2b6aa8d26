// The library index kept open between commands, with a watch on the record folders: whatever happens on disk
// between two commands, the second answers from the folders as they now are, never from what was kept.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "commands/library.hpp"
#include "library/index.hpp"
#include "library/queries.hpp"
#include "library_fixture.hpp"

namespace marlix::library {
namespace {

using json = nlohmann::json;
using testing::inode_of;
using testing::make_record;
using testing::write_text;

class KeptIndexTest : public testing::LibraryFixture {
protected:
    // The ids a browse listing answers, in id order, or the command's error text.
    std::string listed() {
        auto hits = commands::search_library("", "", 1000);
        if (!hits) return "error: " + hits.error().display();
        std::string ids;
        for (const auto& hit : *hits) ids += (ids.empty() ? "" : " ") + hit["id"].get<std::string>();
        return ids;
    }
    std::string name_of(const std::string& id) {
        auto record = commands::load_snippet(id);
        return record ? (*record)["name"].get<std::string>() : "error: " + record.error().display();
    }
    fs::path corpus_file(const std::string& id) const { return corpus_v2() / (id + ".json"); }
    // A time well after every earlier one of the test, so the change is one the fingerprint counts.
    void stamp(const fs::path& file) { set_mtime_ms(file, next_ms_ += 1000); }

    long long next_ms_ = 1000;
};

TEST_F(KeptIndexTest, EveryChangeOnDiskIsSeenByTheVeryNextCommand) {
    put_corpus(make_record("alpha", "Alpha"));
    stamp(corpus_file("alpha"));
    ASSERT_EQ(listed(), "alpha");

    struct Step {
        const char* what;
        std::function<void()> change;
        std::string ids;
        std::pair<std::string, std::string> name;  // id and the name load_snippet must answer
    };
    const Step steps[] = {
        {"a corpus record added",
         [&] {
             put_corpus(make_record("beta", "Beta"));
             stamp(corpus_file("beta"));
         },
         "alpha beta",
         {"beta", "Beta"}},
        {"a corpus record changed",
         [&] {
             put_corpus(make_record("alpha", "Alpha renamed"));
             stamp(corpus_file("alpha"));
         },
         "alpha beta",
         {"alpha", "Alpha renamed"}},
        {"an edit that keeps an old time, not noticed by design",
         [&] {
             write_text(corpus_file("beta"), make_record("beta", "Beta edited").dump());
             set_mtime_ms(corpus_file("beta"), 10);
         },
         "alpha beta",
         {"beta", "Beta"}},
        {"the same record only touched to a newer time",
         [&] { stamp(corpus_file("beta")); },
         "alpha beta",
         {"beta", "Beta edited"}},
        {"the user folder created with a record",
         [&] {
             put_user(make_record("gamma", "Gamma"));
             stamp(user_folder() / "gamma.json");
         },
         "alpha beta gamma",
         {"gamma", "Gamma"}},
        {"a record renamed into the folder",
         [&] {
             write_text(root_ / "staging.json", make_record("delta", "Delta").dump());
             fs::rename(root_ / "staging.json", corpus_file("delta"));
         },
         "alpha beta delta gamma",
         {"delta", "Delta"}},
        {"a corpus record removed",
         [&] { fs::remove(corpus_file("beta")); },
         "alpha delta gamma",
         {"beta",
          "error: No snippet in the library has the id beta. It may have been removed from the library, or "
          "the page may be referring to a snippet that was never saved."}},
        {"the user folder removed", [&] { fs::remove_all(user_folder()); }, "alpha delta", {"alpha", "Alpha renamed"}},
        {"more changes than the system queues for one watch",
         [&] {
             for (int i = 0; i < 20000; ++i) set_mtime_ms(corpus_file("delta"), 10 + i % 7);
             put_corpus(make_record("epsilon", "Epsilon"));
             stamp(corpus_file("epsilon"));
         },
         "alpha delta epsilon",
         {"epsilon", "Epsilon"}},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(listed(), step.ids) << step.what;
        EXPECT_EQ(name_of(step.name.first), step.name.second) << step.what;
        // Nothing changed since: the same answer again, from the same index file.
        const ino_t file = inode_of(database());
        EXPECT_EQ(listed(), step.ids) << step.what;
        EXPECT_EQ(inode_of(database()), file) << step.what << ": nothing changed, nothing rebuilt";
    }
}

TEST_F(KeptIndexTest, ACorpusFolderReplacedWhileWatchedIsReadAnew) {
    put_corpus(make_record("alpha", "Old alpha"));
    put_corpus(make_record("beta", "Old beta"));
    ASSERT_EQ(listed(), "alpha beta");

    // The watched folder moves away whole, and another takes its path.
    fs::rename(corpus_v2(), corpus_root_ / "v2-old");
    write_text(corpus_file("gamma"), make_record("gamma", "New gamma").dump());
    EXPECT_EQ(listed(), "gamma");
    EXPECT_EQ(name_of("gamma"), "New gamma");

    // Changes in the folder that moved away no longer matter; changes in the new one do.
    write_text(corpus_root_ / "v2-old" / "zeta.json", make_record("zeta").dump());
    EXPECT_EQ(listed(), "gamma");
    put_corpus(make_record("delta", "New delta"));
    stamp(corpus_file("delta"));
    EXPECT_EQ(listed(), "delta gamma");

    // Replaced through a link: the path now names another folder, with no event in the one that was watched.
    fs::rename(corpus_v2(), corpus_root_ / "v2-real");
    fs::create_directory_symlink(corpus_root_ / "v2-old", corpus_v2());
    EXPECT_EQ(listed(), "alpha beta zeta");
    fs::remove(corpus_v2());
    fs::create_directory_symlink(corpus_root_ / "v2-real", corpus_v2());
    EXPECT_EQ(listed(), "delta gamma");

    // The corpus folder gone: the command fails with the corpus sentence rather than answer what it kept.
    fs::remove(corpus_v2());
    EXPECT_EQ(listed(),
              "error: TOLVANE_CORPUS is set to " + corpus_root_.string() + " but it does not contain a v2 directory");
}

TEST_F(KeptIndexTest, RecordFilesChangedThroughAnotherNameAreSeen) {
    // A hard link and a symbolic link to files outside the corpus: an edit through the outside name makes no
    // event in the corpus folder, so the folder must be listed again on every command.
    write_text(root_ / "outside" / "linked.json", make_record("linked", "Linked").dump());
    write_text(root_ / "outside" / "pointed.json", make_record("pointed", "Pointed").dump());
    fs::create_hard_link(root_ / "outside" / "linked.json", corpus_file("linked"));
    fs::create_symlink(root_ / "outside" / "pointed.json", corpus_file("pointed"));
    stamp(root_ / "outside" / "linked.json");
    stamp(root_ / "outside" / "pointed.json");
    ASSERT_EQ(listed(), "linked pointed");
    ASSERT_EQ(name_of("linked"), "Linked");

    write_text(root_ / "outside" / "linked.json", make_record("linked", "Linked edited").dump());
    stamp(root_ / "outside" / "linked.json");
    EXPECT_EQ(name_of("linked"), "Linked edited");
    write_text(root_ / "outside" / "pointed.json", make_record("pointed", "Pointed edited").dump());
    stamp(root_ / "outside" / "pointed.json");
    EXPECT_EQ(name_of("pointed"), "Pointed edited");
}

TEST_F(KeptIndexTest, TheDatabaseFileDeletedOrReplacedBetweenCommands) {
    put_corpus(make_record("alpha", "Alpha"));
    ASSERT_EQ(listed(), "alpha");

    fs::remove(database());
    EXPECT_EQ(listed(), "alpha") << "rebuilt, not answered from the deleted file";
    EXPECT_TRUE(fs::is_regular_file(database()));

    // Replaced by something that is not a database: the command says so; the kept connection is not used.
    fs::remove(database());
    write_text(database(), std::string(4096, 'x'));
    const std::string unreadable =
        "error: The app could not read or write the data it stores. Check that the folder holding the project still "
        "exists and is writable, then try again.";
    EXPECT_EQ(listed(), unreadable);
    EXPECT_EQ(name_of("alpha"), unreadable);

    // Replaced by an index of other records, as another instance's rebuild would: its rows are read, then found
    // stale against the folders and rebuilt.
    fs::remove(database());
    {
        auto db = Database::open(database().string());
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->exec("CREATE TABLE library_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                             "INSERT INTO library_meta VALUES ('schema_version', '2'), ('record_count', '9'), "
                             "('newest_modified', '1')")
                        .ok());
    }
    EXPECT_EQ(listed(), "alpha");
    EXPECT_EQ(name_of("alpha"), "Alpha");

    // Edited in place by another connection between commands: the recorded fingerprint is read afresh.
    const ino_t before = inode_of(database());
    {
        auto db = Database::open(database().string());
        ASSERT_TRUE(db->exec("UPDATE library_meta SET value = '5' WHERE key = 'record_count'").ok());
    }
    EXPECT_EQ(listed(), "alpha");
    EXPECT_NE(inode_of(database()), before) << "a stale record count rebuilds";
}

// The ranked search by rowid answers what the search by id answers, filtered or not, and a library.db whose
// rowids no longer line up (edited in place by another connection) is searched by id again.
TEST_F(KeptIndexTest, SearchByRowidAnswersTheSameHitsAsSearchById) {
    const char* words[] = {"pricing", "gallery", "form", "hero", "table", "slider"};
    for (int i = 0; i < 60; ++i) {
        json r = make_record("rec-" + std::to_string(100 + i), std::string(words[i % 6]) + " " + words[(i / 6) % 6]);
        r["category"] = i % 3 ? "Content" : "Forms";
        r["description"] = std::string("A ") + words[(i * 7) % 6] + " with " + words[(i * 5) % 6] + " and more.";
        r["dependencies"] = i % 4 ? json::array() : json::array({"chart.js"});
        put_corpus(r);
    }
    ASSERT_EQ(listed().substr(0, 7), "rec-100");

    auto by = [&](Database& db, const std::string& query, const LibraryFilters& f, std::int64_t limit, bool aligned) {
        auto hits = search_in(db, query, f, limit, nullptr, aligned);
        EXPECT_TRUE(hits.ok());
        std::vector<std::pair<double, std::string>> out;
        if (hits)
            for (const auto& h : *hits) out.emplace_back(-h["score"].get<double>(), h.dump());
        return out;
    };
    LibraryFilters forms;
    forms.category = "Forms";
    LibraryFilters charts;
    charts.dependencies = std::vector<std::string>{"chart.js"};
    charts.origin = std::vector<std::string>{"curated"};
    const std::pair<std::string, LibraryFilters> queries[] = {
        {"pricing", {}}, {"gallery form", {}}, {"table", forms}, {"hero", charts}, {"nothing-matches", {}}};

    auto db = open_library_index();
    ASSERT_TRUE(db.ok());
    auto aligned = rowids_aligned(*db);
    ASSERT_TRUE(aligned.ok());
    EXPECT_TRUE(*aligned) << "a rebuild leaves the rowids aligned";
    for (const auto& [query, filters] : queries) {
        auto by_id = by(*db, query, filters, 1000, false);
        auto by_rowid = by(*db, query, filters, 1000, true);
        // Hits of equal rank may come in any order: compare rank by rank, each rank's hits as a set.
        EXPECT_EQ(by_rowid.size(), by_id.size()) << query;
        std::sort(by_id.begin(), by_id.end());
        std::sort(by_rowid.begin(), by_rowid.end());
        EXPECT_EQ(by_rowid, by_id) << query;
        auto top_id = by(*db, query, filters, 3, false), top_rowid = by(*db, query, filters, 3, true);
        ASSERT_EQ(top_rowid.size(), top_id.size()) << query;
        for (size_t i = 0; i < top_id.size(); ++i) EXPECT_EQ(top_rowid[i].first, top_id[i].first) << query;
    }

    // Another connection moves one full-text row to a new rowid: the kept index notices and searches by id.
    ASSERT_TRUE(db->exec("CREATE TEMP TABLE moved AS SELECT * FROM snippets_fts WHERE id = 'rec-100';"
                         "DELETE FROM snippets_fts WHERE id = 'rec-100';"
                         "INSERT INTO snippets_fts (id, name, description, tags) SELECT id, name, description, tags "
                         "FROM moved;")
                    .ok());
    aligned = rowids_aligned(*db);
    ASSERT_TRUE(aligned.ok());
    EXPECT_FALSE(*aligned);
    db->close();
    auto hits = commands::search_library("pricing pricing", "", 1000);
    ASSERT_TRUE(hits.ok());
    bool found = false;
    for (const auto& h : *hits) found = found || h["id"] == "rec-100";
    EXPECT_TRUE(found) << "the moved row is still found, with its own record";
}

// Runs `body` in a child process inside a user namespace of its own whose inotify watch limit is zero, so
// every watch the library asks for is refused by the kernel itself. Answers the child's report ("" when all
// held), or why the namespace could not be made.
std::string with_no_inotify_watches(const std::function<std::string()>& body, std::string& unavailable) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(out[0]);
        auto report = [&](const std::string& text, int code) {
            (void)!::write(out[1], text.data(), text.size());
            ::_exit(code);
        };
        auto put = [](const char* file, const char* text) {
            int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 && ::write(fd, text, strlen(text)) == ssize_t(strlen(text));
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (::unshare(CLONE_NEWUSER) != 0) report(std::string("unshare: ") + strerror(errno), 2);
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 0 1") ||
            !put("/proc/self/gid_map", "0 0 1") || !put("/proc/sys/user/max_inotify_watches", "0"))
            report(std::string("the namespace's limits cannot be set: ") + strerror(errno), 2);
        // The limit must really bite, or the test proves nothing.
        const int probe = ::inotify_init1(IN_CLOEXEC);
        if (probe >= 0 && ::inotify_add_watch(probe, "/tmp", IN_CREATE) >= 0) report("a watch was still granted", 1);
        if (probe >= 0) ::close(probe);
        report(body(), 0);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        unavailable = text;
        return "";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: " + text;
    return text;
}

TEST_F(KeptIndexTest, WithTheWatchLimitReachedEveryCommandListsTheFolders) {
    put_corpus(make_record("alpha", "Alpha"));
    stamp(corpus_file("alpha"));
    ASSERT_EQ(listed(), "alpha");
    std::string unavailable;
    const std::string report = with_no_inotify_watches(
        [&]() -> std::string {
            forget_kept_library_index();  // the parent's watch must not serve the child
            if (listed() != "alpha") return "first listing: " + listed();
            put_corpus(make_record("beta", "Beta"));
            stamp(corpus_file("beta"));
            if (listed() != "alpha beta") return "after an addition: " + listed();
            put_corpus(make_record("beta", "Beta edited"));
            stamp(corpus_file("beta"));
            if (name_of("beta") != "Beta edited") return "after a change: " + name_of("beta");
            fs::remove(corpus_file("alpha"));
            if (listed() != "beta") return "after a removal: " + listed();
            return "";
        },
        unavailable);
    if (!unavailable.empty()) GTEST_SKIP() << "no user namespace of our own here: " << unavailable;
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace marlix::library
