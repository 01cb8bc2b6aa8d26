#include "llm/records.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace marlix {

namespace {

constexpr std::array<std::string_view, ProviderKind::kCount> kKindNames = {"anthropic", "gemini", "openai",
                                                                           "openrouter", "openai_compatible"};

// An optional member: absent and null both read as none.
const json* optional_member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

template <typename R>
bool read_list(const json& value, std::vector<R>& out, std::string& why) {
    if (!value.is_array()) {
        why = invalid_type(value, "a sequence");
        return false;
    }
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        R r{};
        if (!R::read(item, r, why)) return false;
        out.push_back(std::move(r));
    }
    return true;
}

bool read_u32(const json& value, std::uint32_t& out, std::string& why) {
    if (!value.is_number_integer()) {
        why = invalid_type(value, "u32");
        return false;
    }
    const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= 0xFFFFFFFFull
                                                 : value.get<std::int64_t>() >= 0 &&
                                                       value.get<std::int64_t>() <= 0xFFFFFFFFll;
    if (!fits) {
        why = invalid_value(value, "u32");
        return false;
    }
    out = std::uint32_t(value.get<std::uint64_t>());
    return true;
}

bool read_f32(const json& value, float& out, std::string& why) {
    if (!value.is_number()) {
        why = invalid_type(value, "f32");
        return false;
    }
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) {
        why = invalid_value(value, "f32");
        return false;
    }
    out = float(d);
    return true;
}

}  // namespace

std::string_view ProviderKind::name() const { return kKindNames[std::size_t(value)]; }

std::optional<ProviderKind> ProviderKind::from_name(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name) return ProviderKind{Value(i)};
    return std::nullopt;
}

bool ProviderKind::read(const json& value, ProviderKind& out, std::string& why) {
    if (!value.is_string()) {
        why = invalid_type(value, "enum ProviderKind");
        return false;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (auto kind = from_name(text)) {
        out = *kind;
        return true;
    }
    why = "unknown variant `" + text +
          "`, expected one of `anthropic`, `gemini`, `openai`, `openrouter`, `openai_compatible`";
    return false;
}

bool LlmToolCall::read(const json& value, LlmToolCall& out, std::string& why) {
    return expect_object(value, "LlmToolCall", why) && read_string_field(value, "id", out.id, why) &&
           read_string_field(value, "name", out.name, why) && read_string_field(value, "arguments", out.arguments, why);
}

bool LlmToolDef::read(const json& value, LlmToolDef& out, std::string& why) {
    if (!expect_object(value, "LlmToolDef", why) || !read_string_field(value, "name", out.name, why) ||
        !read_string_field(value, "description", out.description, why))
        return false;
    auto it = value.find("schema");
    if (it == value.end()) {
        why = missing_field("schema");
        return false;
    }
    out.schema = *it;
    return true;
}

bool LlmMessage::read(const json& value, LlmMessage& out, std::string& why) {
    if (!expect_object(value, "LlmMessage", why) || !read_string_field(value, "role", out.role, why) ||
        !read_string_field(value, "content", out.content, why) ||
        !read_optional_string_field(value, "toolCallId", out.tool_call_id, why))
        return false;
    out.tool_calls.reset();
    if (const json* calls = optional_member(value, "toolCalls")) {
        std::vector<LlmToolCall> list;
        if (!read_list(*calls, list, why)) return false;
        out.tool_calls = std::move(list);
    }
    return true;
}

bool LlmCompleteRequest::read(const json& value, LlmCompleteRequest& out, std::string& why) {
    if (!expect_object(value, "LlmCompleteRequest", why) ||
        !read_string_field(value, "providerId", out.provider_id, why))
        return false;
    auto kind = value.find("kind");
    if (kind == value.end()) {
        why = missing_field("kind");
        return false;
    }
    if (!ProviderKind::read(*kind, out.kind, why) || !read_string_field(value, "baseUrl", out.base_url, why) ||
        !read_string_field(value, "model", out.model, why))
        return false;
    auto messages = value.find("messages");
    if (messages == value.end()) {
        why = missing_field("messages");
        return false;
    }
    if (!read_list(*messages, out.messages, why)) return false;
    out.tools.clear();
    if (auto tools = value.find("tools"); tools != value.end() && !read_list(*tools, out.tools, why)) return false;
    out.max_tokens.reset();
    if (const json* v = optional_member(value, "maxTokens")) {
        std::uint32_t n = 0;
        if (!read_u32(*v, n, why)) return false;
        out.max_tokens = n;
    }
    out.temperature.reset();
    if (const json* v = optional_member(value, "temperature")) {
        float t = 0;
        if (!read_f32(*v, t, why)) return false;
        out.temperature = t;
    }
    return read_optional_string_field(value, "callId", out.call_id, why);
}

}  // namespace marlix
