// Fault loops for every path that saves a document: each write fails at step N of the atomic writer (or of
// the history append), and afterwards every file holds its old bytes or its new ones, never a mix, no
// temporary file is left, and the command answers a sentence instead of a success.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "site/snapshots.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::kTree;
using testing_support::leftover_temps;
using testing_support::read_file;
using testing_support::site_json;
using testing_support::write_file;
namespace fs = std::filesystem;

// Each test builds a small project on disk, arms a numbered fault, runs one command and then
// checks the bytes left in the folder. The first fixture seeds a site record, a page and two
// versions, and its helper does the snapshot, arming, run, disarming and comparison for its fault
// loops. The second starts from older folder layouts and calls ensure_site again after a failure,
// to show that the interrupted work is redone from intact inputs. The armed fault lives outside
// the fixtures, so the loops disarm it straight after the command, before any check or later
// command.
const std::string kOtherTree = R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})";

// Every file under the folder with its bytes.
std::map<std::string, std::string> snapshot_of(const fs::path& root) {
    // Keys are paths relative to the root, so comparing two maps shows a changed byte as well as
    // an added or missing file. Directories are not recorded.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = *read_file(entry.path());
    return out;
}

class SaveFaultTest : public testing_support::SiteFixture {
protected:
    // Both versions hold the same text, so they share one hash and differ only in createdAt, 1 and
    // 2. The delete and rename paths therefore need the time as well as the hash to name one
    // record.
    void SetUp() override {
        SiteFixture::SetUp();
        folder_ = make_project();
        ASSERT_TRUE(call("save_site", {{"id", "my-site"}, {"siteJson", site_json("Old")}}).ok);
        ASSERT_TRUE(call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", kTree}}).ok);
        ASSERT_TRUE(save_version(kTree, 1).ok);
        ASSERT_TRUE(save_version(kTree, 2).ok);
    }

    // Only the text and the time vary between calls; callers pass a fresh time for each save so
    // that records of equal text stay distinct.
    Answer save_version(const std::string& text, std::int64_t at) {
        return call("save_version", {{"id", "my-site"},
                                     {"pageId", "home"},
                                     {"canonicalJson", text},
                                     {"kind", "auto"},
                                     {"description", nullptr},
                                     {"sessionId", "s"},
                                     {"isSessionFirst", false},
                                     {"createdAt", at}});
    }

    // Runs the command with a fault armed; it must fail with a sentence and leave every file as it was.
    void expect_untouched(const std::string& what, const std::function<Answer()>& run,
                          const std::function<void()>& arm) {
        // Taken before arming, so the comparison covers exactly what the command did.
        const auto before = snapshot_of(folder_);
        arm();
        std::string err;
        ::testing::internal::CaptureStderr();
        // The command must also report the failure on stderr, so the capture spans only this call.
        Answer a = run();
        err = ::testing::internal::GetCapturedStderr();
        // Both faults are cleared whichever one was armed, so callers need not say which. This
        // comes before the checks because a failing ASSERT returns at once and would leave the
        // fault armed for the next run.
        set_atomic_write_fault_for_tests(0);
        set_history_append_fault_for_tests(0);
        EXPECT_FALSE(a.ok) << what;
        ASSERT_TRUE(a.value.is_string()) << what;
        // This fragment tells a failed file operation from other refusals, such as one for bad
        // arguments, which would also make a.ok false.
        EXPECT_NE(a.value.get<std::string>().find("could not be completed for"), std::string::npos)
            << what << ": " << a.value;
        EXPECT_FALSE(err.empty()) << what;
        EXPECT_EQ(snapshot_of(folder_), before) << what;
        EXPECT_TRUE(leftover_temps(folder_).empty()) << what;
    }

    fs::path folder_;
};

TEST_F(SaveFaultTest, EveryAtomicWriteOfEverySavePathFailsWhole) {
    const std::string h = sha256_hex(kTree);
    // Every run is meant to fail and change nothing, so all steps start from the same seeded
    // state: "about" is still a new page at step 4, and kOtherTree still has no stored snapshot.
    const std::map<std::string, std::function<Answer()>> paths = {
        {"save_site",
         [&] {
             return call("save_site", {{"id", "my-site"}, {"siteJson", site_json("New")}});
         }},
        {"save_page",
         [&] {
             return call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", kOtherTree}});
         }},
        {"save_page of a new page",
         [&] {
             return call("save_page", {{"id", "my-site"}, {"pageId", "about"}, {"treeJson", kOtherTree}});
         }},
        {"save_version snapshot", [&] { return save_version(kOtherTree, 3); }},
        {"delete_version rewrite",
         [&] {
             return call("delete_version", {{"id", "my-site"}, {"pageId", "home"}, {"hash", h}, {"createdAt", 1}});
         }},
        {"rename_version rewrite",
         [&] {
             return call("rename_version",
                         {{"id", "my-site"}, {"pageId", "home"}, {"hash", h}, {"createdAt", 1}, {"description", "x"}});
         }},
    };
    // Six paths at four steps make 24 runs. A path that did not reach the armed step would succeed
    // and fail the check on a.ok, so each path has to pass through all four steps.
    for (const auto& [what, run] : paths)
        for (int step = 1; step <= 4; ++step)
            expect_untouched(what + " at step " + std::to_string(step), run,
                             [step] { set_atomic_write_fault_for_tests(step); });
    // The registry keeps the name of the last site record that was actually stored.
    Answer again = call("ensure_site", {{"id", "my-site"}, {"name", "x"}, {"nowIso", "t"}});
    // The name "New" was sent four times and never stored, so the answer must still be the seeded
    // record.
    EXPECT_EQ(again.value.at("siteJson"), site_json("Old"));
}

TEST_F(SaveFaultTest, AFailedHistoryAppendLeavesTheHistoryAndRemovesOnlyItsOwnSnapshot) {
    // The times run from 11 to 13 and from 21 to 23, clear of the seeded 1 and 2, so no save
    // repeats the time of an earlier record.
    for (int step = 1; step <= 3; ++step) {
        // A new content: its snapshot was created by this call and must go again.
        expect_untouched(
            "append of a new snapshot at step " + std::to_string(step),
            [&] { return save_version(kOtherTree, 10 + step); }, [step] { set_history_append_fault_for_tests(step); });
        // A content saved before: the snapshot stays, since other records name it.
        expect_untouched(
            "append of a known snapshot at step " + std::to_string(step),
            [&] { return save_version(kTree, 20 + step); }, [step] { set_history_append_fault_for_tests(step); });
    }
    // Without a fault the same saves land whole.
    ASSERT_TRUE(save_version(kOtherTree, 30).ok);
    Answer listed = call("list_versions", {{"id", "my-site"}, {"pageId", "home"}});
    // Two seeded records and the one just saved; a record left by any of the six failed appends
    // would raise the count.
    EXPECT_EQ(listed.value.size(), 3u);
}

TEST_F(SaveFaultTest, AFailedAppendNamesTheHistoryFile) {
    // Steps of the append have their own sentences: step 1 is the opening and step 2 the writing.
    // Comparing rfind(text, 0) with 0 tests that the answer starts with the text.
    set_history_append_fault_for_tests(1);
    Answer a = save_version(kOtherTree, 5);
    EXPECT_EQ(a.value.get<std::string>().rfind("The opening of the version history could not be completed for " +
                                                   (folder_ / ".versions" / "home" / "history.jsonl").string(),
                                               0),
              0u)
        << a.value;
    set_history_append_fault_for_tests(2);
    a = save_version(kOtherTree, 5);
    EXPECT_EQ(a.value.get<std::string>().rfind("The writing of the version record could not be completed for ", 0), 0u)
        << a.value;
}

class LegacyFaultTest : public testing_support::SiteFixture {};

TEST_F(LegacyFaultTest, AMigrationCutShortAtAnyWriteIsRetriedWhole) {
    const std::string legacy = R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})";
    // The skip value lets that many atomic writes pass before the fault applies, so 0 hits the
    // first write of the migration and 1 the second.
    for (unsigned skip = 0; skip <= 1; ++skip)
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE("write " + std::to_string(skip + 1) + " at step " + std::to_string(step));
            // Each combination gets its own project, such as "old-1-3", because the retry
            // completes the migration and leaves nothing to migrate.
            const std::string id = "old-" + std::to_string(skip) + "-" + std::to_string(step);
            const fs::path folder = make_project(id);
            write_file(folder / "page.json", legacy);
            set_atomic_write_fault_for_tests(step, skip);
            Answer a = call("ensure_site", {{"id", id}, {"name", "Old"}, {"nowIso", "t"}});
            set_atomic_write_fault_for_tests(0);
            EXPECT_FALSE(a.ok);
            // "site.json" is written last, so without it the next call moves the project again.
            EXPECT_FALSE(fs::exists(folder / "site.json"));
            EXPECT_TRUE(leftover_temps(folder).empty());
            // The status must be "migrated" and not "existing", which shows that the failed call
            // did not count as done. The old page.json stays beside the new copy.
            Answer retry = call("ensure_site", {{"id", id}, {"name", "Old"}, {"nowIso", "t"}});
            EXPECT_EQ(retry.value.at("status"), "migrated");
            EXPECT_EQ(read_file(folder / "pages" / "home.json"), legacy);
            EXPECT_EQ(read_file(folder / "page.json"), legacy);
        }
}

TEST_F(LegacyFaultTest, AFailedHistoryMergeKeepsBothHistoriesForTheNextCall) {
    const fs::path folder = make_project("old");
    write_file(folder / "site.json", site_json());
    const std::string mine = "mine\n", theirs = "theirs\n";
    write_file(folder / ".versions" / "home" / "history.jsonl", mine);
    write_file(folder / ".versions" / "history.jsonl", theirs);
    // One project serves all four steps: each failure must leave both histories whole, and the
    // next step starts from them.
    for (int step = 1; step <= 4; ++step) {
        set_atomic_write_fault_for_tests(step);
        Answer a = call("ensure_site", {{"id", "old"}, {"name", "x"}, {"nowIso", "t"}});
        set_atomic_write_fault_for_tests(0);
        EXPECT_FALSE(a.ok) << step;
        EXPECT_EQ(read_file(folder / ".versions" / "home" / "history.jsonl"), mine);
        EXPECT_EQ(read_file(folder / ".versions" / "history.jsonl"), theirs);
        EXPECT_TRUE(leftover_temps(folder).empty());
    }
    ASSERT_TRUE(call("ensure_site", {{"id", "old"}, {"name", "x"}, {"nowIso", "t"}}).ok);
    // The page's own records come first and the older shared ones follow. The contents are plain
    // words, so the merge is checked purely as a joining of bytes.
    EXPECT_EQ(read_file(folder / ".versions" / "home" / "history.jsonl"), mine + theirs);
}

}  // namespace
}  // namespace marlix
