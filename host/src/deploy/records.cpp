/*
 * Converts the deploy records between JSON and their structs: targets, uploaded files, host-key
 * pin states, history entries and reports. Most readers return nothing and leave errors in the
 * JsonReader, so the reader must be checked before the filled struct is used; the host-key reader
 * takes raw text and does that check itself. Writers use ordered JSON, so keys appear in the order
 * they are assigned. Where a record goes both ways, its key and variant spellings must match on
 * both sides, or saved data no longer loads.
 */
#include "deploy/records.hpp"

namespace marlix {

// Any value other than Ftp is written as "sftp", so a further protocol needs a change here and in
// read_protocol.
const char* protocol_name(DeployProtocol protocol) { return protocol == DeployProtocol::Ftp ? "ftp" : "sftp"; }

void read_protocol(const JsonReader& r, DeployProtocol& out) {
    const json* v = r.required();
    // On this and each failing path below, `out` keeps the value it had.
    if (!v) return;
    if (!v->is_string()) {
        r.fail(invalid_type(*v, "a string"));
        return;
    }
    // The match is exact: "FTP" is refused.
    const auto& s = v->get_ref<const std::string&>();
    if (s == "ftp")
        out = DeployProtocol::Ftp;
    else if (s == "sftp")
        out = DeployProtocol::Sftp;
    else
        r.fail("unknown variant `" + s + "`, expected `ftp` or `sftp`");
}

void DeployTargetConfig::read(const JsonReader& r, DeployTargetConfig& out) {
    r.object("DeployTargetConfig");
    r.text("id", out.id);
    r.text("name", out.name);
    read_protocol(r.field("protocol"), out.protocol);
    r.text("host", out.host);
    r.i64("port", out.port);
    r.text("username", out.username);
    r.text("remotePath", out.remote_path);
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

// The content stays base64 text here; nothing is decoded or checked as such.
void DeployFile::read(const JsonReader& r, DeployFile& out) {
    r.object("DeployFile");
    r.text("path", out.path);
    r.text("contentBase64", out.content_base64);
}

namespace {

constexpr const char* kPinStates = "expected one of `Unpinned`, `PendingConfirm`, `Pinned`";

// A state has two shapes: the bare string "Unpinned", or an object whose single key names the
// state and whose value holds the key's fingerprint, as in {"Pinned": {"fingerprint": "..."}}. A
// bare "Pinned" is therefore an error, since it carries no fingerprint.
void read_pin_state(const JsonReader& r, PinState& state) {
    const json* v = r.value();
    if (!v) return;
    if (v->is_string()) {
        // "Unpinned" assigns nothing, so `state` stays as the caller passed it;
        // read_host_key_states passes a freshly made one for each entry.
        if (v->get_ref<const std::string&>() != "Unpinned")
            r.fail("unknown variant `" + v->get<std::string>() + "`, " + kPinStates);
        return;
    }
    // Exactly one member is required, which also makes the begin() below valid.
    if (!v->is_object() || v->size() != 1) {
        r.fail(invalid_type(*v, "enum PinState"));
        return;
    }
    const std::string& tag = v->begin().key();
    const JsonReader body = r.at(&v->begin().value());
    if (!body.value()->is_object()) {
        r.fail(invalid_type(*body.value(), "struct variant"));
        return;
    }
    if (tag == "PendingConfirm") {
        // Both object states store into the same `fingerprint` field; only the JSON key differs,
        // "presented" for a key still to be confirmed.
        state.kind = PinState::Kind::PendingConfirm;
        body.text("presented", state.fingerprint);
    } else if (tag == "Pinned") {
        state.kind = PinState::Kind::Pinned;
        body.text("fingerprint", state.fingerprint);
    } else {
        r.fail("unknown variant `" + tag + "`, " + kPinStates);
    }
}

}  // namespace

Result<HostKeyStates> read_host_key_states(const std::string& text) {
    // With exceptions off, malformed text yields a discarded value, which the next line turns into
    // an ordinary error.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return AppError::json("the host-key file is not JSON");
    JsonReader r(doc);
    r.object("HostKeyStates");
    const JsonReader targets = r.field("targets");
    if (const json* map = targets.required(); map && !map->is_object()) r.fail(invalid_type(*map, "a map"));
    HostKeyStates states;
    if (const json* map = targets.value()) {
        // Testing `r` stops at the first bad entry. It also keeps the loop from running when
        // "targets" was found not to be a map, where it.key() would throw.
        for (auto it = map->begin(); it != map->end() && r; ++it) {
            PinState state;
            read_pin_state(r.at(&it.value()), state);
            states[it.key()] = std::move(state);
        }
    }
    // One bad entry rejects the whole file; the states gathered so far are not returned.
    if (!r) return r.error();
    return states;
}

// The inverse of read_host_key_states: a pending state is written under "presented", a pinned one
// under "fingerprint", and an unpinned one as a bare string without its fingerprint.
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

void DeployHistoryEntry::read(const JsonReader& r, DeployHistoryEntry& out) {
    r.object("DeployHistoryEntry");
    r.text("targetName", out.target_name);
    read_protocol(r.field("protocol"), out.protocol);
    r.text("timestampIso", out.timestamp_iso);
    r.u64("fileCount", out.file_count);
    r.boolean("ok", out.ok);
    r.texts("failures", out.failures);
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
        // The key is written even without an error, as null, so each entry has the same three
        // keys.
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
