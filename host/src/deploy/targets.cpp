/*
 * Manages a project's deploy targets across three JSON files in the project folder and the
 * credential store. Targets, host-key states and run history are files that are read whole,
 * changed in memory and written back whole, while passwords and host-key pins are looked up by
 * account names built from the project and target ids. Before a connection, resolve_deploy_target
 * gathers the target, its password and its pin, and host_key_policy supplies the callbacks that
 * store a first key or note a changed one. A changed key waits as a pending state until
 * confirm_host_key makes it the new pin. The readers keep a failed read apart from a missing file,
 * because a write based on a wrongly empty list would lose entries.
 */
#include "deploy/targets.hpp"
#include "base/leaving_text.hpp"

#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

#include "deploy/target_password.hpp"
#include "deploy/text.hpp"
#include "platform/secrets.hpp"
#include "site/atomic_write.hpp"
#include "site/project_files.hpp"
#include "site/registry.hpp"

namespace marlix {

namespace {

namespace fs = std::filesystem;

// Drops the reason for a parse failure, so each caller decides what a damaged file means:
// set_host_key_state starts afresh, delete_deploy_target leaves the file alone, and
// confirm_host_key finds nothing pending.
std::optional<HostKeyStates> parse_states(const std::string& text) {
    auto states = read_host_key_states(text);
    if (!states) return std::nullopt;
    return std::move(states).value();
}

std::string no_such_target(const std::string& target_id) {
    return "No deploy target with the id " + echo_text(target_id) +
           " is saved on this project. Add the target in the Deploy panel first.";
}

}  // namespace

namespace {
// The project id with "%" and "/" escaped, then "/": no two projects' accounts can meet.
std::string project_scope(const std::string& project_id) {
    // "%" has to be escaped along with "/", or the ids "a/b" and "a%2Fb" would both give "a%2Fb/".
    // As it is, the second gives "a%252Fb/".
    std::string out;
    for (char c : project_id) {
        if (c == '%')
            out += "%25";
        else if (c == '/')
            out += "%2F";
        else
            out += c;
    }
    return out + "/";
}
}  // namespace

// Project "a/b" with target "t1" gives "deploy-target-a%2Fb/t1". The target id is not escaped and
// needs no escaping: the first "/" ends the project part, and whatever follows is the target id.
// Changing this format would orphan every stored password.
std::string target_password_account(const std::string& project_id, const std::string& target_id) {
    return "deploy-target-" + project_scope(project_id) + target_id;
}
// Reading, first pinning, confirming and deleting a pin all build the account here, so they
// address the same entry.
std::string target_hostkey_account(const std::string& project_id, const std::string& target_id) {
    return kHostKeyAccountPrefix + project_scope(project_id) + target_id;
}
std::string legacy_target_password_account(const std::string& target_id) { return "deploy-target-" + target_id; }
std::string legacy_target_hostkey_account(const std::string& target_id) { return kHostKeyAccountPrefix + target_id; }

bool legacy_account_is_removable(const std::string& target_id) {
    // project_scope always ends in "/" and escapes any "/" of the project id, so a name without "/" is no
    // project's current account.
    return target_id.find('/') == std::string::npos;
}

namespace {
// The project's pin of a target. An earlier release's pin of the same id is copied in the first time and kept for
// any other project with that id: comparing against it can only refuse a key, never trust one unseen.
Result<std::optional<std::string>> find_pin(const std::string& project_id, const std::string& target_id) {
    // The project's own pin wins. The earlier account is consulted only when there is none, so a
    // key confirmed later is not overridden by an old pin.
    const std::string account = target_hostkey_account(project_id, target_id);
    MARLIX_TRY_SET(auto pin, find_secret(account));
    if (pin) return pin;
    MARLIX_TRY_SET(auto legacy, find_secret(legacy_target_hostkey_account(target_id)));
    // Neither account holds a pin: the empty optional goes back as a success, distinct from a
    // store that failed to answer.
    if (!legacy) return legacy;
    // A copy that cannot be written still guards this connection; the next one tries again.
    if (auto r = store_secret(account, *legacy); !r) (void)report_error(r.error());
    return legacy;
}
}  // namespace

// A missing file means no targets yet, but an unreadable or malformed one is an error. Saving and
// deleting both rewrite the file from this list, so answering "empty" for a damaged file would
// wipe the targets in it.
Result<std::vector<DeployTargetConfig>> read_deploy_targets(const fs::path& project) {
    MARLIX_TRY_SET(const auto file, read_project_bytes(project, kDeployTargetsFile, "deploy targets' read"));
    if (!file) return std::vector<DeployTargetConfig>{};
    json doc = json::parse(*file, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return AppError::json("the deploy targets file is not JSON");
    JsonReader r(doc);
    std::vector<DeployTargetConfig> targets;
    r.object("DeployTargetsFile");
    r.field("targets").records(targets);
    // The reader is checked once, after all fields were read, so the list must not be used before
    // this line.
    if (!r) return r.error();
    return targets;
}

Result<void> write_deploy_targets_file(const fs::path& project, const std::vector<DeployTargetConfig>& targets) {
    // The ordered type keeps keys in the order they are inserted, which gives the file a stable
    // layout from one save to the next.
    ordered_json list = ordered_json::array();
    for (const auto& t : targets) list.push_back(to_ordered_json(t));
    ordered_json doc = ordered_json::object();
    doc["targets"] = std::move(list);
    return write_project_file(project, kDeployTargetsFile, pretty(doc));
}

json write_deploy_targets_json(const std::vector<DeployTargetConfig>& targets) {
    json list = json::array();
    for (const auto& t : targets) list.push_back(json(to_ordered_json(t)));
    return list;
}

// Checks run in order and stop at the first problem. The name is checked before the host and port
// because their messages quote it.
Result<void> check_deploy_target(const DeployTargetConfig& t) {
    if (deploy::is_blank(t.id)) return invalid_error("The target id must not be empty.");
    if (deploy::is_blank(t.name))
        return invalid_error("The target name must not be empty. Give the target a name you will recognise later.");
    if (deploy::is_blank(t.host))
        return invalid_error("The host for " + t.name +
                             " must not be empty. Type the host your hoster gave you, e.g. sftp.example-host.com.");
    if (t.port < 1 || t.port > 65535) return invalid_error("The port for " + t.name + " must be between 1 and 65535.");
    const std::string& path = t.remote_path;
    if (deploy::is_blank(path))
        return invalid_error(
            "The remote path must not be empty. Use e.g. my-site for a folder beside the login directory.");
    // Indexing the first character relies on the blank check above having turned away an empty
    // path.
    if (path[0] == '/' || path[0] == '\\')
        return invalid_error("The remote path " + deploy::quoted(path) +
                             " must be relative to the login directory, not absolute. Drop the leading slash.");
    // The explicit length of 3 makes the NUL byte part of the searched set. Without it the literal
    // would end at the NUL, and only the backslash and the colon would be refused.
    if (path.find_first_of(std::string("\\:\0", 3)) != std::string::npos)
        return invalid_error("The remote path " + deploy::quoted(path) +
                             " must use forward slashes only, without drive letters.");
    // Walks the path one segment at a time. For "a//b" the first piece is "a", then start becomes
    // 2, where the next slash already stands, so the piece is empty and the path is refused. A
    // trailing slash fails the same way, with an empty last piece.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..")
            return invalid_error("The remote path " + deploy::quoted(path) +
                                 " must be a plain path of folders, without empty, ., or .. segments.");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return {};
}

// Replaces one target's entry and writes the whole file back, carrying the other targets' entries
// along.
Result<void> set_host_key_state(const fs::path& project, const std::string& target_id, const PinState& state) {
    HostKeyStates states;
    // A read that failed is not an empty file: writing now would drop the other targets' entries.
    MARLIX_TRY_SET(const auto file, read_project_bytes(project, kHostKeyStatesFile, "host-key sidecar's read"));
    if (file) {
        if (auto parsed = parse_states(*file)) states = std::move(*parsed);  // a damaged file is replaced
    }
    // One state is kept per target: a newly presented key overwrites an earlier pending one, so
    // only the latest can be confirmed.
    states[target_id] = state;
    return write_project_file(project, kHostKeyStatesFile, write_host_key_states(states));
}

// Each step depends on the one before, and the first failure is returned, so a caller gets a
// complete set or an error. It is not purely a read: on first use, the password and pin lookups
// may copy entries of earlier releases into this project's accounts.
Result<ResolvedDeployTarget> resolve_deploy_target(const std::string& project_id, const std::string& target_id) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    auto targets = read_deploy_targets(*project);
    if (!targets) return targets.error();
    // Points into the targets vector, which must therefore stay alive and unchanged until the
    // result has been built from it.
    const DeployTargetConfig* found = nullptr;
    for (const auto& t : *targets)
        if (t.id == target_id) {
            found = &t;
            break;
        }
    if (!found) return invalid_error(no_such_target(target_id));
    auto password = read_target_password(project_id, *found);
    if (!password) return password.error();
    // A pin that cannot be read is a failure, never "no pin": that would let any key be pinned in its place.
    auto pin = find_pin(project_id, found->id);
    if (!pin) return pin.error();
    // The target is copied out of the list, so the result does not depend on the locals of this
    // function.
    return ResolvedDeployTarget{*project, *found, std::move(*password), std::move(*pin)};
}

// Builds the rules for one connection: the known pin, if there is one, and what to do with a first
// or a changed key. The callbacks hold their own copies of the ids and the path, so the policy may
// outlive the arguments passed in.
HostKeyPolicy host_key_policy(const fs::path& project, const std::string& project_id, const std::string& target_id,
                              std::optional<std::string> pin) {
    HostKeyPolicy policy;
    policy.pin = std::move(pin);
    // The failures are logged here, where their causes are known; the refusal quotes the clause.
    policy.pin_first_seen_key =
        [account = target_hostkey_account(project_id, target_id)](const std::string& fp) -> Result<void> {
        if (auto r = store_secret(account, fp); !r)
            return invalid_error("the keychain refused the write (" + report_error(r.error()) + ")");
        return {};
    };
    // Only the project's state file is touched here. The pin in the keychain stays as it was, so
    // the changed key gains nothing until confirm_host_key accepts it.
    policy.record_changed_key = [project, target_id](const std::string& presented) -> Result<void> {
        if (auto r = set_host_key_state(project, target_id, PinState::pending(presented)); !r)
            return invalid_error(report_error(r.error()));
        return {};
    };
    return policy;
}

Result<std::vector<DeployHistoryEntry>> read_deploy_history(const fs::path& project) {
    MARLIX_TRY_SET(const auto file, read_project_bytes(project, kDeployHistoryFile, "deploy history's read"));
    if (!file) return std::vector<DeployHistoryEntry>{};
    json doc = json::parse(*file, nullptr, false);
    // Text that is not JSON and JSON that is not an array are both treated as damage and read as
    // an empty history, unlike a damaged targets file, which is an error.
    if (doc.is_discarded() || !doc.is_array()) return std::vector<DeployHistoryEntry>{};
    JsonReader r(doc);
    std::vector<DeployHistoryEntry> entries;
    // A damaged history reads as empty: the next run replaces it.
    if (!r.records(entries)) return std::vector<DeployHistoryEntry>{};
    return entries;
}

Result<void> append_deploy_history(const fs::path& project, const DeployHistoryEntry& entry) {
    // Runs end on the blocking pool, possibly at once: the read, the append and the write are one step, or
    // the later write would drop the earlier run.
    static std::mutex appending;
    std::lock_guard lock(appending);
    auto read = read_deploy_history(project);
    // Only a history that was read and found damaged is replaced; one that could not be read may be whole.
    if (!read)
        return AppError::storage(
            "This deploy run was not added to the deploy history because the history file "
            "could not be read; the file was left as it is.",
            read.error().as_cause());
    auto& entries = read.value();
    entries.push_back(entry);
    // Index of the oldest entry to keep. With 50 entries stored, the new one makes 51, so first is
    // 1 and the oldest is dropped; at 50 or fewer it is 0. The size test also prevents the
    // unsigned subtraction from wrapping round.
    const std::size_t first = entries.size() > kDeployHistoryLimit ? entries.size() - kDeployHistoryLimit : 0;
    ordered_json list = ordered_json::array();
    for (std::size_t i = first; i < entries.size(); ++i) list.push_back(to_ordered_json(entries[i]));
    return write_project_file(project, kDeployHistoryFile, pretty(list));
}

// Saves a new target or an edit of an existing one, matched by id, and answers the full list as
// written. Validation and reading come first, so a bad target or an unreadable list leaves the
// file untouched.
Result<std::vector<DeployTargetConfig>> save_deploy_target(const std::string& project_id, const fs::path& project,
                                                           const DeployTargetConfig& target,
                                                           const std::optional<std::string>& password) {
    if (auto r = check_deploy_target(target); !r) return r.error();
    auto targets = read_deploy_targets(project);
    if (!targets) return targets.error();
    bool replaced = false;
    for (auto& t : *targets)
        if (t.id == target.id) {
            // Replacing in place keeps the target's position in the list; only a new id is added
            // at the end.
            t = target;
            replaced = true;
            break;
        }
    if (!replaced) targets->push_back(target);
    if (auto r = write_deploy_targets_file(project, *targets); !r) return r.error();
    // No password, or an empty one, means the stored one is kept. If the edit changed the host,
    // port, login or protocol, the old record no longer matches and the next lookup asks for the
    // password again.
    if (password && !password->empty()) {
        // The file has already been written by now, so the message has to say that the target was
        // saved and only the password is lacking.
        if (auto r = store_target_password(project_id, target, *password); !r) {
            const std::string error = report_error(r.error());
            return invalid_error("The deploy target \"" + target.name +
                                 "\" was saved, but its password did not reach the keychain: " + error +
                                 " Type the password again and save once more.");
        }
    }
    return targets;
}

// Removes the host-key state first, then the target, then its credentials, stopping at the first
// failure. A stopped deletion can be repeated with the same id: an id no longer in the list is not
// an error, so the call still reaches the credentials that were left behind.
Result<std::vector<DeployTargetConfig>> delete_deploy_target(const std::string& project_id, const fs::path& project,
                                                             const std::string& target_id) {
    const fs::path states_path = project / kHostKeyStatesFile;
    MARLIX_TRY_SET(const auto file, read_project_bytes(project, kHostKeyStatesFile, "host-key sidecar's read"));
    if (file) {
        auto states = parse_states(*file);
        if (states && states->erase(target_id) > 0) {  // a damaged file, or one without the id, stays as it is
            // The last entry takes the file with it, rather than leaving an empty one in the
            // project folder. ENOENT counts as success, because the file being gone is the goal.
            if (states->empty()) {
                if (::unlink(states_path.c_str()) != 0 && errno != ENOENT)
                    return AppError::io("host-key sidecar's removal", states_path.string(), os_error_text(errno));
            } else if (auto r = write_project_file(project, kHostKeyStatesFile, write_host_key_states(*states)); !r) {
                return r.error();
            }
        }
    }

    auto targets = read_deploy_targets(project);
    if (!targets) return targets.error();
    std::erase_if(*targets, [&](const DeployTargetConfig& t) { return t.id == target_id; });
    if (auto r = write_deploy_targets_file(project, *targets); !r) return r.error();

    // This call needs only the ids, so it still works now that the target is gone from the list.
    if (auto r = delete_target_password(project_id, target_id); !r) return r.error();
    if (auto r = delete_secret(target_hostkey_account(project_id, target_id)); !r) return r.error();
    // An earlier release's pin goes only when it can be no other target's current pin: deleting that would make the
    // next connection to the other target trust whatever key its server shows.
    if (legacy_account_is_removable(target_id)) {
        if (auto r = delete_secret(legacy_target_hostkey_account(target_id)); !r) return r.error();
    }
    return targets;
}

// The only way here to replace an existing pin. The fingerprint must equal the one recorded when a
// connection met the changed key, so a caller cannot pin a key of its own choosing.
Result<void> confirm_host_key(const std::string& project_id, const fs::path& project, const std::string& target_id,
                              const std::string& fingerprint) {
    // Blanks around a pasted fingerprint are dropped before any comparison, and the trimmed text
    // is what gets stored.
    const std::string fp(deploy::trim_blanks(fingerprint));
    // The prefix "SHA256:" is 7 characters long, so a size of 7 or less means that nothing follows
    // it.
    if (fp.rfind("SHA256:", 0) != 0 || fp.size() <= 7)
        return invalid_error(
            "The host key fingerprint must look like SHA256: followed by its base64 text, exactly "
            "as the refusal named it.");
    auto targets = read_deploy_targets(project);
    if (!targets) return targets.error();
    const DeployTargetConfig* found = nullptr;
    for (const auto& t : *targets)
        if (t.id == target_id) {
            found = &t;
            break;
        }
    if (!found) return invalid_error(no_such_target(target_id));

    std::optional<PinState> entry;
    auto file = read_project_bytes(project, kHostKeyStatesFile, "host-key sidecar's read");
    if (file && *file) {
        if (auto states = parse_states(**file)) {
            auto it = states->find(found->id);
            if (it != states->end()) entry = it->second;
        }
    }
    // A target without an entry, or whose entry is of another kind, is refused. Once a
    // confirmation has been recorded, repeating it ends here.
    if (!entry || entry->kind != PinState::Kind::PendingConfirm)
        return invalid_error(
            "No changed host key is pending confirmation for this target. Connect to the server "
            "once, then confirm the changed key in the Deploy panel; a pin cannot be replaced "
            "without that confirmation.");
    if (entry->fingerprint != fp)
        return invalid_error(
            "The fingerprint does not match the changed key that is pending confirmation for this "
            "target. Copy the fingerprint exactly as the connection refusal named it, then try the "
            "update again.");

    // The pin is stored before the state is changed. In the other order, a keychain failure would
    // leave the state saying the new key is pinned while connections were still compared with the
    // old one.
    if (auto r = store_secret(target_hostkey_account(project_id, found->id), fp); !r) return r.error();
    if (auto r = set_host_key_state(project, found->id, PinState::pinned(fp)); !r) {
        const std::string error = report_error(r.error());
        return invalid_error("The host-key pin was stored, but its confirmation record could not be updated: " + error +
                             " The pin works and the next connection compares against it.");
    }
    return {};
}

}  // namespace marlix
