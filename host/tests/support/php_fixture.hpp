// A fixture for the PHP-backed commands: a private application-data folder, the commands reached through
// the dispatcher with their answer awaited on the test's main loop, and a throw-away MariaDB on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "support/deploy_servers.hpp"
#include "support/needs_service.hpp"
#include "support/test_context.hpp"

namespace marlix::testing_support {

using deploy_test::free_port;
using deploy_test::random_suffix;
using deploy_test::run_program;

namespace fs = std::filesystem;

// A MariaDB server with a "site" database and an account for it, stopped by its own pid.
class MariaDb {
public:
    MariaDb() = default;
    // Not copyable, because stop() signals the process and deletes the folder: a second owner
    // would do both to a server still in use.
    MariaDb(const MariaDb&) = delete;
    MariaDb& operator=(const MariaDb&) = delete;
    ~MariaDb() { stop(); }

    // Why the server could not start, or "".
    std::string start() {
        if (!fs::exists("/usr/sbin/mariadbd")) return "/usr/sbin/mariadbd is not installed";
        std::string pattern = (fs::temp_directory_path() / "mx-maria-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return "no scratch folder";
        // Set only once mkdtemp has made the folder, since stop() takes a non-empty base_ to mean
        // there is something to delete.
        base_ = pattern;
        socket_ = (base_ / "mysqld.sock").string();
        auto init =
            run_program({"/usr/bin/mariadb-install-db", "--no-defaults", "--datadir=" + (base_ / "data").string(),
                         "--user=root", "--auth-root-authentication-method=socket", "--skip-test-db",
                         // Its own temporary folder: in the shared one, parallel servers' temporary tables
                         // were seen to vanish under each other ("Error on delete of '/tmp/#sql-temptable-...").
                         "--tmpdir=" + base_.string()},
                        {}, true);
        if (init.status != 0)
            return "mariadb-install-db " +
                   std::string(init.status == 127 ? "could not be started" : "failed, saying: ") +
                   deploy_test::last_lines(init.out);
        // Picked before the fork, so that the child's --port and the parent's port() hold the same
        // number.
        port_ = free_port();
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<std::string> argv{"/usr/sbin/mariadbd",
                                          "--no-defaults",
                                          "--datadir=" + (base_ / "data").string(),
                                          "--socket=" + socket_,
                                          "--port=" + std::to_string(port_),
                                          "--bind-address=127.0.0.1",
                                          "--user=root",
                                          "--pid-file=" + (base_ / "mysqld.pid").string(),
                                          "--log-error=" + (base_ / "error.log").string(),
                                          "--skip-name-resolve",
                                          "--tmpdir=" + base_.string(),
                                          "--innodb-buffer-pool-size=64M"};
            // execv wants a null-terminated array of writable pointers. These point into the
            // strings of argv, so argv must not change or go away before the call.
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        // Generous: the machine may be busy.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        // Three ways out: a ping that succeeds, a server that has already exited, or the deadline.
        // The ping uses the socket, so it needs neither the port nor the site account.
        while (std::chrono::steady_clock::now() < until) {
            if (run_program({"/usr/bin/mariadb-admin", "--no-defaults", "--socket=" + socket_, "-u", "root", "ping"})
                    .status == 0)
                break;
            int status = 0;
            // WNOHANG makes this a poll. When it returns the pid the child is reaped, so pid_ is
            // reset; otherwise stop() could signal a number the system has since given to another
            // process.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "mariadbd " + deploy_test::exit_words(status) + " at start; " +
                       deploy_test::log_tail(base_ / "error.log");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // pid_ stays set on this path, so stop() still ends a server that is merely slow.
        if (std::chrono::steady_clock::now() >= until)
            return "mariadbd did not answer within 90 s; " + deploy_test::log_tail(base_ / "error.log");
        auto made = sql("CREATE DATABASE site; CREATE USER 'site'@'127.0.0.1' IDENTIFIED BY '" + password_ +
                        "'; GRANT ALL ON site.* TO 'site'@'127.0.0.1';");
        if (!made) return "the account could not be made; " + deploy_test::log_tail(base_ / "error.log");
        return "";
    }

    // May be called by a test and again by the destructor: pid_ at -1 and an empty base_ turn the
    // second call into a no-op.
    void stop() {
        int status = 0;
        // Asked before any signal is sent, so an exit found here was not caused by stop() and
        // fails the test. The log is quoted now because its folder is deleted below.
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            ADD_FAILURE() << "mariadbd stopped on its own while the test ran (it " << deploy_test::exit_words(status)
                          << "); " << deploy_test::log_tail(base_ / "error.log");
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // 600 waits of 50 ms give the server about 30 s to shut down in order. After that it
            // is killed, and the blocking waitpid reaps it so that no zombie stays behind.
            for (int i = 0; i < 600; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
        // Deleted only after the process is gone, as the data, socket and log all live here. The
        // error_code form keeps a failed delete from throwing out of the destructor.
        if (!base_.empty()) {
            std::error_code ec;
            fs::remove_all(base_, ec);
            base_.clear();
        }
    }

    // Runs SQL as root over the socket; the tab-separated output, or none when it failed.
    std::optional<std::string> sql(const std::string& statement) {
        // -N leaves out the column names and -B separates columns with tabs, so SELECT 1, 2 gives
        // "1", a tab, "2" and a newline.
        auto r = run_program(
            {"/usr/bin/mariadb", "--no-defaults", "--socket=" + socket_, "-u", "root", "-N", "-B", "-e", statement});
        if (r.status != 0) return std::nullopt;
        return r.out;
    }

    // 0 until start() has picked a port.
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] const std::string& password() const { return password_; }

private:
    fs::path base_;
    std::string socket_;
    std::uint16_t port_ = 0;
    // Above 0 only while there is a child that has not been reaped.
    pid_t pid_ = -1;
    // Fixed when the object is made. start() puts it between single quotes in SQL, so it must not
    // contain one.
    std::string password_ = "pw-" + random_suffix();
};

class PhpCommandFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so afterwards the pattern is the real path.
        std::string pattern = (fs::temp_directory_path() / "marlix-php-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        // Copied, since the setenv below may invalidate the pointer getenv returned. No value
        // means the variable was unset, which TearDown restores by unsetting it.
        if (const char* v = std::getenv("XDG_DATA_HOME")) saved_xdg_ = v;
        ::setenv("XDG_DATA_HOME", base_.c_str(), 1);
        ::unsetenv("LOCALAPPDATA");
    }
    void TearDown() override {
        if (saved_xdg_)
            ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    fs::path tools() const { return base_ / "Tolvane" / "toolchain"; }

    // The answer may come during the dispatch or later through the main loop; both end in the same
    // callback. If none comes within the limit, the test is marked failed and a default Answer is
    // returned.
    Answer call(const std::string& name, const json& args, std::chrono::seconds limit = std::chrono::seconds(120)) {
        Answer out;
        bool answered = false;
        EXPECT_TRUE(dispatch_command(ctx_, name, args, [&](Answer a) {
            out = std::move(a);
            answered = true;
        }));
        EXPECT_TRUE(ctx_.run_main_until([&] { return answered; }, limit)) << name;
        return out;
    }

    // The job folders of this process left in the temporary folder.
    static std::vector<std::string> job_folders() {
        // The dash after the pid matters: for process 432 the prefix ends in "432-", which does
        // not match a folder of process 4321.
        std::vector<std::string> out;
        const std::string mine = "quindel-php-job-" + std::to_string(::getpid()) + "-";
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().starts_with(mine)) out.push_back(e.path().string());
        return out;
    }

    fs::path base_;
    std::optional<std::string> saved_xdg_;
    TestContext ctx_;
};

}  // namespace marlix::testing_support
