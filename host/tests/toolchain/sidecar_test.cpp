/*
 * Checks how a Node script is run as a sidecar: the job goes in on standard input, progress comes
 * back as JSON lines on standard error, and the result is a JSON line on standard output. The
 * first tests cover the pure helpers that read lines, clamp budgets and find scripts. The rest
 * start real processes through a fixture that writes each script to a temporary folder and gathers
 * the relayed events. They follow a job to each of its ends, which are closed output, spent budget
 * and cancellation, and check that no process of its tree is left running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "php_runtime/test_scripts.hpp"
#include "support/test_context.hpp"
#include "toolchain/sidecar.hpp"
#include "toolchain/tools.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_scripts::eventually;
using test_scripts::read_pid_file;
using test_scripts::ScopedEnv;
using test_scripts::TempDir;
using test_scripts::write_file;
using test_scripts::write_script;

// The text is searched line by line. Lines that are not JSON objects, or are objects without an ok
// member, are passed over, and the search stops at the first match.
TEST(SidecarResultTest, FirstJsonObjectLineHoldingOkIsTheResult) {
    struct Row {
        std::string text;
        std::optional<json> result;
    };
    // In the first row the line with n wins although a later line also holds ok. The second shows
    // that blanks and a carriage return around the object do no harm. In the third the member
    // counts by being present, even as null. The fourth has an array, a string and a cut-off
    // object, none of which is a result.
    const Row rows[] = {
        {"progress\nlog line\n{\"ok\":true,\"n\":1}\nmore text\n{\"ok\":false}\n", json{{"ok", true}, {"n", 1}}},
        {"   {\"ok\": false, \"error\": {\"code\": \"x\", \"message\": \"m\"}}  \r\n",
         json{{"ok", false}, {"error", {{"code", "x"}, {"message", "m"}}}}},
        {"{\"status\":\"warming\"}\n{\"ok\":null}", json{{"ok", nullptr}}},
        {"[{\"ok\":true}]\n\"ok\"\n{\"ok\":true", std::nullopt},
        {"", std::nullopt},
        {"\n\n\r\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(read_sidecar_result(row.text), row.result);
    }
}

TEST(SidecarResultTest, ProgressLinesNeedThreeStringMembers) {
    // The result is rebuilt from the three known members, so extra is dropped. Blanks around the
    // line are accepted.
    EXPECT_EQ(parse_progress_line(R"(  {"at":"t","type":"stage","message":"m","extra":1} )"),
              (json{{"type", "stage"}, {"message", "m"}, {"at", "t"}}));
    // In turn: a member of the wrong type, a missing member, text that is not JSON, an array that
    // merely holds the three names, and an empty line.
    for (const char* line : {R"({"type":"stage","message":"m","at":5})", R"({"type":"stage","message":"m"})",
                             "not json", R"(["type","message","at"])", ""})
        EXPECT_EQ(parse_progress_line(line), std::nullopt) << line;
}

TEST(SidecarResultTest, BudgetsStopFailuresAndTheCancelFlag) {
    // Without a value the budget is two minutes. A given value is held between 1 s and 10 minutes,
    // so 500 becomes 1000 and 900000 becomes 600000, while the lower limit itself passes
    // unchanged.
    EXPECT_EQ(clamp_sidecar_budget(std::nullopt), 120000ms);
    EXPECT_EQ(clamp_sidecar_budget(500), 1000ms);
    EXPECT_EQ(clamp_sidecar_budget(1000), 1000ms);
    EXPECT_EQ(clamp_sidecar_budget(45000), 45000ms);
    EXPECT_EQ(clamp_sidecar_budget(900000), 600000ms);
    EXPECT_EQ(append_stop_failure("The render timed out.", TreeKillOutcome::NotStopped),
              "The render timed out. The sidecar process could not be stopped and may still be running.");
    // Only a process that may still be running is worth telling the user about; the other three
    // outcomes leave the message as it was.
    for (auto o : {TreeKillOutcome::Stopped, TreeKillOutcome::AlreadyExited, TreeKillOutcome::Killed})
        EXPECT_EQ(append_stop_failure("Same.", o), "Same.");
    // Each call makes a flag of its own, so cancelling one job must not show in another.
    CancelFlag a = new_cancel_flag(), b = new_cancel_flag();
    EXPECT_FALSE(a->load());
    a->store(true);
    EXPECT_FALSE(b->load());
}

TEST(SidecarLocationTest, ScriptsAreFoundInTheNearestAncestorOnly) {
    TempDir t;
    // The starting file is never created; only its path is used. Going up, app/bin offers a folder
    // with the script's name, which is passed over, then app holds the near script, and the far
    // one above it is not reached.
    fs::path start = t.path() / "app" / "bin" / "marlix";
    write_file(t.path() / "app" / "sidecar" / "extract-tokens.mjs", "// near\n");
    write_file(t.path() / "sidecar" / "extract-tokens.mjs", "// far\n");
    fs::create_directories(t.path() / "app" / "bin" / "sidecar" / "extract-tokens.mjs");  // a folder is no script
    EXPECT_EQ(find_in_ancestors(start, "sidecar/extract-tokens.mjs"),
              t.path() / "app" / "sidecar" / "extract-tokens.mjs");
    EXPECT_EQ(find_in_ancestors(start, "sidecar/none.mjs"), std::nullopt);

    auto missing = locate_sidecar_script("sidecar/no-such-script-anywhere.mjs");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), AppError::Kind::Invalid);
    EXPECT_EQ(missing.error().display(),
              "could not locate the sidecar script sidecar/no-such-script-anywhere.mjs beside the application");
}

// Real Node on small scripts written by each test.
class SidecarJobTest : public ::testing::Test {
protected:
    TempDir dir;
    // Collects the events of all jobs run in one test; the fixture does not clear them between
    // jobs.
    testing_support::TestContext app;
    fs::path node;

    // A failed ASSERT in SetUp keeps gtest from running the test body, so no test goes on with an
    // empty node path.
    void SetUp() override {
        auto found = find_on_path("node");
        ASSERT_TRUE(found.has_value()) << "these tests need node on PATH";
        node = *found;
    }

    std::string file(const char* name) const { return (dir.path() / name).string(); }

    // Builds a job around the given source. The script always goes to the same file, so a job has
    // to be run before the next one is built. The .mjs ending makes Node read it as a module,
    // which the sources with import lines need. With relay off, neither the event name nor the app
    // is set, and progress has nowhere to go.
    SidecarJob job(const std::string& source, std::chrono::milliseconds budget = 10000ms, bool relay = true) {
        fs::path script = dir.path() / "job.mjs";
        write_file(script, source);
        SidecarJob j;
        j.node = node;
        j.script = script;
        // The scripts only copy the address into messages or echo it; none of them connects to it.
        j.document = json{{"url", "http://127.0.0.1:9/"}, {"timeoutMs", 1000}};
        j.budget = budget;
        if (relay) {
            j.progress_event = "import-progress-job1";
            j.app = &app;
        }
        return j;
    }

    // Returns the payloads of all events so far. The main loop is run first, so that events
    // waiting there are delivered before the list is read. A test that runs several jobs must skip
    // what it has already seen.
    std::vector<json> progress() {
        app.run_main_until([] { return true; }, 100ms);
        std::vector<json> out;
        for (const auto& [name, payload] : app.events()) {
            EXPECT_EQ(name, "import-progress-job1");
            out.push_back(payload);
        }
        return out;
    }
};

// Reads the whole job from standard input, then runs `body` with it as `job`.
std::string on_job(const std::string& body) {
    // The body runs when standard input ends, so it starts only if the host closes the pipe after
    // writing the job. It sits inside a callback, where import lines are not allowed; scripts that
    // need them are passed without this wrapper.
    return "let input = '';\n"
           "process.stdin.setEncoding('utf8');\n"
           "process.stdin.on('data', (c) => { input += c; });\n"
           "process.stdin.on('end', () => { const job = JSON.parse(input);\n" +
           body + "\n});\n";
}

// Of the four lines on standard error, the one with a number for at and the plain text are
// dropped. On standard output a log line and an object without ok come before the result, and a
// second ok line comes after it.
TEST_F(SidecarJobTest, JobGoesInProgressIsRelayedAndTheFirstOkLineIsTheResult) {
    auto outcome = run_sidecar_job(job(on_job(R"(
        const p = (o) => process.stderr.write(JSON.stringify(o) + '\n');
        p({type: 'stage', message: 'loading ' + job.url, at: '2024-01-01T00:00:00Z'});
        p({type: 'stage', message: 'numeric at', at: 5});
        process.stderr.write('plain noise\n');
        p({at: 'later', message: 'done', type: 'finish', extra: true});
        process.stdout.write('log line\n{"status":"no ok here"}\n');
        process.stdout.write('  ' + JSON.stringify({ok: true, echo: job}) + ' \r\n');
        process.stdout.write('{"ok":false}\ntrailing text\n');
    )")));
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    EXPECT_EQ(outcome->end, SidecarEnd::Finished);
    ASSERT_TRUE(outcome->text.has_value());
    auto result = read_sidecar_result(*outcome->text);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["ok"], true);
    // The script sends back the document it parsed, so equality here shows that the job arrived
    // complete.
    EXPECT_EQ((*result)["echo"], (json{{"url", "http://127.0.0.1:9/"}, {"timeoutMs", 1000}}));
    EXPECT_EQ(outcome->exit_code, std::optional<int>(0));
    // Standard output closes just before the process ends, so the stop may still find it running.
    EXPECT_NE(outcome->stop, TreeKillOutcome::NotStopped);
    EXPECT_EQ(progress(),
              (std::vector<json>{
                  {{"type", "stage"}, {"message", "loading http://127.0.0.1:9/"}, {"at", "2024-01-01T00:00:00Z"}},
                  {{"type", "finish"}, {"message", "done"}, {"at", "later"}},
              }));
}

TEST_F(SidecarJobTest, BytesThatAreNotUtf8NeitherEndTheReadingNorDiscardTheResult) {
    // A bad line on standard error, then progress and a megabyte more of it: a reader that stopped at the
    // bad line would leave the child blocked on a full pipe until its budget. A bad byte on standard output
    // must not cost the result line after it.
    for (bool relay : {true, false}) {
        SCOPED_TRACE(relay ? "relay" : "drain");
        auto begun = std::chrono::steady_clock::now();
        // The result is written from the callback of the large write, so it appears only when the
        // host has read that megabyte. In the bad output bytes, 0xc3 opens a two-byte character
        // that 0x28, an opening bracket, cannot continue.
        auto outcome = run_sidecar_job(job(on_job(R"(
            process.stderr.write(Buffer.from([0x62, 0x61, 0x64, 0xff, 0xfe, 0x0a]));
            process.stderr.write(JSON.stringify({type: 'stage', message: 'after the bad line', at: 't'}) + '\n');
            process.stderr.write(('x'.repeat(1023) + '\n').repeat(1024), () => {
                process.stdout.write(Buffer.from([0xc3, 0x28, 0x0a]));
                process.stdout.write(JSON.stringify({ok: true, tokens: 3}) + '\n');
            });
        )"),
                                           20000ms, relay));
        ASSERT_TRUE(outcome.ok()) << outcome.error().display();
        EXPECT_EQ(outcome->end, SidecarEnd::Finished);
        // Half of the 20 s budget, so a child that blocked until its budget ran out cannot pass as
        // a slow one.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
        ASSERT_TRUE(outcome->text.has_value());
        // The broken byte becomes the replacement character, three bytes long, and the bracket
        // after it is kept, which makes the four bytes compared here.
        EXPECT_EQ(outcome->text->substr(0, 4), "\xEF\xBF\xBD(");
        auto result = read_sidecar_result(*outcome->text);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)["tokens"], 3);
        if (relay) {
            EXPECT_EQ(progress(),
                      (std::vector<json>{{{"type", "stage"}, {"message", "after the bad line"}, {"at", "t"}}}));
        }
    }
}

// Both scripts stay alive for ever. The second has already written a valid result, but reading
// goes on until standard output closes, so it ends by the budget as well.
TEST_F(SidecarJobTest, EndsAtTheBudgetWithoutAResultAndWhenStandardOutputStaysOpen) {
    const std::string silent = "setInterval(() => {}, 1000);";
    const std::string result_then_wait =
        "process.stdout.write(JSON.stringify({ok: true}) + '\\n'); setInterval(() => {}, 1000);";
    for (const auto& source : {silent, result_then_wait}) {
        SCOPED_TRACE(source);
        auto begun = std::chrono::steady_clock::now();
        // The clamp raises 500 to 1000 ms, which is the lower bound checked below.
        auto outcome = run_sidecar_job(job(source, clamp_sidecar_budget(500)));
        auto took = std::chrono::steady_clock::now() - begun;
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome->end, SidecarEnd::TimedOut);
        EXPECT_EQ(outcome->stop, TreeKillOutcome::Stopped);
        // The child was stopped by the host and did not exit by itself, so there is no exit code
        // to report.
        EXPECT_EQ(outcome->exit_code, std::nullopt);
        EXPECT_GE(took, 1000ms);
        // Leaves 1.5 s after the budget for stopping the child and collecting what it wrote.
        EXPECT_LT(took, 2500ms);
    }
}

TEST_F(SidecarJobTest, ExitWithoutResultKeepsTheExitCodeAndEarlyClosedOutputStillEndsTheChild) {
    // Setting exitCode instead of calling exit lets Node finish its writes and end on its own, so
    // the text and the code 7 both arrive.
    auto exited = run_sidecar_job(job("process.stdout.write('no result here\\n'); process.exitCode = 7;"));
    ASSERT_TRUE(exited.ok());
    EXPECT_EQ(exited->end, SidecarEnd::Finished);
    EXPECT_EQ(exited->text, std::optional<std::string>("no result here\n"));
    EXPECT_EQ(read_sidecar_result(*exited->text), std::nullopt);
    EXPECT_EQ(exited->exit_code, std::optional<int>(7));

    // Standard output closed early, the script keeps running, with a detached child of its own in a new
    // session (as a browser is started): the tree stop ends both.
    auto closed = run_sidecar_job(job(R"(
        import { spawn } from 'node:child_process';
        import { writeFileSync, closeSync } from 'node:fs';
        const c = spawn('/bin/sleep', ['60'], { detached: true, stdio: 'ignore' });
        writeFileSync(')" + file("browser-pid") +
                                      R"(', c.pid + '\n');
        writeFileSync(')" + file("script-pid") +
                                      R"(', process.pid + '\n');
        process.stdout.write(JSON.stringify({ok: true, early: true}) + '\n', () => { closeSync(1); });
        setInterval(() => {}, 1000);
    )"));
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(closed->end, SidecarEnd::Finished);
    ASSERT_TRUE(closed->text.has_value());
    EXPECT_EQ((*read_sidecar_result(*closed->text))["early"], true);
    EXPECT_EQ(closed->stop, TreeKillOutcome::Stopped);
    // Both process numbers were written by the script before its result. The check is repeated for
    // up to 3 s because a stopped process can take a moment to disappear.
    for (const char* name : {"browser-pid", "script-pid"}) {
        auto pid = read_pid_file(dir.path() / name);
        ASSERT_TRUE(pid.has_value()) << name;
        EXPECT_TRUE(eventually([&] { return !process_is_running(*pid); }, 3000ms)) << name;
    }
}

TEST_F(SidecarJobTest, ScriptThatCrashesEndsFinishedWithoutAResult) {
    // Both crash after a progress line and half a result line; the stack trace on standard error is noise.
    struct Row {
        const char* name;
        std::string crash;
        std::optional<int> exit_code;
    };
    // An uncaught exception makes Node exit with 1. A process killed by a signal has no exit code,
    // so none is expected there.
    const Row rows[] = {
        {"uncaught exception", "throw new Error('boom');", 1},
        {"killed by a signal", "process.kill(process.pid, 'SIGKILL');", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The second row still sees the event of the first, so the number of earlier events marks
        // where this job's own begin.
        const std::size_t before = progress().size();
        auto outcome = run_sidecar_job(job(on_job(R"(
            process.stderr.write(JSON.stringify({type: 'stage', message: 'opening ' + job.url, at: 't'}) + '\n');
            process.stdout.write('{"ok":true,"tok');
        )" + row.crash)));
        ASSERT_TRUE(outcome.ok()) << outcome.error().display();
        EXPECT_EQ(outcome->end, SidecarEnd::Finished);
        // The half line is kept as raw text, but it is not complete JSON and so gives no result.
        // The end is still reported as finished; the missing result is what tells the caller that
        // the script failed.
        EXPECT_EQ(outcome->text, std::optional<std::string>("{\"ok\":true,\"tok"));
        EXPECT_EQ(read_sidecar_result(outcome->text.value_or("")), std::nullopt);
        EXPECT_EQ(outcome->exit_code, row.exit_code);
        EXPECT_NE(outcome->stop, TreeKillOutcome::NotStopped);
        auto all = progress();
        // Guards the iterator arithmetic below, which would run past the end if the list had
        // become shorter.
        ASSERT_GE(all.size(), before);
        EXPECT_EQ(std::vector<json>(all.begin() + std::ptrdiff_t(before), all.end()),
                  (std::vector<json>{{{"type", "stage"}, {"message", "opening http://127.0.0.1:9/"}, {"at", "t"}}}));
    }
}

TEST_F(SidecarJobTest, MultibyteTextAcrossReadBoundariesArrivesWhole) {
    // Lines far longer than one 8 KiB read, of three-byte characters: a character split between two reads
    // must reach both the result and the relayed progress intact.
    auto outcome = run_sidecar_job(job(on_job(R"(
        const text = '\u20ac'.repeat(20000);
        process.stderr.write(JSON.stringify({type: 'stage', message: text, at: 't'}) + '\n');
        process.stdout.write(JSON.stringify({ok: true, text}) + '\n');
    )")));
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    ASSERT_TRUE(outcome->text.has_value());
    auto result = read_sidecar_result(*outcome->text);
    ASSERT_TRUE(result.has_value());
    std::string euros;
    for (int i = 0; i < 20000; ++i) euros += "\xE2\x82\xAC";
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 60000 bytes.
    EXPECT_TRUE((*result)["text"] == euros);
    auto relayed = progress();
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_TRUE(relayed[0]["message"] == euros);
}

TEST_F(SidecarJobTest, WholeTreeIsStoppedOnCancelAndAtTheBudgetWhereverItWent) {
    // Node starts two shells that each start a sleep of their own; one of the shells is detached into a
    // session of its own, as a browser is. Every process inherits a mark, so /proc shows whatever is left.
    const std::string source = R"(
        import { spawn } from 'node:child_process';
        const tree = '/bin/sleep 60 & exec /bin/sleep 60';
        spawn('/bin/sh', ['-c', tree], { stdio: 'ignore' });
        spawn('/bin/sh', ['-c', tree], { stdio: 'ignore', detached: true });
        setInterval(() => {}, 1000);
    )";
    // The budget must outlast the start of Node and its children, which a loaded machine can stretch to
    // seconds: it is set from how long Node takes to answer here, and never below 3 s.
    const auto begun = std::chrono::steady_clock::now();
    // A trivial job is timed to learn how fast this machine starts Node. Its own budget is large,
    // so a slow start cannot end it early.
    ASSERT_TRUE(run_sidecar_job(job("process.stdout.write(JSON.stringify({ok: true}) + '\\n');", 120000ms)).ok());
    const auto node_start =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    // A start of 300 ms gives 1800 and is raised to 3000 ms; a start of 1 s gives a budget of 6 s.
    const auto budget = std::max(3000ms, 6 * node_start);
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "budget");
        const std::string mark = test_scripts::unique_mark();
        const std::string entry = "MARLIX_TREE_MARK=" + mark;
        SidecarJob j = job(source, cancel ? 120000ms : budget);
        j.env = {{"MARLIX_TREE_MARK", mark}};
        j.cancel = new_cancel_flag();
        // The flag is copied before the job is moved into the run. Both copies refer to the same
        // value, so the watcher can still cancel.
        CancelFlag flag = j.cancel;
        // Written by the watcher thread and read here only after it has been joined.
        std::size_t seen = 0;
        // The watcher stops with the job, however the job ends: a thread left running would abort the whole
        // test program instead of reporting what went wrong.
        std::atomic<bool> job_over{false};
        std::jthread watcher([&] {
            // Counts the marked processes until all five have been seen or the job is over.
            // Waiting for the full tree matters: a cancel sent earlier could stop Node before its
            // children exist and prove nothing about them.
            eventually([&] { return job_over.load() || (seen = test_scripts::processes_with_env(entry).size()) >= 5; },
                       cancel ? 60000ms : budget);
            // Set even if the count never reached five, so the job ends soon and the count check
            // below reports the problem.
            if (cancel) flag->store(true);
        });
        // Sets the flag when the inner scope is left, by return or by exception, so the watcher is
        // released before it is joined.
        struct Over {
            std::atomic<bool>& flag;
            ~Over() { flag.store(true); }
        };
        Result<SidecarOutcome> outcome = [&] {
            Over over{job_over};
            return run_sidecar_job(std::move(j));
        }();
        watcher.join();
        ASSERT_TRUE(outcome.ok()) << outcome.error().display();
        // In each shell the first sleep runs in the background and exec turns the shell itself
        // into the second. That makes two processes for each shell and, with Node, 1 + 2 * 2 = 5.
        EXPECT_EQ(seen, 5u);  // Node, two shells, two sleeps
        EXPECT_EQ(outcome->end, cancel ? SidecarEnd::Cancelled : SidecarEnd::TimedOut);
        EXPECT_EQ(outcome->stop, TreeKillOutcome::Stopped);
        // Looks for the inherited mark instead of parent links, so the detached shell and its
        // child are found too, although they belong to another session.
        EXPECT_TRUE(eventually([&] { return test_scripts::processes_with_env(entry).empty(); }, 10000ms))
            << test_scripts::processes_with_env(entry).size() << " processes of the tree are still running";
    }
}

TEST_F(SidecarJobTest, CancelIsSeenWithinAPollAndAnEarlyCancelSkipsTheWait) {
    SidecarJob j = job("setInterval(() => {}, 1000);", 30000ms);
    j.cancel = new_cancel_flag();
    CancelFlag flag = j.cancel;
    std::chrono::steady_clock::time_point set_at;
    std::thread canceller([&] {
        std::this_thread::sleep_for(400ms);
        // The time is taken before the flag is set, so the measured delay covers all of the host's
        // reaction. The main thread reads it only after the join.
        set_at = std::chrono::steady_clock::now();
        flag->store(true);
    });
    auto outcome = run_sidecar_job(std::move(j));
    auto ended = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->end, SidecarEnd::Cancelled);
    EXPECT_EQ(outcome->stop, TreeKillOutcome::Stopped);
    // The 500 ms have to cover both noticing the flag and stopping the child, against a budget of
    // 30 s.
    EXPECT_LT(ended - set_at, 500ms);

    SidecarJob early = job("setInterval(() => {}, 1000);", 30000ms);
    early.cancel = new_cancel_flag();
    // The flag is set before the job starts. The outcome is still an ordinary cancelled one and
    // not an error.
    early.cancel->store(true);
    auto begun = std::chrono::steady_clock::now();
    auto skipped = run_sidecar_job(std::move(early));
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped->end, SidecarEnd::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1000ms);
}

TEST_F(SidecarJobTest, MissingNodeAndRefusedStartsAndHandOvers) {
    {
        // The folder is still empty, so no node can be found on PATH. The inner block puts the old
        // PATH back before the following steps.
        ScopedEnv path{"PATH", dir.path().string()};
        auto none =
            find_sidecar_node("Node was not found on this machine. Install Node.js, then try the render again.");
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().display(),
                  "Node was not found on this machine. Install Node.js, then try the render again.");
    }
    SidecarJob j = job("");
    // Nothing has been written under this name, so the start fails. That comes back as an error,
    // since there was no run to give an outcome for.
    j.node = dir.path() / "node";
    auto refused = run_sidecar_job(std::move(j));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "The sidecar process could not be started: No such file or directory (os error 2).");

    // Standard input taken before the hand-over.
    ChildCommand cat;
    cat.program = "/bin/cat";
    cat.stdin_mode = ChildStdio::Piped;
    auto started = spawn_child(cat);
    ASSERT_TRUE(started.ok());
    ChildProcess child = std::move(started).value();
    // Taking the pipe and dropping it closes it. The hand-over then has nothing to write to, while
    // cat sees the end of its input and exits, which lets the wait below succeed.
    child.take_stdin().reset();
    auto taken = write_sidecar_job(child, json::object());
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().display(), "stdin was already closed");
    EXPECT_TRUE(child.wait_for(5000ms).ok());

    // A child that closes its standard input unread: the job (larger than a pipe holds) cannot be handed
    // over, the host survives the broken pipe, and the child is stopped.
    SidecarJob closing;
    // The shell takes the place of Node and runs a shell script, because the test needs exact
    // control over when standard input is closed.
    closing.node = "/bin/sh";
    // The process number is written after the input is closed. exec keeps that number, so it names
    // the sleep that has to be stopped.
    closing.script =
        write_script(dir.path() / "closing.sh", "exec 0<&-\necho $$ > " + file("closing-pid") + "\nexec /bin/sleep 60");
    // One mebibyte, 1048576 bytes of padding. A small job could fit into the pipe's buffer and
    // seem delivered although no one reads it; this one has to wait for a reader and meets the
    // closed end.
    closing.document = json{{"padding", std::string(1 << 20, 'p')}};
    auto broken = run_sidecar_job(std::move(closing));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().display(),
              "The job could not be handed to the sidecar process: Broken pipe (os error 32).");
    auto pid = read_pid_file(dir.path() / "closing-pid");
    ASSERT_TRUE(pid.has_value());
    // The error must not leave the child behind: the sleep would otherwise run on for 60 s.
    EXPECT_TRUE(eventually([&] { return !process_is_running(*pid); }, 3000ms));
}

}  // namespace
}  // namespace marlix
