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
            if (text.size() <= kMaxEchoBytes) return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
            return "string " + echo_text(text);
        }
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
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

bool expect_object(const json& v, const std::string& record_name, std::string& why) {
    if (v.is_object()) return true;
    why = invalid_type(v, "struct " + record_name);
    return false;
}

bool read_string_field(const json& obj, const char* key, std::string& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    if (!it->is_string()) {
        why = invalid_type(*it, "a string");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool read_optional_string_field(const json& obj, const char* key, std::optional<std::string>& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string()) {
        why = invalid_type(*it, "a string");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool read_bool_field(const json& obj, const char* key, bool& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    if (!it->is_boolean()) {
        why = invalid_type(*it, "a boolean");
        return false;
    }
    out = it->get<bool>();
    return true;
}

bool read_optional_u64_field(const json& obj, const char* key, std::optional<std::uint64_t>& out, std::string& why) {
    out.reset();
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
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

bool read_i64_field(const json& obj, const char* key, std::int64_t& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
            why = invalid_value(*it, "i64");
            return false;
        }
        out = it->get<std::int64_t>();
        return true;
    }
    why = invalid_type(*it, "i64");
    return false;
}

bool read_u16_field(const json& obj, const char* key, std::uint16_t& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    if (!it->is_number_integer()) {
        why = invalid_type(*it, "u16");
        return false;
    }
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > 65535
                                  : (it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 65535)) {
        why = invalid_value(*it, "u16");
        return false;
    }
    out = std::uint16_t(it->get<std::int64_t>());
    return true;
}

}  // namespace marlix
