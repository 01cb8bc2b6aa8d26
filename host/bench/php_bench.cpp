// handler_test of the compiled contact form and php_lint of a 100 KB script, each against the same PHP run
// directly ("php mx-test-harness.php job.json" on a job folder prepared once, "php -l"), interleaved so both
// see the same machine. Prints the medians of 20 runs and their ratios. Argument: the compiled site folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deploy/text.hpp"
#include "php_runtime/handler_test.hpp"
#include "php_runtime/harness_scripts.hpp"
#include "php_runtime/php_lint.hpp"

// Times two library calls against the same PHP work started directly, inside one process. The main
// function builds a single request and a job folder holding the same input, then each round takes
// five clock readings around four back-to-back runs: direct harness, run_handler_test, direct
// lint, run_php_lint. Warm-up rounds go through the same steps but leave no samples. The medians
// are taken once the loop is over and the job folder is gone.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so sorting leaves the caller's samples in run order. The list must not be empty.
// With 20 samples the result is the mean of v[9] and v[10]; with an odd count it is the middle
// one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The PHP started directly with the same options, its output thrown away.
bool direct(const marlix::PhpRuntime& php, std::vector<std::string> args, const fs::path& cwd) {
    std::vector<std::string> all{php.executable.string()};
    for (auto& a : marlix::php_ini_arguments(php)) all.push_back(a);
    for (auto& a : args) all.push_back(a);
    // These pointers lead into the strings held by all, so that vector must not grow or change
    // until the spawn has returned.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The folder change happens in the child only; the benchmark's own working directory stays as
    // it was.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, and on failure there is no child to wait for.
    if (rc != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // True means PHP ended by itself, whatever its exit code; death by a signal gives false.
    return WIFEXITED(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // A smoke run (site --smoke) measures two rounds after one warm-up, to prove the whole path in a few seconds.
    const bool smoke = argc > 2 && std::string(argv[2]) == "--smoke";
    const fs::path site = argv[1];
    auto php = marlix::find_php_runtime("/nonexistent-tools");
    if (!php) {
        std::fprintf(stderr, "no PHP found\n");
        return 1;
    }
    marlix::HandlerTestRequest request;
    request.entry_route = "/contact";
    request.entry_method = "POST";
    request.payload_json = R"({"name":"Ann","email":"ann@example.com","message":"Hello there."})";
    auto statements = marlix::json::parse(read(site / "statements.json"));
    request.statements = statements.get<std::vector<std::string>>();
    // The statements travel in their own request field, so their file is left out here; the other
    // entries go in under their bare names.
    for (const auto& e : fs::directory_iterator(site)) {
        if (e.path().filename() == "statements.json") continue;
        request.files.push_back({e.path().filename().string(), marlix::deploy::base64_encode(read(e.path()))});
    }
    // The direct run's job folder, prepared once as the command prepares its own.
    const fs::path job = fs::temp_directory_path() / ("marlix-php-bench-" + std::to_string(::getpid()));
    fs::create_directories(job);
    for (const auto& e : fs::directory_iterator(site)) fs::copy_file(e.path(), job / e.path().filename());
    write(job / "mx-test-harness.php", std::string(marlix::handler_test_harness_script()));
    // Method, route, payload and statements must match the request above, or the two runs would do
    // different work.
    marlix::json doc{{"method", "POST"},
                     {"payload", marlix::json::parse(request.payload_json)},
                     {"route", "/contact"},
                     {"sqlitePath", (job / "site.sqlite").string()},
                     {"statements", statements}};
    write(job / "job.json", doc.dump());
    std::string source = "<?php\n";
    // The numbered names keep PHP from refusing a redeclared function. Size is tested before each
    // append, so the script ends slightly above 102,400 bytes.
    for (int i = 0; source.size() < 100 * 1024; ++i)
        source += "function f" + std::to_string(i) + "(int $a): int { return $a * " + std::to_string(i) +
                  " + strlen('x'); }\n";
    write(job / "lint.php", source);
    marlix::PhpLintSetup lint;
    lint.php = *php;
    lint.phpstan = "/nonexistent/phpstan.phar";

    std::vector<double> handler, handler_direct, linted, lint_direct;
    // Negative rounds are the warm-up: -3 to 19 gives 3 unmeasured and 20 measured, and a smoke
    // run's -1 to 1 gives 1 and 2.
    for (int round = smoke ? -1 : -3; round < (smoke ? 2 : 20); ++round) {
        // The job folder is reused, so the previous round's database is removed before the clock
        // starts. A missing file is no error.
        fs::remove(job / "site.sqlite");
        auto t0 = Clock::now();
        (void)direct(*php, {(job / "mx-test-harness.php").string(), (job / "job.json").string()}, job);
        auto t1 = Clock::now();
        auto answer = marlix::run_handler_test(*php, request);
        auto t2 = Clock::now();
        if (!answer.ok() || (*answer)["ok"] != true) {
            std::fprintf(stderr, "handler_test failed: %s\n",
                         answer.ok() ? answer->dump().c_str() : answer.error().display().c_str());
            return 1;
        }
        (void)direct(*php, {"-l", (job / "lint.php").string()}, job);
        auto t3 = Clock::now();
        auto report = marlix::run_php_lint(source, lint);
        auto t4 = Clock::now();
        if (!report.ok() || !report->errors.empty()) return 1;
        if (round < 0) continue;  // warm-up
        handler_direct.push_back(millis(t1 - t0));
        handler.push_back(millis(t2 - t1));
        lint_direct.push_back(millis(t3 - t2));
        linted.push_back(millis(t4 - t3));
    }
    fs::remove_all(job);
    const double h = median(handler), hd = median(handler_direct), l = median(linted), ld = median(lint_direct);
    std::printf("handler_test median %.1f ms, direct php %.1f ms\n", h, hd);
    std::printf("php_lint (100 KB) median %.1f ms, direct php -l %.1f ms\n", l, ld);
    // Above 1 means the library call is slower: 26 ms against 20 ms prints 1.30x. The goal is only
    // printed and does not change the exit code.
    std::printf("php.handler-test: %.2fx (goal <= 1.3x)\n", h / hd);
    std::printf("php.lint: %.2fx (goal <= 1.3x)\n", l / ld);
    return 0;
}
