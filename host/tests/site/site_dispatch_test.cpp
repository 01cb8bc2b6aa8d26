// The site, page and version commands reached through the dispatcher: an argument that is missing, misnamed
// or of the wrong type is refused before the body runs, with the key it names, no standard-error line, and
// nothing written.
#include <gtest/gtest.h>

#include <string>

#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::kTree;
using testing_support::site_json;
using testing_support::tree_listing;

// The fixture is reused unchanged and exists to give these tests a suite name of their own.
// GoogleTest builds a new fixture object for each test, so each one starts by calling make_project
// itself.
class SiteDispatchTest : public testing_support::SiteFixture {};

// Spells out the whole expected refusal for an absent key, so a change in wording fails the test.
// For ensure_site and id it gives "invalid args `id` for command `ensure_site`: command
// ensure_site missing required key id".
std::string missing(const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " +
           key;
}

// Shares its prefix with missing, but takes the cause word for word, because it names both the
// type that was found and the type that was expected.
std::string mistyped(const std::string& command, const std::string& key, const std::string& cause) {
    return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}

TEST_F(SiteDispatchTest, MalformedArgumentsAreRefusedNamingTheKey) {
    // The project has to exist first, so that rows naming my-site cannot be refused merely because
    // the project is unknown.
    make_project();
    const std::string h(64, 'a');
    // A complete set of save_version arguments. Rows derive from it by changing one key, which
    // leaves that key as the only possible reason for the refusal.
    const json version = {{"id", "my-site"},        {"pageId", "home"}, {"canonicalJson", kTree}, {"kind", "auto"},
                          {"description", nullptr}, {"sessionId", "s"}, {"isSessionFirst", true}, {"createdAt", 1}};
    // The base is taken by value, so each row edits its own copy and the shared version object
    // stays complete for the rows after it.
    auto with = [](json base, const std::string& key, const json& value) {
        base[key] = value;
        return base;
    };
    auto without = [](json base, const std::string& key) {
        base.erase(key);
        return base;
    };
    struct Row {
        std::string command;
        json args;
        std::string refusal;
    };
    // The rows cover absent keys, snake_case spellings, and JSON values passed where JSON text is
    // expected. A positional array counts as lacking the first key. The integer
    // 9223372036854775808 is one above the largest i64, so it is reported as an invalid value,
    // whereas 1.5 is an invalid type. A description of 5 is refused even though null and absence
    // are accepted for that key.
    const Row rows[] = {
        {"ensure_site", json::object(), missing("ensure_site", "id")},
        {"ensure_site", json::array({"my-site", "Shop", "t"}), missing("ensure_site", "id")},
        {"ensure_site", {{"id", "new-site"}, {"name", "Shop"}}, missing("ensure_site", "nowIso")},
        {"ensure_site",
         {{"id", "new-site"}, {"name", nullptr}, {"nowIso", "t"}},
         mistyped("ensure_site", "name", "invalid type: null, expected a string")},
        {"ensure_site", {{"id", "new-site"}, {"name", "Shop"}, {"now_iso", "t"}}, missing("ensure_site", "nowIso")},
        {"save_site", {{"id", "my-site"}, {"site_json", site_json()}}, missing("save_site", "siteJson")},
        {"save_site",
         {{"id", "my-site"}, {"siteJson", json::parse(site_json())}},
         mistyped("save_site", "siteJson", "invalid type: map, expected a string")},
        {"save_site",
         {{"id", 5}, {"siteJson", site_json()}},
         mistyped("save_site", "id", "invalid type: integer `5`, expected a string")},
        {"save_page", {{"id", "my-site"}, {"page_id", "home"}, {"treeJson", kTree}}, missing("save_page", "pageId")},
        {"save_page", {{"id", "my-site"}, {"pageId", "home"}, {"tree", kTree}}, missing("save_page", "treeJson")},
        {"save_page",
         {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", json::parse(kTree)}},
         mistyped("save_page", "treeJson", "invalid type: map, expected a string")},
        {"load_page",
         {{"id", "my-site"}, {"pageId", json::array()}},
         mistyped("load_page", "pageId", "invalid type: sequence, expected a string")},
        {"load_page", {{"projectId", "my-site"}, {"pageId", "home"}}, missing("load_page", "id")},
        {"delete_page", {{"id", "my-site"}}, missing("delete_page", "pageId")},
        {"delete_page",
         {{"id", "my-site"}, {"pageId", true}},
         mistyped("delete_page", "pageId", "invalid type: boolean `true`, expected a string")},
        {"list_versions", {{"id", "my-site"}, {"page", "home"}}, missing("list_versions", "pageId")},
        {"save_version", without(version, "canonicalJson"), missing("save_version", "canonicalJson")},
        {"save_version", with(without(version, "canonicalJson"), "canonical_json", kTree),
         missing("save_version", "canonicalJson")},
        {"save_version", without(version, "kind"), missing("save_version", "kind")},
        {"save_version", with(version, "description", 5),
         mistyped("save_version", "description", "invalid type: integer `5`, expected a string")},
        {"save_version", with(version, "isSessionFirst", "true"),
         mistyped("save_version", "isSessionFirst", "invalid type: string \"true\", expected a boolean")},
        {"save_version", without(version, "isSessionFirst"), missing("save_version", "isSessionFirst")},
        {"save_version", with(version, "createdAt", 1.5),
         mistyped("save_version", "createdAt", "invalid type: floating point `1.5`, expected i64")},
        {"save_version", with(version, "createdAt", 9223372036854775808ull),
         mistyped("save_version", "createdAt", "invalid value: integer `9223372036854775808`, expected i64")},
        {"save_version", with(version, "sessionId", nullptr),
         mistyped("save_version", "sessionId", "invalid type: null, expected a string")},
        {"load_version", {{"id", "my-site"}, {"pageId", "home"}}, missing("load_version", "hash")},
        {"delete_version",
         {{"id", "my-site"}, {"pageId", "home"}, {"hash", h}, {"createdAt", "1"}},
         mistyped("delete_version", "createdAt", "invalid type: string \"1\", expected i64")},
        {"delete_version",
         {{"id", "my-site"}, {"pageId", "home"}, {"hash", h}},
         missing("delete_version", "createdAt")},
        {"rename_version",
         {{"id", "my-site"}, {"pageId", "home"}, {"hash", h}, {"description", "x"}},
         missing("rename_version", "createdAt")},
        {"rename_version",
         {{"id", "my-site"}, {"pageId", "home"}, {"hash", h}, {"createdAt", 1}, {"description", true}},
         mistyped("rename_version", "description", "invalid type: boolean `true`, expected a string")},
    };
    // Taken after make_project, so the folder that call creates is part of the baseline and only
    // changes caused by the refused calls can show up.
    const auto before = tree_listing(base_);
    for (const auto& row : rows) {
        std::string err;
        // The third argument receives what the call wrote to standard error. It is declared inside
        // the loop so that one row's output cannot leak into the next row's check.
        Answer a = call_capturing(row.command, row.args, err);
        EXPECT_FALSE(a.ok) << row.command << " " << row.args.dump();
        EXPECT_EQ(a.value, row.refusal) << row.args.dump();
        EXPECT_EQ(err, "") << row.command;
    }
    // Compared once after all rows, so a path added or removed by any of the refused calls fails
    // here, though without saying which row did it.
    EXPECT_EQ(tree_listing(base_), before);
}

// Caller text can be huge or contain line breaks, and both the answer and the logged line must
// stay short and on one line whatever is passed in.
TEST_F(SiteDispatchTest, ACallersTextIsEchoedAsAShortQuotedExcerpt) {
    make_project();
    // The shift gives 50 * 1048576 = 52428800 bytes, which is the count the excerpt must report.
    const std::string huge(50u << 20, 'A');  // one 50 MiB page id
    // The excerpt keeps the first 64 characters, then an ellipsis inside the quotes, then the full
    // length in bytes. The length lets a reader tell a cut text from a complete one.
    const std::string excerpt = "\"" + std::string(64, 'A') + "…\" (52428800 bytes)";
    // The logged flag records whether the refusal also goes to standard error, which differs
    // between commands even for the same bad page id.
    struct Row {
        const char* command;
        json args;
        std::string answer;
        bool logged;
    };
    // load_page logs its refusals while list_versions answers the same id without logging. The
    // short id with a line break is quoted whole, with the break shown as an escape, so it cannot
    // start a second line in the log. The search_library row is refused while its arguments are
    // being read, and that is not logged.
    const Row rows[] = {
        {"load_page",
         {{"id", "my-site"}, {"pageId", huge}},
         excerpt + " is not a valid page id, so it cannot name a page file",
         true},
        {"list_versions", {{"id", "my-site"}, {"pageId", huge}}, excerpt + " is not a valid page id", false},
        {"load_page",
         {{"id", huge}, {"pageId", "home"}},
         "no project with the identifier " + excerpt + " is registered",
         true},
        {"load_page",
         {{"id", "my-site"}, {"pageId", "a\nforged line"}},
         "\"a\\nforged line\" is not a valid page id, so it cannot name a page file",
         true},
        {"search_library",
         {{"query", ""}, {"filtersJson", "{}"}, {"limit", huge}},
         mistyped("search_library", "limit", "invalid type: string " + excerpt + ", expected i64"),
         false},
    };
    for (const auto& row : rows) {
        std::string err;
        Answer a = call_capturing(row.command, row.args, err);
        // A fatal check, because the next step reads the value as a string and would throw if the
        // call had succeeded with some other type.
        ASSERT_FALSE(a.ok) << row.command;
        // Checked first, so a failure does not print fifty megabytes.
        ASSERT_LT(a.value.get<std::string>().size(), 400u) << row.command;
        // The log text is bounded for the same reason as the answer, before the exact comparison
        // below could print it.
        ASSERT_LT(err.size(), 400u) << row.command;
        EXPECT_EQ(a.value, row.answer) << row.command;
        // A logged refusal is exactly the answer plus one line end, so a second line or an added
        // prefix fails as well.
        EXPECT_EQ(err, row.logged ? row.answer + "\n" : "") << row.command;
    }
}

// Leaving the description out must have the same effect as passing null, and a negative createdAt
// must come back unchanged, since the value is a signed integer with no lower bound at zero.
TEST_F(SiteDispatchTest, OptionalDescriptionMayBeLeftOut) {
    make_project();
    Answer a = call("save_version", {{"id", "my-site"},
                                     {"pageId", "home"},
                                     {"canonicalJson", kTree},
                                     {"kind", "auto"},
                                     {"sessionId", "s"},
                                     {"isSessionFirst", true},
                                     {"createdAt", -5}});
    ASSERT_TRUE(a.ok) << a.value;
    Answer listed = call("list_versions", {{"id", "my-site"}, {"pageId", "home"}});
    // Checked fatally before element 0 is read, so an empty list stops the test here and does not
    // fail later in a confusing way.
    ASSERT_EQ(listed.value.size(), 1u);
    // The expected hash comes from the answer to the save, which ties the two commands together.
    // JSON equality ignores key order but needs the same set of keys, so a listing that also
    // carried the stored tree would fail.
    EXPECT_EQ(listed.value[0], json({{"hash", a.value.at("hash")},
                                     {"createdAt", -5},
                                     {"kind", "auto"},
                                     {"description", nullptr},
                                     {"sessionId", "s"},
                                     {"isSessionFirst", true}}));
}

}  // namespace
}  // namespace marlix
