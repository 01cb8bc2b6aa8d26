// Start-and-wait of a trivial child through the runner, against a bare posix_spawn and waitpid of the same
// program, interleaved so that both see the same machine. Prints both medians and their ratio.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/process_runner.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool bare_run(const char* program) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runner_run(const char* program) {
    marlix::ChildCommand command;
    command.program = program;
    auto out = marlix::run_with_deadline(std::move(command), "benchmark child", std::chrono::seconds(10));
    return out.ok() && out->success;
}

}  // namespace

int main(int argc, char** argv) {
    // A smoke run (--smoke) starts the child 20 times each way, to prove the whole path in a few seconds.
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    const int runs = smoke ? 20 : argc > 1 ? std::atoi(argv[1]) : 1000;
    const char* program = "/bin/true";
    std::vector<double> bare, runner;
    bare.reserve(std::size_t(runs));
    runner.reserve(std::size_t(runs));
    // A few unmeasured rounds first: page cache, thread stacks, the dynamic loader's work.
    for (int i = 0; i < 20; ++i) {
        (void)bare_run(program);
        (void)runner_run(program);
    }
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        if (!bare_run(program)) {
            std::fprintf(stderr, "the bare start of %s failed\n", program);
            return 1;
        }
        auto t1 = Clock::now();
        if (!runner_run(program)) {
            std::fprintf(stderr, "the runner's start of %s failed\n", program);
            return 1;
        }
        auto t2 = Clock::now();
        bare.push_back(micros(t1 - t0));
        runner.push_back(micros(t2 - t1));
    }
    double b = median(bare), r = median(runner);
    std::printf("%s, %d runs each, interleaved\n", program, runs);
    std::printf("bare posix_spawn + waitpid: median %.1f us\n", b);
    std::printf("run_with_deadline:          median %.1f us\n", r);
    std::printf("spawn.start: %.2fx (goal <= 1.5x)\n", r / b);
    return 0;
}
