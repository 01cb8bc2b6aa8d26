/*
 * Installs one pinned PHP build below a tools folder. The archive is downloaded into a private
 * temporary folder, hashed and compared with the pin, and only after a match extracted into a
 * staging folder beside the target, which renames then put in place. The configuration is written
 * after that swap because it names the final path of the extension folder, and a version probe
 * closes the run. The steps hand back errors as results, and install_php_runtime turns them into
 * the text of its report. A failed download moves on to the next source, while a failure in a
 * later step ends the install.
 */
#include "php_runtime/php_install.hpp"
#include "base/leaving_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "base/app_dirs.hpp"
#include "base/sweep.hpp"
#include "php_runtime/php_runtime.hpp"

#ifndef MARLIX_PHP_PIN
#define MARLIX_PHP_PIN ""
#endif

namespace marlix {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDownloadSite = "https://windows.php.net";

std::string clause(const AppError& error) { return error_clause(error); }

// Changes ASCII letters alone and does not depend on the locale, which is enough for the
// hexadecimal pin it is used on.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string trimmed(std::string_view text) { return std::string(trim_blank(text)); }

// The error code is dropped on purpose: this runs during clean-up, where the result of the main
// step is what counts, and a path that does not exist is no error.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// The private folder of one download and the archive file inside it, open for reading and writing.
struct ArchiveFile {
    fs::path folder;
    fs::path path;
    UniqueFd fd;
    ~ArchiveFile() {
        // The descriptor is closed before its folder goes. An empty `folder` means that none was
        // created, so there is nothing to remove.
        fd.reset();
        if (!folder.empty()) remove_quietly(folder);
    }
};

Result<void> make_archive_file(ArchiveFile& out) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return AppError::io("temporary directory's lookup", "", ec.message());
    std::string pattern = (temp / ("quindel-php-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(next_php_job_counter()) + "-XXXXXX"))
                              .string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real name afterwards, and
    // it creates the folder with access for the owner alone.
    if (!::mkdtemp(pattern.data())) return AppError::io("download directory's creation", pattern, os_error_text(errno));
    // Recorded before the file is opened, so that the destructor removes the folder even when the
    // open fails.
    out.folder = pattern;
    out.path = out.folder / php_archive_name();
    // O_EXCL refuses a name that already exists, and O_CLOEXEC keeps the descriptor from being
    // inherited by programs started meanwhile.
    int fd = ::open(out.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return AppError::io("creation of the PHP archive", out.path.string(), os_error_text(errno));
    out.fd.reset(fd);
    return {};
}

// One download attempt into the open file (emptied first). Answers the byte count or the failure text.
Result<std::uint64_t> download_php_archive(const std::string& url, const PhpInstallPlan& plan, int fd) {
    auto write_failed = [](const std::string& why) {
        return invalid_error("The PHP archive could not be written (" + why +
                             "). Free some disk space and try the install again.");
    };
    // An earlier source may have written part of its archive here. Without the cut, a shorter
    // second download would keep the tail of the first and hash wrongly; without the seek, writing
    // would go on from the old position.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return write_failed(os_error_text(errno));
    auto client = StreamingHttpClient::create();
    if (!client)
        return invalid_error("the download client could not be created (" + failure_text(client.error()) + ")");
    HttpRequest request;
    request.url = url;
    request.total_timeout_ms = kPhpDownloadTimeoutMs;
    std::uint64_t total = 0;
    std::optional<AppError> refusal;
    auto transfer = client->send(request, plan.route, [&](long status, std::string_view piece) {
        // Stops at an error answer, so the body of an error page is not written into the archive
        // file; the status is reported after the transfer.
        if (status < 200 || status > 299) return false;
        total += piece.size();
        // Tested before the write, so the piece that crosses the cap does not reach the disk. A
        // download of exactly `cap` bytes passes.
        if (total > plan.cap) {
            refusal = invalid_error("The PHP archive was larger than the " + std::to_string(plan.cap) +
                                    " byte limit and the download was stopped. Check the download source and try "
                                    "again.");
            return false;
        }
        if (int err = write_all(fd, piece)) {
            refusal = write_failed(os_error_text(err));
            return false;
        }
        return true;
    });
    // The callback can answer nothing but true or false, so its reason is kept in `refusal` and
    // looked at first; otherwise a full disk or an oversized archive could be reported as an
    // interrupted transfer.
    if (refusal) return std::move(*refusal);
    if (transfer.status == 0) return invalid_error("the request did not complete (" + transfer.error_text + ")");
    // Comes before the check of `failure`, so that an unwanted status is named even if the stopped
    // transfer also counts as failed.
    if (transfer.status < 200 || transfer.status > 299)
        return invalid_error("the server answered with HTTP status " + std::to_string(transfer.status));
    if (transfer.failure != TransferFailure::none)
        return invalid_error("The PHP download was interrupted (" + transfer.error_text +
                             "). Try the install again; an interrupted download cannot be resumed.");
    return total;
}

// The SHA-256 of the open file, in lowercase hexadecimal.
Result<std::string> hash_file(int fd, const fs::path& shown) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return AppError::io("hashing of the PHP archive", shown.string(), "the digest could not be started");
    std::vector<char> buffer(1 << 16);
    // pread takes its own offset, so hashing starts at the first byte although the download left
    // the descriptor's position at the end.
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0) {
            // `at` has not moved, so an interrupted read is repeated from the same place.
            if (errno == EINTR) continue;
            return AppError::io("hashing of the PHP archive", shown.string(), os_error_text(errno));
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), std::size_t(n));
        at += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xa3 gives kHex[10] and kHex[3], written "a3".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The folder is made beside `runtime` because the later rename works only within one file system.
// mkdir tests and claims a name in a single step; a name already taken leads to another try with
// the next counter value, eight at most.
Result<fs::path> claim_php_staging_dir(const fs::path& runtime) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::path candidate = runtime.parent_path() / ("php-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(next_php_job_counter()) + ".tmp");
        if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
        if (errno != EEXIST)
            return AppError::io("staging directory's creation", candidate.string(), os_error_text(errno));
    }
    return invalid_error("no unique staging directory could be claimed for the install");
}

AppError zip_read_error(zip_error_t* error) {
    return AppError::invalid("the PHP archive could not be read", Cause{zip_error_strerror(error), nullptr});
}

Result<void> create_folders(const fs::path& folder, const char* operation) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return AppError::io(operation, folder.string(), ec.message());
    return {};
}

// Extracts every entry of the archive read from `fd` into `staging`.
Result<void> extract_archive(int fd, const fs::path& archive, const fs::path& staging) {
    // zip_fdopen takes over the descriptor it is given, so it gets a duplicate and the caller's
    // stays open. Both share one file position, which is why it is set back to the start here.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 || ::lseek(copy, 0, SEEK_SET) != 0) {
        if (copy >= 0) ::close(copy);
        return AppError::io("opening of the PHP archive", archive.string(), os_error_text(errno));
    }
    int code = 0;
    zip_t* za = zip_fdopen(copy, ZIP_RDONLY, &code);  // owns `copy` from here on, also on failure
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        AppError e = zip_read_error(&error);
        zip_error_fini(&error);
        return e;
    }
    // zip_discard closes the archive without writing anything back, on every return below.
    std::unique_ptr<zip_t, decltype(&zip_discard)> holder(za, zip_discard);
    if (auto made = create_folders(staging, "staging directory's creation"); !made) return made.error();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The name field may be read only when the valid mask says it was filled in.
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return zip_read_error(zip_get_error(za));
        std::string name = st.name;
        // One refused name ends the whole extraction. Entries already written stay in `staging`,
        // which install_php_runtime then removes.
        if (!php_entry_name_safe(name))
            return invalid_error("archive entry " + echo_text(name) +
                                 " would extract outside the target directory and was refused (zip-slip)");
        std::string relative = name;
        // On this platform a backslash is an ordinary character, so "ext\a.dll" would become one
        // oddly named file. The name check already counted both slashes as separators, so this
        // change adds no path part it has not seen.
        for (char& c : relative)
            if (c == '\\') c = '/';
        fs::path target = staging / fs::path(relative).relative_path();
        if (relative.ends_with("/")) {
            if (auto made = create_folders(target, "archive directory's creation"); !made) return made.error();
            continue;
        }
        // An archive need not list a folder before the files in it, so the parent is created for
        // each file.
        if (auto made = create_folders(target.parent_path(), "archive directory's creation"); !made)
            return made.error();
        // The mode the archive recorded for a Unix entry keeps an executable executable; nothing beyond 0755.
        mode_t mode = 0644;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // The upper 16 bits hold the Unix mode. For 0x81ED0000 the shift gives 0x81ED, octal
        // 100755, whose execute bits select 0755; a file recorded as 100644 keeps the default.
        if (zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111))
            mode = 0755;
        zip_file_t* entry = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!entry) return zip_read_error(zip_get_error(za));
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry_holder(entry, zip_fclose);
        UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out.valid()) return AppError::io("archive file's extraction", target.string(), os_error_text(errno));
        for (;;) {
            zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
            if (n < 0) return zip_read_error(zip_file_get_error(entry));
            if (n == 0) break;
            if (int err = write_all(out.get(), std::string_view(buffer.data(), std::size_t(n))))
                return AppError::io("archive file's extraction", target.string(), os_error_text(err));
        }
        // The umask may have taken bits from the mode passed to open, for example 0755 down to
        // 0700 under 077, so the mode is set again on the open file.
        if (::fchmod(out.get(), mode) != 0)
            return AppError::io("archive file's extraction", target.string(), os_error_text(errno));
    }
    return {};
}

Result<void> write_text(const fs::path& file, const std::string& text, const char* operation) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out << text;
    out.flush();
    // The stream does not promise to set errno, so a failure that left it at zero is reported as
    // EIO.
    if (!out) return AppError::io(operation, file.string(), os_error_text(errno ? errno : EIO));
    return {};
}

}  // namespace

// The local file name, both download addresses and the refusal text all use this name, so a change
// of the pinned version reaches them together.
std::string php_archive_name() { return std::string("php-") + kPhpPinVersion + "-Win32-vs17-x64.zip"; }

PhpInstallPlan default_php_install_plan() {
    PhpInstallPlan plan;
    plan.pin = MARLIX_PHP_PIN;
    // The order matters: windows.php.net moves a release to the archives folder once a newer one
    // replaces it, so the second address serves a pin that is no longer current.
    plan.sources = {std::string(kDownloadSite) + "/downloads/releases/" + php_archive_name(),
                    std::string(kDownloadSite) + "/downloads/releases/archives/" + php_archive_name()};
    return plan;
}

// A pin made of blanks alone counts as none.
bool php_install_available(const PhpInstallPlan& plan) { return !trim_blank(plan.pin).empty(); }

bool php_entry_name_safe(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive prefix
    // `depth` is the number of folders below the target, and it may not drop under zero at any
    // point. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0, -1 and is refused, although
    // it names a file at its end. Empty parts and "." change nothing.
    int depth = 0;
    std::size_t at = 0;
    // `at` may equal the size once, after a trailing slash: "ext/" then gives an empty last part,
    // which is skipped, and the next step ends the loop.
    while (at <= name.size()) {
        std::size_t end = name.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(at, end - at);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        at = end + 1;
    }
    return true;
}

Result<void> swap_php_install(const fs::path& staging, const fs::path& runtime) {
    const fs::path tools = runtime.parent_path();
    std::error_code ec;
    // Clears the other staging folders in the tools folder and leaves the one about to be placed.
    // A listing error just ends the loop, since the swap does not depend on this clean-up.
    for (fs::directory_iterator it(tools, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->path() != staging && is_php_staging_dir(name)) remove_quietly(it->path());
    }
    // Looks at the name itself without following a link, so a link whose target is gone still
    // counts as present and is moved aside below.
    if (!fs::exists(fs::symlink_status(runtime))) {
        if (::rename(staging.c_str(), runtime.c_str()) != 0)
            return AppError::io("placement of the new PHP install", runtime.string(), os_error_text(errno));
        return {};
    }
    const fs::path backup = tools / "php.old";
    // A directory cannot be renamed onto one that has contents, so a backup from an earlier run
    // has to go first.
    remove_quietly(backup);
    if (::rename(runtime.c_str(), backup.c_str()) != 0)
        return AppError::io("previous PHP install's move", runtime.string(), os_error_text(errno));
    if (::rename(staging.c_str(), runtime.c_str()) != 0) {
        // Saved at once, because the attempt to move the backup back may overwrite errno. If that
        // move works, the previous install is in its place again and the first error is the one to
        // report.
        const int first = errno;
        if (::rename(backup.c_str(), runtime.c_str()) == 0)
            return AppError::io("placement of the new PHP install", runtime.string(), os_error_text(first));
        const int second = errno;
        return invalid_error("The new PHP install could not be put in place (" + os_error_text(first) +
                             "), and the previous install could not be moved back either (" + os_error_text(second) +
                             "): the previous install is still at " + backup.string() +
                             ", and the target is empty. Try the install again; if it keeps failing, move the backup "
                             "back into place by hand.");
    }
    // Reached only with the new install in place. If the removal fails, the next swap clears the
    // backup.
    remove_quietly(backup);
    return {};
}

Result<void> write_php_ini(const fs::path& runtime) {
    const fs::path ext = runtime / "ext";
    std::error_code ec;
    // Without an extension folder there is nothing to configure, which counts as success and
    // writes no file.
    if (!fs::is_directory(ext, ec)) return {};
    std::string folder = ext.string();
    for (char& c : folder)
        if (c == '\\') c = '/';
    std::string text =
        "; Tolvane managed PHP runtime configuration.\n"
        "; Enables the bundled extensions the backend jobs need.\n"
        "extension_dir = " +
        folder + "\n";
    for (const char* name : {"pdo_sqlite", "sqlite3", "pdo_mysql", "mysqli"})
        text += std::string("extension=") + name + "\n";
    return write_text(runtime / "php.ini", text, "configuration's write");
}

InstallReport install_php_runtime(const PhpInstallPlan& plan, const fs::path& tools) {
    const std::string version = kPhpPinVersion;
    // Refused before any folder is created or any byte is downloaded.
    if (!php_install_available(plan))
        return {false,
                "The PHP runtime cannot be installed: this build carries no verified SHA-256 checksum for the PHP " +
                    version +
                    " archive, and an unchecked download is refused. The checksum must be recorded in "
                    "a maintainer build of the application; there is no setting to change."};
    // A fresh machine has no tools folder yet; the staging claim below creates one level only.
    if (auto made = create_folders(tools, "tools directory's creation"); !made)
        return {false, "The PHP runtime could not be installed: " + clause(made.error()) + "."};
    const fs::path runtime = tools / "php";

    // Lives until the function returns, so the descriptor stays open from download through hashing
    // to extraction, and the temporary folder is removed on every path.
    ArchiveFile archive;
    if (auto made = make_archive_file(archive); !made)
        return {false, "The PHP runtime could not be installed: " + clause(made.error()) + "."};

    std::string attempt_text;
    std::optional<std::string> source;
    std::uint64_t bytes = 0;
    for (const auto& url : plan.sources) {
        auto got = download_php_archive(url, plan, archive.fd.get());
        if (got) {
            source = url;
            bytes = *got;
            break;
        }
        // The failures are gathered so that the final message names each source that was tried;
        // they go unused once one succeeds.
        attempt_text = "[" + url + "] " + got.error().display() + "; ";
    }
    if (!source) return {false, "The PHP download failed: " + attempt_text + "Check your connection and try again."};

    const std::string refused_tail =
        ". Nothing was installed. The pinned build is " + php_archive_name() + ", which is the thread-safe 64-bit one.";
    // The descriptor hashed here is the one later given to extract_archive, so the check and the
    // extraction read the same open file.
    auto digest = hash_file(archive.fd.get(), archive.path);
    if (!digest) return {false, "The PHP download was not accepted: " + clause(digest.error()) + refused_tail};
    // hash_file answers in lowercase, so blanks and capitals in the recorded pin must not count as
    // a difference.
    const std::string pinned = lower(trimmed(plan.pin));
    if (*digest != pinned) {
        AppError mismatch = invalid_error(
            "the PHP archive does not match its pin: it hashes to " + *digest + " but " + pinned +
            " is pinned. The download cannot be trusted and was not installed; retry the download, and if it fails "
            "again the source or the pin is wrong.");
        return {false, "The PHP download was not accepted: " + clause(mismatch) + refused_tail};
    }

    // No guard owns the staging folder, so each failure from here through the swap has to remove
    // it before returning.
    auto staging = claim_php_staging_dir(runtime);
    if (!staging) return {false, "The staging directory could not be claimed: " + clause(staging.error()) + "."};
    if (auto extracted = extract_archive(archive.fd.get(), archive.path, *staging); !extracted) {
        remove_quietly(*staging);
        return {false, "The PHP archive could not be extracted: " + clause(extracted.error()) + "."};
    }
    const std::string note = "Tolvane managed PHP runtime\nPinned version: " + version + "\nSource: " + *source + "\n";
    // Written into the staging folder so that the note arrives together with the install it
    // describes.
    if (auto wrote = write_text(*staging / "INSTALL.txt", note, "install note's write"); !wrote) {
        remove_quietly(*staging);
        return {false, "The install note could not be written: " + clause(wrote.error()) + "."};
    }
    if (auto swapped = swap_php_install(*staging, runtime); !swapped) {
        remove_quietly(*staging);
        return {false, "The PHP runtime could not be put in place: " + clause(swapped.error()) + "."};
    }
    // The swap is not undone here: the new files stay in place and the report asks for another
    // run.
    if (auto ini = write_php_ini(runtime); !ini)
        return {false, "PHP " + version + " is in place but its extension configuration could not be written (" +
                           clause(ini.error()) + "); re-run the install to fix it."};
    const fs::path exe = runtime / "php";
    // Success is reported only after the installed binary has answered, since matching bytes alone
    // do not show that it can run on this machine.
    auto line = probe_php_version(PhpRuntime{exe, PhpSource::Managed});
    if (!line)
        return {false, "PHP " + version + " was extracted but the binary at " + exe.string() +
                           " did not answer --version. Try the install again."};
    return {true, "PHP " + version + " installed at " + exe.string() + " and reporting " + *line + " (" +
                      std::to_string(bytes) + " bytes downloaded from " + *source + ")."};
}

InstallReport install_php_runtime() {
    auto tools = toolchain_dir();
    if (!tools) return {false, "The PHP runtime could not be installed: " + clause(tools.error()) + "."};
    return install_php_runtime(default_php_install_plan(), *tools);
}

}  // namespace marlix
