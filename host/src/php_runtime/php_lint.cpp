/*
 * Checks a PHP script's source with "php -l" and, when phpstan.phar is present, with PHPStan, and
 * gathers both outcomes in one PhpLintReport. run_php_lint writes the source into a separate
 * folder for each tool, runs the tool as a PHP child and has a parser turn its text output into
 * pairs of line and message. A LintDir owns each folder, so the folder goes away on whichever
 * return is taken. PHPStan runs even when the syntax check found errors or got no answer.
 */
#include "php_runtime/php_lint.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include "base/app_dirs.hpp"
#include "php_runtime/php_jobs.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_lint_counter{0};

// A check folder removed with its contents when dropped.
struct LintDir {
    fs::path folder;
    fs::path script;
    LintDir() = default;
    // Clearing the source matters: a moved-from path has no guaranteed value, and two owners of
    // one folder would let the first destructor delete it while the other still needs it.
    LintDir(LintDir&& other) noexcept : folder(std::move(other.folder)), script(std::move(other.script)) {
        other.folder.clear();
    }
    LintDir& operator=(LintDir&&) = delete;
    ~LintDir() {
        if (!folder.empty()) remove_dir_quietly(folder);
    }
};

// The folder belongs to dir from the moment mkdir succeeds, so a failed write of the script
// removes it on the way out. On success ownership moves to the caller.
Result<LintDir> claim_lint_dir(const std::string& source) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return AppError::io("temporary directory's lookup", "", ec.message());
    LintDir dir;
    for (int attempt = 0; attempt < 8 && dir.folder.empty(); ++attempt) {
        fs::path candidate =
            temp / ("quindel-php-" + std::to_string(::getpid()) + "-" + std::to_string(++g_lint_counter));
        if (::mkdir(candidate.c_str(), 0700) == 0)
            dir.folder = candidate;
        else if (errno != EEXIST)
            return AppError::io("check directory's creation", candidate.string(), os_error_text(errno));
    }
    if (dir.folder.empty()) return invalid_error("no unique temporary directory could be claimed for the check");
    dir.script = dir.folder / "check.php";
    std::ofstream out(dir.script, std::ios::binary | std::ios::trunc);
    if (out) out.write(source.data(), std::streamsize(source.size()));
    out.flush();
    if (!out) return AppError::io("check script's write", dir.script.string(), os_error_text(errno ? errno : EIO));
    return dir;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    text = trim_blank(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Ten digits are enough for 4294967295 and keep the sum far below the 64-bit limit, so the
    // loop cannot overflow; 4294967296 is then refused by the range test after it.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xffffffffu) return std::nullopt;
    return std::uint32_t(v);
}

template <typename F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t at = 0;
    // The bound is <= so an empty text, or one ending in a line break, still yields a last empty
    // line; callbacks have to cope with empty lines.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(trim_blank(line));
        at = end + 1;
    }
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop: "a" to "aa" turns "a" into "aa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string count_sentence(std::size_t n, const char* tool, const char* one, const char* many, const char* none) {
    if (n == 0) return std::string(tool) + " reported " + none + ".";
    return std::string(tool) + " reported " + std::to_string(n) + " " + (n == 1 ? one : many) + ".";
}

json errors_json(const std::vector<PhpLintError>& errors) {
    json out = json::array();
    for (const auto& e : errors) out.push_back(json{{"line", e.line}, {"message", e.message}});
    return out;
}

}  // namespace

json PhpLintReport::to_json() const {
    return json{{"available", available},          {"detail", detail},
                {"errors", errors_json(errors)},   {"phpstanAvailable", phpstan_available},
                {"phpstanDetail", phpstan_detail}, {"phpstanErrors", errors_json(phpstan_errors)}};
}

PhpLintSetup default_lint_setup() {
    PhpLintSetup setup;
    auto php = locate_php_runtime();
    if (php) setup.php = *php;
    auto tools = toolchain_dir();
    setup.phpstan = (tools ? *tools : fs::path()) / "phpstan" / "phpstan.phar";
    return setup;
}

// run_php_lint does not apply this limit itself, so a caller has to ask here first. A script of
// exactly kLintSourceCap bytes passes.
Result<void> check_lint_size(const std::string& source) {
    if (source.size() > kLintSourceCap)
        return AppError::unlogged("The script is " + std::to_string(source.size()) +
                                  " bytes, above the 1048576 byte limit for the syntax check. Check the file you "
                                  "edited, not the whole export.");
    return {};
}

std::vector<PhpLintError> parse_php_lint_errors(std::string_view text) {
    std::vector<PhpLintError> out;
    for_each_line(text, [&](std::string_view line) {
        std::string_view body;
        bool matched = false;
        for (std::string_view prefix : {"PHP Parse error:", "PHP Fatal error:", "Parse error:", "Fatal error:"}) {
            if (line.starts_with(prefix)) {
                body = trim_blank(line.substr(prefix.size()));
                matched = true;
                break;
            }
        }
        if (!matched) return;
        auto on = body.rfind(" on line ");
        if (on == std::string_view::npos) return;
        auto number = parse_u32(body.substr(on + 9));
        if (!number) return;
        std::string_view message = body.substr(0, on);
        auto in = message.rfind(" in ");
        if (in != std::string_view::npos) message = message.substr(0, in);
        message = trim_blank(message);
        if (message.empty()) return;
        out.push_back({*number, std::string(message)});
    });
    return out;
}

std::vector<PhpLintError> parse_phpstan_findings(std::string_view text, const std::string& file) {
    std::vector<PhpLintError> out;
    const std::string shown = fs::path(file).filename().string();
    for_each_line(text, [&](std::string_view line) {
        if (line.empty()) return;
        // The file comes first and may itself hold ":"; the line number is the first ":<digits>:" after it,
        // and everything after that is the message, colons and all.
        std::size_t from = line.starts_with(file + ":") ? file.size() : 0;
        // Moves on one colon at a time until a number stands between two: in "a:b:5:msg" the field
        // "b" is passed over, then 5 is the line and "msg" the message.
        for (std::size_t colon = line.find(':', from); colon != std::string_view::npos;
             colon = line.find(':', colon + 1)) {
            std::size_t next = line.find(':', colon + 1);
            if (next == std::string_view::npos) return;
            auto number = parse_u32(line.substr(colon + 1, next - colon - 1));
            if (!number || trim_blank(line.substr(colon + 1, next - colon - 1)).empty()) continue;
            std::string message(trim_blank(line.substr(next + 1)));
            if (message.empty()) return;
            out.push_back({*number, replace_all(message, file, shown)});
            return;
        }
    });
    return out;
}

// An error is returned only when the first copy of the script cannot be written. A missing
// runtime, a tool that does not answer and a failed second copy are all told in the report's
// detail texts.
Result<PhpLintReport> run_php_lint(const std::string& source, const PhpLintSetup& setup) {
    PhpLintReport report;
    if (!setup.php) {
        report.detail =
            "The managed PHP runtime is not installed, so PHP syntax cannot be checked. Install the PHP "
            "runtime from the Backend panel to enable this check.";
        report.phpstan_detail = "PHPStan was not checked because the managed PHP runtime is not installed.";
        return report;
    }
    auto first = claim_lint_dir(source);
    if (!first) return AppError::unlogged("The script could not be checked: " + error_clause(first.error()) + ".");
    // Set before the run, so it says that a runtime exists, not that the check finished. When PHP
    // does not answer, errors stays empty as well and only detail tells the difference.
    report.available = true;
    auto ran = run_php_child(*setup.php, {"-l", first->script.string()}, {}, std::nullopt, setup.lint_deadline);
    if (ran) {
        // The added line break keeps an unfinished last line of stdout from merging with the first
        // line of stderr, which would hide its prefix.
        report.errors = parse_php_lint_errors(ran->stdout_text + "\n" + ran->stderr_text);
        report.detail =
            count_sentence(report.errors.size(), "PHP", "syntax error", "syntax errors", "no syntax errors");
    } else {
        report.detail = "PHP did not answer, so the syntax check was skipped rather than reported as clean. " +
                        report_error(ran.error());
    }

    struct stat st {};
    if (::stat(setup.phpstan.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report.phpstan_detail = "PHPStan is not installed in the managed tools directory, so no deeper analysis ran.";
        return report;
    }
    // A failure here still returns the report, so the syntax errors already found are not lost.
    auto second = claim_lint_dir(source);
    if (!second) {
        report.phpstan_detail =
            "PHPStan is installed but the script could not be written for it: " + error_clause(second.error()) + ".";
        return report;
    }
    report.phpstan_available = true;
    const std::string script = second->script.string();
    auto stan = run_php_child(*setup.php,
                              {setup.phpstan.string(), "analyse", "--no-progress", "--error-format=raw", "--level=5",
                               "--php-version=80300", "--", script},
                              {}, std::nullopt, setup.phpstan_deadline);
    if (!stan) {
        report.phpstan_detail = "PHPStan did not answer, so its findings were skipped. " + report_error(stan.error());
        return report;
    }
    // Relies on the raw format asked for above, one "file:line:message" per line, and on script
    // being the exact path passed to PHPStan, since the parser strips that prefix.
    report.phpstan_errors = parse_phpstan_findings(stan->stdout_text + "\n" + stan->stderr_text, script);
    report.phpstan_detail =
        count_sentence(report.phpstan_errors.size(), "PHPStan", "finding", "findings", "no findings");
    // A failed run that named no line is not a clean one.
    if (!stan->success && report.phpstan_errors.empty()) {
        // PHPStan also exits with failure when it has findings, so only a failure without any gets
        // here. The folder's path is replaced to keep it out of the text shown.
        std::string tail =
            output_tail(replace_all(stan->stderr_text + "\n" + stan->stdout_text, script, "check.php"), 5);
        report.phpstan_detail =
            "PHPStan failed without a finding this check could read, so the script is not reported "
            "as clean." +
            (tail.empty() ? std::string() : " It wrote: " + tail);
    }
    return report;
}

}  // namespace marlix
