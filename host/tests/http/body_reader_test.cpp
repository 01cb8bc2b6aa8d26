#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <chrono>
#include <thread>

#include "http/body_reader.hpp"

namespace marlix {
namespace {

class CappedReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Get("/size/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            size_t n = std::stoul(req.matches[1]);
            res.set_content(std::string(n, 'a'), "text/plain");
        });
        server_.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            size_t n = std::stoul(req.matches[1]);
            res.set_chunked_content_provider("text/plain",
                                             [n, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                                                 if (sent >= n) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 size_t piece = std::min<size_t>(65536, n - sent);
                                                 std::string s(piece, 'b');
                                                 sent += piece;
                                                 return sink.write(s.data(), s.size());
                                             });
        });
        server_.Get("/bad-utf8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("ok \xff\xfe end \xe2\x82"), "text/plain");
        });
        server_.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
            res.status = 418;
            res.set_content("short and stout", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(CappedReaderTest, AtBelowAndAboveTheCap) {
    const std::string hint = "Try again.";
    struct Row {
        std::string path;
        bool accepted;
    };
    const Row rows[] = {
        {"/size/16777216", true},    {"/size/16777215", true},     {"/size/16777217", false},
        {"/chunked/16777216", true}, {"/chunked/16777217", false}, {"/size/0", true},
    };
    for (const auto& row : rows) {
        HttpRequest req;
        req.url = url(row.path);
        auto res = http_fetch_capped(req, "The model list", hint);
        ASSERT_TRUE(res) << row.path << ": " << res.error().display();
        if (row.accepted) {
            ASSERT_TRUE(res->body.ok()) << row.path << ": " << res->body.error().display();
            EXPECT_EQ(res->body.value().size(), std::stoul(row.path.substr(row.path.rfind('/') + 1))) << row.path;
        } else {
            ASSERT_FALSE(res->body.ok()) << row.path;
            EXPECT_EQ(res->body.error().display(),
                      "The model list was larger than the 16777216 byte limit and was refused. Try again.");
        }
    }
}

TEST_F(CappedReaderTest, InvalidUtf8IsReplacedNotRefused) {
    HttpRequest req;
    req.url = url("/bad-utf8");
    auto res = http_fetch_capped(req, "The answer", "Try again.");
    ASSERT_TRUE(res && res->body.ok());
    EXPECT_EQ(res->body.value(), "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
}

TEST_F(CappedReaderTest, StatusAndHeadersArePassedOnAndANoAnswerIsATransportError) {
    HttpRequest req;
    req.url = url("/teapot");
    auto res = http_fetch_capped(req, "The answer", "Try again.");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 418);
    EXPECT_EQ(res->header("content-type").value_or(""), "text/plain");
    EXPECT_EQ(res->body.value(), "short and stout");

    HttpRequest closed;
    closed.url = "http://127.0.0.1:1/";
    auto none = http_fetch_capped(closed, "The answer", "Try again.");
    ASSERT_FALSE(none);
    EXPECT_NE(failure_text(none.error()).find("onnect"), std::string::npos) << failure_text(none.error());
}

TEST(CappedBodyTest, ReadFailureSentenceAndLossyDecoding) {
    CappedBody body("The web search's answer", "Try the request again, or ask without the web reference.", 10);
    EXPECT_TRUE(body.append("12345"));
    body.fail("Connection reset by peer");
    auto r = body.finish();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "The web search's answer could not be read: Connection reset by peer. Try the request again, or ask "
              "without the web reference.");

    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"plain", "plain"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xc3", "\xEF\xBF\xBD"},
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
        {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        {"a\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& row : rows) EXPECT_EQ(utf8_lossy(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace marlix
