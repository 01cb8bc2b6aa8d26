// Real sshd and vsftpd servers on 127.0.0.1 for the deploy tests and the deploy benchmark: system users,
// host keys, configurations, and processes started by their absolute path and stopped by their own pid.
// Nothing here depends on the test framework.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace marlix::deploy_test {

namespace fs = std::filesystem;

// The test accounts. Every test binary and the benchmark set the same passwords, so runs in parallel
// processes never log in with a password another process just replaced.
inline constexpr const char* kSftpUser = "sftptest";
inline constexpr const char* kSftpPassword = "Deploy-test-pw-4711";
inline constexpr const char* kFtpUser = "ftptest";
inline constexpr const char* kFtpPassword = "Deploy-ftp-pw-4711";

inline std::string random_suffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static std::mutex mu;
    std::lock_guard lock(mu);
    const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += digits[rng() % 36];
    return s;
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// ------------------------------------------------------------------------------------------ processes

struct CommandOutput {
    int status = -1;
    std::string out;
};

// Runs a program (no shell) with optional standard input; answers its exit status and standard output (and its
// standard error too when `with_errors`, to say why it failed).
inline CommandOutput run_program(const std::vector<std::string>& argv, const std::string& input = {},
                                 bool with_errors = false) {
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        if (with_errors) {
            ::dup2(out_pipe[1], 2);
        } else {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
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

// A listener on 127.0.0.1 that the kernel completes connections for and that never says a word.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The last lines of a text, on one line; the last lines that report an error when there are such.
inline std::string last_lines(const std::string& text, std::size_t lines = 3) {
    std::istringstream in(text);
    std::vector<std::string> kept, errors;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        kept.push_back(line);
        if (kept.size() > lines) kept.erase(kept.begin());
        if (line.find("ERROR") != std::string::npos || line.find("rror:") != std::string::npos) {
            errors.push_back(line);
            if (errors.size() > lines) errors.erase(errors.begin());
        }
    }
    if (!errors.empty()) kept = errors;
    std::string out;
    for (const auto& l : kept) out += (out.empty() ? "" : " | ") + l;
    return out;
}

// The last lines of a log, on one line, for a sentence that says why a server stopped.
inline std::string log_tail(const fs::path& log, std::size_t lines = 3) {
    const std::string out = last_lines(read_text(log), lines);
    return out.empty() ? "its log is empty" : "its log ends: " + out;
}

// How a child ended, in words.
inline std::string exit_words(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

// Whether process `pid` itself holds the listening socket on 127.0.0.1:`port` (an answer on the port may
// come from another program that took it first).
inline bool holds_listener(pid_t pid, std::uint16_t port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    std::vector<std::string> inodes;
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", unsigned(port));
    while (std::getline(tcp, line)) {
        std::istringstream f(line);
        std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
        f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (st == "0A" && local.size() > 5 && local.ends_with(want)) inodes.push_back("socket:[" + inode + "]");
    }
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        std::error_code rec;
        const auto target = fs::read_symlink(e.path(), rec).string();
        for (const auto& i : inodes)
            if (target == i) return true;
    }
    return false;
}

// A server started by its absolute path, its own pid recorded, stopped with TERM. When it does not start,
// failure() says why; ended() tells a server that stopped on its own while the tests ran.
class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    // Starts argv[0]; `file_size_limit` caps the files the server (and its children) may write.
    bool start(const std::vector<std::string>& argv, const fs::path& log, std::uint16_t port,
               std::optional<rlim_t> file_size_limit = std::nullopt) {
        log_ = log;
        name_ = fs::path(argv[0]).filename().string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (file_size_limit) {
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
        // A loaded machine can take seconds to start a server: wait for it to listen or to end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool answered = false;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = name_ + " " + exit_words(status) +
                           " at start, before it listened on 127.0.0.1:" + std::to_string(port) + "; " + log_tail(log);
                return false;
            }
            if (port_accepts(port)) {
                if (holds_listener(pid_, port)) return true;
                answered = true;  // someone answers, but not this server (yet)
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        failure_ = answered ? name_ + " could not take port " + std::to_string(port) +
                                  ": another program already listens there; " + log_tail(log)
                            : name_ + " did not listen on 127.0.0.1:" + std::to_string(port) + " within 60 s; " +
                                  log_tail(log);
        stop();
        return false;
    }

    // Why the last start failed.
    [[nodiscard]] const std::string& failure() const { return failure_; }

    // Nothing while the server runs (or was stopped by us); else how it ended on its own, with its log.
    std::optional<std::string> ended() {
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ended_ = name_ + " stopped on its own while the tests ran (it " + exit_words(status) + "); " +
                         log_tail(log_);
            }
        }
        if (ended_.empty()) return std::nullopt;
        return ended_;
    }

    void stop() {
        if (pid_ <= 0) return;
        resume_children();
        ::kill(pid_, SIGTERM);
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
        std::vector<pid_t> parents{pid_};
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            DIR* d = ::opendir("/proc");
            if (!d) break;
            while (dirent* e = ::readdir(d)) {
                const pid_t p = pid_t(std::atoi(e->d_name));
                if (p <= 0) continue;
                std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
                std::string line;
                std::getline(stat, line);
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
            paused_.push_back(p);
        }
    }
    void resume_children() {
        for (pid_t p : paused_) ::kill(p, SIGCONT);
        paused_.clear();
    }

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] bool running() const { return pid_ > 0; }
    // Where the server's standard output and error go.
    [[nodiscard]] const fs::path& log() const { return log_; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    fs::path log_;
    std::vector<pid_t> paused_;
    std::string name_, failure_, ended_;
};

// ------------------------------------------------------------------------------------------ accounts

// Creates the system user when missing and sets its password; answers its home folder.
inline std::optional<fs::path> ensure_user(const std::string& name, const std::string& password) {
    // The test programs run side by side, one per case: on a fresh machine several found the account missing at
    // once, and all but one useradd or chpasswd failed on the other's lock of the account files.
    const int lock = ::open("/tmp/marlix-test-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) (void)!::flock(lock, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) ::close(fd);
        }
    } unlock{lock};
    if (!::getpwnam(name.c_str())) {
        if (run_program({"/usr/sbin/useradd", "-m", "-s", "/bin/bash", name}).status != 0) return std::nullopt;
    }
    // A cheap hash keeps each test login fast; the account exists only for these tests.
    if (run_program({"/usr/sbin/chpasswd", "-c", "SHA512", "-s", "1000"}, name + ":" + password + "\n").status != 0)
        return std::nullopt;
    const passwd* pw = ::getpwnam(name.c_str());
    if (!pw) return std::nullopt;
    // An account deleted and made again keeps the old home, owned by a number no account has any more: the
    // servers could then create nothing in it.
    struct stat home {};
    if (::stat(pw->pw_dir, &home) == 0 && (home.st_uid != pw->pw_uid || home.st_gid != pw->pw_gid))
        (void)!::chown(pw->pw_dir, pw->pw_uid, pw->pw_gid);
    return fs::path(pw->pw_dir);
}

inline void chown_tree(const fs::path& path, const std::string& user) {
    const passwd* pw = ::getpwnam(user.c_str());
    if (!pw) return;
    (void)!::chown(path.c_str(), pw->pw_uid, pw->pw_gid);
}

// Why server tests cannot run here, or nothing.
inline std::optional<std::string> server_tests_unavailable(const std::vector<std::string>& programs) {
    if (::geteuid() != 0) return "the server tests create a system user and need root";
    for (const auto& p : programs)
        if (::access(p.c_str(), X_OK) != 0) return p + " is not installed";
    return std::nullopt;
}

// ------------------------------------------------------------------------------------------ servers

// A new ed25519 key pair at `path` and `path`.pub.
inline bool make_host_key(const fs::path& path) {
    return run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path.string()}).status == 0;
}

// The "SHA256:..." fingerprint ssh-keygen prints for a public key file.
inline std::optional<std::string> key_fingerprint(const fs::path& pub) {
    auto out = run_program({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", pub.string()});
    std::istringstream words(out.out);
    std::string bits, fp;
    words >> bits >> fp;
    if (out.status != 0 || fp.rfind("SHA256:", 0) != 0) return std::nullopt;
    return fp;
}

struct SshdSetup {
    fs::path dir = {};      // configuration, pid file and log go here
    std::string name = {};  // tells apart the files of several servers in one folder
    fs::path host_key = {};
    std::uint16_t port = 0;  // 0: a free one
    std::optional<rlim_t> file_size_limit = {};
    bool log_auth = false;  // log every authentication request (sshd's first debug level)
};

// An sshd for the SFTP account with password logins and the internal SFTP server; null when it did not start,
// with the reason in `why` when given.
inline std::unique_ptr<ServerProcess> start_sshd(const SshdSetup& s, std::string* why = nullptr) {
    fs::create_directories("/run/sshd");  // privilege separation needs it; missing on minimal images
    const std::uint16_t port = s.port ? s.port : free_port();
    const fs::path config = s.dir / ("sshd_" + s.name + ".conf");
    write_text(config, "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + s.host_key.string() +
                           "\nPidFile " + (s.dir / ("sshd_" + s.name + ".pid")).string() +
                           "\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                           "PubkeyAuthentication no\nAllowUsers " +
                           kSftpUser + "\nSubsystem sftp internal-sftp\nMaxStartups 50\n" +
                           (s.log_auth ? "LogLevel DEBUG1\n" : ""));
    auto server = std::make_unique<ServerProcess>();
    if (!server->start({"/usr/sbin/sshd", "-D", "-e", "-f", config.string()}, s.dir / ("sshd_" + s.name + ".log"), port,
                       s.file_size_limit)) {
        if (why) *why = server->failure();
        return nullptr;
    }
    return server;
}

// A vsftpd for the FTP account; its passive replies name `pasv_address`. Text-mode uploads have their line
// ends rewritten, as many hosts do, so a transfer not switched to binary shows. Null when it did not start,
// with the reason in `why` when given.
inline std::unique_ptr<ServerProcess> start_vsftpd(const fs::path& dir, const std::string& pasv_address = "127.0.0.1",
                                                   std::string* why = nullptr) {
    fs::create_directories(dir / "empty");
    const std::uint16_t port = free_port();
    write_text(dir / "vsftpd.conf",
               "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                   "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                   "pasv_enable=YES\npasv_address=" +
                   pasv_address +
                   "\nport_enable=NO\npam_service_name=vsftpd\n"
                   "secure_chroot_dir=" +
                   (dir / "empty").string() +
                   "\nseccomp_sandbox=NO\ndelay_failed_login=0\nxferlog_enable=NO\nascii_upload_enable=YES\n");
    auto server = std::make_unique<ServerProcess>();
    if (!server->start({"/usr/sbin/vsftpd", (dir / "vsftpd.conf").string()}, dir / "vsftpd.log", port)) {
        if (why) *why = server->failure();
        return nullptr;
    }
    return server;
}

// One sshd and one vsftpd with their accounts, in a scratch folder removed again at the end.
class LoopbackServers {
public:
    LoopbackServers() = default;
    LoopbackServers(const LoopbackServers&) = delete;
    LoopbackServers& operator=(const LoopbackServers&) = delete;
    ~LoopbackServers() {
        sshd_.reset();
        vsftpd_.reset();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Nothing, or why the servers cannot run here.
    std::optional<std::string> start() {
        if (auto why = server_tests_unavailable({"/usr/sbin/sshd", "/usr/sbin/vsftpd", "/usr/bin/ssh-keygen",
                                                 "/usr/sbin/useradd", "/usr/sbin/chpasswd"}))
            return why;
        auto sftp_home = ensure_user(kSftpUser, kSftpPassword);
        auto ftp_home = ensure_user(kFtpUser, kFtpPassword);
        if (!sftp_home || !ftp_home) return "the test users could not be created";
        sftp_home_ = *sftp_home;
        ftp_home_ = *ftp_home;
        char tmpl[] = "/tmp/marlix-servers-XXXXXX";
        if (!::mkdtemp(tmpl)) return "no scratch folder for the servers";
        dir_ = tmpl;
        if (!make_host_key(dir_ / "host_key")) return "ssh-keygen could not make a host key";
        fingerprint_ = key_fingerprint(dir_ / "host_key.pub").value_or("");
        if (fingerprint_.empty()) return "ssh-keygen could not read the host key's fingerprint";
        std::string why;
        sshd_ = start_sshd({.dir = dir_, .name = "main", .host_key = dir_ / "host_key"}, &why);
        if (!sshd_) return why;
        vsftpd_ = start_vsftpd(dir_, "127.0.0.1", &why);
        if (!vsftpd_) return why;
        return std::nullopt;
    }

    // Nothing while both servers run; else which one stopped on its own, and how.
    std::optional<std::string> ended() {
        if (sshd_)
            if (auto why = sshd_->ended()) return why;
        if (vsftpd_)
            if (auto why = vsftpd_->ended()) return why;
        return std::nullopt;
    }

    [[nodiscard]] const fs::path& dir() const { return dir_; }
    [[nodiscard]] const fs::path& sftp_home() const { return sftp_home_; }
    [[nodiscard]] const fs::path& ftp_home() const { return ftp_home_; }
    [[nodiscard]] const fs::path host_key_pub() const { return dir_ / "host_key.pub"; }
    // What ssh-keygen prints for the sshd's host key.
    [[nodiscard]] const std::string& host_key_fingerprint() const { return fingerprint_; }
    [[nodiscard]] std::uint16_t sshd_port() const { return sshd_->port(); }
    [[nodiscard]] std::uint16_t vsftpd_port() const { return vsftpd_->port(); }

private:
    fs::path dir_, sftp_home_, ftp_home_;
    std::string fingerprint_;
    std::unique_ptr<ServerProcess> sshd_, vsftpd_;
};

}  // namespace marlix::deploy_test
