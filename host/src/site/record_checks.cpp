/*
 * Decides whether the text of a site record or a page tree may be stored, and words the reason
 * when it may not. A site record is parsed once and then goes through the token, theme and page
 * checks in that order; a page tree first gets a quick scan and is parsed in full when the scan
 * does not pass it. The first problem found ends the work, so a refusal names one fault even if
 * the text has several. The id grammars are plain functions, so the caller picks the one a tree is
 * held to. Nothing is kept between calls.
 */
#include "site/record_checks.hpp"

#include <string>

#include "base/leaving_text.hpp"
#include "site/site_record.hpp"
#include "site/tree_scan.hpp"

namespace marlix {

namespace {

// These three compare against ASCII ranges instead of using the C library's character tests, so
// the locale has no say and the bytes of a non-ASCII UTF-8 character match none of them.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The element prefix table of the document model; every element type contributes exactly one.
constexpr std::string_view kElementPrefixes[] = {"D",   "SEC",  "NAV",  "HDR", "FTR", "MAIN", "T",   "B",
                                                 "IMG", "LIST", "FORM", "S",   "DIV", "ICON", "VID", "LINK"};

bool is_table_prefix(std::string_view part) {
    for (auto p : kElementPrefixes)
        if (p == part) return true;
    return false;
}

bool is_upper_run(std::string_view part) {
    // An empty part must fail here, or the loop would accept it and a text such as "-1" would
    // count as a pair.
    if (part.empty()) return false;
    for (char c : part)
        if (!is_upper(c)) return false;
    return true;
}

// The digits are never turned into a number, so an ordinal of any length passes without overflow,
// and so do "0" and "001".
bool is_ordinal(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
        if (!is_digit(c)) return false;
    return true;
}

// Splits at every "-" and checks the prefix/ordinal alternation.
bool is_alternation(std::string_view text, bool (*prefix)(std::string_view)) {
    // Counts the parts seen so far: even positions must hold a prefix, odd ones an ordinal.
    // "D-1-SEC-2" splits into D, 1, SEC and 2 and ends with a count of 4.
    size_t index = 0;
    size_t start = 0;
    for (;;) {
        size_t dash = text.find('-', start);
        std::string_view part =
            text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (index % 2 == 0 ? !prefix(part) : !is_ordinal(part)) return false;
        ++index;
        if (dash == std::string_view::npos) break;
        // After a trailing dash this equals the text's length, which find and substr both accept.
        // The next part is then empty and is refused, so "D-1-" fails.
        start = dash + 1;
    }
    // The count must be even, so that the last prefix has its ordinal: "D" ends at 1 and "D-1-SEC"
    // at 3, and both fail.
    return index >= 2 && index % 2 == 0;
}

Result<void> refuse(std::string sentence) { return invalid_error(std::move(sentence)); }

const char* const kCssWideKeywords[] = {"none", "initial", "inherit", "unset", "revert", "default"};

Result<void> check_tokens(const std::vector<TokenRecord>& tokens) {
    for (const auto& t : tokens) {
        if (!is_slug_id(t.id))
            return refuse(echo_text(t.id) +
                          " is not a valid token id, so it cannot enter the site record: a token id must start with a "
                          "lowercase letter and use only lowercase letters, digits and hyphens.");
        // The slug check above has already turned away capitals, so comparing with the lowercase
        // spellings is enough.
        for (const char* keyword : kCssWideKeywords)
            if (t.id == keyword)
                return refuse(echo_text(t.id) +
                              " cannot be a token id, so it cannot enter the site record: the id names a CSS-wide "
                              "keyword, and no value could live under the custom property it would build.");
        // Searching backwards from position 0 can match at the very start alone. "inh-color" is
        // refused, while "inhale" or "my-inh-x" passes.
        if (t.id.rfind("inh-", 0) == 0)
            return refuse(echo_text(t.id) +
                          " cannot be a token id, so it cannot enter the site record: a token id must not begin with "
                          "\"inh-\", because that namespace belongs to the published-property mechanism.");
    }
    return {};
}

Result<void> check_themes(const SiteRecord& site) {
    if (!site.themes) return {};
    const auto& themes = *site.themes;
    for (const auto& t : themes)
        if (!is_slug_id(t.id))
            return refuse(echo_text(t.id) +
                          " is not a valid theme id, so it cannot enter the site record: a theme id must start with a "
                          "lowercase letter and use only lowercase letters, digits and hyphens.");
    // Compares each theme with those before it, so every pair is met once: for three themes 1-0,
    // 2-0 and 2-1. With none or one the loop does not run.
    for (size_t i = 1; i < themes.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (themes[i].id == themes[j].id)
                return refuse("Two themes of this site share the id \"" + echo_text(themes[i].id) +
                              "\", so it cannot enter the site record: no two themes may answer to one data-theme "
                              "value.");
    if (site.default_theme_id) {
        // Stays false for an empty theme list, so a default theme named beside an empty list is
        // refused.
        bool held = false;
        for (const auto& t : themes) held = held || t.id == *site.default_theme_id;
        if (!held)
            return refuse("The site's default theme is named \"" + echo_text(*site.default_theme_id) +
                          "\", which is not a theme the record holds, so it cannot enter the site record: name one "
                          "of the site's themes as the default.");
    }
    return {};
}

// Tests each page on its own first, then looks for shared ids, then shared file names, and last
// for the home page. The order decides which sentence appears when a record has several faults.
Result<void> check_pages(const SiteRecord& site) {
    const auto& pages = site.pages;
    for (const auto& p : pages) {
        // The route is optional: a page without one passes this test.
        if (p.route && *p.route != "/" && !is_page_route(*p.route))
            return refuse(echo_text(*p.route) +
                          " is not a valid page route, so it cannot enter the site record: a route is a leading and a "
                          "trailing slash around slug segments, such as /products/marlixx/ or /.");
        if (!is_slug_id(p.id))
            return refuse(echo_text(p.id) +
                          " is not a valid page id, so it cannot enter the site record: a page id must start with a "
                          "lowercase letter and use only lowercase letters, digits and hyphens.");
        // The export writes the page under this name, so it must not reach outside the export folder.
        if (!is_plain_file_name(p.file_name))
            return refuse("The file name " + quoted_text(p.file_name) +
                          " is not a plain file name, so it cannot enter the site record: a page's file name becomes "
                          "the name of its exported file, so it must not be empty, begin with a dot, or hold a slash, "
                          "a backslash, \"..\" or a control character.");
    }
    for (size_t i = 1; i < pages.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (pages[i].id == pages[j].id)
                return refuse("Two pages of this site share the id \"" + echo_text(pages[i].id) +
                              "\", so it cannot enter the site record: the id names the file the page's tree is "
                              "stored under.");
    for (size_t i = 1; i < pages.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (pages[i].file_name == pages[j].file_name)
                return refuse("Two pages of this site share the file name \"" + echo_text(pages[i].file_name) +
                              "\", so it cannot enter the site record: two pages exporting to one file would "
                              "overwrite each other.");
    // Stays false when there are no pages at all, so a record with an empty page list is refused
    // here.
    bool home_listed = false;
    for (const auto& p : pages) home_listed = home_listed || p.id == site.home_page_id;
    if (!home_listed)
        return refuse("The site's home page is named \"" + echo_text(site.home_page_id) +
                      "\", which is not a page the record lists, so it cannot enter the site record: name one of the "
                      "site's pages as the home page.");
    return {};
}

// A value as compact JSON for a sentence; never throws on odd text.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

bool is_slug_id(std::string_view text) {
    // The empty test comes first because front() on an empty view is undefined.
    if (text.empty() || !is_lower(text.front())) return false;
    for (char c : text)
        if (!is_lower(c) && !is_digit(c) && c != '-') return false;
    return true;
}

bool is_element_id(std::string_view text) { return is_alternation(text, is_table_prefix); }

bool is_plain_file_name(std::string_view text) {
    // Any ".." is refused wherever it stands, so "a..b" fails too, while single dots inside the
    // name, as in "index.html", are fine.
    if (text.empty() || text.front() == '.' || text.find("..") != std::string_view::npos) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // char may be signed; without the cast, a UTF-8 byte such as 0xC3 would be negative, fall
        // below 0x20 and be taken for a control character.
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F || b == '/' || b == '\\') return false;
        // U+0080 to U+009F in UTF-8.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    }
    return true;
}

bool is_legacy_element_id(std::string_view text) { return is_alternation(text, is_upper_run); }

bool is_page_route(std::string_view text) {
    if (text == "/") return true;
    // The shortest route besides "/" has one letter between its slashes, as in "/a/", so "//" is
    // refused here.
    if (text.size() < 3 || text.front() != '/' || text.back() != '/') return false;
    // For "/products/marlixx/", 18 characters long, the first segment runs from 1 to the slash at
    // 9 and the second from 10 to the slash at 17; start then becomes 18 and the loop ends.
    size_t start = 1;
    while (start < text.size()) {
        // Always finds a slash, because the last character is known to be one. Two slashes in a
        // row give an empty segment, which is not a slug.
        size_t slash = text.find('/', start);
        if (!is_slug_id(text.substr(start, slash - start))) return false;
        start = slash + 1;
    }
    return true;
}

Result<void> validate_site_record(std::string_view text) {
    auto read = read_site_record(text);
    if (!read)
        return refuse("The project's site record could not be read: " + failure_text(read.error()) +
                      ". Restore the project from a version, or repair the file by hand.");
    const SiteRecord& site = read.value();
    // The checks work on the parsed record, so they must come after the read has succeeded. Each
    // failed result is handed on unchanged.
    if (auto r = check_tokens(site.tokens); !r) return r;
    if (auto r = check_themes(site); !r) return r;
    return check_pages(site);
}

Result<void> validate_page_tree(std::string_view text, ElementIdGrammar grammar) {
    // The usual tree passes in one pass over its text; only a tree the pass is unsure of is read whole, which
    // also finds the sentence for what is wrong with it.
    if (scan_page_tree(text, grammar) == TreeScan::passes) return {};
    // A scan that answers passes is final, with nothing checking it again; whatever else it
    // answers, the verdict comes from here.
    return validate_page_tree_whole(text, grammar);
}

// Checks the outer shape first (root, version, element map) and the elements after that. Each type
// test stands before the access that relies on it, because the JSON library throws when a value is
// read as the wrong type.
Result<void> validate_page_tree_whole(std::string_view text, ElementIdGrammar grammar) {
    auto parsed = parse_json_text(text);
    if (!parsed)
        return refuse("The page's tree is not valid JSON: " + failure_text(parsed.error()) +
                      ". Restore the page from a version, or repair the file by hand.");
    const json& tree = parsed.value();
    if (!tree.is_object())
        return refuse(
            "The page's tree is not a JSON object, so it cannot be a tree. Restore the page from a version, "
            "or repair the file by hand.");
    auto root_it = tree.find("root");
    if (root_it == tree.end() || !root_it->is_string())
        return refuse(
            "The page's tree names no root element, so there is nothing to show. Restore the page from a "
            "version, or repair the file by hand.");
    // A reference into the parsed document, not a copy, so parsed has to outlive its uses down to
    // the end of the function.
    const std::string& root = root_it->get_ref<const std::string&>();
    if (!grammar(root)) return refuse("the page tree's root " + echo_text(root) + " is not an element id");
    auto version = tree.find("version");
    // The integer test is what refuses 1.0, since the library's comparison would treat it as equal
    // to 1.
    if (version == tree.end() || !version->is_number_integer() || *version != 1)
        return refuse("the page tree declares schema version " +
                      (version == tree.end() ? std::string("none") : compact(*version)) +
                      ", and only version 1 can be stored");
    auto elements_it = tree.find("elements");
    if (elements_it == tree.end() || !elements_it->is_object())
        return refuse(
            "The page's tree carries no element map, so there is nothing to show. Restore the page from a "
            "version, or repair the file by hand.");
    const json& elements = *elements_it;
    // Also ensures that the lookup of the root after the loop finds an entry and cannot throw.
    if (!elements.contains(root))
        return refuse("the page tree's root " + echo_text(root) + " is not among its elements");

    for (const auto& [key, element] : elements.items()) {
        // Child and parent ids are not held to the grammar themselves: they must be found among
        // these keys, and each key is tested here.
        if (!grammar(key)) return refuse("the element id " + echo_text(key) + " does not match the id grammar");
        if (!element.is_object())
            return refuse("The element " + echo_text(key) +
                          " in the page's tree is not an object. Restore the page from a version, or repair the file "
                          "by hand.");
        auto children = element.find("children");
        // The list is required even for an element without children, which carries an empty one.
        if (children == element.end() || !children->is_array())
            return refuse("The element " + echo_text(key) +
                          " in the page's tree declares no children list. Restore the page from a version, or repair "
                          "the file by hand.");
        for (const auto& child : *children) {
            if (!child.is_string())
                return refuse("The element " + echo_text(key) +
                              " in the page's tree names a child that is not an id. Restore the page from a version, "
                              "or repair the file by hand.");
            const std::string& child_id = child.get_ref<const std::string&>();
            auto child_it = elements.find(child_id);
            if (child_it == elements.end())
                return refuse("the element " + echo_text(key) + " names the child " + echo_text(child_id) +
                              ", which the tree does not hold");
            // A child that is not an object is let by here and refused when the outer loop reaches
            // its own key.
            if (child_it->is_object()) {
                auto parent = child_it->find("parent");
                // A child with no parent entry passes. If "D-1" lists "SEC-2" and "SEC-2" names
                // "D-9" as its parent, the tree is refused. It follows that an element naming a
                // parent cannot be listed under two different elements.
                if (parent != child_it->end() && parent->is_string() && *parent != key)
                    return refuse("the element " + echo_text(child_id) + " is a child of " + echo_text(key) +
                                  " but names " + echo_text(parent->get<std::string>()) + " as its parent");
            }
        }
        auto parent = element.find("parent");
        // Covers elements that no children list mentions, whose parent the loop above never looks
        // at.
        if (parent != element.end() && parent->is_string() && !elements.contains(parent->get<std::string>()))
            return refuse("the element " + echo_text(key) + " names the parent " +
                          echo_text(parent->get<std::string>()) + ", which the tree does not hold");
    }
    // The mere presence of the key is refused, whatever its value, so a root with "parent": null
    // fails as well.
    if (elements.at(root).contains("parent"))
        return refuse("the root " + echo_text(root) + " declares a parent, and only a non-root element may have one");
    return {};
}

}  // namespace marlix
