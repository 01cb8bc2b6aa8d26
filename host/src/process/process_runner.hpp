// The one runner for outside programs that the host waits for under a time limit.
//
// Both output pipes are read in full on threads of their own while the child runs, so a chatty child never
// blocks on a full pipe; the runner wakes when the child exits and looks at it at least every 25 ms; at its
// deadline the whole process tree is stopped. The answer is the captured output, or one error whose sentence names the
// job by its label
// ("The PHP child ...", "The install ...").
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "process/child_process.hpp"
#include "process/tree_kill.hpp"

namespace marlix {

// The output of a child that ended before its deadline; both texts decoded from UTF-8 with every invalid
// sequence replaced by U+FFFD. No cap: both are held whole.
struct ChildOutput {
    std::string stdout_text;
    std::string stderr_text;
    bool success = false;  // exit code 0
};

// Runs the command (standard output and error must be piped) and blocks until it has ended or been stopped.
// `label` is a short noun phrase put after "The ". The deadline counts from the moment both readers run.
// `hold`, when given, is kept alive until the child has been reaped, even when the runner has to give up
// waiting for a child that could not be stopped.
[[nodiscard]] Result<ChildOutput> run_with_deadline(ChildCommand command, const std::string& label,
                                                    std::chrono::nanoseconds deadline,
                                                    std::shared_ptr<void> hold = nullptr);

// The last `n` lines of `text` whose content is not blank, kept untrimmed, joined by "\n". A "\r" before a
// "\n" belongs to the line end.
std::string output_tail(std::string_view text, std::size_t n);

// The sentence of a run stopped at its deadline, from its parts.
std::string deadline_sentence(const std::string& label, std::chrono::nanoseconds deadline, TreeKillOutcome outcome,
                              const std::string& stderr_text, const std::string& stdout_text);

// White space trimmed at both ends (blanks, tabs, line ends, vertical tab, form feed).
std::string_view trim_blank(std::string_view text);

}  // namespace marlix
