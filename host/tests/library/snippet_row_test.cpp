/*
 * Checks how a JSON record becomes an index row: which columns are derived, which defaults fill
 * the gaps, and which sentence names the first bad member. The tests work on records in memory,
 * taken from make_record and altered, and never open an index. Two of them are tables in which a
 * function changes a new record before parse_snippet_record reads it. The text forms kept beside
 * the columns, compact payloads and string lists, are checked directly.
 */
#include "library/snippet_row.hpp"

#include <gtest/gtest.h>

#include "library_fixture.hpp"

namespace marlix::library {
namespace {

using testing::make_record;

// The clause of a failed read, or nothing for a success.
template <typename T>
std::string why(const Result<T>& r) {
    // Success gives an empty string, so a record that is wrongly accepted also fails the
    // comparison with the expected sentence.
    return r ? std::string() : failure_text(r.error());
}

TEST(SnippetRowTest, DerivesEveryColumnFromARecord) {
    json record = make_record("hero-banner", "Hero banner");
    record["tags"] = json::array({"hero", "landing page"});
    record["dependencies"] = json::array({"chart.js"});
    record["hooks"] = json::array({json{{"name", "dom.event"}, {"weight", 230}}, json("not a hook"),
                                   json{{"weight", 1}}, json{{"name", "a11y.label"}, {"weight", 910}}});
    // Five elements: "range" occurs twice, one type is a number and one element is not an object.
    // The types come out as color and range while the count stays 5.
    record["parameters"] = json::array(
        {json{{"type", "range"}}, json{{"type", "color"}}, json{{"type", "range"}}, json{{"type", 7}}, json("odd")});
    // Set to false so that the checks below can tell a stored false from no value.
    record["renders_no_visible_text"] = false;

    auto row = parse_snippet_record(record);
    ASSERT_TRUE(row.ok()) << why(row);
    EXPECT_EQ(row->id, "hero-banner");
    EXPECT_EQ(row->name, "Hero banner");
    EXPECT_EQ(row->tags, (std::vector<std::string>{"hero", "landing page"}));
    EXPECT_EQ(row->dependencies, std::vector<std::string>{"chart.js"});
    // Only hook objects with a text name count, in array order.
    EXPECT_EQ(row->hooks, (std::vector<std::string>{"dom.event", "a11y.label"}));
    // Distinct, sorted; a numeric type adds nothing but the element still counts.
    EXPECT_EQ(row->parameter_types, (std::vector<std::string>{"color", "range"}));
    EXPECT_EQ(row->parameter_count, 5);
    EXPECT_EQ(row->mobile_state, "assumed");
    EXPECT_EQ(row->verdict, "pass");
    // A pass verdict does not make a record validated; that takes a validation member, which this
    // one lacks.
    EXPECT_EQ(row->validation_state, "unverified");
    EXPECT_EQ(row->origin, "curated");
    ASSERT_TRUE(row->renders_no_visible_text.has_value());
    EXPECT_FALSE(*row->renders_no_visible_text);
}

TEST(SnippetRowTest, PayloadIsCompactWithSortedKeysAndMinimalEscapes) {
    json record = json::parse(R"({"z": 1, "a": {"y": "é \"q\" \\ /", "b": [3, {"d": 1, "c": "\n\u0001"}]}})");
    EXPECT_EQ(compact_payload(record),
              "{\"a\":{\"b\":[3,{\"c\":\"\\n\\u0001\",\"d\":1}],\"y\":\"é \\\"q\\\" \\\\ /\"},\"z\":1}");
}

TEST(SnippetRowTest, FirstBadMemberIsNamed) {
    struct Row {
        const char* what;
        // Takes the record by reference so that a row can replace it as a whole, as the first one
        // does with an array. An array has no id, hence the sentence about id.
        std::function<void(json&)> change;
        std::string sentence;
    };
    // A mobile member that is a list passes the check for presence and fails on state instead. The
    // sentence for a wrong type gives the full path, mobile.state, while the one for absence gives
    // just the last name.
    const Row rows[] = {
        {"not an object", [](json& r) { r = json::array(); }, "id is missing or is not a string"},
        {"id a number", [](json& r) { r["id"] = 5; }, "id is missing or is not a string"},
        {"no name", [](json& r) { r.erase("name"); }, "name is missing or is not a string"},
        {"subcategory null", [](json& r) { r["subcategory"] = nullptr; }, "subcategory is missing or is not a string"},
        {"description missing", [](json& r) { r.erase("description"); }, "description is missing or is not a string"},
        {"tags an object", [](json& r) { r["tags"] = json::object(); }, "tags is missing or is not an array"},
        {"tags with a number",
         [](json& r) {
             // The first element is valid, so the check has to look past it to find the number.
             r["tags"] = json::array({"a", 1});
         },
         "tags holds a member that is not a string"},
        {"dependencies missing", [](json& r) { r.erase("dependencies"); },
         "dependencies is missing or is not an array"},
        {"hooks a string", [](json& r) { r["hooks"] = "css.layout"; }, "hooks is missing or is not an array"},
        {"mobile missing", [](json& r) { r.erase("mobile"); }, "mobile is missing"},
        {"mobile a list", [](json& r) { r["mobile"] = json::array(); }, "state is missing"},
        {"mobile without state", [](json& r) { r["mobile"].erase("state"); }, "state is missing"},
        {"mobile state a number", [](json& r) { r["mobile"]["state"] = 3; }, "mobile.state is not a string"},
        {"no review", [](json& r) { r.erase("review"); }, "review is missing"},
        {"verdict null", [](json& r) { r["review"]["verdict"] = nullptr; }, "review.verdict is not a string"},
    };
    for (const auto& row : rows) {
        // A new record for each row keeps one change from leaking into the next.
        json record = make_record("sample");
        row.change(record);
        auto parsed = parse_snippet_record(record);
        EXPECT_FALSE(parsed.ok()) << row.what;
        EXPECT_EQ(why(parsed), row.sentence) << row.what;
    }
}

TEST(SnippetRowTest, ValidationStateAndOrigin) {
    struct Row {
        const char* what;
        std::function<void(json&)> change;
        const char* state;
        const char* origin;
    };
    // Complete evidence; the rows below copy it and spoil one part each. The lambdas hold it by
    // reference, which works because they run before this function returns.
    const json evidence = {{"state", "validated"}, {"verifiedAt", "2026-01-01"}, {"viewports", {"375x667"}}};
    const Row rows[] = {
        {"plain", [](json&) {}, "unverified", "curated"},
        {"validated", [&](json& r) { r["validation"] = evidence; }, "validated", "curated"},
        {"quarantine outranks validation",
         [&](json& r) {
             // The evidence alone would give validated, so the result shows that the verdict is
             // weighed first.
             r["validation"] = evidence;
             r["review"]["verdict"] = "quarantine";
         },
         "quarantined", "curated"},
        {"empty viewports",
         [&](json& r) {
             r["validation"] = evidence;
             // An empty viewport list counts as no evidence, even with the state validated.
             r["validation"]["viewports"] = json::array();
         },
         "unverified", "curated"},
        {"other state",
         [&](json& r) {
             r["validation"] = evidence;
             r["validation"]["state"] = "pending";
         },
         "unverified", "curated"},
        {"user origin", [](json& r) { r["origin"] = "user"; }, "unverified", "user"},
        {"origin in another case", [](json& r) { r["origin"] = "User"; }, "unverified", "curated"},
        {"fix verdict", [](json& r) { r["review"]["verdict"] = "fix"; }, "unverified", "curated"},
    };
    for (const auto& row : rows) {
        json record = make_record("sample");
        row.change(record);
        auto parsed = parse_snippet_record(record);
        ASSERT_TRUE(parsed.ok()) << row.what << ": " << why(parsed);
        EXPECT_EQ(parsed->validation_state, row.state) << row.what;
        EXPECT_EQ(parsed->origin, row.origin) << row.what;
    }
}

TEST(SnippetRowTest, AbsentParametersAndNonBooleanBlankFlag) {
    json record = make_record("sample");
    // Unlike tags or dependencies, a missing parameters member is accepted and counts as zero.
    record.erase("parameters");
    // Text in place of a boolean leaves the column without a value instead of refusing the record.
    record["renders_no_visible_text"] = "yes";
    auto row = parse_snippet_record(record);
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(row->parameter_count, 0);
    EXPECT_TRUE(row->parameter_types.empty());
    EXPECT_FALSE(row->renders_no_visible_text.has_value());
}

TEST(SnippetRowTest, StringListDocuments) {
    EXPECT_EQ(json_string_list({"a", "b\"c"}), R"(["a","b\"c"])");
    EXPECT_EQ(json_string_list({}), "[]");
    EXPECT_EQ(parse_string_list(R"(["x","y"])"), (std::vector<std::string>{"x", "y"}));
    // One element that is not text empties the whole list; "x" is not kept.
    EXPECT_TRUE(parse_string_list(R"(["x",1])").empty());
    EXPECT_TRUE(parse_string_list("not json").empty());
    // The try_ form tells unreadable text from an empty list: an object gives no value, while "[]"
    // gives an empty list.
    EXPECT_FALSE(try_parse_string_list("{}").has_value());
    EXPECT_TRUE(try_parse_string_list("[]").has_value());
}

}  // namespace
}  // namespace marlix::library
