// The host's gate before it writes a captured record, and its index reader, held to the shared snippet cases
// (testdata/shared/snippet-records.json) that the interface's shape check and the record schema are held to
// as well (src/corpus/snippetShape.test.ts).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "library/snippet_row.hpp"
#include "library/user_snippets.hpp"
#include "source_root.hpp"

namespace marlix::library {
namespace {

json applied(json record, const json& changes) {
    for (const auto& [pointer, value] : changes.items()) {
        if (pointer.empty()) {
            record = value;
            continue;
        }
        const json::json_pointer at(pointer);
        if (value == "REMOVE")
            record.at(at.parent_pointer()).erase(at.back());
        else
            record[at] = value;
    }
    return record;
}

TEST(SnippetShape, TheGateAndTheIndexReaderFollowTheSharedCases) {
    std::ifstream in(std::string(MARLIX_SOURCE_ROOT) + "/testdata/shared/snippet-records.json");
    ASSERT_TRUE(in);
    const json shared = json::parse(in);
    ASSERT_GT(shared.at("cases").size(), 0u);
    for (const json& c : shared.at("cases")) {
        const std::string label = c.at("label").get<std::string>();
        SCOPED_TRACE(label);
        const json record = applied(shared.at("record"), c.at("changes"));
        const auto checked = check_captured_record(record);
        const std::string refusal = checked ? std::string() : checked.error().display();
        EXPECT_EQ(checked.ok(), c.at("shape").get<bool>()) << refusal;
        if (!checked && c.contains("gateRefusal")) {
            EXPECT_EQ(refusal, c.at("gateRefusal").get<std::string>());
        }
        EXPECT_EQ(!checked.ok(), c.contains("gateRefusal")) << "a refused case names the gate's sentence";
        const auto row = parse_snippet_record(record);
        EXPECT_EQ(row.ok(), c.at("indexed").get<bool>()) << (row ? std::string() : failure_text(row.error()));
    }
}

}  // namespace
}  // namespace marlix::library
