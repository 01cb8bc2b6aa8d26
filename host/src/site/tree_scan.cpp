/*
 * Decides in one pass over a page's JSON text, without building a document, whether it plainly
 * meets the rules checked here. The scanner first reads the whole syntax and collects the root id,
 * the elements and their child lists; only then are ids and links compared through a hash map. The
 * answer is either "passes" or "unsure", and the latter is no verdict that the page is bad, only
 * that the full check has to judge it. Ids and links are views into the scanned text, which must
 * therefore stay alive and unchanged during the scan.
 */
#include "site/tree_scan.hpp"

#include "base/utf8.hpp"

#include <charconv>
#include <cmath>
#include <system_error>
#include <string>
#include <unordered_map>
#include <vector>

namespace marlix {

namespace {

// The nesting the full check's reader allows; deeper is left to it.
constexpr int kMaxDepth = 128;

// One entry of the element map. The child ids of all elements lie in one shared list, and each
// element keeps only its range: if "a" lists "b" and "c" and the next element "b" lists none, the
// list is b, c, with "a" at 0 for 2 and "b" at 2 for 0.
struct Element {
    std::string_view id;
    size_t first_child = 0;  // into Scanner::children
    size_t child_count = 0;
    // Tells an empty list from a missing one; a missing list makes the scan unsure.
    bool has_children = false;
    bool has_parent = false;  // a "parent" member of any type
    std::string_view parent;  // its text, when it is a string
    bool parent_is_string = false;
};

// Every reader below answers false for "unsure"; the scan then stops at once.
class Scanner {
public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Runs once per scanner, since it consumes the text and fills the fields below. Anything but
    // white space after the closing brace makes it fail.
    bool document() {
        skip_space();
        if (!top_object()) return false;
        skip_space();
        return p_ == end_;
    }

    std::string_view root;
    // These flags also catch repeated members: a second "root", "version" or "elements" stops the
    // scan.
    bool has_root = false, has_version = false, has_elements = false;
    std::vector<Element> elements;
    std::vector<std::string_view> children;

private:
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // Skips white space even when the character is not there, but consumes nothing else then. That
    // lets callers try a comma first and the closing bracket next.
    bool take(char c) {
        skip_space();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skip_space();
        return p_ < end_ && *p_ == c;
    }

    static bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

    // One string, the opening quote next. `raw` is its text between the quotes; `escaped` tells that it holds
    // an escape, so `raw` is not its value.
    bool string(std::string_view& raw, bool& escaped) {
        skip_space();
        if (p_ >= end_ || *p_ != '"') return false;
        const char* start = ++p_;
        escaped = false;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                raw = std::string_view(start, size_t(p_ - start));
                ++p_;
                return true;
            }
            // JSON allows control characters in a string only as escapes.
            if (c < 0x20) return false;
            if (c == '\\') {
                escaped = true;
                if (++p_ >= end_) return false;
                const char e = *p_;
                if (e == 'u') {
                    // p_ stands on the "u", so it and four hex digits need five bytes.
                    if (end_ - p_ < 5) return false;
                    unsigned v = 0;
                    for (int i = 1; i <= 4; ++i) {
                        const char h = p_[i];
                        // Each digit shifts the earlier ones up by four bits: 00e9 goes through 0,
                        // 0, 0xE and ends as 0xE9.
                        v <<= 4;
                        if (h >= '0' && h <= '9')
                            v |= unsigned(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            v |= unsigned(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            v |= unsigned(h - 'A' + 10);
                        else
                            return false;
                    }
                    if (v >= 0xD800 && v <= 0xDFFF) return false;  // surrogate pairing is left to the full check
                    p_ += 5;
                    continue;
                }
                if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                    return false;
                ++p_;
                continue;
            }
            if (c < 0x80) {
                ++p_;
                continue;
            }
            // UTF-8, as strictly as the full check reads it.
            const Utf8Lead lead = utf8_lead(c);
            if (lead.length == 0 || size_t(end_ - p_) < lead.length) return false;
            // The second byte has a range that depends on the lead: after E0, for example, UTF-8
            // starts it at A0, because anything lower would be an overlong form. Later bytes only
            // need to be continuation bytes.
            const auto second = static_cast<unsigned char>(p_[1]);
            if (second < lead.second_low || second > lead.second_high) return false;
            for (size_t k = 2; k < lead.length; ++k)
                if (!cont(static_cast<unsigned char>(p_[k]))) return false;
            p_ += lead.length;
        }
        return false;
    }

    bool digits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > start;
    }

    bool number(std::string_view& token) {
        skip_space();
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_) return false;
        // A leading zero stands alone. For "01" the token is "0", and the caller then fails on the
        // "1" where it expects a comma or a closing bracket.
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        // A number without an exponent and with at most 300 characters stays below 1e300, well
        // under the largest double of about 1.8e308. Only the others are converted: 1e400 is out
        // of range and gives unsure.
        bool exponent = false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            exponent = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        token = std::string_view(start, size_t(p_ - start));
        // The reader refuses a number too large for a double. Judged without the locale; one out of range
        // either way (too large, or too small, which the reader takes as zero) is left to the reader.
        if (exponent || token.size() > 300) {
            double value = 0;
            auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
            if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        // Only the word itself is matched; in "nullx" the leftover "x" fails at the caller's next
        // take.
        if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // Any value, read for its syntax only.
    bool skip_value(int depth) {
        skip_space();
        if (p_ >= end_) return false;
        std::string_view ignored;
        bool escaped = false;
        switch (*p_) {
            case '"': return string(ignored, escaped);
            case '{': {
                // depth counts the containers around this value, so the innermost one allowed is
                // entered at 127 and is the 128th level. The limit also bounds the recursion.
                if (depth >= kMaxDepth) return false;
                ++p_;
                if (take('}')) return true;
                // After a comma another key must follow, so a trailing comma fails at the missing
                // quote.
                do {
                    if (!string(ignored, escaped) || !take(':') || !skip_value(depth + 1)) return false;
                } while (take(','));
                return take('}');
            }
            case '[': {
                if (depth >= kMaxDepth) return false;
                ++p_;
                if (take(']')) return true;
                do {
                    if (!skip_value(depth + 1)) return false;
                } while (take(','));
                return take(']');
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number(ignored);
        }
    }

    // A key of a record whose members matter: escaped keys could spell one of them, so they are left alone.
    bool plain_key(std::string_view& key) {
        bool escaped = false;
        return string(key, escaped) && !escaped && take(':');
    }

    bool top_object() {
        // An empty object is valid syntax and returns true; the missing members are noticed
        // afterwards through the flags.
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            std::string_view key;
            if (!plain_key(key)) return false;
            if (key == "root") {
                bool escaped = false;
                if (has_root || !peek('"') || !string(root, escaped) || escaped) return false;
                has_root = true;
            } else if (key == "version") {
                std::string_view token;
                // Compares the spelling, not the value, so 1.0 is left to the full check.
                if (has_version || !number(token) || token != "1") return false;
                has_version = true;
            } else if (key == "elements") {
                if (has_elements || !element_map()) return false;
                has_elements = true;
            } else if (!skip_value(1)) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    bool element_map() {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            Element e;
            bool escaped = false;
            // Repeated ids are not noticed here but when the map of ids is built.
            if (!string(e.id, escaped) || escaped || !take(':') || !element(e)) return false;
            elements.push_back(e);
        } while (take(','));
        return take('}');
    }

    bool element(Element& e) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            std::string_view key;
            if (!plain_key(key)) return false;
            if (key == "children") {
                if (e.has_children || !take('[')) return false;
                e.has_children = true;
                // Elements are read one after another and their lists hold only strings, so the
                // ids added from here on form one unbroken range. A "children" member nested
                // inside some other value is skipped and adds nothing.
                e.first_child = children.size();
                if (!take(']')) {
                    do {
                        std::string_view child;
                        bool escaped = false;
                        if (!peek('"') || !string(child, escaped) || escaped) return false;
                        children.push_back(child);
                    } while (take(','));
                    if (!take(']')) return false;
                }
                e.child_count = children.size() - e.first_child;
            } else if (key == "parent") {
                if (e.has_parent) return false;
                // Set for a null or a number too, because the root may have no "parent" member at
                // all, whatever its type.
                e.has_parent = true;
                if (peek('"')) {
                    bool escaped = false;
                    if (!string(e.parent, escaped) || escaped) return false;
                    e.parent_is_string = true;
                } else if (!skip_value(3)) {
                    // The value lies inside three objects, the document, the element map and the
                    // element, hence the starting depth of 3.
                    return false;
                }
            } else if (!skip_value(3)) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    const char* p_;
    const char* end_;
};

}  // namespace

TreeScan scan_page_tree(std::string_view text, ElementIdGrammar grammar) {
    Scanner s(text);
    if (!s.document() || !s.has_root || !s.has_version || !s.has_elements) return TreeScan::unsure;
    // The grammar is the caller's rule for element ids; it is applied to the root here and to
    // every element id below.
    if (!grammar(s.root)) return TreeScan::unsure;

    // Points into the element list, which no longer grows once the document is read, so the
    // pointers stay valid.
    std::unordered_map<std::string_view, const Element*> by_id;
    by_id.reserve(s.elements.size() * 2);
    for (const auto& e : s.elements)
        if (!by_id.emplace(e.id, &e).second) return TreeScan::unsure;  // the reader keeps the last; leave it to it

    auto root = by_id.find(s.root);
    // An empty element map ends here, as no root can be found in it.
    if (root == by_id.end() || root->second->has_parent) return TreeScan::unsure;
    for (const auto& e : s.elements) {
        if (!grammar(e.id) || !e.has_children) return TreeScan::unsure;
        for (size_t i = 0; i < e.child_count; ++i) {
            auto child = by_id.find(s.children[e.first_child + i]);
            if (child == by_id.end()) return TreeScan::unsure;
            // A child that names a parent must name the element that lists it: if "a" lists "b"
            // but "b" names "c", the scan is unsure. A child without a parent text is accepted.
            if (child->second->parent_is_string && child->second->parent != e.id) return TreeScan::unsure;
        }
        if (e.parent_is_string && by_id.find(e.parent) == by_id.end()) return TreeScan::unsure;
    }
    return TreeScan::passes;
}

}  // namespace marlix
