/*
 * Hands a web address or a local file to the desktop's default handler and waits for that command
 * to end. open_in_browser chooses the branch: https addresses are parsed with libcurl's URL
 * functions, anything else is looked up as a file and checked by extension. Both branches meet in
 * open_with_default_handler, which refuses certain characters before it launches. The launcher is
 * a mutex-guarded global that tests can replace; while it is empty, system_launcher runs.
 */
#include "export/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "export/file_names.hpp"
#include "http/curl_library.hpp"

// POSIX leaves this declaration to the program; it passes our own environment on to the handler.
extern char** environ;

namespace marlix::exporting {

namespace {

// Guards g_launcher, which is set and read under this lock.
std::mutex g_launcher_mu;
Launcher g_launcher;

LaunchOutcome spawn_and_wait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn. The cast is there because
    // posix_spawnp takes char* const[], though it does not change the strings.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The handler reads nothing from us.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and does not report through errno.
    if (rc != 0) return {rc, 0};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal handled in this process can interrupt the wait, which is then simply repeated.
        if (errno != EINTR) return {errno, 0};
    }
    if (WIFEXITED(status)) return {0, WEXITSTATUS(status)};
    // Follows the shell's convention for a death by signal: signal 9 gives 128 + 9 = 137, so it
    // counts as a failed exit.
    return {0, 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
}

// xdg-open, or GLib's opener where xdg-utils is not installed.
LaunchOutcome system_launcher(const std::vector<std::string>& argv) {
    LaunchOutcome out = spawn_and_wait(argv);
    // Falls back only when xdg-open could not be found; a nonzero exit from it stands as the
    // result.
    if (out.start_errno == ENOENT && argv.size() == 2 && argv[0] == "xdg-open")
        out = spawn_and_wait({"gio", "open", argv[1]});
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl::url_cleanup(u); }
};

bool has_part(CURLU* url, CURLUPart part, bool non_empty) {
    char* value = nullptr;
    // A missing part makes url_get fail. On success the string belongs to us and has to go back
    // through curl::free.
    if (curl::url_get(url, part, &value, 0) != CURLUE_OK || !value) return false;
    const bool present = !non_empty || value[0] != '\0';
    curl::free(value);
    return present;
}

Result<std::string> open_web_target(const std::string& target) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl::url());
    if (!url)
        return invalid_error(quote_text(target) + " is not a web address (out of memory), so it cannot be opened.");
    // The flag lets libcurl parse schemes it does not support itself, so such an address reaches
    // the https test below and gets that message.
    const CURLUcode rc = curl::url_set(url.get(), CURLUPART_URL, target.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK)
        return invalid_error(quote_text(target) + " is not a web address (" + curl::url_strerror(rc) +
                             "), so it cannot be opened.");
    char* scheme = nullptr;
    bool https = false;
    if (curl::url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
        https = std::string(scheme) == "https";
        curl::free(scheme);
    }
    if (!https) return invalid_error(quote_text(target) + " is not an https address, so it cannot be opened.");
    if (!has_part(url.get(), CURLUPART_HOST, true))
        return invalid_error(quote_text(target) + " names no host, so it cannot be opened.");
    // A username counts when it is not empty, but a password counts even when it is empty.
    if (has_part(url.get(), CURLUPART_USER, true) || has_part(url.get(), CURLUPART_PASSWORD, false))
        return invalid_error(quote_text(target) + " carries a username or a password, so it cannot be opened.");
    return open_with_default_handler(target);
}

Result<std::string> open_file_target(const std::string& path) {
    std::string full = path;
    if (path.empty() || path.front() != '/') {
        // With a null buffer glibc's getcwd allocates the result with malloc, hence the free
        // deleter.
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return AppError::io("current directory's read", ".", os_error_text(errno));
        // An absolute path begins with "/", so a file called "-x.html" cannot be taken for an
        // option by the handler.
        full = std::string(cwd.get()) + (path.empty() ? "" : "/" + path);
    }
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) return invalid_error(path + " does not exist, so there is nothing to open");

    const std::string base = full.substr(full.rfind('/') + 1);
    const size_t dot = base.rfind('.');
    // A dot at the start marks a hidden file and not an extension: ".html" has none and is
    // refused, while "a.b.HTML" gives "html".
    std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    static const char* const kAllowed[] = {"html", "htm", "css", "js", "json", "txt", "svg", "png"};
    bool allowed = false;
    for (const char* a : kAllowed) allowed = allowed || ext == a;
    if (!allowed)
        return invalid_error(path +
                             " cannot be opened: only html, htm, css, js, json, txt, svg, png files and https "
                             "links may be opened");
    return open_with_default_handler(full);
}

}  // namespace

void set_launcher_for_tests(Launcher launcher) {
    // An empty launcher brings system_launcher back.
    std::lock_guard lock(g_launcher_mu);
    g_launcher = std::move(launcher);
}

Result<void> refuse_shell_metacharacters(const std::string& target) {
    // The set includes '%' and '&', so an address with a percent escape or with several query
    // parameters joined by '&' is refused; the message names the first such character.
    static constexpr std::string_view kMeta = "&|<>^\"%!`\r\n";
    for (char c : target)
        if (kMeta.find(c) != std::string_view::npos)
            return invalid_error(quote_text(target) + " contains " + quote_char(c) +
                                 ", which the operating system would read as a command of its own, so it cannot be "
                                 "opened.");
    return {};
}

Result<std::string> open_with_default_handler(const std::string& target) {
    // For a file this sees the full path, so a current directory with one of these characters in
    // its name is refused too.
    if (auto r = refuse_shell_metacharacters(target); !r) return r.error();
    Launcher launch;
    {
        std::lock_guard lock(g_launcher_mu);
        // Copied so that the lock is free during the launch, which blocks until the handler exits;
        // a launcher that called set_launcher_for_tests would otherwise deadlock.
        launch = g_launcher;
    }
    const LaunchOutcome out = launch ? launch({"xdg-open", target}) : system_launcher({"xdg-open", target});
    if (out.start_errno != 0) return AppError::io("default handler's launch", target, os_error_text(out.start_errno));
    if (out.exit_code != 0)
        return invalid_error("the default handler exited with exit code: " + std::to_string(out.exit_code) + " for " +
                             target);
    return target;
}

Result<std::string> open_in_browser(const std::string& path) {
    const std::string target = trimmed(path);
    std::string lower = target;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower.starts_with("https://") && lower.size() > 8 && lower[8] != '/') return open_web_target(target);
    // Passes the path as typed, not trimmed, since blanks can be part of a file's name.
    return open_file_target(path);
}

}  // namespace marlix::exporting
