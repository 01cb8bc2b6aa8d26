// The password of a deploy target, and the destination it was saved for.
//
// Contract:
// - The password lives in the credential store under service "tolvane-deploy", account "deploy-target-" + id,
//   exactly as typed. Beside it, under service "tolvane-deploy-destination" and the same account, a record
//   names the destination it was saved for (project id, protocol, host as typed, port, login name) and holds
//   the SHA-256 of that password.
// - A password is handed out for a connection only when the record names the connection's destination and the
//   digest of the stored password. A target edited to another host, port, login or protocol, another project's
//   target with the same id, a password saved before records existed, or a lost record: each asks for the
//   password again, and nothing is sent.
// - Saving writes the password, then the record. A failure or crash between the two leaves a record whose
//   digest does not match the password, so it fails closed; readers need no lock, in this process or another.
// - Not promised: the account is per target id, so two projects whose targets share an id share one password
//   slot; after one saves, the other asks again.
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

// The password saved for exactly this destination, or the sentence that asks for it (an Invalid error), or
// the store's failure.
[[nodiscard]] Result<std::string> read_target_password(const std::string& project_id, const DeployTargetConfig& target);

// Removes the destination record of a target id (a missing one counts as removed).
[[nodiscard]] Result<void> delete_target_destination(const std::string& target_id);

}  // namespace marlix
