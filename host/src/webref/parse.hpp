// The web reference search's text functions and its three answer parsers. All pure; each parser stops at
// three results and never fails: an answer of another shape gives no results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.hpp"

namespace marlix::webref {

inline constexpr std::size_t kResultsPerService = 3;
// Put in front of documentation links that are site paths.
inline constexpr const char* kDocumentationOrigin = "https://developer.mozilla.org";

struct WebSearchResult {
    std::string source;  // "mdn", "stackoverflow", "duckduckgo"
    std::string title;
    std::string url;
    std::string snippet;
    bool operator==(const WebSearchResult&) const = default;
};

json result_to_json(const WebSearchResult& r);

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hexadecimal).
std::string percent_encode_query(std::string_view text);
// The seven entity replacements, whole text by whole text, "&amp;" last.
std::string decode_html_entities(std::string_view text);
// Tags dropped, entities decoded, runs of Unicode white space made one space, both ends trimmed.
std::string strip_html_tags(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

std::string json_text_member(const json& value, const char* key);
std::vector<std::string> json_string_list(const json& array);

std::vector<WebSearchResult> parse_mdn_results(std::string_view body);
std::vector<WebSearchResult> parse_stack_exchange_results(std::string_view body);
std::vector<WebSearchResult> parse_duckduckgo_lite(std::string_view page);
// The address behind a plain-HTML result link ("uddg=" unwrapped, "//" made https).
std::string unwrap_duckduckgo_link(std::string_view raw);

}  // namespace marlix::webref
