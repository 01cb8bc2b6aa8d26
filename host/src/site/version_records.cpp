/*
 * Converts version records between structs, history lines and the JSON list answer. Text is cut by
 * split_history_lines, and parse_version_line turns one line into a record or nothing;
 * serialize_version_record and join_history_lines go the other way. For a listing,
 * mark_session_firsts_and_sort has to see the whole set of records before version_record_json
 * turns them into objects, since the first of a session is found by comparing records.
 */
#include "site/version_records.hpp"

#include <algorithm>
#include <map>

#include "site/site_record.hpp"
#include "site/text_rules.hpp"

namespace marlix {

namespace {
// The dump escapes control characters, so a line feed inside a description cannot split the record
// over two lines. Invalid UTF-8 becomes U+FFFD instead of making the dump throw.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }
}  // namespace

std::string serialize_version_record(const VersionRecord& r) {
    return "{\"hash\":" + quoted(r.hash) + ",\"createdAt\":" + std::to_string(r.created_at) +
           ",\"kind\":" + quoted(r.kind) + ",\"description\":" + (r.description ? quoted(*r.description) : "null") +
           ",\"sessionId\":" + quoted(r.session_id) + ",\"isSessionFirst\":" + (r.is_session_first ? "true" : "false") +
           "}";
}

void VersionRecord::read(const JsonReader& r, VersionRecord& out) {
    r.object("VersionRecord");
    r.text("hash", out.hash);
    r.i64("createdAt", out.created_at);
    r.text("kind", out.kind);
    r.optional_text("description", out.description);
    r.text("sessionId", out.session_id);
    r.boolean("isSessionFirst", out.is_session_first);
}

std::optional<VersionRecord> parse_version_line(std::string_view line) {
    auto value = parse_json_text(line);
    if (!value) return std::nullopt;
    JsonReader r(*value);
    VersionRecord record;
    VersionRecord::read(r, record);
    if (!r) return std::nullopt;
    return record;
}

std::vector<std::string> split_history_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // Text without a final line feed ends here. With one, start reaches text.size() and the
        // loop stops: "a\n\nb\n" gives "a", "" and "b".
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string join_history_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

void mark_session_firsts_and_sort(std::vector<VersionRecord>& records) {
    // The first of a session: least createdAt, then least hash by bytes. Equal pairs are all first.
    std::map<std::string, std::pair<std::int64_t, std::string>> first;
    for (const auto& r : records) {
        auto it = first.find(r.session_id);
        // The pair compares time before hash: from (5, "b"), (5, "a") and (7, "0") the entry ends
        // as (5, "a").
        if (it == first.end() || std::make_pair(r.created_at, r.hash) < it->second)
            first[r.session_id] = {r.created_at, r.hash};
    }
    // The flag is only raised; a stored true stays. at() cannot throw, because the loop above
    // entered every session id.
    for (auto& r : records) {
        const auto& f = first.at(r.session_id);
        if (r.created_at == f.first && r.hash == f.second) r.is_session_first = true;
    }
    std::stable_sort(records.begin(), records.end(), [](const VersionRecord& a, const VersionRecord& b) {
        if (a.created_at != b.created_at) return a.created_at > b.created_at;
        return a.hash < b.hash;
    });
}

json version_record_json(const VersionRecord& r) {
    json out = json::object();
    out["hash"] = r.hash;
    out["createdAt"] = r.created_at;
    out["kind"] = r.kind;
    out["description"] = r.description ? json(*r.description) : json(nullptr);
    out["sessionId"] = r.session_id;
    out["isSessionFirst"] = r.is_session_first;
    return out;
}

}  // namespace marlix
