/*
 * Keeps each deploy target's password bound to the destination it was saved for. Saving writes the
 * password and then a JSON record holding the destination and the password's SHA-256. A lookup
 * rebuilds both values from the current target and the stored password, and hands the password out
 * only when they equal the record. When the project's own account is empty, the lookup first tries
 * to move a password over from the account name used by earlier releases, and then runs the same
 * checks on it. Both halves share one account name under two services, so saving, moving and
 * deleting must treat them as a pair.
 */
#include "deploy/target_password.hpp"

#include <openssl/evp.h>

#include "deploy/targets.hpp"
#include "platform/secrets.hpp"

namespace marlix {

namespace {

// Answers 64 lowercase hex digits, or an empty string when OpenSSL fails. Callers must test for
// empty, because two failed digests would otherwise compare as equal.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte goes first: 0xAF gives "a", then "f". The bytes are unsigned,
        // so both indexes stay within 0 to 15.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

// Used both to write a record and to check one, so the two sides cannot drift apart. The
// comparison covers the whole object: adding or renaming a field here makes every saved record
// mismatch, and each password is then asked for again.
json destination_of(const std::string& project_id, const DeployTargetConfig& t) {
    return json{{"project", project_id},
                {"protocol", protocol_name(t.protocol)},
                {"host", t.host},
                {"port", t.port},
                {"username", t.username}};
}

// The project a destination record names, when it parses.
std::optional<std::string> record_project(const std::string& text) {
    // Parsing without exceptions yields a discarded value for broken text, which is not an object
    // and so ends in nullopt like any other malformed record.
    const json record = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object()) return std::nullopt;
    auto destination = record.find("destination");
    if (destination == record.end() || !destination->is_object()) return std::nullopt;
    auto project = destination->find("project");
    if (project == destination->end() || !project->is_string()) return std::nullopt;
    return project->get<std::string>();
}

// Moves an earlier release's password of this target id into the project's own account, when its record says it
// was saved for this project. Answers whether it moved. The new account is written before the old is removed, so a
// failure between leaves the password in both places, never in neither.
Result<bool> migrate_legacy_password(const std::string& project_id, const std::string& target_id) {
    // For an id with "/" the earlier account may be a current one of the same project's other target.
    if (!legacy_account_is_removable(target_id)) return false;
    const std::string legacy = legacy_target_password_account(target_id);
    MARLIX_TRY_SET(auto password, find_secret(legacy));
    if (!password) return false;
    MARLIX_TRY_SET(auto record, find_secret_in(kDeployDestinationService, legacy));
    // A record that names no project compares as nullopt, which differs from every id, so a
    // password of unknown origin stays where it is.
    if (!record || record_project(*record) != project_id) return false;
    const std::string account = target_password_account(project_id, target_id);
    MARLIX_TRY(store_secret(account, *password));
    // The record is copied unchanged, with its old destination and digest. The move therefore
    // grants nothing by itself: find_target_password still compares both with the target as it is
    // now.
    MARLIX_TRY(store_secret_in(kDeployDestinationService, account, *record));
    MARLIX_TRY(delete_secret(legacy));
    MARLIX_TRY(delete_secret_in(kDeployDestinationService, legacy));
    return true;
}

// Names the current destination, so that someone who edited the host, port or login can see what
// the saved password no longer fits.
AppError ask_again(const DeployTargetConfig& t) {
    return invalid_error("No password is stored for the deploy target " + t.name + " at " + describe_destination(t) +
                         "; a saved password is only sent to the server and project it was saved for. Edit the "
                         "target in the Deploy panel and save it with its password again.");
}

}  // namespace

std::string describe_destination(const DeployTargetConfig& t) {
    // A bare IPv6 address needs brackets, or its colons would run into the port: "::1" with port
    // 22 becomes "[::1]:22". A host already typed with brackets is left alone.
    const bool bare_ipv6 = t.host.find(':') != std::string::npos && !t.host.starts_with("[");
    std::string host = bare_ipv6 ? "[" + t.host + "]" : t.host;
    std::string login = t.username.empty() ? "" : t.username + "@";
    return std::string(protocol_name(t.protocol)) + "://" + login + host + ":" + std::to_string(t.port);
}

Result<void> store_target_password(const std::string& project_id, const DeployTargetConfig& target,
                                   const std::string& password) {
    const std::string account = target_password_account(project_id, target.id);
    if (auto r = store_secret(account, password); !r) return r;
    const std::string digest = sha256_hex(password);
    // The new password is already stored at this point. Without a fresh record it matches no
    // digest, or meets no record at all, so later lookups refuse it.
    if (digest.empty()) return invalid_error("The password for " + target.name + " could not be fingerprinted.");
    const json record = {{"destination", destination_of(project_id, target)}, {"passwordSha256", digest}};
    return store_secret_in(kDeployDestinationService, account, record.dump());
}

Result<TargetPassword> find_target_password(const std::string& project_id, const DeployTargetConfig& target) {
    const std::string account = target_password_account(project_id, target.id);
    MARLIX_TRY_SET(auto password, find_secret(account));
    if (!password) {
        MARLIX_TRY_SET(const bool moved, migrate_legacy_password(project_id, target.id));
        if (!moved) return TargetPassword{};
        // Read again from the project's account, so that the checks below run on what is stored
        // there now.
        MARLIX_TRY_SET(password, find_secret(account));
        if (!password) return TargetPassword{};
    }
    // The one answer for every failed check below, from a missing record to a wrong digest. It
    // carries no password, so a caller that ignores the state still gets nothing to send.
    const TargetPassword elsewhere{PasswordState::OtherDestination, {}};
    MARLIX_TRY_SET(const auto stored, find_secret_in(kDeployDestinationService, account));
    if (!stored) return elsewhere;
    const json record = json::parse(*stored, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object()) return elsewhere;
    auto destination = record.find("destination");
    auto digest = record.find("passwordSha256");
    if (destination == record.end() || digest == record.end() || !digest->is_string()) return elsewhere;
    // Changing only the port from 22 to 2222 is enough to differ here.
    if (*destination != destination_of(project_id, target)) return elsewhere;
    // Catches a password replaced without its record: if the record was written for "old" and the
    // store now holds "new", the digests differ even though the destination matches.
    const std::string expected = sha256_hex(*password);
    if (expected.empty() || digest->get<std::string>() != expected) return elsewhere;
    return TargetPassword{PasswordState::Saved, std::move(*password)};
}

// Turns the three states into a password or an error, so callers that only want to connect need
// not look at PasswordState.
Result<std::string> read_target_password(const std::string& project_id, const DeployTargetConfig& target) {
    MARLIX_TRY_SET(auto found, find_target_password(project_id, target));
    switch (found.state) {
        case PasswordState::Saved: return std::move(found.password);
        case PasswordState::OtherDestination: return ask_again(target);
        case PasswordState::Missing: break;
    }
    return invalid_error("No password is stored for the deploy target " + target.name +
                         ". Edit the target in the Deploy panel and save it with its password again.");
}

Result<void> delete_target_password(const std::string& project_id, const std::string& target_id) {
    const std::string account = target_password_account(project_id, target_id);
    // The password goes before its record. If the second removal fails, what remains is a record
    // without a password, which a lookup does not count as a saved one.
    MARLIX_TRY(delete_secret(account));
    MARLIX_TRY(delete_secret_in(kDeployDestinationService, account));
    // An earlier release's password of this id goes too when it was this project's, or when no record says whose
    // it was (such a password is never sent anyway); never one that may be another target's current account.
    if (!legacy_account_is_removable(target_id)) return {};
    const std::string legacy = legacy_target_password_account(target_id);
    // The record must be read before anything is deleted, since it alone tells whose password this
    // is.
    MARLIX_TRY_SET(const auto record, find_secret_in(kDeployDestinationService, legacy));
    if (record && record_project(*record) != project_id) return {};
    MARLIX_TRY(delete_secret(legacy));
    return delete_secret_in(kDeployDestinationService, legacy);
}

}  // namespace marlix
