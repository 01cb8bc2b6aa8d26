// The web reference search against local servers standing in for the three services: answers, refusals,
// time-outs, gzip, oversized and invalid bodies. Nothing leaves 127.0.0.1: the test route sends every request
// to these servers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "llm/fake_provider.hpp"
#include "support/test_context.hpp"
#include "webref/search.hpp"

namespace marlix::webref {
namespace {

using testing_support::FakeProvider;
using testing_support::plain_answer;
using testing_support::RecordedRequest;
using testing_support::Script;
using testing_support::ScriptStep;

// Each of the three bodies holds exactly one result, so the number of results in a test shows how
// many services contributed.
const std::string kMdnOne =
    R"({"documents":[{"title":"gap","url":"/en-US/docs/Web/CSS/gap","summary":"Sets the gaps."}]})";
const std::string kSoOne =
    R"({"items":[{"title":"Flex gap","link":"https://stackoverflow.com/q/1","excerpt":"Use gap","tags":["css"]}]})";
// The ampersand before rut is written as an entity, as in real HTML, and the address taken from
// uddg must still end at gap.
const std::string kLiteOne =
    "<table><tr><td><a rel=\"nofollow\" href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fweb.test%2Fgap&amp;rut=1\" "
    "class='result-link'>Gap guide</a></td></tr><tr><td class='result-snippet'>All of it</td></tr></table>";

std::string gzip(const std::string& text) {
    z_stream z{};
    // Adding 16 to the window size of 15 makes zlib write a gzip header and trailer instead of its
    // own format, to match the Content-Encoding sent.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound is meant for zlib's smaller wrapper, so 64 bytes are added for the gzip one. With
    // that room a single call with Z_FINISH can complete the stream.
    std::string out(compressBound(uLong(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Drops the unused tail of the buffer, which would otherwise be counted in Content-Length and
    // sent after the stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Script gzip_answer(const std::string& body) {
    std::string packed = gzip(body);
    return Script{{ScriptStep{"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Encoding: "
                              "gzip\r\nContent-Length: " +
                                  std::to_string(packed.size()) + "\r\nConnection: close\r\n\r\n" + packed,
                              0}},
                  false};
}

// An answer that never comes within the test's request limit.
Script silent_answer() { return Script{{ScriptStep{"HTTP/1.1 200 OK\r\n", 30000}}, false}; }

// Announces the full length and then sends it in pieces of 1 MiB. The loop rounds up to whole
// pieces, so the size should be a multiple of 1 MiB for the body to match its header.
Script huge_answer(std::size_t bytes) {
    Script s;
    s.steps.push_back(ScriptStep{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(bytes) + "\r\nConnection: close\r\n\r\n",
                                 0});
    const std::string piece(1 << 20, ' ');
    for (std::size_t sent = 0; sent < bytes; sent += piece.size()) s.steps.push_back(ScriptStep{piece, 0});
    return s;
}

// Runs one local server for each service, each giving its one-result body unless a test sets
// another handler. A test calls route() before it searches; the route holds only addresses, so
// handlers may still be changed afterwards.
class WebSearch : public ::testing::Test {
protected:
    // Without an argument for the plain search its local server is used. A test passes another
    // origin to make that service unreachable, or a small total to make a request time out.
    void route(long total_ms = 20000, std::string plain_origin = "") {
        set_web_search_test_route(WebSearchTestRoute{docs_.base_url(), questions_.base_url(),
                                                     plain_origin.empty() ? plain_.base_url() : plain_origin, total_ms,
                                                     10000, false});
    }
    // The route outlives the fixture object, so it is cleared here, before the servers it points
    // to are destroyed.
    void TearDown() override { set_web_search_test_route(std::nullopt); }

    FakeProvider docs_{[](const RecordedRequest&) { return plain_answer(200, kMdnOne); }};
    FakeProvider questions_{[](const RecordedRequest&) { return plain_answer(200, kSoOne); }};
    FakeProvider plain_{[](const RecordedRequest&) { return plain_answer(200, kLiteOne, "text/html"); }};
};

TEST_F(WebSearch, AsksDocumentationThenQuestionsWithTheQueryEncodedOnce) {
    route();
    // The outer blanks, one of them a no-break space, are trimmed before encoding. The inner space
    // becomes %20 and the ampersand %26, so it cannot begin a parameter of its own in the request.
    WebSearchOutcome out = web_reference_search("  a b&c\xC2\xA0");
    ASSERT_EQ(out.results.size(), 2u);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.results[0], (WebSearchResult{"mdn", "gap", "https://developer.mozilla.org/en-US/docs/Web/CSS/gap",
                                               "Sets the gaps."}));
    EXPECT_EQ(out.results[1].source, "stackoverflow");
    ASSERT_EQ(docs_.requests().size(), 1u);
    EXPECT_EQ(docs_.requests()[0].target, "/api/v1/search?q=a%20b%26c&locale=en-US");
    ASSERT_EQ(questions_.requests().size(), 1u);
    EXPECT_EQ(questions_.requests()[0].target,
              "/2.3/search/advanced?order=desc&sort=relevance&q=a%20b%26c&site=stackoverflow&pagesize=3");
    EXPECT_TRUE(plain_.requests().empty());
    EXPECT_EQ(outcome_to_json(out)["error"], nullptr);
}

TEST_F(WebSearch, OneServiceTimingOutLeavesTheOtherServicesResultAndNoError) {
    // This server sends only a status line and then stalls, so the request has to end by the 1500
    // ms limit set below.
    questions_.set_handler([](const RecordedRequest&) { return silent_answer(); });
    route(1500);
    ::testing::internal::CaptureStderr();
    WebSearchOutcome out = web_reference_search("gap");
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].source, "mdn");
    EXPECT_FALSE(out.error);
    // The result hides the failure because another service answered, so standard error is the only
    // place where it can be noticed.
    EXPECT_NE(err.find("The web search"), std::string::npos) << "the note is written to standard error";
    EXPECT_TRUE(plain_.requests().empty());
}

TEST_F(WebSearch, GzipAnswersAreReadAndInvalidUtf8IsReplaced) {
    // The byte E9 alone is not valid UTF-8, and strict JSON parsing would reject the whole body,
    // so it must be replaced first. It stands in a literal of its own because raw strings do not
    // interpret escapes.
    docs_.set_handler([](const RecordedRequest&) {
        return gzip_answer(R"({"documents":[{"title":"caf)"
                           "\xE9"
                           R"(","url":"/c","summary":""}]})");
    });
    questions_.set_handler([](const RecordedRequest&) { return gzip_answer(kSoOne); });
    route();
    WebSearchOutcome out = web_reference_search("gap");
    ASSERT_EQ(out.results.size(), 2u);
    EXPECT_EQ(out.results[0].title, "caf\xEF\xBF\xBD");
    EXPECT_EQ(out.results[1].title, "Flex gap");
}

TEST_F(WebSearch, ThePlainSearchIsAskedOnlyWhenTheFirstTwoGaveNothing) {
    // Both services reply with status 200 but offer no result: an empty list and a page that is
    // not JSON. Neither counts as a failure, so no note appears in the error checked at the end.
    docs_.set_handler([](const RecordedRequest&) { return plain_answer(200, R"({"documents":[]})"); });
    questions_.set_handler(
        [](const RecordedRequest&) { return plain_answer(200, "<html>maintenance</html>", "text/html"); });
    route();
    WebSearchOutcome out = web_reference_search("gap");
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0], (WebSearchResult{"duckduckgo", "Gap guide", "https://web.test/gap", "All of it"}));
    ASSERT_EQ(plain_.requests().size(), 1u);
    EXPECT_EQ(plain_.requests()[0].target, "/lite/?q=gap");
    EXPECT_EQ(plain_.requests()[0].header("User-Agent"), "Mozilla/5.0 (compatible; Tolvane reference search)");

    // Nothing anywhere and nothing failed: the sentence ends after the quoted query.
    plain_.set_handler([](const RecordedRequest&) { return plain_answer(200, "<html></html>", "text/html"); });
    out = web_reference_search("gap");
    EXPECT_TRUE(out.results.empty());
    EXPECT_EQ(out.error, "No reference answered for \"gap\". ");
}

TEST_F(WebSearch, FailuresBecomeNotesInTheOrderTheyArose) {
    docs_.set_handler([](const RecordedRequest&) { return plain_answer(503, "down"); });
    // 50 MiB is well above the 16777216 bytes (16 MiB) that the search accepts.
    questions_.set_handler([](const RecordedRequest&) { return huge_answer(50u << 20); });
    // The plain search's port refuses connections.
    int closed_port = 0;
    {
        // The server is started only to obtain a free port. It is gone at the end of this block,
        // so a connection to that port is refused.
        FakeProvider gone([](const RecordedRequest&) { return plain_answer(200, ""); });
        closed_port = gone.port();
    }
    route(20000, "http://127.0.0.1:" + std::to_string(closed_port));
    ::testing::internal::CaptureStderr();
    WebSearchOutcome out = web_reference_search("gap");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.results.empty());
    ASSERT_TRUE(out.error);
    const std::string& e = *out.error;
    // The note on the plain search leads the sentence although that service is asked last. What
    // follows this text describes the connection failure in words the test does not fix, so the
    // start and the end are checked separately.
    const std::string lead = "No reference answered for \"gap\". DuckDuckGo: The web search did not answer: ";
    EXPECT_EQ(e.rfind(lead, 0), 0u) << e;
    const std::string notes =
        ". Try the request again, or ask without the web reference.; MDN: The web search refused the query: HTTP "
        "status "
        "503 Service Unavailable. Try a different wording, or ask without the web reference.; Stack Overflow: The web "
        "search's answer was larger than the 16777216 byte limit and was refused. Try the request again, or ask "
        "without the web reference.";
    EXPECT_NE(e.find(notes), std::string::npos) << e;
    // The other two notes must close the text, documentation before questions, with nothing after
    // them.
    EXPECT_EQ(e.substr(e.size() - notes.size()), notes);
    // Each failure written once to standard error.
    for (const char* part : {"refused the query", "byte limit", "did not answer"}) {
        // The second search starts one past the first match and must find nothing, which proves a
        // single occurrence. If the first finds nothing, npos + 1 wraps to 0 and the call is still
        // valid.
        auto first = err.find(part);
        EXPECT_NE(first, std::string::npos) << part;
        EXPECT_EQ(err.find(part, first + 1), std::string::npos) << part;
    }
}

TEST_F(WebSearch, AnEmptyQuerySendsNothingAndAClientThatCannotStartIsASentence) {
    route();
    // A space, a tab and an ideographic space trim to nothing, so the search must stop before it
    // contacts a service.
    WebSearchOutcome out = web_reference_search(" \t\xE3\x80\x80 ");
    EXPECT_EQ(out.error, "Type what to look for before asking for a web reference.");
    EXPECT_TRUE(docs_.requests().empty());
    EXPECT_TRUE(questions_.requests().empty());

    // The final true makes the client fail to start. No origins are needed, since no request gets
    // that far.
    set_web_search_test_route(WebSearchTestRoute{"", "", "", std::nullopt, std::nullopt, true});
    ::testing::internal::CaptureStderr();
    out = web_reference_search("gap");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->rfind("The reference search could not start: ", 0), 0u) << *out.error;
}

TEST_F(WebSearch, TheCommandAnswersTheOutcomeThroughTheDispatcher) {
    route();
    testing_support::TestContext ctx;
    Answer answer;
    bool answered = false;
    // The answer arrives through the callback, which writes to locals by reference. They have to
    // stay alive until it has run, so the test waits for the flag before reading the answer.
    ASSERT_TRUE(dispatch_command(ctx, "web_reference_search", json{{"query", "gap"}}, [&](Answer a) {
        answer = std::move(a);
        answered = true;
    }));
    // Runs the main loop until the callback has fired; after 60 seconds the test fails instead of
    // hanging.
    ASSERT_TRUE(ctx.run_main_until([&] { return answered; }, std::chrono::seconds(60)));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["error"], nullptr);
    ASSERT_EQ(answer.value["results"].size(), 2u);
    EXPECT_EQ(answer.value["results"][1], (json{{"source", "stackoverflow"},
                                                {"title", "Flex gap"},
                                                {"url", "https://stackoverflow.com/q/1"},
                                                {"snippet", "Use gap"}}));
}

}  // namespace
}  // namespace marlix::webref
