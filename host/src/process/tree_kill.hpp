// Stopping a child together with every process it started.
//
// The child leads a process group of its own. A stop first freezes the group (SIGSTOP) so that nothing
// forks while the tree is read, then walks /proc for every descendant, also those that left the group
// or started a session of their own (a browser does), freezes those too, and then kills the lot with
// SIGKILL. A child that ignores SIGTERM therefore makes no difference.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "process/child_process.hpp"

namespace marlix {

enum class TreeKillOutcome {
    Stopped,        // the whole-tree stop reached the child's group and the child
    AlreadyExited,  // the child had already ended (what it left behind is still swept)
    Killed,         // only the direct child could be terminated (its group could not be signalled)
    NotStopped,     // nothing worked and the child is still running: the only failure
};

// Stops a running child and all its descendants. Never fails as such; NotStopped is its failure.
TreeKillOutcome kill_process_tree(ChildProcess& child);

// "it could not be stopped and may still be running" for NotStopped, "it was stopped" otherwise.
std::string stop_outcome_clause(TreeKillOutcome outcome);

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    char state = '?';
};

// The processes /proc lists now (those that vanish while it is read are left out).
std::vector<ProcessEntry> read_process_table();

// The processes of `table` that belong to the tree: `root` when it is listed and `include_root` holds,
// the members of `group` in `session`, and every descendant of those, transitively. Never the host itself.
std::set<pid_t> collect_process_tree(const std::vector<ProcessEntry>& table, pid_t root, bool include_root, pid_t group,
                                     pid_t session);

// True while a process with this id exists and has not ended (a zombie counts as ended).
bool process_is_running(pid_t pid);

namespace process_testing {
// While set, every signal of the tree stop is refused as if the host lacked the right to send it, so that
// the NotStopped paths can be exercised. Tests only.
void refuse_signals(bool refuse);
}  // namespace process_testing

}  // namespace marlix
