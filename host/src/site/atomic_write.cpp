#include "site/atomic_write.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "http/body_reader.hpp"
#include "site/text_rules.hpp"

namespace marlix {

namespace {

std::atomic<unsigned long long> g_counter{0};

// A taken temporary name is skipped this many times before the write gives up.
constexpr int kNameAttempts = 16;

struct FaultPlan {
    std::mutex mu;
    int step = 0;
    unsigned skip = 0;
};
FaultPlan g_fault;

// The step at which this call must fail, or 0. Counts calls only while a fault is armed.
int fault_for_this_call() {
    std::lock_guard lock(g_fault.mu);
    if (g_fault.step == 0) return 0;
    if (g_fault.skip > 0) {
        --g_fault.skip;
        return 0;
    }
    return g_fault.step;
}

// Crash tests: the process dies here, as it would on a power cut or a kill.
void crash_point(int fault, int step) {
    if (fault == -step) ::kill(::getpid(), SIGKILL);
}

// The rename has happened and the new bytes are in place, so a failed folder sync cannot fail the call (a
// failed call leaves the old bytes); it only withdraws the power-loss promise, and is reported once instead.
void fsync_folder(int dir_fd, const std::filesystem::path& folder, const std::filesystem::path& target, bool fault) {
    const std::filesystem::path shown = folder.empty() ? std::filesystem::path(".") : folder;
    int err = fault ? EIO : 0;
    if (!fault && ::fsync(dir_fd) != 0) err = errno;
    // A folder opened only as a path (writable, not listable) cannot be synced; that was accepted when opened.
    if (err == 0 || err == EBADF) return;
    (void)report_error(AppError::storage(
        "The file " + path_text(target) +
            " was written, but its folder could not be synced, so the change may "
            "not survive a power loss.",
        Cause{AppError::io("folder's sync", path_text(shown), os_error_text(err)).display(), nullptr}));
}

}  // namespace

void set_atomic_write_fault_for_tests(int step, unsigned skip) {
    std::lock_guard lock(g_fault.mu);
    g_fault.step = step;
    g_fault.skip = skip;
}

unsigned long long peek_atomic_write_counter_for_tests() { return g_counter.load(); }

std::string atomic_temp_name(const std::filesystem::path& target, unsigned long long counter) {
    std::string name = target.filename().native();
    name = name.empty() ? "file" : utf8_lossy(name);
    return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp";
}

Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes) {
    return write_atomically(target, bytes, RenameGate{});
}

Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes, const RenameGate& gate) {
    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            (void)fault_for_this_call();
            return AppError::io("creation of the parent directory", path_text(parent), ec.message());
        }
    }
    const std::string name = target.filename().native();
    const char* dir_path = parent.empty() ? "." : parent.c_str();
    int dir = ::open(dir_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder one may write into but not list still takes the write (only its final sync is lost).
    if (dir < 0 && errno == EACCES) dir = ::open(dir_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int err = errno;
        // Counted like any other call, so a fault plan's skip count stays the number of writes.
        (void)fault_for_this_call();
        return AppError::io("temporary file's write", path_text(parent / atomic_temp_name(target, g_counter.load())),
                            os_error_text(err));
    }
    Result<void> r = write_atomically_at(dir, name, bytes, target, gate);
    ::close(dir);
    return r;
}

Result<void> write_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                 const std::filesystem::path& shown, const RenameGate& gate) {
    const int fault = fault_for_this_call();
    const std::filesystem::path parent = shown.parent_path();
    const std::filesystem::path target_name(name);

    std::string temp_name;
    int fd = -1;
    int open_errno = 0;
    crash_point(fault, 1);
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temp_name = atomic_temp_name(target_name, g_counter.fetch_add(1));
        if (fault == 1) {
            open_errno = EIO;
            break;
        }
        fd = ::openat(dir_fd, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        open_errno = fd < 0 ? errno : 0;
        if (fd < 0 && open_errno != EEXIST) break;
    }
    const std::filesystem::path temp = parent / temp_name;
    if (fd < 0) return AppError::io("temporary file's write", path_text(temp), os_error_text(open_errno));

    auto fail = [&](const char* operation, const std::filesystem::path& where, int err) -> Result<void> {
        if (fd >= 0) ::close(fd);
        (void)::unlinkat(dir_fd, temp_name.c_str(), 0);
        return AppError::io(operation, path_text(where), os_error_text(err));
    };

    size_t written = 0;
    if (fault == 2 || fault == -2) {
        // Leave part of the bytes behind, as a full disk or a crash would.
        if (::write(fd, bytes.data(), bytes.size() / 2) < 0) {
        }
        crash_point(fault, 2);
        return fail("temporary file's write", temp, EIO);
    }
    while (written < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail("temporary file's write", temp, errno);
        }
        written += size_t(w);
    }
    crash_point(fault, 3);
    if (fault == 3) return fail("temporary file's write", temp, EIO);
    if (::fsync(fd) != 0) return fail("temporary file's write", temp, errno);
    if (::close(fd) != 0) {
        fd = -1;
        return fail("temporary file's write", temp, errno);
    }
    fd = -1;
    if (gate) {
        if (auto allowed = gate(); !allowed) {
            (void)::unlinkat(dir_fd, temp_name.c_str(), 0);
            return allowed.error();
        }
    }
    // A link at the target's name is refused rather than replaced: whoever placed it meant the bytes to go
    // elsewhere, and the writer never writes anywhere but this folder.
    if (struct stat st{}; ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        (void)::unlinkat(dir_fd, temp_name.c_str(), 0);
        return invalid_error("The file " + path_text(shown) +
                             " is a link, and the app writes only plain files, never through a link, so nothing "
                             "was written. Put the file itself in place of the link, then try again.");
    }
    crash_point(fault, 4);
    if (fault == 4) return fail("file's replacement", shown, EIO);
    if (::renameat(dir_fd, temp_name.c_str(), dir_fd, name.c_str()) != 0)
        return fail("file's replacement", shown, errno);
    crash_point(fault, 5);
    fsync_folder(dir_fd, parent, shown, fault == 5);
    return {};
}

}  // namespace marlix
