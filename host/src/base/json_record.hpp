// A record argument kept as its JSON object until its area gives it a typed reader.
#pragma once

#include <string>

#include "base/json_read.hpp"

namespace marlix {

template <typename Tag>
struct JsonRecord {
    json raw;
    static bool read(const json& value, JsonRecord& out, std::string& why) {
        if (!expect_object(value, Tag::name, why)) return false;
        out.raw = value;
        return true;
    }
};

}  // namespace marlix
