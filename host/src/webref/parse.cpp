/*
 * Turns the raw answers of three search services into short lists of plain-text results, and
 * prepares the query text sent to them. The two JSON parsers go through parse_json_quietly and the
 * type-checking member readers, while the HTML page is searched for fixed markers and its pieces
 * are cleaned by strip_html_tags. An entry that lacks a needed part is skipped and does not count
 * towards kResultsPerService. No state is kept between calls, so the functions need no order and
 * no lock.
 */
#include "webref/parse.hpp"
#include "base/utf8.hpp"

#include "http/body_reader.hpp"

namespace marlix::webref {

namespace {

// The code point at s[i] and its encoded length; an invalid byte reads as itself with length 1.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto read = utf8_scalar_at(s, i);
    // Not 0 even at a broken byte, so a loop that adds len to its index moves on. The index i must
    // be below s.size().
    len = read.length == 0 ? 1 : read.length;
    return read.length == 0 ? static_cast<unsigned char>(s[i]) : read.value;
}

// Copies the pieces between matches into a new string, so inserted text is not searched again. An
// empty `from` is not allowed: pos would stay where it is and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = text.find(from, pos);
        if (at == std::string::npos) break;
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form-style text, where a plus sign stands for a space. An escape that is cut short or
// has a wrong digit stays as written: "a%2Fb+c%4" becomes "a/b c%4".
std::string percent_decode_plus(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out.push_back(char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    // Runs only after all bytes are decoded, because one character may be spread over several
    // escapes, as in "%C3%A9".
    return utf8_lossy(out);
}

// With exceptions turned off, malformed input gives a discarded value; it is not an object, so the
// parsers answer with an empty list.
json parse_json_quietly(std::string_view body) { return json::parse(body, nullptr, false); }

}  // namespace

json result_to_json(const WebSearchResult& r) {
    return json{{"source", r.source}, {"title", r.title}, {"url", r.url}, {"snippet", r.snippet}};
}

std::string percent_encode_query(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Read as unsigned char, since a negative char would give kHex a negative index. Encoding goes
    // byte by byte: a space becomes "%20", and "é" in UTF-8 becomes "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string decode_html_entities(std::string_view text) {
    std::string out(text);
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&#39;", "'");
    replace_all(out, "&apos;", "'");
    replace_all(out, "&nbsp;", " ");
    // Must stay last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first
    // would let the first replacement turn it into "<".
    replace_all(out, "&amp;", "&");
    return out;
}

// The result is a view into `text`, so the caller's buffer must outlive it.
std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!is_unicode_space(code_point_at(text, begin, len))) break;
        begin += len;
    }
    // Code points are read forwards, so the end is found by noting where the last visible
    // character stops. For text that is all white space the loop does not run and the view is
    // empty.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        std::size_t len = 0;
        bool space = is_unicode_space(code_point_at(text, i, len));
        i += len;
        if (!space) end = i;
    }
    return text.substr(begin, end - begin);
}

// Tags go before entities are decoded, so an escaped "&lt;b&gt;" survives as the visible text
// "<b>". An opening bracket that is never closed drops everything after it.
std::string strip_html_tags(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    bool inside = false;
    for (char c : text) {
        if (c == '<')
            inside = true;
        else if (c == '>')
            inside = false;
        else if (!inside)
            kept.push_back(c);
    }
    std::string decoded = decode_html_entities(kept);
    std::string out;
    out.reserve(decoded.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < decoded.size();) {
        std::size_t len = 0;
        bool space = is_unicode_space(code_point_at(decoded, i, len));
        if (space) {
            // A space is only remembered here and written before the next visible character, so
            // runs collapse and neither end keeps one: " a &nbsp; b " becomes "a b".
            pending_space = !out.empty();
        } else {
            if (pending_space) out.push_back(' ');
            pending_space = false;
            out.append(decoded, i, len);
        }
        i += len;
    }
    return out;
}

// A non-object, a missing key and a value of another type all give an empty text, so the parsers
// test for empty() instead of checking types.
std::string json_text_member(const json& value, const char* key) {
    if (!value.is_object()) return {};
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::vector<std::string> json_string_list(const json& array) {
    std::vector<std::string> out;
    if (!array.is_array()) return out;
    for (const auto& item : array)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

std::vector<WebSearchResult> parse_mdn_results(std::string_view body) {
    std::vector<WebSearchResult> out;
    json doc = parse_json_quietly(body);
    if (!doc.is_object()) return out;
    auto docs = doc.find("documents");
    if (docs == doc.end() || !docs->is_array()) return out;
    for (const auto& item : *docs) {
        if (out.size() >= kResultsPerService) break;
        std::string title = json_text_member(item, "title");
        std::string url = json_text_member(item, "url");
        if (title.empty() || url.empty()) continue;
        // A site path such as "/docs/x" gets the origin in front; an address starting with "http"
        // is kept.
        if (url.compare(0, 4, "http") != 0) url = kDocumentationOrigin + url;
        out.push_back({"mdn", std::move(title), std::move(url), json_text_member(item, "summary")});
    }
    return out;
}

std::vector<WebSearchResult> parse_stack_exchange_results(std::string_view body) {
    std::vector<WebSearchResult> out;
    json doc = parse_json_quietly(body);
    if (!doc.is_object()) return out;
    auto items = doc.find("items");
    if (items == doc.end() || !items->is_array()) return out;
    for (const auto& item : *items) {
        if (out.size() >= kResultsPerService) break;
        std::string title = decode_html_entities(json_text_member(item, "title"));
        std::string url = json_text_member(item, "link");
        if (title.empty() || url.empty()) continue;
        std::string snippet;
        std::string excerpt = json_text_member(item, "excerpt");
        if (!excerpt.empty()) {
            snippet = decode_html_entities(excerpt);
        } else if (item.is_object() && item.contains("tags")) {
            // Without an excerpt the tags stand in: ["css", "grid"] gives "Tagged css, grid." The
            // const operator[] needs an existing key, hence the contains check.
            std::vector<std::string> tags = json_string_list(item["tags"]);
            if (!tags.empty()) {
                snippet = "Tagged ";
                for (std::size_t i = 0; i < tags.size(); ++i) snippet += (i ? ", " : "") + tags[i];
                snippet += ".";
            }
        }
        out.push_back({"stackoverflow", std::move(title), std::move(url), std::move(snippet)});
    }
    return out;
}

// Cuts the link at each "?" and "&" and decodes the first piece that starts with "uddg=", so
// "/l/?x=1&uddg=a%2Fb" gives "a/b".
std::string unwrap_duckduckgo_link(std::string_view raw) {
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find_first_of("?&", start);
        std::string_view piece =
            raw.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.size() >= 5 && piece.substr(0, 5) == "uddg=") return percent_decode_plus(piece.substr(5));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (raw.substr(0, 2) == "//") return "https:" + std::string(raw);
    return std::string(raw);
}

std::vector<WebSearchResult> parse_duckduckgo_lite(std::string_view page) {
    static constexpr std::string_view kLink = "class='result-link'";
    static constexpr std::string_view kHref = "href=\"";
    static constexpr std::string_view kSnippet = "class='result-snippet'";
    std::vector<WebSearchResult> out;
    std::size_t pos = 0;
    while (out.size() < kResultsPerService) {
        std::size_t at = page.find(kLink, pos);
        if (at == std::string_view::npos) break;
        // Moved on before the checks, so each `continue` below goes to the next marker instead of
        // finding this one again.
        pos = at + kLink.size();

        // The last href=" that ends at or before the marker, and its closing quote before the marker.
        if (at < kHref.size()) continue;
        std::size_t href = page.rfind(kHref, at - kHref.size());
        if (href == std::string_view::npos) continue;
        std::size_t link_start = href + kHref.size();
        std::size_t quote = page.find('"', link_start);
        if (quote == std::string_view::npos || quote >= at) continue;
        std::string_view raw = page.substr(link_start, quote - link_start);

        std::size_t gt = page.find('>', at);
        if (gt == std::string_view::npos) continue;
        std::size_t close = page.find("</a>", gt + 1);
        if (close == std::string_view::npos) continue;
        std::string title = strip_html_tags(page.substr(gt + 1, close - gt - 1));
        if (title.empty()) continue;

        // The snippet is optional: without its marker it stays empty and the link is still kept.
        // Without a closing cell it runs to the end of the page.
        std::string snippet;
        std::size_t marker = page.find(kSnippet, at);
        if (marker != std::string_view::npos) {
            std::size_t sgt = page.find('>', marker + kSnippet.size());
            if (sgt != std::string_view::npos) {
                std::size_t td = page.find("</td>", sgt + 1);
                snippet = strip_html_tags(
                    page.substr(sgt + 1, td == std::string_view::npos ? std::string_view::npos : td - sgt - 1));
            }
        }
        out.push_back({"duckduckgo", std::move(title), unwrap_duckduckgo_link(raw), std::move(snippet)});
    }
    return out;
}

}  // namespace marlix::webref
