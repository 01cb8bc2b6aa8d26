// The PHP runtime install end to end: fixture archives served over HTTPS on 127.0.0.1 (through a test
// certificate authority), checked against digests only the test build carries, extracted and swapped in.
// Every failure leaves the runtime that was there answering as before.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "llm/fake_provider.hpp"
#include "php_runtime/php_install.hpp"
#include "php_runtime/php_runtime.hpp"
#include "php_runtime/test_scripts.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeProvider;
using testing_support::Script;
using testing_support::ScriptStep;
using testing_support::test_tls_files;

// The folder comes from a compile-time definition, and the archives in it are read while the tests
// run. Each archive is tied to a digest macro: good.zip goes with MARLIX_TEST_PHP_PIN_GOOD, and
// noext.zip and slip.zip with their own. Rebuilding an archive therefore means updating its pin.
const fs::path kFixtures = MARLIX_TEST_PHP_FIXTURES;

Script archive_answer(const std::string& bytes) { return testing_support::plain_answer(200, bytes, "application/zip"); }

class PhpInstall : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies and helpers can
    // dereference test_tls_files() without checking it again.
    void SetUp() override { ASSERT_TRUE(test_tls_files()) << "the openssl tool could not make the test certificates"; }

    // A plan that fetches from `server` by the name its certificate carries.
    PhpInstallPlan plan_for(const FakeProvider& server, const std::string& pin,
                            std::vector<std::string> paths = {"/releases/php.zip"}) {
        PhpInstallPlan plan;
        plan.pin = pin;
        for (const auto& p : paths) plan.sources.push_back("https://compatible.test" + p);
        plan.route.connect_to = {"compatible.test:443:127.0.0.1:" + std::to_string(server.port())};
        plan.route.ca_file = test_tls_files()->ca_file;
        return plan;
    }

    // Nothing in the fixture creates this folder; the first install does. Tests that need a
    // runtime in place call install_good() first.
    fs::path tools() const { return dir_.path() / "toolchain"; }

    // Installs the good fixture, so a later failure has a runtime to leave alone.
    void install_good() {
        FakeProvider server([](const auto&) { return archive_answer(test_scripts::read_file(kFixtures / "good.zip")); },
                            *test_tls_files());
        auto report = install_php_runtime(plan_for(server, MARLIX_TEST_PHP_PIN_GOOD), tools());
        ASSERT_TRUE(report.ok) << report.detail;
    }

    // The version is read by running the installed binary, not by looking at files. The good and
    // noext fixtures both print this line, so the check proves that a working runtime is in place
    // but not which archive it came from. No php.old may remain beside it, after a success or a
    // failure.
    void expect_old_runtime_answers() {
        auto version = probe_php_version(PhpRuntime{tools() / "php" / "php", PhpSource::Managed});
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(*version, "PHP 8.5.12 (cli) (fixture)");
        EXPECT_FALSE(fs::exists(tools() / "php.old"));
    }

    // No staging folder and no private download folder of this process is left.
    void expect_no_leftovers() {
        // Iterating a folder that does not exist throws, so call this only once an install has
        // created tools(). The extension test catches both "php.tmp" and numbered names such as
        // "php-12-3.tmp".
        for (const auto& e : fs::directory_iterator(tools())) EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
        // The process id limits the search to this process, since other test processes may share
        // the temp folder. The closing dash matters: without it, process 432 would also match the
        // folders of process 4321.
        const std::string mine = "quindel-php-" + std::to_string(::getpid()) + "-";
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            EXPECT_FALSE(e.path().filename().string().starts_with(mine)) << e.path();
    }

    test_scripts::TempDir dir_;
};

// Covers the success path twice over the same folder: first onto nothing, then over the runtime
// the first install left.
TEST_F(PhpInstall, InstallsOnAFreshMachineAndReportsTheVersionLine) {
    // The second source serves: the first answers 404.
    FakeProvider server(
        [](const testing_support::RecordedRequest& r) {
            // The 404 has to move the installer on to the next source rather than end the install.
            // The report and INSTALL.txt below must then name the source that served the archive,
            // not the first one tried.
            if (r.target == "/missing.zip") return testing_support::plain_answer(404, "gone", "text/plain");
            return archive_answer(test_scripts::read_file(kFixtures / "good.zip"));
        },
        *test_tls_files());
    // Upper case pins match the computed lower-case digest.
    std::string pin = MARLIX_TEST_PHP_PIN_GOOD;
    for (char& c : pin) c = char(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_FALSE(fs::exists(tools()));
    // The space and the newline around the pin check that it is trimmed before it is compared.
    auto report =
        install_php_runtime(plan_for(server, " " + pin + "\n", {"/missing.zip", "/releases/php.zip"}), tools());
    ASSERT_TRUE(report.ok) << report.detail;
    const auto size = fs::file_size(kFixtures / "good.zip");
    // The size is taken from the fixture file, so a rebuilt archive does not break the expected
    // sentence.
    EXPECT_EQ(report.detail, "PHP 8.5.12 installed at " + (tools() / "php" / "php").string() +
                                 " and reporting PHP 8.5.12 (cli) (fixture) (" + std::to_string(size) +
                                 " bytes downloaded from https://compatible.test/releases/php.zip).");
    EXPECT_EQ(
        test_scripts::read_file(tools() / "php" / "INSTALL.txt"),
        "Tolvane managed PHP runtime\nPinned version: 8.5.12\nSource: https://compatible.test/releases/php.zip\n");
    // extension_dir must name the final php folder. A path into a staging folder would stop
    // resolving once the swap is done.
    EXPECT_EQ(test_scripts::read_file(tools() / "php" / "php.ini"),
              "; Tolvane managed PHP runtime configuration.\n; Enables the bundled extensions the backend jobs need.\n"
              "extension_dir = " +
                  (tools() / "php" / "ext").string() +
                  "\nextension=pdo_sqlite\nextension=sqlite3\nextension=pdo_mysql\nextension=mysqli\n");
    auto status = php_runtime_probe(tools(), std::nullopt, true);
    EXPECT_TRUE(status.present);
    EXPECT_EQ(status.source, "managed");
    EXPECT_EQ(status.to_json()["source"], "managed");
    EXPECT_EQ(status.detail, "The managed PHP runtime is installed at " + (tools() / "php" / "php").string() +
                                 " and reports PHP 8.5.12 (cli) (fixture).");
    expect_no_leftovers();

    // A second install replaces it; an archive without "ext" writes no php.ini and still succeeds.
    FakeProvider plain([](const auto&) { return archive_answer(test_scripts::read_file(kFixtures / "noext.zip")); },
                       *test_tls_files());
    // Plants two stale staging folders, as an interrupted install could leave them, with and
    // without numbers in the name. The install below must remove both.
    fs::create_directories(tools() / "php.tmp");
    fs::create_directories(tools() / "php-12-3.tmp");
    report = install_php_runtime(plan_for(plain, MARLIX_TEST_PHP_PIN_NOEXT), tools());
    ASSERT_TRUE(report.ok) << report.detail;
    // The first install wrote a php.ini, so its absence shows that the folder was replaced as a
    // whole and not merged with the old one.
    EXPECT_FALSE(fs::exists(tools() / "php" / "php.ini"));
    EXPECT_FALSE(fs::exists(tools() / "php.tmp"));
    EXPECT_FALSE(fs::exists(tools() / "php-12-3.tmp"));
    expect_old_runtime_answers();
}

// The blocks share one installed runtime, so each checks it again before the next begins, and the
// trace names the block in any failure.
TEST_F(PhpInstall, EachRefusalGivesItsSentenceAndLeavesTheOldRuntimeWorking) {
    install_good();
    const std::string good = test_scripts::read_file(kFixtures / "good.zip");
    {
        SCOPED_TRACE("a wrong digest");
        FakeProvider server([&](const auto&) { return archive_answer(good); }, *test_tls_files());
        // The archive served is the good one, so the pin alone causes the refusal. It has the
        // length of a SHA-256 digest in hex, 64 characters, and so gets as far as the comparison.
        // The message quotes the computed digest in lower case, which is why the good pin macro
        // must be lower case too.
        auto report = install_php_runtime(plan_for(server, std::string(64, 'a')), tools());
        EXPECT_FALSE(report.ok);
        EXPECT_EQ(report.detail,
                  "The PHP download was not accepted: the PHP archive does not match its pin: it hashes to " +
                      std::string(MARLIX_TEST_PHP_PIN_GOOD) + " but " + std::string(64, 'a') +
                      " is pinned. The download cannot be trusted and was not installed; retry the "
                      "download, and if it fails again the source or the pin is wrong. Nothing was "
                      "installed. The pinned build is php-8.5.12-Win32-vs17-x64.zip, which is the "
                      "thread-safe 64-bit one.");
        expect_old_runtime_answers();
        expect_no_leftovers();
    }
    {
        SCOPED_TRACE("one byte over the cap");
        FakeProvider server(
            [](const auto&) {
                Script s;
                s.steps.push_back(ScriptStep{"HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                                                 std::to_string(kPhpArchiveCap + 1) + "\r\nConnection: close\r\n\r\n",
                                             0});
                // One 1 MiB chunk is sent cap >> 20 times: 209715200 >> 20 is 200 chunks, which is
                // exactly the cap. The single byte after it makes 209715201, matching the
                // announced Content-Length. This adds up only while the cap is a whole number of
                // MiB. Repeating a chunk also avoids building a 200 MiB string here.
                s.steps.push_back(ScriptStep{std::string(1 << 20, 'x'), 0, kPhpArchiveCap >> 20});
                s.steps.push_back(ScriptStep{"x", 0});
                return s;
            },
            *test_tls_files());
        auto report = install_php_runtime(plan_for(server, MARLIX_TEST_PHP_PIN_GOOD), tools());
        EXPECT_FALSE(report.ok);
        // The body would not match the pin either, so getting this sentence shows that the size
        // limit acts before the digest is compared.
        EXPECT_EQ(report.detail,
                  "The PHP download failed: [https://compatible.test/releases/php.zip] The PHP archive was "
                  "larger than the 209715200 byte limit and the download was stopped. Check the download "
                  "source and try again.; Check your connection and try again.");
        expect_old_runtime_answers();
        expect_no_leftovers();
    }
    {
        SCOPED_TRACE("a zip-slip entry");
        FakeProvider server([](const auto&) { return archive_answer(test_scripts::read_file(kFixtures / "slip.zip")); },
                            *test_tls_files());
        // The pin is the real digest of slip.zip, so the download is accepted and the refusal has
        // to come from extraction.
        auto report = install_php_runtime(plan_for(server, MARLIX_TEST_PHP_PIN_SLIP), tools());
        EXPECT_FALSE(report.ok);
        EXPECT_EQ(report.detail,
                  "The PHP archive could not be extracted: archive entry ../escaped.txt would extract "
                  "outside the target directory and was refused (zip-slip).");
        EXPECT_FALSE(fs::exists(dir_.path() / "escaped.txt"));
        expect_old_runtime_answers();
        expect_no_leftovers();
    }
}

TEST_F(PhpInstall, AFailedSwapGivesItsSentenceAndLeavesTheOldRuntimeWorking) {
    install_good();
    // The runtime folder becomes a read-only mount point of its own, which no rename can move.
    std::string why, detail;
    // On Linux, unshare(CLONE_NEWNS) moves only the calling thread into a new mount namespace, so
    // the work runs on its own thread and the rest of the process keeps its view of the files.
    // Making "/" private first stops the mounts below from spreading to the original namespace.
    std::thread t([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = "no private mount namespace: " + std::string(std::strerror(errno));
            return;
        }
        const std::string target = (tools() / "php").string();
        // Two calls are needed because Linux ignores the read-only flag on the call that creates a
        // bind mount; the remount then applies it.
        if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            why = "the runtime folder cannot be mounted read-only: " + std::string(std::strerror(errno));
            return;
        }
        FakeProvider server([](const auto&) { return archive_answer(test_scripts::read_file(kFixtures / "good.zip")); },
                            *test_tls_files());
        detail = install_php_runtime(plan_for(server, MARLIX_TEST_PHP_PIN_GOOD), tools()).detail;
        // Checked while the mount is still in place, and again after the join from the original
        // namespace.
        expect_old_runtime_answers();
        (void)::umount2(target.c_str(), MNT_DETACH);
    });
    t.join();
    // Setting up the mounts needs privileges that many machines do not grant, so a failure there
    // skips the test. GTEST_SKIP only returns from the function it stands in, so the thread leaves
    // its reason in why, which is read after the join.
    if (!why.empty()) GTEST_SKIP() << why;
    // EBUSY is what Linux returns for renaming a folder that is a mount point. The sentence shows
    // that the step that failed was moving the previous install aside.
    EXPECT_EQ(detail,
              "The PHP runtime could not be put in place: The previous PHP install's move could not be completed "
              "for " +
                  (tools() / "php").string() + ": " + os_error_text(EBUSY) + ".");
    expect_old_runtime_answers();
    expect_no_leftovers();
}

TEST(PhpInstallPin, ABuildWithoutAPinRefusesBeforeAnyDownload) {
    test_scripts::TempDir dir;
    PhpInstallPlan plan;
    // A pin of nothing but white space counts as no pin.
    plan.pin = "  \n";
    // An attempt to download from here would end in a different sentence, so the expected text
    // also shows that no source was tried.
    plan.sources = {"https://127.0.0.1:1/never.zip"};
    auto report = install_php_runtime(plan, dir.path() / "toolchain");
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.detail,
              "The PHP runtime cannot be installed: this build carries no verified SHA-256 checksum for "
              "the PHP 8.5.12 archive, and an unchecked download is refused. The checksum must be recorded "
              "in a maintainer build of the application; there is no setting to change.");
    // The refusal comes before the target folder is created.
    EXPECT_FALSE(fs::exists(dir.path() / "toolchain"));
    // This build is configured without one.
    EXPECT_FALSE(php_install_available(default_php_install_plan()));
}

TEST(PhpInstallPin, ArchiveEntryNamesThatClimbOutAreRefused) {
    // Covers climbing directly, climbing after a descent (a/../../x goes to depth 1, 0, then -1),
    // absolute paths, drive prefixes with and without a slash, and the backslash as a separator.
    for (const char* name : {"../x", "a/../../x", "/etc/x", "\\x", "D:/x", "C:x", "..\\x"})
        EXPECT_FALSE(php_entry_name_safe(name)) << name;
    // A ".." is allowed as long as the depth stays at zero or above: a/../b goes 1, 0, 1, and
    // a/./b/.. ends inside a.
    for (const char* name : {"php", "ext/", "a/../b", "./php", "a/./b/.."})
        EXPECT_TRUE(php_entry_name_safe(name)) << name;
}

TEST_F(PhpInstall, SaysTheSystemPhpRunsTheJobsWhenNoManagedRuntimeIsInstalled) {
    const fs::path system_php = "/usr/bin/php";
    if (!fs::exists(system_php)) GTEST_SKIP() << "no system PHP on this machine";
    // tools() does not exist in this test, so there is no managed runtime and the probe falls back
    // to the path it is given.
    auto status = php_runtime_probe(tools(), system_php, false);
    ASSERT_TRUE(status.present) << status.detail;
    EXPECT_EQ(status.source, "system");
    EXPECT_EQ(status.path, system_php.string());
    EXPECT_EQ(status.to_json()["source"], "system");
    // Nothing runs the jobs: no source is named.
    auto none = php_runtime_probe(tools(), std::nullopt, false);
    EXPECT_FALSE(none.present);
    EXPECT_TRUE(none.to_json()["source"].is_null());
}

}  // namespace
}  // namespace marlix
