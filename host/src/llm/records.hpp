// Records that cross the command boundary for this area.
#pragma once

#include "lib/json_record.hpp"

namespace marlix {

struct LlmCompleteRequestTag { static constexpr const char* name = "LlmCompleteRequest"; };
using LlmCompleteRequest = JsonRecord<LlmCompleteRequestTag>;

// One of "anthropic", "gemini", "openai", "openrouter", "openai_compatible".
struct ProviderKind {
    std::string name;
    static bool read(const json& value, ProviderKind& out, std::string& why) {
        static const char* kinds[] = {"anthropic", "gemini", "openai", "openrouter", "openai_compatible"};
        if (!value.is_string()) {
            why = invalid_type(value, "enum ProviderKind");
            return false;
        }
        for (const char* k : kinds)
            if (value.get<std::string>() == k) {
                out.name = k;
                return true;
            }
        why = "unknown variant `" + value.get<std::string>() +
              "`, expected one of `anthropic`, `gemini`, `openai`, `openrouter`, `openai_compatible`";
        return false;
    }
};

}  // namespace marlix
