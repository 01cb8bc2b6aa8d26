// Process start-up: builds the shell, installs the dispatcher, schemes and setup step, runs the event loop.
#pragma once

namespace marlix {

// The process entry; answers the exit code once the last window has closed.
int start_application(int argc, char** argv);

}  // namespace marlix
