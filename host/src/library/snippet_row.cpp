/*
 * Turns one JSON record of any shape into the flat row the library index keeps, and converts
 * string lists to and from compact JSON text. parse_snippet_record drives the member readers in a
 * fixed order and returns at the first one that fails, so that order decides which complaint a
 * record with several problems gets. The readers share no state and work only on their arguments.
 */
#include "library/snippet_row.hpp"

#include <set>

namespace marlix::library {

namespace {

// The member of an object, or null for a missing key or a value that is not an object.
const json* member(const json& value, const std::string& key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    // The pointer refers into the caller's value, so it is good only while that value lives
    // unchanged. A key that holds JSON null gives a non-null pointer, which is why callers test
    // the type as well.
    return it == value.end() ? nullptr : &*it;
}

AppError unusable(std::string clause) { return AppError::json(std::move(clause)); }

}  // namespace

Result<std::string> required_string_member(const json& record, const std::string& field) {
    const json* v = member(record, field);
    if (!v || !v->is_string()) return unusable(field + " is missing or is not a string");
    return v->get<std::string>();
}

Result<std::vector<std::string>> string_list_member(const json& record, const std::string& field) {
    const json* v = member(record, field);
    if (!v || !v->is_array()) return unusable(field + " is missing or is not an array");
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& item : *v) {
        if (!item.is_string()) return unusable(field + " holds a member that is not a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// An outer value that is not an object has no members, so it is reported through the inner key:
// {"mobile": 3} read for mobile.state answers "state is missing".
Result<std::string> nested_string_member(const json& record, const std::string& outer, const std::string& inner) {
    const json* o = member(record, outer);
    if (!o) return unusable(outer + " is missing");
    const json* i = member(*o, inner);
    if (!i) return unusable(inner + " is missing");
    if (!i->is_string()) return unusable(outer + "." + inner + " is not a string");
    return i->get<std::string>();
}

// Only the array itself is required. An element without a string name is skipped, so
// [{"name":"init"},{"weight":1}] gives just "init" and the result can be shorter than the array.
Result<std::vector<std::string>> hook_names(const json& record) {
    const json* v = member(record, "hooks");
    if (!v || !v->is_array()) return unusable("hooks is missing or is not an array");
    std::vector<std::string> out;
    for (const auto& hook : *v) {
        const json* name = member(hook, "name");
        if (name && name->is_string()) out.push_back(name->get<std::string>());
    }
    return out;
}

// A quarantine verdict wins over whatever validation says. Otherwise "validated" needs both that
// state and at least one viewport: state "validated" with an empty viewports array still gives
// "unverified". A missing verdict is an error, a missing validation is not.
Result<std::string> derive_validation_state(const json& record) {
    auto verdict = nested_string_member(record, "review", "verdict");
    if (!verdict) return verdict;
    if (*verdict == "quarantine") return std::string("quarantined");
    const json* validation = member(record, "validation");
    if (validation && validation->is_object()) {
        const json* state = member(*validation, "state");
        const json* viewports = member(*validation, "viewports");
        if (state && state->is_string() && state->get<std::string>() == "validated" && viewports &&
            viewports->is_array() && !viewports->empty())
            return std::string("validated");
    }
    return std::string("unverified");
}

std::string record_origin(const json& record) {
    const json* origin = member(record, "origin");
    return origin && origin->is_string() && origin->get<std::string>() == "user" ? "user" : "curated";
}

// The replace handler matters for text that is not valid UTF-8: bad bytes become U+FFFD, where the
// default handler would throw.
std::string compact_payload(const json& record) {
    // json keeps object members in a sorted map, so dump() already writes them in ascending byte order,
    // which for UTF-8 is code-point order. ensure_ascii off: only quotes, backslashes and controls escape.
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<SnippetIndexRow> parse_snippet_record(const json& record) {
    SnippetIndexRow row;

    // Parameters are optional here: without an array the count stays 0 and the types stay empty.
    // The count covers every element, while the set keeps distinct types in sorted order, so types
    // text, color, text give a count of 3 and the list color, text.
    if (const json* params = member(record, "parameters"); params && params->is_array()) {
        row.parameter_count = std::int64_t(params->size());
        std::set<std::string> types;
        for (const auto& p : *params) {
            const json* type = member(p, "type");
            if (type && type->is_string()) types.insert(type->get<std::string>());
        }
        row.parameter_types.assign(types.begin(), types.end());
    }

    struct Text {
        const char* field;
        std::string* out;
    };
    for (const Text& t : {Text{"id", &row.id}, Text{"name", &row.name}, Text{"category", &row.category},
                          Text{"subcategory", &row.subcategory}, Text{"description", &row.description}}) {
        MARLIX_TRY_SET(*t.out, required_string_member(record, t.field));
    }

    MARLIX_TRY_SET(row.tags, string_list_member(record, "tags"));
    MARLIX_TRY_SET(row.dependencies, string_list_member(record, "dependencies"));
    MARLIX_TRY_SET(row.hooks, hook_names(record));
    MARLIX_TRY_SET(row.mobile_state, nested_string_member(record, "mobile", "state"));
    MARLIX_TRY_SET(row.verdict, nested_string_member(record, "review", "verdict"));
    // This reads review.verdict again, so having passed the line above it cannot fail here.
    MARLIX_TRY_SET(row.validation_state, derive_validation_state(record));

    row.origin = record_origin(record);
    // Left unset when the member is missing or not a boolean, which keeps "not stated" apart from
    // false.
    if (const json* blank = member(record, "renders_no_visible_text"); blank && blank->is_boolean())
        row.renders_no_visible_text = blank->get<bool>();

    row.payload = compact_payload(record);
    return row;
}

Result<json> parse_json_text(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        return AppError::json(e.what());
    }
}

std::string json_string_list(const std::vector<std::string>& items) {
    json array = json::array();
    // Starting from an explicit array makes an empty list write "[]"; a default json value would
    // write "null".
    for (const auto& s : items) array.push_back(s);
    return compact_payload(array);
}

std::optional<std::vector<std::string>> try_parse_string_list(const std::string& text) {
    // With exceptions off, malformed text comes back as a discarded value, which the next line
    // turns into nullopt.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(doc.size());
    for (const auto& item : doc) {
        // One wrong element rejects the whole list: ["a", 1] gives nullopt, not a list holding
        // "a".
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<std::string> parse_string_list(const std::string& text) {
    auto list = try_parse_string_list(text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

}  // namespace marlix::library
