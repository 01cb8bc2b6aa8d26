// Shared pieces of the deploy tests: a registered project in a temporary data folder, the credential store
// (the real one when reachable, else an in-memory one), and real sshd/vsftpd servers on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/secrets.hpp"
#include "platform/secret_store.hpp"
#include "site/registry.hpp"

namespace marlix::deploy_test {

namespace fs = std::filesystem;

// Gives ten characters from a 36-character alphabet, so ids, accounts and folders made by separate
// tests do not collide. The generator is seeded once per process, and the lock covers its shared
// state.
inline std::string random_suffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static std::mutex mu;
    std::lock_guard lock(mu);
    const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += digits[rng() % 36];
    return s;
}

// Binary mode keeps CR LF and zero bytes as they are. A file that cannot be opened reads as an
// empty string, so a test that expects an empty file has to check separately that it exists.
inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates missing parent folders and replaces earlier content. The file belongs to the user
// running the tests, so a file that a server account must overwrite needs chown_tree afterwards.
inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// ------------------------------------------------------------------------------------- credential store

class MemorySecrets final : public SecretBackend {
public:
    // The line break in the key keeps the two parts apart: "ab" with "c" and "a" with "bc" would
    // otherwise share one entry. A missing entry is a failure flagged true, which tells it from a
    // store that does not work.
    StoreAnswer<std::string> read(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mu_);
        auto it = map_.find(service + "\n" + account);
        if (it == map_.end()) return {std::nullopt, StoreFailure{true, {}}};
        return {it->second, std::nullopt};
    }
    std::optional<StoreFailure> write(const std::string& service, const std::string& account,
                                      const std::string& value) override {
        std::lock_guard lock(mu_);
        // Checked before the map is touched, so a refused write leaves the earlier value readable.
        if (refuse_writes) return StoreFailure{false, "the keyring is locked"};
        map_[service + "\n" + account] = value;
        return std::nullopt;
    }
    // Removing an absent entry counts as success, so cleanup may name accounts that were never
    // written.
    std::optional<StoreFailure> remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mu_);
        map_.erase(service + "\n" + account);
        return std::nullopt;
    }
    bool refuse_writes = false;

private:
    std::mutex mu_;
    std::map<std::string, std::string> map_;
};

// Uses the system store when a Secret Service answers, else an in-memory store; the accounts a test
// touches are removed again either way.
class SecretScope {
public:
    // Probes with a random account name that should not exist. "No such entry" still proves that
    // the store answered, so only another kind of failure brings in the in-memory store.
    SecretScope() {
        auto probe = make_system_secret_backend();
        auto answer = probe->read(kDeployService, "deploy-probe-" + random_suffix());
        const bool reachable = !answer.failure || answer.failure->no_entry;
        if (!reachable) {
            auto memory = std::make_unique<MemorySecrets>();
            // The plain pointer is taken before the move, because ownership then passes to the
            // installed backend.
            memory_ = memory.get();
            previous_ = replace_secret_backend(std::move(memory));
            replaced_ = true;
        }
    }
    ~SecretScope() {
        // Entries are deleted while the store that holds them is still installed; restoring the
        // previous one first would aim the deletions at the wrong store. Results are ignored, as a
        // tracked account may never have been written.
        for (const auto& account : accounts_) (void)delete_secret(account);
        if (replaced_) replace_secret_backend(std::move(previous_));
    }
    // Remembers an account for removal at the end.
    void track(const std::string& account) { accounts_.push_back(account); }
    [[nodiscard]] bool in_memory() const { return memory_ != nullptr; }

private:
    MemorySecrets* memory_ = nullptr;
    bool replaced_ = false;
    std::unique_ptr<SecretBackend> previous_;
    std::vector<std::string> accounts_;
};

// A store that refuses every write while reads still reach the store it replaced; restores that store when
// it ends.
class RefusingSecrets {
public:
    // The displaced store is known only once the wrapper is installed, so the wrapper goes in
    // first and receives its inner store through the raw pointer.
    RefusingSecrets() {
        auto wrapper = std::make_unique<Refusing>();
        Refusing* raw = wrapper.get();
        raw->inner = replace_secret_backend(std::move(wrapper));
        // With no earlier store handed back, reads and removals would have nothing to forward to,
        // so a new system store fills the place.
        if (!raw->inner) raw->inner = make_system_secret_backend();
        raw_ = raw;
    }
    // Moves the inner store out of the wrapper and back into place. This object must end before
    // the SecretScope it was created in, because raw_ points at the wrapper installed at that
    // time.
    ~RefusingSecrets() { replace_secret_backend(std::move(raw_->inner)); }

private:
    struct Refusing final : SecretBackend {
        std::unique_ptr<SecretBackend> inner;
        StoreAnswer<std::string> read(const std::string& service, const std::string& account) override {
            return inner->read(service, account);
        }
        std::optional<StoreFailure> write(const std::string&, const std::string&, const std::string&) override {
            return StoreFailure{false, "the keyring is locked"};
        }
        std::optional<StoreFailure> remove(const std::string& service, const std::string& account) override {
            return inner->remove(service, account);
        }
    };
    Refusing* raw_ = nullptr;
};

// ------------------------------------------------------------------------------------------ project

// A temporary application-data folder with one registered project.
class ProjectScope {
public:
    ProjectScope() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/marlix-deploy-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        // Copied before setenv, which may invalidate the pointer from getenv. The optional keeps
        // "was not set" apart from "was set but empty", and the destructor restores either state.
        if (const char* old = std::getenv("LOCALAPPDATA")) old_env_ = old;
        ::setenv("LOCALAPPDATA", (root_ / "data").c_str(), 1);
        folder_ = root_ / "project";
        fs::create_directories(folder_);
        id_ = "proj-" + random_suffix();
        // Asked for only after the variable points into the temporary root, so the project row is
        // meant for the database there and not for the user's own.
        auto db_path = app_database_path();
        EXPECT_TRUE(db_path.ok());
        auto db = open_app_database(*db_path);
        EXPECT_TRUE(db.ok());
        EXPECT_TRUE(insert_project_row(*db, id_, "Test site", folder_.string(), "2024-01-01T00:00:00Z").ok());
    }
    ~ProjectScope() {
        if (old_env_)
            ::setenv("LOCALAPPDATA", old_env_->c_str(), 1);
        else
            ::unsetenv("LOCALAPPDATA");
        std::error_code ec;
        // A test may have taken rights away from the project folder, so the owner's are added back
        // before the removal. The error code keeps both calls from throwing inside a destructor.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    const std::string& id() const { return id_; }
    const fs::path& folder() const { return folder_; }
    const fs::path& root() const { return root_; }

private:
    fs::path root_, folder_;
    std::string id_;
    std::optional<std::string> old_env_;
};

// ------------------------------------------------------------------------------------------ processes

struct CommandOutput {
    // Stays -1 when the pipes cannot be made and is -1 when a signal ended the program; 127 also
    // results when execv fails.
    int status = -1;
    std::string out;
};

// Runs a program (no shell) with optional standard input; answers its exit status and standard output.
inline CommandOutput run_program(const std::vector<std::string>& argv, const std::string& input = {}) {
    int in_pipe[2], out_pipe[2];
    // Close-on-exec drops the child's spare pipe ends at execv, while the dup2 copies on 0 and 1
    // stay open. Otherwise the program would hold a write end of its own input and never see it
    // end.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        // execv wants a null-ended array of pointers. They point into the strings of argv, which
        // stay alive in the child until the program is replaced.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // All input is written before any output is read, so this suits short inputs that fit the
    // pipe's buffer, such as the single line for chpasswd.
    if (!input.empty()) (void)!::write(in_pipe[1], input.data(), input.size());
    ::close(in_pipe[1]);
    CommandOutput result;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) result.out.append(buf, std::size_t(n));
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back. Closing the
// socket releases it: the number was free a moment ago but is not reserved.
inline std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Makes a real connection and closes it at once, so the server behind the port sees a short visit
// from each successful check.
inline bool port_accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A server started by its absolute path, its own pid recorded, stopped with TERM.
class ServerProcess {
public:
    ServerProcess() = default;
    // Not copyable: two owners would signal and reap the same pid.
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    // Starts argv[0]; `file_size_limit` caps the files the server (and its children) may write.
    bool start(const std::vector<std::string>& argv, const fs::path& log, std::uint16_t port,
               std::optional<rlim_t> file_size_limit = std::nullopt) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (file_size_limit) {
                // Set in the child before execv, so the limit passes to the server and the
                // processes it forks while the test process keeps its own.
                rlimit lim{*file_size_limit, *file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        port_ = port;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Tries the port about every 20 ms for up to five seconds, since a started process needs
        // time before it listens.
        while (std::chrono::steady_clock::now() < until) {
            if (port_accepts(port)) return true;
            int status = 0;
            // Without blocking, this notices a server that exited early, for example over a bad
            // configuration. Once reaped, its pid may be reused, so it is forgotten and stop()
            // will not signal a stranger.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // On a timeout the process may still run and pid_ stays set, so stop() or the destructor
        // still ends it.
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        // A stopped process does not act on TERM until it is continued, so paused children are
        // woken first.
        resume_children();
        ::kill(pid_, SIGTERM);
        // Waits 100 times 20 ms, about two seconds, for a clean exit before turning to KILL.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Every process below the server (the per-connection children), found through /proc.
    std::vector<pid_t> children() const {
        std::vector<pid_t> found;
        // A work list that starts with the server. Each child found is added as a parent to search
        // in turn, so grandchildren are reached too.
        std::vector<pid_t> parents{pid_};
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            DIR* d = ::opendir("/proc");
            if (!d) break;
            while (dirent* e = ::readdir(d)) {
                // atoi gives 0 for names that are not numbers, such as "self", and the next line
                // passes over them.
                const pid_t p = pid_t(std::atoi(e->d_name));
                if (p <= 0) continue;
                std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
                std::string line;
                std::getline(stat, line);
                // The command name stands in parentheses and may itself hold spaces or
                // parentheses, so only the last one is a sure anchor. In "812 (my (srv)) S 800",
                // two characters further on starts "S 800": the state, then the parent pid.
                const auto close_paren = line.rfind(')');
                if (close_paren == std::string::npos) continue;
                std::istringstream rest(line.substr(close_paren + 2));
                char state;
                pid_t ppid = 0;
                rest >> state >> ppid;
                if (ppid == parent) {
                    found.push_back(p);
                    parents.push_back(p);
                }
            }
            ::closedir(d);
        }
        return found;
    }

    void pause_children() {
        for (pid_t p : children()) {
            ::kill(p, SIGSTOP);
            // Remembers exactly what was stopped, so resume_children() does not depend on a second
            // search of /proc.
            paused_.push_back(p);
        }
    }
    void resume_children() {
        for (pid_t p : paused_) ::kill(p, SIGCONT);
        paused_.clear();
    }

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // Tells whether a pid is held and does not ask the system: a server that dies after a
    // successful start() counts as running until stop().
    [[nodiscard]] bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::vector<pid_t> paused_;
};

// Creates the system user when missing and sets its password; answers its home folder.
inline std::optional<fs::path> ensure_user(const std::string& name, const std::string& password) {
    // Only a missing user is created, but the password is set on each call, so an account left
    // from an earlier run ends up with the expected one.
    if (!::getpwnam(name.c_str())) {
        if (run_program({"/usr/sbin/useradd", "-m", "-s", "/bin/bash", name}).status != 0) return std::nullopt;
    }
    // A cheap hash keeps each test login fast; the account exists only for these tests.
    if (run_program({"/usr/sbin/chpasswd", "-c", "SHA512", "-s", "1000"}, name + ":" + password + "\n").status != 0)
        return std::nullopt;
    // Looked up again, because the user may have been created just above.
    const passwd* pw = ::getpwnam(name.c_str());
    if (!pw) return std::nullopt;
    return fs::path(pw->pw_dir);
}

// Changes the owner of this one path only; entries below it keep theirs and need a call of their
// own. An unknown user leaves the path as it is.
inline void chown_tree(const fs::path& path, const std::string& user) {
    const passwd* pw = ::getpwnam(user.c_str());
    if (!pw) return;
    ::chown(path.c_str(), pw->pw_uid, pw->pw_gid);
}

// Why server tests cannot run here, or nothing.
inline std::optional<std::string> server_tests_unavailable(const std::vector<std::string>& programs) {
    // Root comes first, since creating users and giving files away depend on it. After that the
    // first program that cannot be executed is named.
    if (::geteuid() != 0) return "the server tests create a system user and need root";
    for (const auto& p : programs)
        if (::access(p.c_str(), X_OK) != 0) return p + " is not installed";
    return std::nullopt;
}

}  // namespace marlix::deploy_test
