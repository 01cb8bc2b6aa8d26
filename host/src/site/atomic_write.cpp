#include "site/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "http/body_reader.hpp"

namespace marlix {

namespace {
std::atomic<unsigned long long> g_counter{0};
std::atomic<int> g_fault_step{0};

bool fault_at(int step) { return g_fault_step.load() == step; }

void fsync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

void set_atomic_write_fault_for_tests(int step) { g_fault_step = step; }

std::string atomic_temp_name(const std::filesystem::path& target, unsigned long long counter) {
    std::string name = target.filename().string();
    name = name.empty() ? "file" : utf8_lossy(name);
    return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp";
}

Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return AppError::io("creation of the parent directory", parent.string(), ec.message());
    }
    const unsigned long long n = g_counter.fetch_add(1);
    const std::filesystem::path temp = parent / atomic_temp_name(target, n);

    int fd = fault_at(1) ? (errno = EIO, -1)
                         : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return AppError::io("temporary file's write", temp.string(), os_error_text(errno));

    auto fail = [&](const char* operation, const std::filesystem::path& shown, int err) -> Result<void> {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return AppError::io(operation, shown.string(), os_error_text(err));
    };
    size_t written = 0;
    while (written < bytes.size()) {
        if (fault_at(2)) return fail("temporary file's write", temp, EIO);
        ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail("temporary file's write", temp, errno);
        }
        written += size_t(w);
    }
    if (fault_at(3) || ::fsync(fd) != 0) return fail("temporary file's write", temp, fault_at(3) ? EIO : errno);
    ::close(fd);
    if (fault_at(4) || ::rename(temp.c_str(), target.c_str()) != 0) {
        int err = fault_at(4) ? EIO : errno;
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return AppError::io("file's replacement", target.string(), os_error_text(err));
    }
    fsync_folder(parent);
    return {};
}

}  // namespace marlix
