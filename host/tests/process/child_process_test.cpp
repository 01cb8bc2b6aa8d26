#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "process/child_process.hpp"
#include "process/tree_kill.hpp"

namespace marlix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ChildProcess start_sh(const std::string& script) {
    ChildCommand c;
    c.program = "/bin/sh";
    c.args = {"-c", script};
    c.stdout_mode = ChildStdio::Null;
    c.stderr_mode = ChildStdio::Null;
    auto r = spawn_child(c);
    if (!r) throw std::runtime_error(r.error().display());
    return std::move(r).value();
}

TEST(ChildProcessWaitTest, AwaitExitWakesAtTheExitAndLeavesTheReapingToTheCaller) {
    // The limit is far away: only the exit itself can end the wait in time.
    ChildProcess quick = start_sh("exec /bin/sleep 0.2");
    auto begun = Clock::now();
    quick.await_exit(60s);
    EXPECT_LT(Clock::now() - begun, 20s);
    EXPECT_FALSE(quick.reaped());
    auto st = quick.try_wait();
    ASSERT_TRUE(st.ok() && st->has_value());
    EXPECT_TRUE((*st)->success());
    // Reaped: nothing left to wait for.
    begun = Clock::now();
    quick.await_exit(60s);
    EXPECT_LT(Clock::now() - begun, 20s);

    // Still running: the wait lasts its limit and reaps nothing.
    ChildProcess slow = start_sh("exec /bin/sleep 30");
    begun = Clock::now();
    slow.await_exit(300ms);
    EXPECT_GE(Clock::now() - begun, 300ms);
    EXPECT_FALSE(slow.reaped());
    EXPECT_TRUE(process_is_running(slow.pid()));
    EXPECT_NE(kill_process_tree(slow), TreeKillOutcome::NotStopped);
    auto ended = slow.wait_for(60000ms);
    ASSERT_TRUE(ended.ok() && ended->has_value());
    EXPECT_EQ((*ended)->signal, SIGKILL);
}

}  // namespace
}  // namespace marlix
