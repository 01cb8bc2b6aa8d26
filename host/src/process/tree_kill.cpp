#include "process/tree_kill.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace marlix {

namespace {

std::atomic<bool> g_refuse_signals{false};

// kill(2), or EPERM without sending while tests ask for refusals. Answers 0 or the errno value.
int send_signal(pid_t target, int sig) {
    if (g_refuse_signals.load()) return EPERM;
    return ::kill(target, sig) == 0 ? 0 : errno;
}

// Parses /proc/<pid>/stat: "pid (comm) state ppid pgrp session ...". The command name may hold blanks
// and parentheses, so the fields are read after the last ')'.
bool parse_stat(const std::string& text, ProcessEntry& out) {
    auto close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(text.substr(close + 1));
    long ppid = 0, pgrp = 0, session = 0;
    char state = '?';
    if (!(in >> state >> ppid >> pgrp >> session)) return false;
    out.state = state;
    out.parent = pid_t(ppid);
    out.group = pid_t(pgrp);
    out.session = pid_t(session);
    return true;
}

bool read_entry(pid_t pid, ProcessEntry& out) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    if (!f) return false;
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    out.pid = pid;
    return parse_stat(text, out);
}

// Signals every listed process except the host (the child itself is signalled by the caller).
void signal_all(const std::set<pid_t>& pids, pid_t skip, int sig) {
    for (pid_t p : pids)
        if (p != skip) (void)send_signal(p, sig);
}

// Whether no process at all is in the group: signal 0 only checks. A refusal (EPERM, or tests refusing
// signals) means someone is there.
bool group_is_empty(pid_t group) {
    if (group <= 1 || g_refuse_signals.load()) return false;
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// Kills what an ended child left behind in its group, and their descendants.
void sweep_leftovers(const ChildProcess& child) {
    // Every process the walk below could find is a member of the group or descends from one, and a group
    // number stays taken while any member lives; so an empty group leaves nothing to find, and the walk of
    // the whole process table (most of a short job's cost after its exit) is skipped.
    if (group_is_empty(child.process_group())) return;
    std::set<pid_t> seen;
    for (int round = 0; round < 8; ++round) {
        auto tree =
            collect_process_tree(read_process_table(), child.pid(), false, child.process_group(), child.session());
        std::set<pid_t> fresh;
        for (pid_t p : tree)
            if (!seen.count(p)) fresh.insert(p);
        if (fresh.empty()) break;
        signal_all(fresh, 0, SIGSTOP);
        seen.insert(fresh.begin(), fresh.end());
    }
    signal_all(seen, 0, SIGKILL);
}

bool child_has_exited(ChildProcess& child) {
    auto st = child.try_wait();
    return st.ok() && st->has_value();
}

}  // namespace

namespace process_testing {
void refuse_signals(bool refuse) { g_refuse_signals.store(refuse); }
}  // namespace process_testing

std::vector<ProcessEntry> read_process_table() {
    std::vector<ProcessEntry> table;
    DIR* dir = ::opendir("/proc");
    if (!dir) return table;
    while (dirent* d = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0') continue;
        ProcessEntry e;
        if (read_entry(pid_t(pid), e)) table.push_back(e);
    }
    ::closedir(dir);
    return table;
}

std::set<pid_t> collect_process_tree(const std::vector<ProcessEntry>& table, pid_t root, bool include_root, pid_t group,
                                     pid_t session) {
    std::set<pid_t> tree;
    for (const auto& e : table) {
        if (e.pid == root && include_root)
            tree.insert(e.pid);
        else if (e.group == group && e.session == session)
            tree.insert(e.pid);
    }
    // Descendants, transitively: a process whose parent is in the tree is in it.
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& e : table) {
            if (!tree.count(e.pid) && tree.count(e.parent)) {
                tree.insert(e.pid);
                grew = true;
            }
        }
    }
    tree.erase(::getpid());
    tree.erase(1);
    return tree;
}

bool process_is_running(pid_t pid) {
    ProcessEntry e;
    if (!read_entry(pid, e)) return false;
    return e.state != 'Z' && e.state != 'X' && e.state != 'x';
}

std::string stop_outcome_clause(TreeKillOutcome outcome) {
    return outcome == TreeKillOutcome::NotStopped ? "it could not be stopped and may still be running"
                                                  : "it was stopped";
}

TreeKillOutcome kill_process_tree(ChildProcess& child) {
    if (child.pid() <= 0) return TreeKillOutcome::AlreadyExited;
    if (child_has_exited(child)) {
        sweep_leftovers(child);
        return TreeKillOutcome::AlreadyExited;
    }
    const pid_t pid = child.pid();
    const pid_t group = child.process_group();

    // Freeze first, so that no process forks while the tree is read; repeat until no new one shows up.
    (void)send_signal(-group, SIGSTOP);
    (void)send_signal(pid, SIGSTOP);
    std::set<pid_t> frozen{pid};
    for (int round = 0; round < 8; ++round) {
        auto tree = collect_process_tree(read_process_table(), pid, true, group, child.session());
        std::set<pid_t> fresh;
        for (pid_t p : tree)
            if (!frozen.count(p)) fresh.insert(p);
        if (fresh.empty()) break;
        signal_all(fresh, pid, SIGSTOP);
        frozen.insert(fresh.begin(), fresh.end());
    }

    const bool group_ok = send_signal(-group, SIGKILL) == 0;
    signal_all(frozen, pid, SIGKILL);
    int direct = send_signal(pid, SIGKILL);
    // A refusal for a child that has in fact ended counts as success.
    bool direct_ok = direct == 0 || direct == ESRCH || child_has_exited(child);
    if (direct_ok) return group_ok ? TreeKillOutcome::Stopped : TreeKillOutcome::Killed;
    return child_has_exited(child) ? TreeKillOutcome::AlreadyExited : TreeKillOutcome::NotStopped;
}

}  // namespace marlix
