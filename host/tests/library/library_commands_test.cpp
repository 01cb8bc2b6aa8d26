// The library commands through the dispatcher: arguments are taken by key and a bad one is refused with the
// dispatcher's sentence before any body runs; good calls answer the body's JSON. They run on the library's own
// lane, so the main loop goes on answering while a first search builds the index.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "app/dispatcher.hpp"
#include "commands/library.hpp"
#include "library/index.hpp"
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
        EXPECT_TRUE(ctx_.run_main_until([&] { return answered; })) << name;
        return out;
    }
    static std::vector<std::string> ids_of(const json& hits) {
        std::vector<std::string> ids;
        for (const auto& hit : hits) ids.push_back(hit["id"].get<std::string>());
        return ids;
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

// A record file that is a pipe holds the first build until the test writes the record into it: a build as slow
// as the test wants. Meanwhile the main loop answers other commands; the library calls queue behind the build in
// the order they came, and each answers what the same call answers on its own once the index is built.
TEST_F(LibraryCommandsTest, TheMainLoopAnswersWhileAFirstSearchBuildsTheIndex) {
    put_corpus(make_record("alpha", "Alpha card"));
    put_corpus(make_record("beta", "Beta card with a longer name than the others"));
    const fs::path pipe = corpus_v2() / "gamma.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string gamma = make_record("gamma", "Gamma").dump();

    // Feeds the build that reads the pipe once the test lets it go, then leaves a plain file with the same record
    // for the builds after it.
    std::promise<void> release;
    std::thread writer([&pipe, &gamma, released = release.get_future()] {
        int fd = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no build reads the pipe yet
        // Written anyway after a while, so a build that holds the main loop still ends (and the test fails).
        released.wait_for(std::chrono::seconds(10));
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, gamma.data(), gamma.size()), ssize_t(gamma.size()));
            ::close(fd);
        }
        const fs::path plain = pipe.string() + ".tmp";
        testing::write_text(plain, gamma);
        fs::rename(plain, pipe);
    });

    struct Call {
        const char* name;
        json args;
        bool answered = false;
        Answer answer{};
    };
    const json search = {{"query", "sample"}, {"filtersJson", ""}, {"limit", 1000}};
    Call calls[] = {
        {"search_library", search},
        {"library_filters", json::object()},
        {"sync_user_snippets", {{"recordsJson", json::array({make_record("delta", "Delta")}).dump()}}},
        {"search_library", search},
        {"load_snippet", {{"id", "gamma"}}},
    };
    std::vector<std::string> order;
    for (auto& c : calls) {
        ASSERT_TRUE(dispatch_command(ctx_, c.name, c.args, [&c, &order](Answer a) {
            c.answer = std::move(a);
            c.answered = true;
            order.push_back(c.name);
        }));
        EXPECT_FALSE(c.answered) << c.name << " answered inside the dispatch, on the main loop";
    }

    // While the build waits on the pipe: a synchronous command answers at once, a pool's answer comes back
    // through the main loop, and no library call has answered.
    Answer info = call("app_info", json::object());
    EXPECT_TRUE(info.ok);
    bool probed = false;
    run_command(
        ctx_, CommandKind::B, "probe_body",
        [] {
            return Answer{true, json(1)};
        },
        [&](Answer) { probed = true; });
    EXPECT_TRUE(ctx_.run_main_until([&] { return probed; }));
    for (const auto& c : calls) EXPECT_FALSE(c.answered) << c.name << " answered before the build ended";

    release.set_value();
    writer.join();
    ASSERT_TRUE(ctx_.run_main_until(
        [&] { return std::all_of(std::begin(calls), std::end(calls), [](const Call& c) { return c.answered; }); }));
    EXPECT_EQ(order, (std::vector<std::string>{"search_library", "library_filters", "sync_user_snippets",
                                               "search_library", "load_snippet"}));
    for (const auto& c : calls) ASSERT_TRUE(c.answer.ok) << c.name << ": " << c.answer.value.dump();

    // The first search was sent before the sync and never sees its record; the second was sent after it.
    EXPECT_EQ(ids_of(calls[0].answer.value).size(), 3u);
    EXPECT_EQ(calls[3].answer.value.size(), 4u);
    EXPECT_EQ(calls[4].answer.value["name"], "Gamma");

    // The same calls on the caller's own thread, over an index built afresh from the same records.
    forget_kept_library_index();
    fs::remove(database());
    auto direct = commands::search_library("sample", "", 1000);
    ASSERT_TRUE(direct) << direct.error().display();
    EXPECT_EQ(calls[3].answer.value, *direct) << "the same rows in the same order, with the same scores";
    auto facets = commands::library_filters();
    ASSERT_TRUE(facets);
    EXPECT_EQ(calls[1].answer.value, *facets);
}

}  // namespace
}  // namespace marlix::library
