/*
 * Runs the dembrandt and browser installs against small shell scripts that play npm, node and
 * chromium, inside a temporary folder that stands for the machine. The fixture points PATH and the
 * data folder there, so a test chooses what the installers find by writing scripts and files.
 * Installs are called directly where only the report matters, and through the commands or the
 * dispatcher where the claim in the registry matters. That claim lets one install run at a time,
 * and the later tests hold an installer open to see who is refused and when the claim is free
 * again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "commands/toolchain.hpp"
#include "app/dispatcher.hpp"
#include "php_runtime/test_scripts.hpp"
#include "process/tree_kill.hpp"
#include "support/test_context.hpp"
#include "toolchain/browser_install.hpp"
#include "toolchain/installs.hpp"
#include "toolchain/tools.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_scripts::eventually;
using test_scripts::read_file;
using test_scripts::ScopedEnv;
using test_scripts::TempDir;
using test_scripts::write_file;
using test_scripts::write_script;

// The sentence names the install that holds the claim, not the one being asked for. A browser
// install refused during a dembrandt install therefore gets this same text.
constexpr const char* kBusyDembrandt =
    "A dembrandt install is already running. Wait for it to finish before starting another install.";

// Members are initialised in the order they are declared, so root has to stay first and data and
// bin ahead of the variables built from them. PATH holds nothing but bin: a tool exists for the
// installers just when a test has put it there, and the scripts must call sleep by its full path.
class InstallTest : public ::testing::Test {
protected:
    TempDir root;
    fs::path bin = root.path() / "bin";
    fs::path data = root.path() / "data";
    ScopedEnv local{"LOCALAPPDATA", data.string()};
    ScopedEnv path{"PATH", bin.string()};
    // Removed rather than emptied, so a value from the developer's own shell cannot reach the
    // installers and the fake npm can report it as unset.
    ScopedEnv browsers_var{"PLAYWRIGHT_BROWSERS_PATH", std::nullopt};
    // The expected layout is spelled out here instead of being asked from the toolchain code, so a
    // change of folder there shows up as a failing test.
    fs::path toolchain = data / "Tolvane" / "toolchain";
    fs::path prefix = toolchain / "dembrandt";
    fs::path package = prefix / "node_modules" / "dembrandt";
    fs::path browsers = toolchain / "browsers";
    // gtest builds a new fixture for each test, so a claim left in one test cannot block the next.
    ProvisionRegistry registry;

    void SetUp() override { fs::create_directories(bin); }

    std::string file(const char* name) const { return (root.path() / name).string(); }

    // An npm that writes its arguments, one a line, and what it sees of the browser variable.
    void fake_npm(const std::string& extra = "") {
        // printf repeats its format for each argument, and the quoted "$@" keeps an argument with
        // spaces on one line. The form ${NAME-unset} gives "unset" only when the variable does not
        // exist; an empty one would print nothing. The extra commands run last, so a test can hold
        // npm open after its output is written.
        write_script(bin / "npm", "printf '%s\\n' \"$@\" > " + file("npm-args") +
                                      "\necho \"PBP=${PLAYWRIGHT_BROWSERS_PATH-unset}\" > " + file("npm-env") +
                                      "\necho 'added 128 packages'\n" + extra);
    }

    // The installed package as far as the browser install looks at it.
    void fake_package(bool with_driver = true) {
        // Matches the pinned version that the npm test expects on the command line.
        write_file(package / "package.json", R"({"version": "0.18.0"})");
        write_file(package / "dist" / "index.js", "// entry\n");
        // The two entries carry different revisions and the headless shell comes first, so code
        // that took the first entry would record 9 instead of 1223. Without this file the package
        // looks installed but has no driver.
        if (with_driver)
            write_file(prefix / "node_modules" / "playwright-core" / "browsers.json",
                       R"({"browsers": [{"name": "chromium-headless-shell", "revision": "9"},
                                        {"name": "chromium", "revision": "1223"}]})");
    }

    void fake_chromium() {
        // The version goes to standard output and the variable to standard error, so one report
        // shows both that the browser ran and which folder it was given.
        write_script(bin / "chromium",
                     "echo 'Chromium 156.0.8078.149 built on Debian'\necho \"PBP=$PLAYWRIGHT_BROWSERS_PATH\" >&2");
    }
};

TEST_F(InstallTest, DembrandtInstallRunsNpmWithThePinIntoTheManagedPrefix) {
    fake_npm();
    auto report = install_dembrandt_package();
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_TRUE(report->ok);
    EXPECT_EQ(report->detail, "added 128 packages");
    // The whole command line is compared, order included, so an added, dropped or moved npm option
    // fails here.
    EXPECT_EQ(read_file(file("npm-args")), "install\ndembrandt@0.18.0\n--prefix\n" + prefix.string() +
                                               "\n--no-audit\n--no-fund\n--ignore-scripts\n");
    // The host's environment reaches npm unchanged.
    EXPECT_EQ(read_file(file("npm-env")), "PBP=unset\n");
}

TEST_F(InstallTest, ReportCarriesTheTailOfOutputThenErrorAndTheExitCode) {
    std::string forty;
    // The doubled backslash puts the two characters \n into the script, where printf turns them
    // into a line end. The expected text below uses real line ends.
    for (int i = 1; i <= 40; ++i) forty += "out " + std::to_string(i) + "\\n";
    write_script(bin / "npm", "printf '" + forty + "'\nprintf 'err 1\\nerr 2\\nerr 3\\n' >&2\nexit 1");
    auto failed = install_dembrandt_package();
    // Two levels of success: the Result is ok because npm could be run, while the report inside it
    // is not ok because npm exited with 1.
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(failed->ok);
    std::string expected;
    // Of 40 output lines and 3 error lines the report keeps the last 15. The 3 error lines come
    // last, which leaves room for 12 output lines, 29 to 40.
    for (int i = 29; i <= 40; ++i) expected += "out " + std::to_string(i) + "\n";
    EXPECT_EQ(failed->detail, expected + "err 1\nerr 2\nerr 3");

    // Output without a final line end joins the first error line.
    write_script(bin / "npm", "printf 'one\\nlast'\nprintf 'first error\\nsecond\\n' >&2");
    auto joined = install_dembrandt_package();
    ASSERT_TRUE(joined.ok());
    EXPECT_TRUE(joined->ok);
    EXPECT_EQ(joined->detail, "one\nlastfirst error\nsecond");
}

TEST_F(InstallTest, RunnerFailuresBecomeReportsWithTheRunnerSentence) {
    // The file is executable, so it is found as npm, but its interpreter does not exist and the
    // start itself fails. The user reads the plain sentence in the report; the system's reason
    // appears only on standard error.
    write_file(bin / "npm", "#!/no/such/interpreter\n", 0755);
    testing::internal::CaptureStderr();
    auto unstartable = install_dembrandt_package();
    std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(unstartable.ok());
    EXPECT_FALSE(unstartable->ok);
    EXPECT_EQ(unstartable->detail, "The install could not be started.");
    EXPECT_EQ(logged, "The install could not be started.: No such file or directory (os error 2)\n");

    // exec turns the shell into the sleep, so there is one process to stop. It would run for 30 s
    // against a deadline of 300 ms, and the word written first must survive into the report.
    write_script(bin / "slow", "echo working >&2\nexec /bin/sleep 30");
    testing::internal::CaptureStderr();
    InstallReport late = run_install_command(bin / "slow", {}, {}, nullptr, 300ms);
    // The text is not checked, but the capture has to be ended: gtest allows one capture of
    // standard error at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(
        late.detail,
        "The install ran past its deadline of 300 ms: it was stopped. It wrote this before it was stopped: working");
}

TEST_F(InstallTest, MissingNpmIsRefusedAndLeavesTheRegistryFree) {
    auto refused = commands::import_install_dembrandt(registry);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "npm was not found on this machine. Install Node.js, which includes npm, then try again.");
    // A refusal must not keep the claim, or the retry below would be told that an install is
    // running.
    EXPECT_FALSE(registry.running.has_value());
    fake_npm();
    auto admitted = commands::import_install_dembrandt(registry);
    ASSERT_TRUE(admitted.ok()) << admitted.error().display();
    EXPECT_EQ(*admitted, (json{{"ok", true}, {"detail", "added 128 packages"}}));
    EXPECT_FALSE(registry.running.has_value());
}

TEST_F(InstallTest, BrowserInstallChecksItsPreconditionsInOrder) {
    // The steps add up, so their order matters: each one supplies what the previous refusal asked
    // for and meets the next check. By the third row, for example, the package and Node are there
    // and only Chromium is still missing besides the driver.
    struct Step {
        std::function<void()> prepare;
        std::string refusal;
    };
    const Step steps[] = {
        {[] {}, "dembrandt is not installed yet, so its browser installer is missing. Install dembrandt first."},
        {[&] { fake_package(false); }, "Node was not found on this machine. Install Node.js, then try again."},
        {[&] { write_script(bin / "node", "echo v20.20.2"); },
         "Chromium was not found on this machine. Install it with the command \"apt install chromium\" (as root), "
         "then try the browser install again."},
        {[&] { fake_chromium(); },
         "The browser driver that dembrandt uses was not found in " + prefix.string() +
             ", so the browser cannot be set up for it. Install dembrandt again, then try again."},
    };
    for (const auto& step : steps) {
        step.prepare();
        auto r = commands::import_install_browser(registry);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), step.refusal);
        EXPECT_FALSE(registry.running.has_value());
    }
    // After four refusals the browser folder still does not exist, so the checks run before
    // anything is written.
    EXPECT_FALSE(fs::exists(browsers));
}

TEST_F(InstallTest, BrowserInstallRecordsTheSystemChromiumWhereTheDriverAndTheStatusFindIt) {
    fake_package();
    write_script(bin / "node", "echo v20.20.2");
    fake_chromium();
    auto r = install_chromium_browser();
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_TRUE(r->ok) << r->detail;
    // The child saw the managed browser folder in PLAYWRIGHT_BROWSERS_PATH.
    EXPECT_EQ(r->detail, "Chromium 156.0.8078.149 built on Debian\nPBP=" + browsers.string() + "\nThe browser at " +
                             (bin / "chromium").string() + " is set up as Chromium 1223 in " + browsers.string() + ".");
    // Both folder names carry 1223, the revision of the chromium entry, although the headless
    // shell has its own entry with revision 9.
    fs::path full = browsers / "chromium-1223" / "chrome-linux64" / "chrome";
    fs::path headless =
        browsers / "chromium_headless_shell-1223" / "chrome-headless-shell-linux64" / "chrome-headless-shell";
    EXPECT_EQ(fs::read_symlink(full), bin / "chromium");
    EXPECT_EQ(fs::read_symlink(headless), bin / "chromium");

    // The status check reads the folder on its own, so this shows that the installer writes the
    // record in the form the status looks for.
    ImportRequirement status = browser_requirement(browsers);
    EXPECT_TRUE(status.found);
    EXPECT_EQ(status.version, "1223");
    EXPECT_EQ(status.path, full.string());

    // Again, with the browser moved: the record follows.
    write_script(root.path() / "other" / "chromium", "echo 'Chromium 157'");
    fs::remove(bin / "chromium");
    fs::create_symlink(root.path() / "other" / "chromium", bin / "chromium-browser");
    auto again = install_chromium_browser();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->ok) << again->detail;
    // read_symlink follows one step only. The record therefore names the entry in bin, not the
    // file in the other folder that this entry links to.
    EXPECT_EQ(fs::read_symlink(full), bin / "chromium-browser");

    // A browser that does not run is not recorded.
    write_script(bin / "chromium", "echo 'cannot open display' >&2\nexit 1");
    // Removed first, since a link left by the earlier install would hide whether the failed run
    // wrote one.
    fs::remove(full);
    auto broken = install_chromium_browser();
    ASSERT_TRUE(broken.ok());
    EXPECT_FALSE(broken->ok);
    // The working chromium-browser is still in bin, so this text shows that the name chromium is
    // tried first and that its failure does not fall back to the other.
    EXPECT_EQ(broken->detail, "cannot open display");
    // symlink_status looks at the link itself; a link whose target is gone would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(full)));
}

TEST_F(InstallTest, SecondInstallIsRefusedWhileTheFirstInstallerRunsAndAdmittedAfter) {
    // The fake npm signals through one file that it is running and then waits for another. This
    // fixes the order of events without guessed pauses.
    fake_npm("echo started > " + file("started") + "\nwhile [ ! -f " + file("release") +
             " ]; do /bin/sleep 0.02; done");
    // The command returns only when npm has ended, so it needs a thread of its own while the test
    // tries the second install.
    auto first = std::async(std::launch::async, [&] { return commands::import_install_dembrandt(registry); });
    ASSERT_TRUE(eventually([&] { return fs::exists(file("started")); }));

    for (auto* second : {&commands::import_install_browser, &commands::import_install_dembrandt}) {
        auto refused = (*second)(registry);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), kBusyDembrandt);
    }
    // The refused attempts must leave the holder's label as it was.
    EXPECT_EQ(registry.running, std::optional<std::string>("dembrandt install"));

    write_file(file("release"), "");
    auto answered = first.get();
    ASSERT_TRUE(answered.ok()) << answered.error().display();
    EXPECT_EQ((*answered)["ok"], true);
    EXPECT_FALSE(registry.running.has_value());

    fake_package();
    write_script(bin / "node", "echo v20.20.2");
    fake_chromium();
    auto admitted = commands::import_install_browser(registry);
    ASSERT_TRUE(admitted.ok()) << admitted.error().display();
    EXPECT_EQ((*admitted)["ok"], true);
}

TEST_F(InstallTest, BusyRefusalThroughTheDispatcherIsAnsweredWithItsSentenceAndNoLogLine) {
    // Declared before the context so that it is destroyed after it, because the callback given to
    // the dispatcher refers to it.
    std::optional<Answer> first;
    testing_support::TestContext ctx;
    fake_npm("echo started > " + file("started") + "\nwhile [ ! -f " + file("release") +
             " ]; do /bin/sleep 0.02; done");
    ASSERT_TRUE(
        dispatch_command(ctx, "import_install_dembrandt", json::object(), [&](Answer a) { first = std::move(a); }));
    ASSERT_TRUE(eventually([&] { return fs::exists(file("started")); }));

    // Each answer is awaited with standard error captured: a refusal must not leave a line there.
    auto call = [&](const char* name) {
        std::optional<Answer> answer;
        testing::internal::CaptureStderr();
        bool handled = dispatch_command(ctx, name, json::object(), [&](Answer a) { answer = std::move(a); });
        // The answer arrives through the main loop, so the loop has to be run here. If the command
        // was not accepted, no answer would come; the empty one then fails the caller's check
        // without a 10 s wait.
        if (handled) ctx.run_main_until([&] { return answer.has_value(); }, 10s);
        std::string logged = testing::internal::GetCapturedStderr();
        return std::make_pair(answer, logged);
    };
    for (const char* second : {"import_install_browser", "import_install_dembrandt"}) {
        SCOPED_TRACE(second);
        auto [answer, logged] = call(second);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->value, json(kBusyDembrandt));
        EXPECT_EQ(logged, "");
    }
    // The first install is still unanswered, so both refusals were given while it was running and
    // not after it.
    EXPECT_FALSE(first.has_value());

    write_file(file("release"), "");
    ASSERT_TRUE(ctx.run_main_until([&] { return first.has_value(); }, 10s));
    EXPECT_TRUE(first->ok);
    EXPECT_EQ(first->value, (json{{"ok", true}, {"detail", "added 128 packages"}}));

    // A body's own error, by contrast, is logged: the capture above would have seen a line.
    fs::remove(bin / "npm");
    auto [missing, logged] = call("import_install_dembrandt");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->ok);
    const std::string sentence =
        "npm was not found on this machine. Install Node.js, which includes npm, then try again.";
    EXPECT_EQ(missing->value, json(sentence));
    EXPECT_EQ(logged, sentence + "\n");
}

TEST_F(InstallTest, ClaimOutlivesTheAnswerWhileAnInstallerThatCouldNotBeStoppedStillRuns) {
    // The sleep outlasts the 200 ms deadline but ends by itself after 3 s, which is what finally
    // frees the claim. Its output goes to /dev/null, so it does not hold the runner's pipes open.
    write_script(bin / "stubborn", "exec /bin/sleep 3 >/dev/null 2>&1");
    auto guard = ProvisionGuard::claim(registry, kDembrandtInstallLabel);
    ASSERT_TRUE(guard.ok());
    // Makes the attempt to stop the process fail. It is switched back right after the run, so the
    // setting does not reach later tests in the same program.
    process_testing::refuse_signals(true);
    testing::internal::CaptureStderr();
    InstallReport report = run_install_command(bin / "stubborn", {}, {}, *guard, 200ms);
    testing::internal::GetCapturedStderr();
    process_testing::refuse_signals(false);
    // Replacing the value drops the test's own share of the guard. If the claim is still held
    // after this, the share passed to the run is what holds it.
    guard = Result<std::shared_ptr<ProvisionGuard>>(invalid_error("dropped"));  // the command has answered

    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.detail,
              "The install ran past its deadline of 200 ms: it could not be stopped and may still be running.");
    auto overlapping = commands::import_install_browser(registry);
    ASSERT_FALSE(overlapping.ok());
    EXPECT_EQ(overlapping.error().display(), kBusyDembrandt);
    // The release can come from another thread once the sleep has ended, so the field is read
    // under the registry's lock.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(registry.mu);
        return !registry.running.has_value();
    }));
}

// Uses the bare claim and release without a guard, so nothing is released until the test does it
// by hand.
TEST(InstallReportTest, ClaimAndReleaseByLabel) {
    ProvisionRegistry registry;
    ASSERT_TRUE(claim_provision(registry, kPhpRuntimeInstallLabel).ok());
    auto busy = claim_provision(registry, kBrowserInstallLabel);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().display(),
              "A PHP runtime install is already running. Wait for it to finish before starting another install.");
    // An error marked as not logged is what keeps a busy refusal off standard error in the
    // dispatcher test.
    EXPECT_FALSE(busy.error().logged());
    release_provision(registry);
    EXPECT_TRUE(claim_provision(registry, kBrowserInstallLabel).ok());
    // The JSON object keeps its keys sorted, which is why detail comes before ok.
    EXPECT_EQ(write_install_report({false, "x"}).dump(), R"({"detail":"x","ok":false})");
}

}  // namespace
}  // namespace marlix
