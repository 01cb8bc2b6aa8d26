/*
 * Words what the JSON reader found and what it expected. describe_json names the value, and the
 * sentence builders set that name beside the caller's expectation; arrays and objects are named by
 * kind alone, so their content is not echoed.
 */
#include "base/json_read.hpp"

#include "base/leaving_text.hpp"

namespace marlix {

std::string describe_json(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::string: {
            // A caller's text: short values as the reader always showed them, long ones cut.
            const auto& text = v.get_ref<const std::string&>();
            // The limit is tested on the raw text, before quotes and escapes are added. The
            // replace handler substitutes invalid UTF-8, where the default one would throw.
            if (text.size() <= kMaxEchoBytes) return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
            return "string " + echo_text(text);
        }
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        // Read as unsigned, since a value above INT64_MAX would come out negative through the
        // signed case.
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "a value";
    }
}

std::string invalid_type(const json& v, const std::string& expected) {
    return "invalid type: " + describe_json(v) + ", expected " + expected;
}

std::string invalid_value(const json& v, const std::string& expected) {
    return "invalid value: " + describe_json(v) + ", expected " + expected;
}

std::string missing_field(const std::string& name) { return "missing field `" + name + "`"; }

}  // namespace marlix
