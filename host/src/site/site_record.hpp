// The site record as the host reads it. Only the keys the host checks are read; every other key stays in
// the stored text, which is never re-serialised. The reader refuses a missing required key, a value of the
// wrong JSON type and a known key given twice, with its own description of the problem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_reader.hpp"

namespace marlix {

struct PageHeadRecord {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> social_image;
    std::optional<std::string> canonical;
};

struct PageMetaRecord {
    std::string id;
    std::string name;
    std::string file_name;
    std::optional<std::string> route;
    std::string created_at;
    std::string updated_at;
    std::optional<PageHeadRecord> head;
};

enum class TokenKind { Color, Length, FontFamily, FontWeight, Number, Radius, Shadow, Other };

struct TokenRecord {
    std::string id;
    std::string css_name;
    std::string name;
    TokenKind kind = TokenKind::Other;
    std::string value;
    std::optional<std::string> description;
};

struct ThemeRecord {
    std::string id;
    std::string name;
    std::vector<TokenRecord> tokens;
};

struct SiteRecord {
    std::int64_t schema_version = 0;
    std::string name;
    std::string home_page_id;
    std::vector<PageMetaRecord> pages;
    std::vector<TokenRecord> tokens;
    std::optional<std::string> default_theme_id;
    std::optional<std::vector<ThemeRecord>> themes;
};

// Reads the text as a SiteRecord; on the first problem, an error carrying the reader's description
// (failure_text).
Result<SiteRecord> read_site_record(std::string_view text);

// Parses JSON text without throwing; on failure an error carrying the parser's description (failure_text).
// Objects keep their keys in ascending byte order and a repeated key keeps its last value; nesting deeper than
// 128 is refused.
Result<json> parse_json_text(std::string_view text);

// The texts of TokenKind, in declaration order ("color", "length", ...).
const char* token_kind_text(TokenKind kind);

}  // namespace marlix
