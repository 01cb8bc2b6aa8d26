// open_in_browser: an https link or a written file handed to the desktop's default handler.
//
// Contract:
// - A target is handed over only after it passed its branch's checks and holds none of the characters a
//   command interpreter would read as a command of its own (the handler, xdg-open, is itself a shell script).
// - The handler is started from an argument vector, never through a shell, and waited for.
// - Not promised: that the handler shows anything; exit 0 is all that is checked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace marlix::exporting {

struct LaunchOutcome {
    int start_errno = 0;  // non-zero: the program could not be started
    int exit_code = 0;
};

// Starts argv[0] with the arguments and waits for it.
using Launcher = std::function<LaunchOutcome(const std::vector<std::string>& argv)>;

// Replaces the launcher (tests observe the argument vector without a desktop); an empty one restores the real.
void set_launcher_for_tests(Launcher launcher);

[[nodiscard]] Result<void> refuse_shell_metacharacters(const std::string& target);
[[nodiscard]] Result<std::string> open_with_default_handler(const std::string& target);
[[nodiscard]] Result<std::string> open_in_browser(const std::string& path);

}  // namespace marlix::exporting
