// Records of the deploy area: saved targets, upload files, host-key confirmation states, history entries
// and the run's report, with their JSON readers and writers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_reader.hpp"

namespace marlix {

using ordered_json = nlohmann::ordered_json;

enum class DeployProtocol { Ftp, Sftp };

const char* protocol_name(DeployProtocol protocol);
void read_protocol(const JsonReader& r, DeployProtocol& out);

// One saved target. The password is never part of it.
struct DeployTargetConfig {
    std::string id;
    std::string name;
    DeployProtocol protocol = DeployProtocol::Sftp;
    std::string host;
    std::int64_t port = 0;
    std::string username;
    std::string remote_path;

    static void read(const JsonReader& r, DeployTargetConfig& out);
};

ordered_json to_ordered_json(const DeployTargetConfig& target);

// One file to upload: its place below the remote folder and its bytes in Base64.
struct DeployFile {
    std::string path;
    std::string content_base64;

    static void read(const JsonReader& r, DeployFile& out);
};

// The confirmation state of one target's host key.
struct PinState {
    enum class Kind { Unpinned, PendingConfirm, Pinned };
    Kind kind = Kind::Unpinned;
    std::string fingerprint;  // the presented key (PendingConfirm) or the confirmed one (Pinned)

    static PinState unpinned() { return {}; }
    static PinState pending(std::string presented) { return {Kind::PendingConfirm, std::move(presented)}; }
    static PinState pinned(std::string confirmed) { return {Kind::Pinned, std::move(confirmed)}; }
    bool operator==(const PinState&) const = default;
};

// Target id to state, in byte order of the ids.
using HostKeyStates = std::map<std::string, PinState>;

// Parses the whole of the host-key file; the reader's sentence when it is not one.
Result<HostKeyStates> read_host_key_states(const std::string& text);
std::string write_host_key_states(const HostKeyStates& states);

struct DeployHistoryEntry {
    std::string target_name;
    DeployProtocol protocol = DeployProtocol::Sftp;
    std::string timestamp_iso;
    std::uint64_t file_count = 0;
    bool ok = false;
    std::vector<std::string> failures;

    static void read(const JsonReader& r, DeployHistoryEntry& out);
};

ordered_json to_ordered_json(const DeployHistoryEntry& entry);

struct DeployFileReport {
    std::string path;
    bool ok = false;
    std::optional<std::string> error;
};

struct DeployReport {
    bool ok = true;
    std::uint64_t uploaded_count = 0;
    std::vector<DeployFileReport> entries;
};

ordered_json to_ordered_json(const DeployReport& report);

// The pretty layout every deploy file is written in: two-space indent, no final line break.
std::string pretty(const ordered_json& value);

}  // namespace marlix
