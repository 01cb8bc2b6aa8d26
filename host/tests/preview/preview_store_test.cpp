// The preview store and scheme: the path grammar, the 32-document bound, eviction, and registrations from
// several threads at once, through the real command table and the scheme handler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "preview/scheme.hpp"
#include "preview/store.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

using testing_support::TestContext;
namespace fs = std::filesystem;

// Sends a command through dispatch_command and runs the main loop until its answer has arrived.
// The callback may fire during the dispatch or later in the loop, since the flag is read only
// afterwards. If the wait fails, the result is the initial one: not ok, with a null value.
Answer call(TestContext& ctx, const std::string& name, const json& args) {
    Answer got{false, nullptr};
    bool answered = false;
    EXPECT_TRUE(dispatch_command(ctx, name, args, [&](Answer a) {
        got = std::move(a);
        answered = true;
    }));
    EXPECT_TRUE(ctx.run_main_until([&] { return answered; }));
    return got;
}

std::string register_text(TestContext& ctx, const std::string& html) {
    Answer a = call(ctx, "preview_register", {{"html", html}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value.get<std::string>();
}

// Cuts the path at the question mark only: /doc-8.html?v=2 gives the path /doc-8.html, while
// /doc-8.html#top keeps its fragment in both fields. Without a question mark find answers npos and
// substr takes the whole text.
SchemeResponse fetch(TestContext& ctx, const std::string& uri_tail) {
    SchemeRequest r;
    r.method = "GET";
    r.uri = "mxpreview://localhost" + uri_tail;
    r.path = uri_tail.substr(0, uri_tail.find('?'));
    return serve_preview(ctx, r);
}

// A refusal carries nothing but its status, so a misspelt path and an evicted document give the
// same answer.
void expect_not_found(const SchemeResponse& r, const std::string& what) {
    EXPECT_EQ(r.status, 404) << what;
    EXPECT_EQ(r.mime, "") << what;
    EXPECT_TRUE(r.headers.empty()) << what;
    EXPECT_EQ(r.body, "") << what;
}

TEST(PreviewStore, ServesRegisteredDocumentsByExactPathOnly) {
    TestContext ctx;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(register_text(ctx, "<p>" + std::to_string(i) + "</p>"), "doc-" + std::to_string(i));
    // Bytes that are not ASCII come back exactly as registered.
    const std::string text = "<!doctype html><p>caf\xc3\xa9 \xe2\x80\x94 </script> \r\n\x01</p>";
    ASSERT_EQ(register_text(ctx, text), "doc-8");

    auto ok = fetch(ctx, "/doc-8.html");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.mime, "text/html; charset=utf-8");
    ASSERT_EQ(ok.headers.size(), 1u);
    EXPECT_EQ(ok.headers[0], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
    EXPECT_EQ(ok.body, text);
    EXPECT_EQ(fetch(ctx, "/doc-8.html?v=2&x=%41").body, text);
    EXPECT_EQ(fetch(ctx, "/doc-8.html#top").body, text);
    EXPECT_EQ(fetch(ctx, "/doc-0.html").body, "<p>0</p>");
    EXPECT_EQ(fetch(ctx, "/doc-7.html").status, 200);
    // Serving never removes anything.
    EXPECT_EQ(fetch(ctx, "/doc-8.html").body, text);

    // The first text is ten times the largest 64-bit number, the second is 2^64. In wrapping
    // arithmetic 2^64 becomes 0, which would serve doc-0, a document that is registered here.
    const std::string too_big = "/doc-" + std::to_string(std::numeric_limits<std::uint64_t>::max()) + "0.html";
    const std::string one_above = "/doc-18446744073709551616.html";
    // doc-7 is registered and has just been served, so its variants here can fail only by their
    // spelling: /doc-07.html would find it if the number were parsed loosely, and /doc-%37.html if
    // the path were decoded. /doc-9.html is well formed but has no document.
    for (const std::string path : {"/doc-07.html",
                                   "/doc-.html",
                                   "/doc-7.HTML",
                                   "/doc-7",
                                   "//doc-7.html",
                                   "/doc-%37.html",
                                   "/doc-+7.html",
                                   "/doc--7.html",
                                   "/doc-7.html/",
                                   "/DOC-7.html",
                                   "/doc-7.htm",
                                   "/doc- 7.html",
                                   "/doc-7.html.html",
                                   "/",
                                   "",
                                   "/x/doc-7.html",
                                   "/doc-9.html",
                                   one_above.c_str(),
                                   too_big.c_str(),
                                   "/doc-0x7.html",
                                   "/doc-7%2ehtml"}) {
        expect_not_found(fetch(ctx, path), path);
    }
    // The host part and the method are not read.
    SchemeRequest post;
    post.method = "POST";
    // path stays unset in this request, so the document has to be found through uri.
    post.uri = "mxpreview://elsewhere/doc-8.html";
    EXPECT_EQ(serve_preview(ctx, post).status, 200);
}

TEST(PreviewStore, ServesThePinnedLibraryFilesOfTheCorpusAndNothingElse) {
    TestContext ctx;
    const fs::path root = fs::temp_directory_path() / ("marlix-vendor-" + std::to_string(::getpid()));
    fs::create_directories(root / "v2");
    fs::create_directories(root / "vendor" / "chart.js" / "4.6.1" / "dist");
    std::ofstream(root / "vendor" / "chart.js" / "4.6.1" / "dist" / "chart.umd.js") << "window.Chart = 1;";
    std::ofstream(root / "vendor" / "chart.js" / "4.6.1" / "dist" / "chart.css") << "a{}";
    // This file and secret.js exist, so their refusal below is not a matter of a missing file:
    // this one lies under vendor but is neither script nor style sheet, and the other is a script
    // but lies outside vendor.
    std::ofstream(root / "vendor" / "chart.js" / "LICENCE.txt") << "MIT";
    std::ofstream(root / "v2" / "secret.js") << "no";
    ::setenv("TOLVANE_CORPUS", root.c_str(), 1);

    auto script = fetch(ctx, "/vendor/chart.js/4.6.1/dist/chart.umd.js?v=1");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.mime, "text/javascript; charset=utf-8");
    EXPECT_EQ(script.body, "window.Chart = 1;");
    EXPECT_EQ(fetch(ctx, "/vendor/chart.js/4.6.1/dist/chart.css").mime, "text/css; charset=utf-8");
    // The doubled slash would still open the real script on the file system, so that path has to
    // be refused by its spelling.
    for (const char* path :
         {"/vendor/chart.js/LICENCE.txt", "/vendor/../v2/secret.js", "/vendor/chart.js/../../v2/secret.js",
          "/vendor/chart.js/4.6.1/dist/%2e%2e/x.js", "/vendor//chart.js/4.6.1/dist/chart.umd.js",
          "/vendor/chart.js/4.6.1/dist/missing.js", "/vendor/", "/vendor/chart.js/4.6.1/dist/"}) {
        expect_not_found(fetch(ctx, path), path);
    }
    ::unsetenv("TOLVANE_CORPUS");
    fs::remove_all(root);
}

TEST(PreviewStore, IdGrammar) {
    struct Row {
        const char* id;
        bool valid;
        std::uint64_t n;
    };
    // Each number has one spelling: 0 is written alone and no other number starts with a zero.
    // 18446744073709551615 is the largest 64-bit value, and 18446744073709551616 has just as many
    // digits, so a check of length alone could not tell them apart.
    const Row rows[] = {
        {"doc-0", true, 0},
        {"doc-17", true, 17},
        {"doc-18446744073709551615", true, std::numeric_limits<std::uint64_t>::max()},
        {"doc-18446744073709551616", false, 0},
        {"doc-99999999999999999999", false, 0},
        {"doc-00", false, 0},
        {"doc-01", false, 0},
        {"doc-", false, 0},
        {"doc--1", false, 0},
        {"Doc-1", false, 0},
        {"doc-1a", false, 0},
        {"1", false, 0},
        {"", false, 0},
    };
    for (const auto& row : rows) {
        auto n = preview::parse_preview_id(row.id);
        EXPECT_EQ(n.has_value(), row.valid) << row.id;
        if (row.valid && n) EXPECT_EQ(*n, row.n) << row.id;
    }
}

TEST(PreviewStore, KeepsTheNewest32AndEvictsByValidIdOnly) {
    TestContext ctx;
    // Ids run from doc-0 to doc-32, one document more than the store keeps, so exactly doc-0 is
    // pushed out.
    for (int i = 0; i < 33; ++i) register_text(ctx, "d" + std::to_string(i));
    expect_not_found(fetch(ctx, "/doc-0.html"), "pushed out");
    EXPECT_EQ(fetch(ctx, "/doc-1.html").body, "d1");
    EXPECT_EQ(fetch(ctx, "/doc-32.html").body, "d32");
    {
        // The fields are read directly here, so the test takes the store's mutex itself; the
        // braces give it back before the next command uses the store.
        std::lock_guard lock(ctx.state<PreviewStore>().mu);
        EXPECT_EQ(ctx.state<PreviewStore>().queue.size(), 32u);
        EXPECT_EQ(ctx.state<PreviewStore>().documents.size(), 32u);
        EXPECT_EQ(ctx.state<PreviewStore>().queue.front(), "doc-1");
    }
    // Identical texts are not compared: two registrations, two ids.
    EXPECT_EQ(register_text(ctx, "same"), "doc-33");
    EXPECT_EQ(register_text(ctx, "same"), "doc-34");

    // The first three resemble doc-5 and must not be taken for it, which the fetch after the loop
    // checks. An id that is malformed or unknown still answers ok with null.
    for (const char* id : {"doc-05", "5", "doc-5x", "", "doc-999"}) {
        Answer a = call(ctx, "preview_evict", {{"id", id}});
        EXPECT_TRUE(a.ok);
        EXPECT_TRUE(a.value.is_null());
    }
    EXPECT_EQ(fetch(ctx, "/doc-5.html").body, "d5");
    for (int twice = 0; twice < 2; ++twice) {
        Answer a = call(ctx, "preview_evict", {{"id", "doc-5"}});
        EXPECT_TRUE(a.ok && a.value.is_null());
    }
    expect_not_found(fetch(ctx, "/doc-5.html"), "evicted");
    {
        std::lock_guard lock(ctx.state<PreviewStore>().mu);
        // The two registrations of the same text pushed out doc-1 and doc-2, leaving doc-3 to
        // doc-34, which is 32. Evicting doc-5 makes 31, and evicting it again changes nothing.
        EXPECT_EQ(ctx.state<PreviewStore>().queue.size(), 31u);
        EXPECT_EQ(ctx.state<PreviewStore>().documents.size(), 31u);
        EXPECT_EQ(ctx.state<PreviewStore>().queue.front(), "doc-3");
    }
    // An evicted id is never handed out again: the counter only grows.
    EXPECT_EQ(register_text(ctx, "after"), "doc-35");

    // Missing and mistyped arguments are refused before the body runs.
    Answer bad = call(ctx, "preview_register", {{"html", 5}});
    EXPECT_FALSE(bad.ok);
    bad = call(ctx, "preview_evict", json::object());
    EXPECT_FALSE(bad.ok);
}

TEST(PreviewStore, ConcurrentRegistrationsKeepTheInvariants) {
    PreviewStore store;
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    // Sized before the threads start, and each thread appends only to the list at its own index,
    // so the lists need no lock.
    std::vector<std::vector<std::string>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                ids[t].push_back(preview::register_document(store, "t" + std::to_string(t) + "-" + std::to_string(i)));
                if (i % 7 == 0) preview::evict_document(store, ids[t].back());
                (void)preview::document_for_path(store, "/" + ids[t].back() + ".html");
            }
        });
    }
    // The store is read without its mutex from here on, which needs every thread to have ended.
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));  // never the same id twice
    // Numbering starts at 0 and each registration takes one number, so 8 * 500 of them leave the
    // counter at 4000; evictions give nothing back.
    EXPECT_EQ(store.next_number, std::uint64_t(kThreads * kEach));
    // An upper bound only: every seventh id of a thread is evicted, so the queue may end below its
    // capacity.
    EXPECT_LE(store.queue.size(), preview::kPreviewCapacity);
    EXPECT_EQ(store.queue.size(), store.documents.size());
    for (const auto& id : store.queue) EXPECT_EQ(store.documents.count(id), 1u) << id;
    // Each thread's ids grow in its own order.
    for (const auto& list : ids)
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_LT(*preview::parse_preview_id(list[i - 1]), *preview::parse_preview_id(list[i]));
}

}  // namespace
}  // namespace marlix
