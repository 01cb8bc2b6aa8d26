/*
 * Feeds JSON text to the site record check and the page tree check, and compares the complete
 * refusal sentence, so any change of wording shows up here. Two wrappers turn a result into a
 * string, with the empty string meaning accepted, and small builders assemble site records from
 * fragments so that a row can show just the part it breaks. Several rows break more than one rule
 * at once; the sentence they expect fixes which check comes first. The id grammars that both
 * checks depend on are tested on their own before them.
 */
#include <gtest/gtest.h>

#include <string>

#include "site/record_checks.hpp"
#include "site/site_record.hpp"

namespace marlix {
namespace {

// The refusal sentence, or "" when the text passes.
std::string site_issue(const std::string& text) {
    // Every refusal must be of kind Invalid and carry no cause, even when the text was not JSON. A
    // mismatch is recorded without stopping, so the caller still gets the sentence to compare.
    auto r = validate_site_record(text);
    if (r.ok()) return "";
    EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
    EXPECT_EQ(r.error().cause(), nullptr);
    return r.error().display();
}

// The grammar is a parameter of the check itself; the default is the strict one, and the legacy
// test at the end passes the looser one.
std::string tree_issue(const std::string& text, ElementIdGrammar grammar = is_element_id) {
    auto r = validate_page_tree(text, grammar);
    if (r.ok()) return "";
    EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
    EXPECT_EQ(r.error().cause(), nullptr);
    return r.error().display();
}

// The pieces are spliced in without escaping, so they must already be valid inside JSON. `more`
// begins with its own comma, because it lands directly after the last fixed field: passing
// ,"route":"/" adds a route to the page.
std::string page(const std::string& id, const std::string& file, const std::string& more = "") {
    return R"({"id":")" + id + R"(","name":"N","fileName":")" + file + R"(","createdAt":"c","updatedAt":"u")" + more +
           "}";
}

// Only the id varies, and cssName follows from it: gap-2 gives --mx-gap-2. The other fields stay
// valid, so a refusal can only be about the id.
std::string token(const std::string& id) {
    return R"({"id":")" + id + R"(","cssName":"--mx-)" + id + R"(","name":"T","kind":"color","value":"#fff"})";
}

// `pages` and `tokens` are the insides of the two arrays, joined by commas by the caller, so an
// empty string gives an empty list. `rest` starts with a comma and adds fields at the top level.
// `home` has to match the id of a listed page, or the record is refused for its home page.
std::string site(const std::string& pages, const std::string& tokens = "", const std::string& rest = "",
                 const std::string& home = "home") {
    return R"({"schemaVersion":2,"name":"S","homePageId":")" + home + R"(","pages":[)" + pages + R"(],"tokens":[)" +
           tokens + "]" + rest + "}";
}

// A slug starts with a lowercase letter and may end in hyphens, as a-- does. An element id is made
// of pairs of an uppercase prefix and a number, such as D-1-SEC-2, and leading zeros are allowed.
// The strict grammar knows a fixed set of prefixes, while the legacy one also takes others, such
// as BTN.
TEST(IdGrammarTest, SlugElementLegacyAndRoute) {
    struct Row {
        const char* value;
        bool slug, element, legacy;
    };
    // In these rows whatever the strict element grammar accepts, the legacy one accepts too, and
    // no value is both a slug and an element id. Case alone decides between d-1 and D-1. Bytes
    // outside ASCII are refused in the letters as well as in the number.
    const Row rows[] = {
        {"a", true, false, false},       {"a-", true, false, false},           {"a--", true, false, false},
        {"my-site", true, false, false}, {"a1-b2", true, false, false},        {"-a", false, false, false},
        {"1a", false, false, false},     {"A", false, false, false},           {"", false, false, false},
        {"Home", false, false, false},   {"caf\xc3\xa9", false, false, false}, {"a_b", false, false, false},
        {"D-1", false, true, true},      {"D-1-SEC-2", false, true, true},     {"DIV-1", false, true, true},
        {"D-01", false, true, true},     {"D-0", false, true, true},           {"LINK-12-ICON-3", false, true, true},
        {"D", false, false, false},      {"D-", false, false, false},          {"d-1", true, false, false},
        {"X-1", false, false, true},     {"BTN-1", false, false, true},        {"TXT-3-SECTION-2", false, false, true},
        {"D-1-", false, false, false},   {"-D-1", false, false, false},        {"D--1", false, false, false},
        {"D-1a", false, false, false},   {"D-\xd9\xa1", false, false, false},  {"Db-1", false, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(is_slug_id(row.value), row.slug) << row.value;
        EXPECT_EQ(is_element_id(row.value), row.element) << row.value;
        EXPECT_EQ(is_legacy_element_id(row.value), row.legacy) << row.value;
    }
    // Each segment between the slashes must be a slug, which is why /1a/ and /About/ fail. The
    // bare slash has no segments and passes, but // holds an empty one and fails.
    const std::pair<const char*, bool> routes[] = {
        {"/", true},   {"/shop/", true},  {"/a-1/b/", true},  {"/products/marlixx/", true},
        {"", false},   {"about", false},  {"/about", false},  {"shop/", false},
        {"//", false}, {"/a//b/", false}, {"/About/", false}, {"/1a/", false},
    };
    for (const auto& [route, ok] : routes) EXPECT_EQ(is_page_route(route), ok) << route;
}

TEST(SiteRecordCheckTest, SentencesInCheckOrder) {
    struct Row {
        std::string text;
        std::string sentence;  // "" passes
    };
    // The page id equals the default home id of the site builder, so a record with just this page
    // passes. The rows below start from it and add one fault or more.
    const std::string p = page("home", "index");
    // The accepted rows matter as much as the refused ones: two pages may share a route, and keys
    // the host does not know are let through. The row with the route // also has a bad page id and
    // lacks the page named as home, yet only the route is reported. In the row with three pages,
    // both the id home and the file name index occur twice, and the id wins although the repeated
    // file name comes earlier in the list.
    const Row rows[] = {
        {site(p), ""},
        {site(p + "," + page("about", "about", R"(,"route":"/a/")") + "," + page("b", "b", R"(,"route":"/a/")")), ""},
        {site(page("home", "index", R"(,"route":"/","head":{"title":"T","extra":1},"errorPage":true)"), "",
              R"(,"scalingPlans":{},"lastPageId":"home","backend":null)"),
         ""},
        {site(p, token("inh-x")),
         "inh-x cannot be a token id, so it cannot enter the site record: a token id must not begin with \"inh-\", "
         "because that namespace belongs to the published-property mechanism."},
        {site(p, token("default")),
         "default cannot be a token id, so it cannot enter the site record: the id names a CSS-wide keyword, and no "
         "value could live under the custom property it would build."},
        {site(p, token("Brand")),
         "Brand is not a valid token id, so it cannot enter the site record: a token id must start with a lowercase "
         "letter and use only lowercase letters, digits and hyphens."},
        {site(p, token("gap-2") + "," + token("none")),
         "none cannot be a token id, so it cannot enter the site record: the id names a CSS-wide keyword, and no "
         "value could live under the custom property it would build."},
        {site(p, "", R"(,"themes":[{"id":"Dark","name":"D","tokens":[]}])"),
         "Dark is not a valid theme id, so it cannot enter the site record: a theme id must start with a lowercase "
         "letter and use only lowercase letters, digits and hyphens."},
        {site(p, "", R"(,"themes":[{"id":"a","name":"A","tokens":[]},{"id":"a","name":"B","tokens":[]}])"),
         "Two themes of this site share the id \"a\", so it cannot enter the site record: no two themes may answer "
         "to one data-theme value."},
        {site(p, "", R"(,"themes":[],"defaultThemeId":"dark")"),
         "The site's default theme is named \"dark\", which is not a theme the record holds, so it cannot enter the "
         "site record: name one of the site's themes as the default."},
        // Without themes the default is not checked; theme token ids are not checked.
        {site(p, "", R"(,"defaultThemeId":"dark")"), ""},
        {site(p, "", R"(,"themes":[{"id":"a","name":"A","tokens":[)" + token("Bad") + R"(]}],"defaultThemeId":"a")"),
         ""},
        {site(page("home", "index", R"(,"route":"/shop")")),
         "/shop is not a valid page route, so it cannot enter the site record: a route is a leading and a trailing "
         "slash around slug segments, such as /products/marlixx/ or /."},
        {site(page("Home", "index"), "", "", "Home"),
         "Home is not a valid page id, so it cannot enter the site record: a page id must start with a lowercase "
         "letter and use only lowercase letters, digits and hyphens."},
        // Route before id, page by page.
        {site(page("Home", "index", R"(,"route":"//")")),
         "// is not a valid page route, so it cannot enter the site record: a route is a leading and a trailing "
         "slash around slug segments, such as /products/marlixx/ or /."},
        // Ids are compared over all pages before file names.
        {site(p + "," + page("b", "index") + "," + page("home", "x")),
         "Two pages of this site share the id \"home\", so it cannot enter the site record: the id names the file "
         "the page's tree is stored under."},
        {site(p + "," + page("b", "index")),
         "Two pages of this site share the file name \"index\", so it cannot enter the site record: two pages "
         "exporting to one file would overwrite each other."},
        {site(p, "", "", "start"),
         "The site's home page is named \"start\", which is not a page the record lists, so it cannot enter the "
         "site record: name one of the site's pages as the home page."},
        {site("", "", "", "home"),
         "The site's home page is named \"home\", which is not a page the record lists, so it cannot enter the "
         "site record: name one of the site's pages as the home page."},
        // Tokens are checked before themes, themes before pages.
        {site(page("Home", "i"), token("inh-a"), R"(,"themes":[{"id":"X","name":"X","tokens":[]}])", "Home"),
         "inh-a cannot be a token id, so it cannot enter the site record: a token id must not begin with \"inh-\", "
         "because that namespace belongs to the published-property mechanism."},
    };
    for (const auto& row : rows) EXPECT_EQ(site_issue(row.text), row.sentence) << row.text;
}

TEST(SiteRecordCheckTest, UnreadableRecordsCarryTheReadersDescription) {
    // Prefix and suffix are the same for every unreadable record, so the rows hold only the
    // reader's description that stands between them.
    const std::string prefix = "The project's site record could not be read: ";
    const std::string suffix = ". Restore the project from a version, or repair the file by hand.";
    // The reader is strict about types: 2.0 is refused for the schema version although it equals
    // 2, because an integer is expected. A known field given twice is refused both at the top
    // level and inside a page.
    const std::pair<std::string, std::string> rows[] = {
        {R"({"schemaVersion":2,"name":"S","homePageId":"home","pages":[]})", "missing field `tokens`"},
        {R"({"schemaVersion":2.0,"name":"S","homePageId":"h","pages":[],"tokens":[]})",
         "invalid type: floating point `2.0`, expected i64"},
        {R"({"schemaVersion":2,"name":5,"homePageId":"h","pages":[],"tokens":[]})",
         "invalid type: integer `5`, expected a string"},
        {R"({"schemaVersion":2,"name":"S","homePageId":"h","pages":{},"tokens":[]})",
         "invalid type: map, expected a sequence"},
        {R"({"schemaVersion":2,"name":"S","homePageId":"h","pages":["x"],"tokens":[]})",
         "invalid type: string \"x\", expected struct PageMetaRecord"},
        {R"({"schemaVersion":2,"name":"S","homePageId":"h","pages":[],"tokens":[{"id":"a","cssName":"c","name":"n","kind":"colour","value":"v"}]})",
         "unknown variant `colour`, expected one of `color`, `length`, `font-family`, `font-weight`, `number`, "
         "`radius`, `shadow`, `other`"},
        {R"({"schemaVersion":2,"name":"S","name":"T","homePageId":"h","pages":[],"tokens":[]})",
         "duplicate field `name`"},
        {R"({"schemaVersion":2,"name":"S","homePageId":"h","pages":[{"id":"a","id":"b","name":"n","fileName":"f","createdAt":"c","updatedAt":"u"}],"tokens":[]})",
         "duplicate field `id`"},
        {R"([1,2])", "invalid type: sequence, expected struct SiteRecord"},
    };
    for (const auto& [text, why] : rows) EXPECT_EQ(site_issue(text), prefix + why + suffix) << text;

    // Not JSON at all: the parser's own words, without the library's tag.
    std::string sentence = site_issue("{\"schemaVersion\":");
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix. The parser's own words after it are left open.
    EXPECT_EQ(sentence.rfind(prefix, 0), 0u) << sentence;
    // The JSON library begins its exception messages with a bracketed tag, which must be stripped
    // before the text reaches the user.
    EXPECT_EQ(sentence.find("[json.exception"), std::string::npos) << sentence;
    // Unknown keys may repeat: the host does not read them.
    EXPECT_EQ(site_issue(site(page("home", "i"), "", R"(,"script":"a","script":"b")")), "");
}

TEST(PageTreeCheckTest, SentencesInCheckOrder) {
    // This advice ends the sentences about a tree that has the wrong shape, such as a missing
    // element map. Sentences about a broken rule between well-shaped parts, such as an unknown
    // child, start in lower case and go without it.
    const std::string again = ". Restore the page from a version, or repair the file by hand.";
    struct Row {
        std::string text;
        std::string sentence;
    };
    // The root's grammar comes first, then the version, the element map, and whether the root is
    // in it. So BTN-1 with an empty map is refused for its grammar, and version 2 with an empty
    // map for its version. The version must be the integer 1: 1.0, "1" and null are refused and
    // quoted as written, and a missing one reads as none. A repeated version key passes here,
    // whereas a repeated name in the site record does not. SEC-1 is reported before T-2, although
    // T-2 stands first in the text.
    const Row rows[] = {
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})", ""},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}},"version":1})", ""},
        {"[]", "The page's tree is not a JSON object, so it cannot be a tree" + again},
        {"null", "The page's tree is not a JSON object, so it cannot be a tree" + again},
        {R"({"version":1,"elements":{}})",
         "The page's tree names no root element, so there is nothing to show" + again},
        {R"({"root":7,"version":1,"elements":{}})",
         "The page's tree names no root element, so there is nothing to show" + again},
        {R"({"root":"BTN-1","version":1,"elements":{}})", "the page tree's root BTN-1 is not an element id"},
        {R"({"root":"D-1","version":2,"elements":{}})",
         "the page tree declares schema version 2, and only version 1 can be stored"},
        {R"({"root":"D-1","version":"1","elements":{}})",
         "the page tree declares schema version \"1\", and only version 1 can be stored"},
        {R"({"root":"D-1","version":1.0,"elements":{}})",
         "the page tree declares schema version 1.0, and only version 1 can be stored"},
        {R"({"root":"D-1","version":null,"elements":{}})",
         "the page tree declares schema version null, and only version 1 can be stored"},
        {R"({"root":"D-1","elements":{}})",
         "the page tree declares schema version none, and only version 1 can be stored"},
        {R"({"root":"D-1","version":1,"elements":[]})",
         "The page's tree carries no element map, so there is nothing to show" + again},
        {R"({"root":"D-1","version":1,"elements":{"D-2":{"children":[]}}})",
         "the page tree's root D-1 is not among its elements"},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"BTN-1":{"children":[]}}})",
         "the element id BTN-1 does not match the id grammar"},
        {R"({"root":"D-1","version":1,"elements":{"D-1":[]}})",
         "The element D-1 in the page's tree is not an object" + again},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":{}}}})",
         "The element D-1 in the page's tree declares no children list" + again},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{}}})",
         "The element D-1 in the page's tree declares no children list" + again},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[5]}}})",
         "The element D-1 in the page's tree names a child that is not an id" + again},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":["T-9"]}}})",
         "the element D-1 names the child T-9, which the tree does not hold"},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":["T-1"]},"D-2":{"children":[]},"T-1":{"parent":"D-2","children":[]}}})",
         "the element T-1 is a child of D-1 but names D-2 as its parent"},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"T-1":{"parent":"D-7","children":[]}}})",
         "the element T-1 names the parent D-7, which the tree does not hold"},
        // A parent of another type is not checked, except on the root, which must have none at all.
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"T-1":{"parent":5,"children":[]}}})", ""},
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"parent":null,"children":[]}}})",
         "the root D-1 declares a parent, and only a non-root element may have one"},
        // The element whose id sorts first by bytes is reported first.
        {R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"T-2":{"children":[9]},"SEC-1":[]}})",
         "The element SEC-1 in the page's tree is not an object" + again},
        // Unreachable elements, a child listed twice and unknown keys pass.
        {R"({"root":"D-1","version":1,"x":1,"elements":{"D-1":{"children":["T-1","T-1"]},"T-1":{"children":[]},"B-1":{"children":[]}}})",
         ""},
    };
    for (const auto& row : rows) EXPECT_EQ(tree_issue(row.text), row.sentence) << row.text;

    // Nesting is bounded, so that nothing later walks an arbitrarily deep value.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The deep value sits in the version field, yet the sentence speaks of invalid JSON and not of
    // the version, so the depth is refused before any field is judged.
    const std::string deep_version = R"({"root":"D-1","version":)" + deep + "}";
    EXPECT_EQ(tree_issue(deep_version),
              "The page's tree is not valid JSON: recursion limit exceeded. Restore the page from a version, or repair "
              "the file by hand.");
    // Three objects enclose the 100 arrays, the tree, its element map and D-1, so the nesting
    // reaches 103 levels and still has to pass. The limit must therefore leave room for ordinary
    // props.
    const std::string nested_prop = R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"props":)" +
                                    std::string(100, '[') + std::string(100, ']') + "}}}";
    EXPECT_EQ(tree_issue(nested_prop), "");

    std::string not_json = tree_issue("{\"root\":");
    // Just the fixed beginning and the closing advice are compared, since the words in between are
    // the parser's.
    EXPECT_EQ(not_json.rfind("The page's tree is not valid JSON: ", 0), 0u) << not_json;
    EXPECT_NE(not_json.find(again), std::string::npos);
}

TEST(PageTreeCheckTest, LegacyGrammarAcceptsUnknownPrefixesThatTheStrictOneRefuses) {
    // Parent and child name each other correctly here, so the prefix BTN is the only thing the
    // strict grammar can object to.
    const std::string child =
        R"({"root":"D-1","version":1,"elements":{"D-1":{"children":["D-1-BTN-1"]},"D-1-BTN-1":{"parent":"D-1","children":[]}}})";
    const std::string root = R"({"root":"BTN-1","version":1,"elements":{"BTN-1":{"children":[]}}})";
    // The grammar passed in governs both the root and the keys of the element map: this tree has
    // the unknown prefix on a child, the next one on the root.
    EXPECT_EQ(tree_issue(child, is_legacy_element_id), "");
    EXPECT_EQ(tree_issue(root, is_legacy_element_id), "");
    // The same two trees under the default grammar give different sentences, because the root is
    // judged by a check of its own before the element ids are.
    EXPECT_EQ(tree_issue(child), "the element id D-1-BTN-1 does not match the id grammar");
    EXPECT_EQ(tree_issue(root), "the page tree's root BTN-1 is not an element id");
}

}  // namespace
}  // namespace marlix
