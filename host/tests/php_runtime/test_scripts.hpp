// Small helpers for tests that start real child processes: a temporary folder, executable scripts written
// into it, and waits on the state of processes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace marlix::test_scripts {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("marlix-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes a file through a close-on-exec descriptor, so that no child started meanwhile by another thread
// holds it open for writing (which would make exec fail with "Text file busy").
inline void write_file(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= std::size_t(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// An executable /bin/sh script.
inline fs::path write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n", 0755);
    return path;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Polls `condition` every 10 ms until it holds or `limit` passes; answers whether it held. The default is
// long enough for a loaded machine; it only delays a failure.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The process id written into `path` by a script ("echo $! > file"), once the file is complete.
inline std::optional<pid_t> read_pid_file(const fs::path& path) {
    std::optional<pid_t> pid;
    eventually([&] {
        std::string text = read_file(path);
        if (text.empty() || text.back() != '\n') return false;
        pid = pid_t(std::atol(text.c_str()));
        return *pid > 0;
    });
    return pid;
}

// A value unique to this call, for an environment variable that marks every process a test starts.
inline std::string unique_mark() {
    std::random_device rd;
    return std::to_string(::getpid()) + "-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

// The processes, found through /proc, whose environment holds `entry` ("NAME=value") and which have not
// ended: whatever a tree started with that entry has left running, wherever it went (a zombie's
// environment reads empty, so it does not count).
inline std::vector<pid_t> processes_with_env(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& dir : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        const std::string name = dir.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string environ = read_file(dir.path() / "environ");
        std::size_t pos = 0;
        while (pos < environ.size()) {
            std::size_t end = environ.find('\0', pos);
            if (end == std::string::npos) end = environ.size();
            if (environ.compare(pos, end - pos, entry) == 0) {
                found.push_back(pid_t(std::atol(name.c_str())));
                break;
            }
            pos = end + 1;
        }
    }
    return found;
}

// Sets an environment variable for the life of this object and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace marlix::test_scripts
