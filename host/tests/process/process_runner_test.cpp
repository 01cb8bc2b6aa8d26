/*
 * Runs real child processes through run_with_deadline and checks what comes back: the text of both
 * streams and a success flag when the child ends in time, or an error sentence when it cannot
 * start or overruns. The fixture gives its tests a temporary folder, where scripts leave process
 * ids that the test reads back to see whether those processes are gone. The last two tests call
 * the text helpers output_tail and deadline_sentence directly, with no child.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "process/process_runner.hpp"
#include "php_runtime/test_scripts.hpp"

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test_scripts::eventually;
using test_scripts::read_pid_file;
using test_scripts::TempDir;
using test_scripts::write_script;

ChildCommand sh(const std::string& script) {
    ChildCommand c;
    c.program = "/bin/sh";
    c.args = {"-c", script};
    return c;
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file(const char* name) const { return (dir.path() / name).string(); }
};

TEST_F(ProcessRunnerTest, ChildThatEndsInTimeAnswersBothStreamsAndItsExitCode) {
    struct Row {
        std::string script;
        std::string out, err;
        bool success;
    };
    const Row rows[] = {
        {"exit 0", "", "", true},
        {"printf 'out\\n'; printf 'err\\n' >&2; exit 3", "out\n", "err\n", false},
        {"printf 'a'; printf 'b' >&2; printf 'c'", "ac", "b", true},
        {"kill -9 $$", "", "", false},  // ended by a signal: no exit code, no success
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        auto r = run_with_deadline(sh(row.script), "PHP child", 10s);
        // The answer is ok whenever the child ended within the deadline, however it ended: exit 3
        // and kill -9 pass this line and show only in the success flag.
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(r->stdout_text, row.out);
        EXPECT_EQ(r->stderr_text, row.err);
        EXPECT_EQ(r->success, row.success);
    }
}

TEST_F(ProcessRunnerTest, OutputLargerThanAPipeOnBothStreamsIsReadWhole) {
    // 3 MB on standard error first: a runner that read standard output alone would leave the child blocked.
    auto r = run_with_deadline(sh("/usr/bin/head -c 3000000 /dev/zero | /usr/bin/tr '\\0' e >&2; "
                                  "/usr/bin/head -c 3000001 /dev/zero | /usr/bin/tr '\\0' o"),
                               "PHP child", 20s);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The two sizes differ by one byte, so streams that were swapped would be noticed.
    EXPECT_EQ(r->stderr_text.size(), 3000000u);
    EXPECT_EQ(r->stdout_text.size(), 3000001u);
    EXPECT_EQ(r->stdout_text.find_first_not_of('o'), std::string::npos);
    EXPECT_TRUE(r->success);
}

TEST_F(ProcessRunnerTest, InvalidUtf8OnBothStreamsIsReplacedAndTheRestKept) {
    auto r = run_with_deadline(sh("printf 'ok \\377 done\\n'; printf '\\300\\200 after\\n' >&2"), "PHP child", 10s);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // Octal 377 is the byte 0xFF, which no UTF-8 text contains, and it becomes one U+FFFD, the
    // bytes EF BF BD. For the two bad bytes on standard error the number of replacements is left
    // open; only the seven bytes after them are fixed.
    EXPECT_EQ(r->stdout_text, "ok \xEF\xBF\xBD done\n");
    EXPECT_EQ(r->stderr_text.substr(r->stderr_text.size() - 7), " after\n");
    EXPECT_NE(r->stderr_text.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(ProcessRunnerTest, MultibyteCharactersAcrossReadBoundariesArriveWhole) {
    // Three-byte characters in amounts far larger than one read: whatever sizes the pipe hands over, a
    // character split between two reads must not turn into replacement characters.
    auto r = run_with_deadline(sh("/usr/bin/perl -e 'print \"\\xe2\\x82\\xac\" x 100000; "
                                  "print STDERR \"x\" . (\"\\xe2\\x82\\xac\" x 100000)'"),
                               "PHP child", 20s);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The leading x shifts standard error by one byte, so the streams split at different places. A
    // read of 4096 bytes, for example, would cut a character on standard output (3 * 1365 + 1) but
    // end between two characters on standard error.
    std::string euros;
    for (int i = 0; i < 100000; ++i) euros += "\xE2\x82\xAC";
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 300000 bytes of text.
    EXPECT_TRUE(r->stdout_text == euros) << "standard output differs (" << r->stdout_text.size() << " bytes)";
    EXPECT_TRUE(r->stderr_text == "x" + euros) << "standard error differs (" << r->stderr_text.size() << " bytes)";
}

TEST_F(ProcessRunnerTest, DeadlineSentenceCarriesTheErrorTailAndTheOutputSize) {
    // The error text is quoted without its blank lines, as a, b and c, while the 12 digits of
    // standard output are only counted. exec makes the sleep the child itself, so the overrun has
    // no second process in it.
    auto r = run_with_deadline(sh("printf 'a\\n\\n  \\nb\\nc\\n' >&2; printf '123456789012'; exec /bin/sleep 30"),
                               "PHP child", 1s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Storage);
    EXPECT_EQ(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().display(),
              "The PHP child ran past its deadline of 1000 ms: it was stopped. It wrote this before it was stopped: "
              "a\nb\nc It had written 12 bytes of output before it was stopped.");

    auto quiet = run_with_deadline(sh("exec /bin/sleep 30"), "PHP child", 1s);
    ASSERT_FALSE(quiet.ok());
    EXPECT_EQ(quiet.error().display(), "The PHP child ran past its deadline of 1000 ms: it was stopped.");
}

TEST_F(ProcessRunnerTest, DeadlineStopsTheWholeTreeEvenWhenTermIsIgnoredAndAGrandchildLeftTheSession) {
    // The child ignores SIGTERM; its grandchild runs in a session of its own, holds both pipes open and has
    // a child of its own there. Every process carries a mark in its environment, so that /proc shows
    // whatever is left of the tree, recorded or not.
    std::string script = "trap '' TERM; /usr/bin/setsid /bin/sh -c '/bin/sleep 60 & exec /bin/sleep 60' & echo $! > " +
                         file("grandchild") + "; /bin/sleep 60 & echo $! > " + file("child-sleep") + "; echo $$ > " +
                         file("child") + "; wait";
    const std::string mark = test_scripts::unique_mark();
    const std::string entry = "MARLIX_TREE_MARK=" + mark;
    ChildCommand command = sh(script);
    set_child_env(command, "MARLIX_TREE_MARK", mark);
    // Written by the watcher and read only after the join, so it needs no lock. A second thread
    // has to count, because run_with_deadline does not return before the tree has been dealt with.
    std::size_t seen = 0;
    std::thread watcher(
        [&] { eventually([&] { return (seen = test_scripts::processes_with_env(entry).size()) >= 4; }, 5000ms); });
    auto begun = std::chrono::steady_clock::now();
    auto r = run_with_deadline(command, "install", 1500ms);
    // Taken before the join, since the watcher may go on for its full 5 seconds if it never sees
    // four processes.
    auto took = std::chrono::steady_clock::now() - begun;
    watcher.join();
    EXPECT_EQ(seen, 4u);  // the shell, the grandchild and its child, the other sleep
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display().rfind("The install ran past its deadline of 1500 ms: it was stopped.", 0), 0u)
        << r.error().display();
    // The pipes closed with the tree: no two-second collection windows were spent.
    EXPECT_LT(took, 3500ms);

    // Three of the four processes left their id in a file; the sleep below the grandchild did not,
    // and only the search by mark after the loop covers it.
    for (const char* name : {"grandchild", "child-sleep", "child"}) {
        SCOPED_TRACE(name);
        auto pid = read_pid_file(dir.path() / name);
        ASSERT_TRUE(pid.has_value());
        EXPECT_TRUE(eventually([&] { return !process_is_running(*pid); }, 3000ms));
    }
    EXPECT_TRUE(eventually([&] { return test_scripts::processes_with_env(entry).empty(); }, 3000ms));
}

TEST_F(ProcessRunnerTest, ChildThatCannotStartAnswersTheStartSentenceWithTheSystemCause) {
    ChildCommand c;
    c.program = dir.path() / "no-such-program";
    auto r = run_with_deadline(c, "install", 5s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Storage);
    EXPECT_EQ(r.error().display(), "The install could not be started.");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_NE(r.error().cause()->text.find("No such file or directory"), std::string::npos);

    // The shell itself exists here and only the working folder is missing, which also counts as a
    // failure to start and not as an exit code.
    ChildCommand in_missing_folder = sh("exit 0");
    in_missing_folder.working_dir = dir.path() / "missing";
    auto r2 = run_with_deadline(in_missing_folder, "PHP child", 5s);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().display(), "The PHP child could not be started.");
}

TEST_F(ProcessRunnerTest, EnvironmentPairsAndWorkingFolderReachTheChild) {
    ChildCommand c = sh("printf '%s|%s|%s' \"$MARLIX_A\" \"$MARLIX_B\" \"$(pwd)\"");
    set_child_env(c, "MARLIX_A", "one");
    set_child_env(c, "MARLIX_B", "first");
    set_child_env(c, "MARLIX_B", "second");
    c.working_dir = dir.path();
    auto r = run_with_deadline(c, "PHP child", 5s);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The shell prints its folder with symbolic links resolved, so the expected path is resolved
    // as well.
    EXPECT_EQ(r->stdout_text, "one|second|" + std::filesystem::canonical(dir.path()).string());
}

TEST_F(ProcessRunnerTest, GrandchildHoldingStandardOutputCostsTheWindowAndTheText) {
    auto begun = std::chrono::steady_clock::now();
    auto r = run_with_deadline(sh("/bin/sleep 20 2>/dev/null & echo $! > " + file("holder") + "; echo visible"),
                               "PHP child", 10s);
    auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The shell ended at once and well, but the sleep inherited standard output and keeps the pipe
    // open. The runner waits about two seconds for its end and then gives the text up, even the
    // word already written. Standard error went to /dev/null in the sleep, so only one stream
    // costs a window.
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->stdout_text, "");
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4000ms);
    if (auto pid = read_pid_file(dir.path() / "holder")) ::kill(*pid, SIGKILL);
}

TEST_F(ProcessRunnerTest, HoldIsKeptUntilTheChildEndsEvenWhenItCouldNotBeStopped) {
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    {
        auto r = run_with_deadline(sh("exit 0"), "install", 5s, token);
        ASSERT_TRUE(r.ok());
    }
    token.reset();
    EXPECT_TRUE(watch.expired());

    // Signals refused: the runner gives up waiting and answers, but the hold stays with the running child.
    auto held = std::make_shared<int>(2);
    std::weak_ptr<int> watch_held = held;
    process_testing::refuse_signals(true);
    auto begun = std::chrono::steady_clock::now();
    // The child outlives the answer by seconds, so a loaded machine cannot blur which came first.
    auto r = run_with_deadline(sh("exec /bin/sleep 8 >/dev/null 2>&1"), "install", 200ms, held);
    // Switched back before the first ASSERT, which could leave the test early and let the refusal
    // reach later tests.
    process_testing::refuse_signals(false);
    held.reset();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "The install ran past its deadline of 200 ms: it could not be stopped and may still be running.");
    // The child sleeps for 8 seconds, so an answer within 7 comes while it still runs and the hold
    // must still be alive. Nothing stops the child, so the hold goes when the sleep ends by
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 7000ms);
    EXPECT_FALSE(watch_held.expired());
    EXPECT_TRUE(eventually([&] { return watch_held.expired(); }, 30000ms));
}

TEST(OutputTailTest, KeepsTheLastNonBlankLinesUntrimmed) {
    struct Row {
        std::string text;
        std::size_t n;
        std::string tail;
    };
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\n";
    std::string last15;
    for (int i = 6; i <= 20; ++i) last15 += (i > 6 ? "\n" : "") + std::string("line ") + std::to_string(i);
    // Lines that hold only white space are skipped and do not count towards n, and the carriage
    // return of a line ending is dropped, but indentation stays. Of the twenty lines the last
    // fifteen are 6 to 20.
    const Row rows[] = {
        {"x\r\ny\r\n", 1, "y"},
        {" \t\n\t \n", 5, ""},
        {"", 3, ""},
        {twenty, 15, last15},
        {"  indented\n\nlast", 5, "  indented\nlast"},
        {"a\nb\nc", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(output_tail(row.text, row.n), row.tail);
    }
}

TEST(DeadlineSentenceTest, PrintsWholeMillisecondsAndTheUnstoppableClause) {
    EXPECT_EQ(deadline_sentence("install", std::chrono::seconds(600), TreeKillOutcome::Stopped, "", ""),
              "The install ran past its deadline of 600000 ms: it was stopped.");
    // The 999 nanoseconds are cut off, not rounded up. The error text is blank, so the sentence
    // that would quote it is left out, while the single byte of output is still counted.
    EXPECT_EQ(deadline_sentence("PHP child", std::chrono::milliseconds(1500) + std::chrono::nanoseconds(999),
                                TreeKillOutcome::NotStopped, " \n", "x"),
              "The PHP child ran past its deadline of 1500 ms: it could not be stopped and may still be running. It "
              "had written 1 bytes of output before it was stopped.");
}

}  // namespace
}  // namespace marlix
