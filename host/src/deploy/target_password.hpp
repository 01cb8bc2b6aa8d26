// The password of a deploy target, and the destination it was saved for.
//
// Contract:
// - The password lives in the credential store under service "tolvane-deploy", account
//   target_password_account(project, target id) (deploy/targets.hpp), exactly as typed. Beside it, under service
//   "tolvane-deploy-destination" and the same account, a record names the destination it was saved for (project
//   id, protocol, host as typed, port, login name) and holds the SHA-256 of that password.
// - A password is handed out for a connection only when the record names the connection's destination and the
//   digest of the stored password. A target edited to another host, port, login or protocol, a password saved
//   before records existed, or a lost record: each asks for the password again, and nothing is sent.
// - Each project's target has its own account, so two projects whose targets share an id keep two passwords.
// - Earlier releases kept one account per target id ("deploy-target-" + id). Such a password moves to the
//   project's own account the first time that project looks for it, and only when its record names that
//   project: another project's password stays where it is, for that project to move. An id holding "/" has no
//   earlier account of its own: that name may be a project's current account of another target, so it is
//   neither moved nor removed.
// - Saving writes the password, then the record. A failure or crash between the two leaves a record whose
//   digest does not match the password, so it fails closed; readers need no lock, in this process or another.
#pragma once

#include <string>

#include "deploy/records.hpp"
#include "base/error.hpp"

namespace marlix {

inline constexpr const char* kDeployDestinationService = "tolvane-deploy-destination";

// "sftp://me@host:22": the destination as the sentences name it.
std::string describe_destination(const DeployTargetConfig& target);

// Stores a non-empty password for the target's destination in the given project.
[[nodiscard]] Result<void> store_target_password(const std::string& project_id, const DeployTargetConfig& target,
                                                 const std::string& password);

// What the keychain holds for a target: a password for exactly its destination, one saved for another
// destination (which is never sent), or none.
enum class PasswordState { Saved, OtherDestination, Missing };
struct TargetPassword {
    PasswordState state = PasswordState::Missing;
    std::string password;  // only for Saved
};
[[nodiscard]] Result<TargetPassword> find_target_password(const std::string& project_id,
                                                          const DeployTargetConfig& target);

// The password saved for exactly this destination, or the sentence that asks for it (an Invalid error), or
// the store's failure.
[[nodiscard]] Result<std::string> read_target_password(const std::string& project_id, const DeployTargetConfig& target);

// Removes the password and its destination record of a project's target, and an earlier release's password of
// the same id when it was saved for this project (missing ones count as removed).
[[nodiscard]] Result<void> delete_target_password(const std::string& project_id, const std::string& target_id);

}  // namespace marlix
