#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "php_runtime/test_scripts.hpp"
#include "process/tree_kill.hpp"

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test_scripts::eventually;
using test_scripts::read_pid_file;
using test_scripts::TempDir;

ChildCommand sh(const std::string& script) {
    ChildCommand c;
    c.program = "/bin/sh";
    c.args = {"-c", script};
    c.stdout_mode = ChildStdio::Null;
    c.stderr_mode = ChildStdio::Null;
    return c;
}

ChildProcess start(const ChildCommand& c) {
    auto r = spawn_child(c);
    if (!r) throw std::runtime_error(r.error().display());
    return std::move(r).value();
}

bool gone(pid_t pid) {
    return eventually([&] { return !process_is_running(pid); }, 3000ms);
}

class TreeKillTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file(const char* name) const { return (dir.path() / name).string(); }
};

TEST_F(TreeKillTest, ChildThatHasEndedAnswersAlreadyExitedReapedOrNot) {
    ChildProcess reaped = start(sh("exit 0"));
    auto st = reaped.wait_for(5000ms);
    ASSERT_TRUE(st.ok() && st->has_value());
    EXPECT_EQ(kill_process_tree(reaped), TreeKillOutcome::AlreadyExited);

    // Ended but not yet waited for (a zombie): the exit check finds it.
    ChildProcess zombie = start(sh("exit 0"));
    ASSERT_TRUE(eventually([&] { return !process_is_running(zombie.pid()); }));
    EXPECT_EQ(kill_process_tree(zombie), TreeKillOutcome::AlreadyExited);
    EXPECT_TRUE(zombie.reaped());
}

TEST_F(TreeKillTest, RunningTreeIsStoppedWithEveryDescendantWhereverItWent) {
    // A grandchild in a session of its own, another that left the group for one of its own, and a great-
    // grandchild below it; the child ignores SIGTERM.
    test_scripts::write_file(dir.path() / "leave.pl",
                             "setpgrp(0, 0);\n"
                             "my $p = fork();\n"
                             "if ($p == 0) { exec '/bin/sleep', '60'; }\n"
                             "open(my $f, '>', $ARGV[0]); print $f \"$p\\n\"; close($f);\n"
                             "sleep 60;\n");
    ChildProcess child =
        start(sh("trap '' TERM; /usr/bin/setsid /bin/sleep 60 & echo $! > " + file("session") + "; /usr/bin/perl " +
                 file("leave.pl") + " " + file("deep") + " & echo $! > " + file("group") + "; wait"));
    auto session = read_pid_file(dir.path() / "session");
    auto group = read_pid_file(dir.path() / "group");
    auto deep = read_pid_file(dir.path() / "deep");
    ASSERT_TRUE(session && group && deep);

    EXPECT_EQ(kill_process_tree(child), TreeKillOutcome::Stopped);
    auto st = child.wait_for(5000ms);
    ASSERT_TRUE(st.ok() && st->has_value());
    EXPECT_EQ((*st)->signal, SIGKILL);
    EXPECT_TRUE(gone(*session));
    EXPECT_TRUE(gone(*group));
    EXPECT_TRUE(gone(*deep));
}

TEST_F(TreeKillTest, ChildThatLeftItsGroupIsKilledAlone) {
    // The child moves into the test's own group, so its group can no longer be signalled.
    ChildCommand c;
    c.program = "/usr/bin/perl";
    c.args = {"-e", "setpgrp(0, getpgrp(getppid())); sleep 60"};
    ChildProcess child = start(c);
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : read_process_table())
            if (e.pid == child.pid()) return e.group != child.pid();
        return false;
    }));
    EXPECT_EQ(kill_process_tree(child), TreeKillOutcome::Killed);
    auto st = child.wait_for(5000ms);
    ASSERT_TRUE(st.ok() && st->has_value());
}

TEST_F(TreeKillTest, RefusedSignalsAnswerNotStoppedAndLeaveTheChildRunning) {
    ChildProcess child = start(sh("exec /bin/sleep 60"));
    process_testing::refuse_signals(true);
    TreeKillOutcome outcome = kill_process_tree(child);
    process_testing::refuse_signals(false);
    EXPECT_EQ(outcome, TreeKillOutcome::NotStopped);
    EXPECT_TRUE(process_is_running(child.pid()));
    EXPECT_EQ(stop_outcome_clause(outcome), "it could not be stopped and may still be running");
    EXPECT_EQ(kill_process_tree(child), TreeKillOutcome::Stopped);
    EXPECT_EQ(stop_outcome_clause(TreeKillOutcome::Stopped), "it was stopped");
}

TEST_F(TreeKillTest, EndedChildStillHasWhatItLeftInItsGroupSwept) {
    ChildProcess child = start(sh("/bin/sleep 60 & echo $! > " + file("left") + "; exit 0"));
    auto left = read_pid_file(dir.path() / "left");
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(child.wait_for(5000ms).ok());
    ASSERT_TRUE(child.reaped());
    EXPECT_TRUE(process_is_running(*left));
    EXPECT_EQ(kill_process_tree(child), TreeKillOutcome::AlreadyExited);
    EXPECT_TRUE(gone(*left));
}

TEST_F(TreeKillTest, EndedChildWithAnEmptyGroupLeavesNothingTheWalkWouldFind) {
    // The sweep skips the walk when the group is empty: the walk would have found nothing, even for a
    // grandchild that moved to a session of its own before the child ended.
    ChildProcess child = start(sh("/usr/bin/setsid /bin/sleep 60 & echo $! > " + file("away") + "; exit 0"));
    auto away = read_pid_file(dir.path() / "away");
    ASSERT_TRUE(away.has_value());
    ASSERT_TRUE(child.wait_for(5000ms).ok());
    ASSERT_TRUE(child.reaped());
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : read_process_table())
            if (e.pid == *away) return e.group != child.pid();
        return false;
    }));
    EXPECT_TRUE(
        collect_process_tree(read_process_table(), child.pid(), false, child.process_group(), child.session()).empty());
    EXPECT_EQ(kill_process_tree(child), TreeKillOutcome::AlreadyExited);
    EXPECT_TRUE(process_is_running(*away));
    ::kill(*away, SIGKILL);
    EXPECT_TRUE(gone(*away));
}

TEST(ProcessTreeTest, CollectsRootGroupMembersAndDescendantsButNeverTheHost) {
    const pid_t host = ::getpid();
    std::vector<ProcessEntry> table = {
        {100, 1, 100, 7, 'S'},      // root
        {101, 100, 100, 7, 'S'},    // in the group
        {102, 100, 102, 102, 'S'},  // own session, child of the root
        {103, 102, 103, 102, 'S'},  // below it
        {104, 1, 100, 7, 'S'},      // reparented group member
        {105, 104, 105, 105, 'S'},  // its own-session child
        {106, 1, 100, 9, 'S'},      // same group number in another session: not ours
        {200, 1, 200, 7, 'S'},      // unrelated
        {host, 100, 100, 7, 'S'},   // never the host itself
    };
    std::set<pid_t> expected = {100, 101, 102, 103, 104, 105};
    EXPECT_EQ(collect_process_tree(table, 100, true, 100, 7), expected);
    // After the root has been reaped its number is not trusted; the group still is.
    table.erase(table.begin());
    EXPECT_EQ(collect_process_tree(table, 100, false, 100, 7), (std::set<pid_t>{101, 104, 105}));
}

}  // namespace
}  // namespace marlix
