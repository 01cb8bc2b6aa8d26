#include "deploy/records.hpp"

namespace marlix {

const char* protocol_name(DeployProtocol protocol) { return protocol == DeployProtocol::Ftp ? "ftp" : "sftp"; }

bool read_protocol(const json& value, DeployProtocol& out, std::string& why) {
    if (!value.is_string()) {
        why = invalid_type(value, "a string");
        return false;
    }
    const auto& s = value.get_ref<const std::string&>();
    if (s == "ftp") {
        out = DeployProtocol::Ftp;
        return true;
    }
    if (s == "sftp") {
        out = DeployProtocol::Sftp;
        return true;
    }
    why = "unknown variant `" + s + "`, expected `ftp` or `sftp`";
    return false;
}

namespace {

bool read_protocol_field(const json& obj, const char* key, DeployProtocol& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    return read_protocol(*it, out, why);
}

bool read_u64_field(const json& obj, const char* key, std::uint64_t& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    if (!it->is_number_integer()) {
        why = invalid_type(*it, "u64");
        return false;
    }
    if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) {
        why = invalid_value(*it, "u64");
        return false;
    }
    out = it->get<std::uint64_t>();
    return true;
}

bool read_string_list_field(const json& obj, const char* key, std::vector<std::string>& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    if (!it->is_array()) {
        why = invalid_type(*it, "a sequence");
        return false;
    }
    out.clear();
    for (const auto& item : *it) {
        if (!item.is_string()) {
            why = invalid_type(item, "a string");
            return false;
        }
        out.push_back(item.get<std::string>());
    }
    return true;
}

}  // namespace

bool DeployTargetConfig::read(const json& value, DeployTargetConfig& out, std::string& why) {
    if (!expect_object(value, "DeployTargetConfig", why)) return false;
    return read_string_field(value, "id", out.id, why) && read_string_field(value, "name", out.name, why) &&
           read_protocol_field(value, "protocol", out.protocol, why) &&
           read_string_field(value, "host", out.host, why) && read_i64_field(value, "port", out.port, why) &&
           read_string_field(value, "username", out.username, why) &&
           read_string_field(value, "remotePath", out.remote_path, why);
}

ordered_json to_ordered_json(const DeployTargetConfig& t) {
    ordered_json j = ordered_json::object();
    j["id"] = t.id;
    j["name"] = t.name;
    j["protocol"] = protocol_name(t.protocol);
    j["host"] = t.host;
    j["port"] = t.port;
    j["username"] = t.username;
    j["remotePath"] = t.remote_path;
    return j;
}

bool DeployFile::read(const json& value, DeployFile& out, std::string& why) {
    if (!expect_object(value, "DeployFile", why)) return false;
    return read_string_field(value, "path", out.path, why) &&
           read_string_field(value, "contentBase64", out.content_base64, why);
}

std::optional<HostKeyStates> read_host_key_states(const std::string& text, std::string& why) {
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        why = "the host-key file is not JSON";
        return std::nullopt;
    }
    if (!expect_object(doc, "HostKeyStates", why)) return std::nullopt;
    auto targets = doc.find("targets");
    if (targets == doc.end()) {
        why = missing_field("targets");
        return std::nullopt;
    }
    if (!targets->is_object()) {
        why = invalid_type(*targets, "a map");
        return std::nullopt;
    }
    HostKeyStates states;
    for (auto it = targets->begin(); it != targets->end(); ++it) {
        const json& v = it.value();
        PinState state;
        if (v.is_string()) {
            if (v.get_ref<const std::string&>() != "Unpinned") {
                why = "unknown variant `" + v.get<std::string>() +
                      "`, expected one of `Unpinned`, `PendingConfirm`, `Pinned`";
                return std::nullopt;
            }
        } else if (v.is_object() && v.size() == 1) {
            const std::string& tag = v.begin().key();
            const json& body = v.begin().value();
            if (!body.is_object()) {
                why = invalid_type(body, "struct variant");
                return std::nullopt;
            }
            if (tag == "PendingConfirm") {
                state.kind = PinState::Kind::PendingConfirm;
                if (!read_string_field(body, "presented", state.fingerprint, why)) return std::nullopt;
            } else if (tag == "Pinned") {
                state.kind = PinState::Kind::Pinned;
                if (!read_string_field(body, "fingerprint", state.fingerprint, why)) return std::nullopt;
            } else {
                why = "unknown variant `" + tag + "`, expected one of `Unpinned`, `PendingConfirm`, `Pinned`";
                return std::nullopt;
            }
        } else {
            why = invalid_type(v, "enum PinState");
            return std::nullopt;
        }
        states[it.key()] = std::move(state);
    }
    return states;
}

std::string write_host_key_states(const HostKeyStates& states) {
    ordered_json map = ordered_json::object();
    for (const auto& [id, state] : states) {  // std::map: byte order of the ids
        switch (state.kind) {
            case PinState::Kind::Unpinned: map[id] = "Unpinned"; break;
            case PinState::Kind::PendingConfirm:
                map[id] = ordered_json{{"PendingConfirm", ordered_json{{"presented", state.fingerprint}}}};
                break;
            case PinState::Kind::Pinned:
                map[id] = ordered_json{{"Pinned", ordered_json{{"fingerprint", state.fingerprint}}}};
                break;
        }
    }
    ordered_json doc = ordered_json::object();
    doc["targets"] = std::move(map);
    return pretty(doc);
}

bool DeployHistoryEntry::read(const json& value, DeployHistoryEntry& out, std::string& why) {
    if (!expect_object(value, "DeployHistoryEntry", why)) return false;
    return read_string_field(value, "targetName", out.target_name, why) &&
           read_protocol_field(value, "protocol", out.protocol, why) &&
           read_string_field(value, "timestampIso", out.timestamp_iso, why) &&
           read_u64_field(value, "fileCount", out.file_count, why) && read_bool_field(value, "ok", out.ok, why) &&
           read_string_list_field(value, "failures", out.failures, why);
}

ordered_json to_ordered_json(const DeployHistoryEntry& e) {
    ordered_json j = ordered_json::object();
    j["targetName"] = e.target_name;
    j["protocol"] = protocol_name(e.protocol);
    j["timestampIso"] = e.timestamp_iso;
    j["fileCount"] = e.file_count;
    j["ok"] = e.ok;
    j["failures"] = e.failures;
    return j;
}

ordered_json to_ordered_json(const DeployReport& r) {
    ordered_json entries = ordered_json::array();
    for (const auto& e : r.entries) {
        ordered_json j = ordered_json::object();
        j["path"] = e.path;
        j["ok"] = e.ok;
        j["error"] = e.error ? ordered_json(*e.error) : ordered_json(nullptr);
        entries.push_back(std::move(j));
    }
    ordered_json j = ordered_json::object();
    j["ok"] = r.ok;
    j["uploadedCount"] = r.uploaded_count;
    j["entries"] = std::move(entries);
    return j;
}

std::string pretty(const ordered_json& value) {
    // Texts that reach these files come from JSON input or are sanitised, but a stray byte must not
    // turn a whole write into an exception.
    return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace marlix
