#include "deploy/target_password.hpp"

#include <openssl/evp.h>

#include "deploy/targets.hpp"
#include "base/secrets.hpp"

namespace marlix {

namespace {

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

json destination_of(const std::string& project_id, const DeployTargetConfig& t) {
    return json{{"project", project_id},
                {"protocol", protocol_name(t.protocol)},
                {"host", t.host},
                {"port", t.port},
                {"username", t.username}};
}

AppError ask_again(const DeployTargetConfig& t) {
    return invalid_error("No password is stored for the deploy target " + t.name + " at " + describe_destination(t) +
                         "; a saved password is only sent to the server and project it was saved for. Edit the "
                         "target in the Deploy panel and save it with its password again.");
}

}  // namespace

std::string describe_destination(const DeployTargetConfig& t) {
    const bool bare_ipv6 = t.host.find(':') != std::string::npos && !t.host.starts_with("[");
    std::string host = bare_ipv6 ? "[" + t.host + "]" : t.host;
    std::string login = t.username.empty() ? "" : t.username + "@";
    return std::string(protocol_name(t.protocol)) + "://" + login + host + ":" + std::to_string(t.port);
}

Result<void> store_target_password(const std::string& project_id, const DeployTargetConfig& target,
                                   const std::string& password) {
    const std::string account = target_password_account(target.id);
    if (auto r = store_secret(account, password); !r) return r;
    const std::string digest = sha256_hex(password);
    if (digest.empty()) return invalid_error("The password for " + target.name + " could not be fingerprinted.");
    const json record = {{"destination", destination_of(project_id, target)}, {"passwordSha256", digest}};
    return store_secret_in(kDeployDestinationService, account, record.dump());
}

Result<std::string> read_target_password(const std::string& project_id, const DeployTargetConfig& target) {
    const std::string account = target_password_account(target.id);
    auto password = find_secret(account);
    if (!password) return password.error();
    if (!*password)
        return invalid_error("No password is stored for the deploy target " + target.name +
                             ". Edit the target in the Deploy panel and save it with its password again.");
    auto stored = find_secret_in(kDeployDestinationService, account);
    if (!stored) return stored.error();
    if (!*stored) return ask_again(target);
    const json record = json::parse(**stored, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object()) return ask_again(target);
    auto destination = record.find("destination");
    auto digest = record.find("passwordSha256");
    if (destination == record.end() || digest == record.end() || !digest->is_string()) return ask_again(target);
    if (*destination != destination_of(project_id, target)) return ask_again(target);
    const std::string expected = sha256_hex(**password);
    if (expected.empty() || digest->get<std::string>() != expected) return ask_again(target);
    return std::move(**password);
}

Result<void> delete_target_destination(const std::string& target_id) {
    return delete_secret_in(kDeployDestinationService, target_password_account(target_id));
}

}  // namespace marlix
