// The library commands through the dispatcher: arguments are taken by key and a bad one is refused with the
// dispatcher's sentence before any body runs; good calls answer the body's JSON.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "library_fixture.hpp"
#include "support/test_context.hpp"

namespace marlix::library {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using testing::make_record;

class LibraryCommandsTest : public testing::LibraryFixture {
protected:
    Answer call(const char* name, const json& args) {
        Answer out;
        bool answered = false;
        EXPECT_TRUE(dispatch_command(ctx_, name, args, [&](Answer a) {
            out = std::move(a);
            answered = true;
        }));
        EXPECT_TRUE(answered) << name << " answers at once";
        return out;
    }
    marlix::testing_support::TestContext ctx_;
};

TEST_F(LibraryCommandsTest, MalformedArgumentsAreRefusedByKey) {
    struct Row {
        const char* command;
        json args;
        std::string refusal;
    };
    const Row rows[] = {
        {"search_library", json::object(),
         "invalid args `query` for command `search_library`: command search_library missing required key query"},
        {"search_library",
         {{"query", 3}, {"filtersJson", ""}, {"limit", 5}},
         "invalid args `query` for command `search_library`: invalid type: integer `3`, expected a string"},
        {"search_library",
         {{"query", ""}, {"filtersJson", nullptr}, {"limit", 5}},
         "invalid args `filtersJson` for command `search_library`: invalid type: null, expected a string"},
        {"search_library",
         {{"query", ""}, {"filtersJson", ""}, {"limit", "50"}},
         "invalid args `limit` for command `search_library`: invalid type: string \"50\", expected i64"},
        {"search_library",
         {{"query", ""}, {"filtersJson", ""}, {"limit", 2.5}},
         "invalid args `limit` for command `search_library`: invalid type: floating point `2.5`, expected i64"},
        {"load_snippet",
         {{"id", json::array()}},
         "invalid args `id` for command `load_snippet`: invalid type: sequence, expected a string"},
        {"sync_user_snippets",
         {{"recordsJson", json::array()}},
         "invalid args `recordsJson` for command `sync_user_snippets`: invalid type: sequence, expected a string"},
    };
    for (const auto& row : rows) {
        Answer a = call(row.command, row.args);
        EXPECT_FALSE(a.ok) << row.args.dump();
        EXPECT_EQ(a.value, json(row.refusal)) << row.args.dump();
    }
    EXPECT_FALSE(fs::exists(database())) << "no refused call opened the index";
}

TEST_F(LibraryCommandsTest, GoodCallsAnswerThroughTheDispatcher) {
    put_corpus(make_record("alpha", "Alpha card"));
    Answer synced = call("sync_user_snippets", {{"recordsJson", json::array({make_record("beta")}).dump()}});
    ASSERT_TRUE(synced.ok) << synced.value.dump();
    EXPECT_EQ(synced.value, 1);

    Answer hits = call("search_library", {{"query", "alpha"}, {"filtersJson", "  "}, {"limit", 10}});
    ASSERT_TRUE(hits.ok) << hits.value.dump();
    ASSERT_EQ(hits.value.size(), 1u);
    EXPECT_EQ(hits.value[0]["id"], "alpha");

    Answer facets = call("library_filters", json::object());
    ASSERT_TRUE(facets.ok);
    EXPECT_EQ(facets.value["categories"], json::array({"Content"}));

    Answer loaded = call("load_snippet", {{"id", "beta"}});
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value["id"], "beta");

    Answer missing = call("load_snippet", {{"id", "gamma"}});
    EXPECT_FALSE(missing.ok);

    Answer doc = call("attribution", json::object());
    ASSERT_TRUE(doc.ok);
    EXPECT_TRUE(doc.value.get<std::string>().starts_with("# Attribution"));
}

}  // namespace
}  // namespace marlix::library
