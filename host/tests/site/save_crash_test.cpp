// A page saved over and over by a child process that is killed at random moments: after every kill the page
// file holds one whole tree, a half-written temporary file is never answered as the page, and the project
// opens and saves as before. Kill points are taken from the child's own progress, not from the clock: the
// kernel reports (inotify) when the child creates its temporary file, and the kill follows the first or
// second such write start after a random delay within the longest write seen so far. So a slow or loaded
// machine stretches the writes and the delays together. Set MARLIX_CRASH_SEED to replay a run's choices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "support/page_trees.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::read_file;
using testing_support::site_json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 240;

// The saving child, killed and reaped by pid however the test ends.
class Saver {
public:
    Saver() = default;
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;
    ~Saver() { (void)stop(); }

    // Forks a child that saves `first`, `second`, `first`, ... through the dispatcher until it is killed.
    // It writes 'r' to the pipe once it is about to start and 's' after every save that was answered with
    // success; a refused save writes 'f' and ends the child.
    bool start(testing_support::TestContext& ctx, const json& first, const json& second) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        if (pid_ == 0) {
            ::close(fds[0]);
            // Never outlive the test, even when the test process itself dies.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(3);
            const auto give_up = Clock::now() + std::chrono::seconds(20);
            char c = 'r';
            if (::write(fds[1], &c, 1) != 1) ::_exit(3);
            for (unsigned i = 0; Clock::now() < give_up; ++i) {
                bool ok = false;
                dispatch_command(ctx, "save_page", i % 2 == 0 ? first : second, [&](Answer a) { ok = a.ok; });
                c = ok ? 's' : 'f';
                if (::write(fds[1], &c, 1) != 1 || !ok) ::_exit(2);
            }
            ::_exit(4);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        return true;
    }

    // Waits for the child's 'r'.
    bool wait_ready() {
        pollfd p{fd_, POLLIN, 0};
        char c = 0;
        return ::poll(&p, 1, 10000) == 1 && ::read(fd_, &c, 1) == 1 && c == 'r';
    }

    struct Outcome {
        bool killed = false;  // ended by our SIGKILL, not on its own
        int saves = 0;
        bool refused = false;
    };

    Outcome stop() {
        Outcome out;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            pid_ = -1;
        }
        if (fd_ >= 0) {
            char buf[256];
            ssize_t n;
            while ((n = ::read(fd_, buf, sizeof buf)) > 0)
                for (ssize_t i = 0; i < n; ++i) {
                    out.saves += buf[i] == 's';
                    out.refused |= buf[i] == 'f';
                }
            ::close(fd_);
            fd_ = -1;
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Reports the write starts and finished renames in the pages folder as the kernel sees them.
class PagesWatch {
public:
    explicit PagesWatch(const fs::path& folder) {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    PagesWatch(const PagesWatch&) = delete;
    PagesWatch& operator=(const PagesWatch&) = delete;
    ~PagesWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool ok() const { return fd_ >= 0; }

    enum class Seen { write_started, page_replaced, timed_out };

    // The next creation of a temporary page file or rename onto the page, waiting at most `limit_ms`.
    Seen next(int limit_ms) {
        const auto give_up = Clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            while (at_ < got_) {
                auto* ev = reinterpret_cast<const inotify_event*>(buf_ + at_);
                at_ += sizeof(inotify_event) + ev->len;
                const std::string name = ev->len ? ev->name : "";
                if ((ev->mask & IN_CREATE) && name.rfind(".home.json.", 0) == 0) return Seen::write_started;
                if ((ev->mask & IN_MOVED_TO) && name == "home.json") return Seen::page_replaced;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
            if (left <= 0) return Seen::timed_out;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            const ssize_t n = ::read(fd_, buf_, sizeof buf_);
            at_ = 0;
            got_ = n > 0 ? size_t(n) : 0;
        }
    }

private:
    int fd_ = -1;
    alignas(inotify_event) char buf_[64 * 1024];
    size_t at_ = 0, got_ = 0;
};

class SaveCrashTest : public testing_support::SiteFixture {
protected:
    json save_args(const std::string& tree) const {
        return json{{"id", "my-site"}, {"pageId", "home"}, {"treeJson", tree}};
    }

    // Milliseconds one save of the tree takes here.
    double save_ms(const std::string& tree) {
        const auto t0 = Clock::now();
        EXPECT_TRUE(call("save_page", save_args(tree)).ok);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
};

TEST_F(SaveCrashTest, APageSavedUntilTheProcessIsKilledIsAlwaysOneWholeTree) {
    const std::string small = testing_support::page_tree_of_size(9, 2 * 1024);
    const std::string big = testing_support::page_tree_of_size(60, 400 * 1024);
    ASSERT_NE(small, big);

    unsigned seed = std::random_device{}();
    if (const char* s = std::getenv("MARLIX_CRASH_SEED")) seed = unsigned(std::strtoul(s, nullptr, 10));
    SCOPED_TRACE("MARLIX_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);

    const fs::path folder = make_project();
    const fs::path pages = folder / "pages";
    const fs::path page = pages / "home.json";
    const std::string site = site_json("Shop");
    ASSERT_TRUE(call("save_site", {{"id", "my-site"}, {"siteJson", site}}).ok);
    // A first guess at how long a write lasts; the writes the watch sees later widen it.
    save_ms(big);
    double longest_write_us = 1000 * std::max(save_ms(small), save_ms(big));
    std::uniform_int_distribution<int> which_write(1, 2);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    const json small_args = save_args(small), big_args = save_args(big);
    int saves = 0, changed = 0, with_temps = 0;
    size_t temps = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const auto before = read_file(page);
        ASSERT_TRUE(before.has_value());
        // The child first writes the tree that is not on disk, so its first save is a real change.
        const bool small_on_disk = *before == small;
        PagesWatch watch(pages);
        ASSERT_TRUE(watch.ok()) << "inotify: " << std::strerror(errno);
        Saver saver;
        ASSERT_TRUE(saver.start(ctx_, small_on_disk ? big_args : small_args, small_on_disk ? small_args : big_args));
        ASSERT_TRUE(saver.wait_ready());
        // Kill during or after the first or the second write, a random part of the longest write seen.
        const int target = which_write(rng);
        const double delay_us = fraction(rng) * longest_write_us;
        auto started = Clock::now();
        for (int seen = 0; seen < target;) {
            const PagesWatch::Seen ev = watch.next(20000);
            ASSERT_NE(ev, PagesWatch::Seen::timed_out) << "the child began no write within 20 s";
            if (ev == PagesWatch::Seen::write_started) {
                started = Clock::now();
                ++seen;
            } else {
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
                longest_write_us = std::max(longest_write_us, us);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(delay_us)));
        const Saver::Outcome outcome = saver.stop();
        ASSERT_TRUE(outcome.killed) << "the saving child ended on its own";
        ASSERT_FALSE(outcome.refused) << "a save in the child was refused";
        saves += outcome.saves;

        // The file is one of the two trees, byte for byte.
        const auto after = read_file(page);
        ASSERT_TRUE(after.has_value()) << "the page file vanished";
        ASSERT_TRUE(*after == small || *after == big) << "a mix of " << after->size() << " bytes";
        changed += *after != *before;

        // Nothing but the page file is visible as a page; what a kill leaves is a hidden temporary sibling.
        size_t temps_now = 0;
        for (const auto& entry : fs::directory_iterator(pages)) {
            const std::string name = entry.path().filename().string();
            if (name == "home.json") continue;
            ASSERT_TRUE(name.rfind(".home.json.", 0) == 0 && name.size() > 4 &&
                        name.compare(name.size() - 4, 4, ".tmp") == 0)
                << "unexpected file " << name;
            ++temps_now;
        }
        with_temps += temps_now > temps;
        temps = temps_now;

        // The project still opens, and the page loads as the tree on disk.
        Answer load = call("load_page", {{"id", "my-site"}, {"pageId", "home"}});
        ASSERT_TRUE(load.ok && load.value.is_string()) << load.value.dump().substr(0, 200);
        ASSERT_TRUE(load.value.get_ref<const std::string&>() == *after);
        Answer opened = call("ensure_site", {{"id", "my-site"}, {"name", "Other"}, {"nowIso", "t"}});
        ASSERT_TRUE(opened.ok) << opened.value.dump();
        ASSERT_EQ(opened.value.at("status"), "existing");
        ASSERT_EQ(opened.value.at("siteJson"), site);
    }
    std::cout << "[ crash    ] " << kKills << " kills, " << saves << " saves finished, page changed after " << changed
              << " kills, temporary files left after " << with_temps << " (longest write " << longest_write_us / 1000
              << " ms, seed " << seed << ")\n";
    // The kills must land both inside writes and after finished saves, or the loop proved nothing.
    EXPECT_GT(saves, 0);
    EXPECT_GT(changed, 0);
    EXPECT_GT(with_temps, 0) << "no kill landed inside a write";

    // Leftover temporary files never get in the way of the next save or of loading.
    ASSERT_TRUE(call("save_page", save_args(small)).ok);
    EXPECT_EQ(read_file(page), small);
    EXPECT_EQ(call("load_page", {{"id", "my-site"}, {"pageId", "home"}}).value, small);
    EXPECT_EQ(call("load_page", {{"id", "my-site"}, {"pageId", "about"}}).value, nullptr);
}

}  // namespace
}  // namespace marlix
