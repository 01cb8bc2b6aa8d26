// The brand extraction: the real sidecar driving the pinned dembrandt in Debian's Chromium against a brand page
// served on 127.0.0.1, cancel and deadline stopping the whole tree, the refusals that claim nothing, and the
// outcomes a sidecar's output can give.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "import/extraction.hpp"
#include "app/dispatcher.hpp"
#include "llm/fake_provider.hpp"
#include "support/sidecar_fixture.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using test_scripts::ScopedEnv;
using test_scripts::write_file;
using testing_support::FakeProvider;
using testing_support::plain_answer;
using testing_support::RecordedRequest;
using testing_support::Script;
using testing_support::ScriptStep;

const char* kBrandPage = R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Brand</title><style>
body { font-family: "Brandface", Georgia, serif; color: #1a2b3c; background: #fafafa; margin: 0; }
h1 { font-size: 48px; color: #e4572e; }
.btn { background: #e4572e; color: #fff; border-radius: 12px; padding: 12px 24px; margin: 16px; display: inline-block; }
.card { border-radius: 8px; padding: 24px; margin: 32px; background: #17bebb; }
</style></head><body><header><h1>Brand and Co</h1></header><main id="main">
<p>We make things for people who like things made well, with care, and with colour that stays the same everywhere.</p>
<a class="btn" href="#start">Get started</a>
<div class="card"><p>A card with enough words to count as content for an extraction of a whole brand page.</p></div>
</main></body></html>)";

bool has_value(const json& list, const std::string& value) {
    for (const auto& item : list)
        if (item.value("value", "") == value) return true;
    return false;
}

class BrandExtraction : public testing_support::SidecarFixture {
protected:
    // Starts the command through the dispatcher and runs the main loop until it answers.
    Answer start(const json& request, std::function<void()> while_running = nullptr) {
        Answer answer;
        std::atomic<bool> answered{false};
        EXPECT_TRUE(dispatch_command(ctx_, "import_extract_start", json{{"request", request}}, [&](Answer a) {
            answer = std::move(a);
            answered = true;
        }));
        if (while_running) while_running();
        EXPECT_TRUE(ctx_.run_main_until([&] { return answered.load(); }, std::chrono::seconds(300)));
        return answer;
    }
    Answer cancel() {
        Answer answer;
        dispatch_command(ctx_, "import_extract_cancel", json::object(), [&](Answer a) { answer = std::move(a); });
        return answer;
    }
    bool has_event(const std::string& name, const std::string& part) {
        for (const auto& [event, payload] : ctx_.events())
            if (event == name && payload.value("message", "").find(part) != std::string::npos) return true;
        return false;
    }

    testing_support::TestContext ctx_;
};

TEST_F(BrandExtraction, TheRealSidecarExtractsABrandPageServedHere) {
    ASSERT_TRUE(link_dembrandt());
    ASSERT_TRUE(record_browser());
    FakeProvider site([](const RecordedRequest& r) {
        if (r.target == "/" || r.target == "/index.html")
            return plain_answer(200, kBrandPage, "text/html; charset=utf-8");
        return plain_answer(404, "", "text/plain");
    });
    Answer a = start(json{{"url", site.base_url() + "/"}, {"jobId", "brand-1"}, {"timeoutMs", 240000}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    ASSERT_EQ(a.value["status"], "completed") << a.value.dump();
    const json& result = a.value["result"];
    const json& normalized = result["normalized"];
    EXPECT_TRUE(has_value(normalized["colors"], "#e4572e")) << normalized.dump();
    EXPECT_TRUE(has_value(normalized["typography"]["families"], "Brandface")) << normalized.dump();
    EXPECT_TRUE(has_value(normalized["radii"], "8px")) << normalized.dump();
    EXPECT_TRUE(has_value(normalized["radii"], "12px")) << normalized.dump();
    for (const auto& c : normalized["colors"]) EXPECT_EQ(c["sourceGroup"], "colors.palette");
    EXPECT_TRUE(result["raw"].is_object());
    EXPECT_EQ(result["provenance"]["url"], site.base_url() + "/");
    EXPECT_EQ(result["provenance"]["dembrandtVersion"], kDembrandtPin);
    // Progress relayed as events of this job, the browser's sandbox choice among them.
    EXPECT_TRUE(ctx_.run_main_until([&] { return has_event("import-progress-brand-1", "Starting the browser"); },
                                    std::chrono::seconds(10)));
    if (::getuid() == 0) {
        EXPECT_TRUE(
            has_event("import-progress-brand-1", "runs without its sandbox, because Chromium cannot use its sandbox"));
    }
    EXPECT_TRUE(leftovers().empty());
    // The slot is free again.
    EXPECT_EQ(cancel().value, false);
}

// A page whose brand colours are written only in the wide-gamut forms the package passes over.
const char* kOklchPage = R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Wide</title><style>
:root { --brand: oklch(0.5 0.2 260); }
body { font-family: Georgia, serif; color: oklch(0.3 0 0); background: #ffffff; margin: 0; }
h1 { color: var(--brand); font-size: 40px; }
.btn { background: var(--brand); color: #fff; border-radius: 10px; padding: 12px 24px; display: inline-block; }
.tag { background: color(display-p3 1 0.5 0); color: #111; padding: 4px; }
.odd { color: color(a98-rgb 0.2 0.4 0.6); }
</style></head><body><header><h1>Wide gamut</h1></header><main id="main">
<p>Colours in this page are written in the forms newer stylesheets use, so the extraction must convert them.</p>
<a class="btn" href="#go">Go</a> <span class="tag">New</span> <span class="odd">Odd</span>
</main></body></html>)";

TEST_F(BrandExtraction, ARedirectNamesTheFinalAddressAndWideGamutColoursAreConvertedOrNamed) {
    ASSERT_TRUE(link_dembrandt());
    ASSERT_TRUE(record_browser());
    FakeProvider site([](const RecordedRequest& r) {
        if (r.target == "/start")
            return Script{{ScriptStep{"HTTP/1.1 302 Found\r\nLocation: /brand/home\r\nContent-Length: 0\r\n"
                                      "Connection: close\r\n\r\n",
                                      0}},
                          false};
        if (r.target == "/brand/home") return plain_answer(200, kOklchPage, "text/html; charset=utf-8");
        return plain_answer(404, "", "text/plain");
    });
    Answer a = start(json{{"url", site.base_url() + "/start"}, {"jobId", "wide-1"}, {"timeoutMs", 240000}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    ASSERT_EQ(a.value["status"], "completed") << a.value.dump();
    const json& result = a.value["result"];
    // The tokens came from the page the redirect led to, and the typed address is kept beside it.
    EXPECT_EQ(result["provenance"]["url"], site.base_url() + "/brand/home");
    EXPECT_EQ(result["provenance"]["requestedUrl"], site.base_url() + "/start");
    EXPECT_TRUE(ctx_.run_main_until(
        [&] {
            return has_event("import-progress-wide-1", "The page redirected to " + site.base_url() + "/brand/home");
        },
        std::chrono::seconds(10)));
    // oklch(0.5 0.2 260) is #0559d2 and display-p3 orange clips to #ff7600 in sRGB; a98-rgb is named as unread.
    const json& colors = result["normalized"]["colors"];
    EXPECT_TRUE(has_value(colors, "#0559d2")) << colors.dump();
    EXPECT_TRUE(has_value(colors, "#ff7600")) << colors.dump();
    bool converted_group = false;
    for (const auto& c : colors) converted_group |= c["value"] == "#0559d2" && c["sourceGroup"] == "colors.converted";
    EXPECT_TRUE(converted_group) << colors.dump();
    const std::string notes = result["provenance"]["notes"].dump();
    EXPECT_NE(notes.find("written as oklch(), oklab(), lch(), lab() or color() were converted to hex"),
              std::string::npos)
        << notes;
    EXPECT_NE(notes.find("color(a98-rgb 0.2 0.4 0.6)"), std::string::npos) << notes;
    EXPECT_NE(notes.find("was not read."), std::string::npos) << notes;
    // Every progress line reads as a sentence: no automation prefixes or shell lines.
    for (const auto& [event, payload] : ctx_.events()) {
        if (event != "import-progress-wide-1") continue;
        const std::string m = payload.value("message", "");
        EXPECT_EQ(m.find("page.goto"), std::string::npos) << m;
        EXPECT_EQ(m.find("Call log"), std::string::npos) << m;
        ASSERT_FALSE(m.empty());
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(m[0]))) << m;
        EXPECT_NE(std::string(".…:!?").find(m.back()), std::string::npos) << m;
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(BrandExtraction, CancelStopsTheWholeTreeAndAPageThatNeverAnswersHitsTheDeadline) {
    ASSERT_TRUE(link_dembrandt());
    ASSERT_TRUE(record_browser());
    FakeProvider silent([](const RecordedRequest&) { return Script{{ScriptStep{"", 600000}}, false}; });

    Answer cancelled = start(json{{"url", silent.base_url() + "/"}, {"jobId", "c1"}}, [&] {
        // Cancel once the browser is on its way to the page.
        ASSERT_TRUE(ctx_.run_main_until([&] { return has_event("import-progress-c1", "Starting the browser"); },
                                        std::chrono::seconds(120)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(cancel().value, true);
    });
    ASSERT_TRUE(cancelled.ok) << cancelled.value.dump();
    EXPECT_EQ(cancelled.value, (json{{"status", "cancelled"}}));
    EXPECT_TRUE(leftovers().empty()) << "the browser and all it started are gone when the answer comes";

    Answer late = start(json{{"url", silent.base_url() + "/"}, {"jobId", "d1"}, {"timeoutMs", 4000}});
    ASSERT_TRUE(late.ok) << late.value.dump();
    EXPECT_EQ(
        late.value,
        (json{{"status", "timeout"},
              {"error",
               {{"code", "timeout"}, {"message", "The extraction ran longer than 4 seconds and was stopped."}}}}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(BrandExtraction, BadRequestsAreRefusedBeforeAnythingRuns) {
    const std::string long_path = "https://example.test/" + std::string(10000, 'a');
    const std::vector<std::pair<json, std::string>> refused = {
        {json{{"url", "ftp://example.test/"}, {"jobId", "j"}},
         "\"ftp://example.test/\" uses the ftp scheme. Only http and https URLs can be extracted."},
        {json{{"url", "file:///etc/passwd"}, {"jobId", "j"}},
         "\"file:///etc/passwd\" uses the file scheme. Only http and https URLs can be extracted."},
        {json{{"url", "javascript:alert(1)"}, {"jobId", "j"}}, "\"javascript:alert(1)\" is not a web address ("},
        {json{{"url", "javascript://x/%0Aalert(1)"}, {"jobId", "j"}},
         "\"javascript://x/%0Aalert(1)\" uses the javascript scheme. Only http and https URLs can be extracted."},
        {json{{"url", "not an address"}, {"jobId", "j"}}, "\"not an address\" is not a web address ("},
        {json{{"url", "https://user:secret@example.test/"}, {"jobId", "j"}},
         "\"https://user:secret@example.test/\" is not a web address (it carries a user name or password). Only http "
         "and https URLs can be extracted."},
        {json{{"url", long_path}, {"jobId", "j"}}, "is not a web address (it is longer than 8192 characters)"},
        {json{{"url", "https://example.test/"}, {"jobId", std::string(101, 'j')}},
         "The extraction job id must be a short name of letters, digits, hyphens or underscores; generate a fresh one "
         "and start again."},
        {json{{"url", "https://example.test/"}, {"jobId", "a.b"}}, "The extraction job id must be a short name"},
        {json{{"url", "https://example.test/"}},
         "invalid args `request` for command `import_extract_start`: missing field `jobId`"},
        {json{{"url", "https://example.test/"}, {"jobId", "j"}, {"timeoutMs", -5}}, "expected u64"},
    };
    for (const auto& [request, sentence] : refused) {
        Answer a = start(request);
        ASSERT_FALSE(a.ok) << request.dump();
        EXPECT_NE(a.value.get<std::string>().find(sentence), std::string::npos) << a.value.dump();
        EXPECT_FALSE(ctx_.state<JobRegistry>().running) << "a refusal claims nothing";
    }
    EXPECT_TRUE(leftovers().empty());

    // TOLVANE_SIDECAR naming a folder is refused after the claim, and the claim is let go.
    ScopedEnv folder{"TOLVANE_SIDECAR", dir_.path().string()};
    Answer a = start(json{{"url", "https://example.test/"}, {"jobId", "j"}});
    EXPECT_EQ(a.value, "TOLVANE_SIDECAR is set to " + dir_.path().string() + " but it is not a file");
    EXPECT_FALSE(ctx_.state<JobRegistry>().running);
}

TEST_F(BrandExtraction, WhatTheSidecarPrintsDecidesTheOutcome) {
    struct Case {
        const char* script;
        json expected;
    };
    const std::vector<Case> cases = {
        {"process.stderr.write(JSON.stringify({type:'progress',message:'half way',at:'t'})+'\\n'); process.exit(3);",
         json{{"status", "failed"},
              {"error",
               {{"code", "sidecar_unreadable"},
                {"message", "The extraction process ended without a readable result (exit 3)."}}}}},
        {"console.log('noise'); console.log(JSON.stringify({ok:true}));",
         json{{"status", "completed"},
              {"result", {{"raw", nullptr}, {"normalized", nullptr}, {"provenance", nullptr}}}}},
        {"console.log(JSON.stringify({ok:false}));",
         json{{"status", "failed"},
              {"error", {{"code", "internal"}, {"message", "The extraction failed for an unnamed reason."}}}}},
        {"console.log(JSON.stringify({ok:false,error:{code:'http_error',message:'The page answered 500.'}}));",
         json{{"status", "failed"}, {"error", {{"code", "http_error"}, {"message", "The page answered 500."}}}}},
        // A job document that arrives whole, and a browser-less stand-in that keeps its output open.
        {"let t=''; process.stdin.on('data', d => t += d); process.stdin.on('end', () => { const j = JSON.parse(t);"
         " console.log(JSON.stringify({ok:true, raw:{url:j.url, timeoutMs:j.timeoutMs}})); setInterval(() => {}, "
         "1000); });",
         json{{"status", "completed"},
              {"result",
               {{"raw", {{"url", "https://example.test/x"}, {"timeoutMs", 60000}}},
                {"normalized", nullptr},
                {"provenance", nullptr}}}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path script = dir_.path() / ("s" + std::to_string(n++) + ".mjs");
        write_file(script, c.script);
        ScopedEnv chosen{"TOLVANE_SIDECAR", script.string()};
        // A budget far beyond Node's start on a loaded machine: these cases end on what the sidecar prints.
        Answer a =
            start(json{{"url", "https://example.test/x"}, {"jobId", "p" + std::to_string(n)}, {"timeoutMs", 60000}});
        ASSERT_TRUE(a.ok) << a.value.dump();
        EXPECT_EQ(a.value, c.expected) << c.script;
        EXPECT_FALSE(ctx_.state<JobRegistry>().running);
    }
    EXPECT_TRUE(has_event("import-progress-p1", "half way"));

    // A second start while one runs is refused and the running job goes on; then it can be cancelled.
    fs::path slow = dir_.path() / "slow.mjs";
    write_file(slow, "setInterval(() => {}, 1000);");
    ScopedEnv chosen{"TOLVANE_SIDECAR", slow.string()};
    Answer first = start(json{{"url", "https://example.test/"}, {"jobId", "first"}}, [&] {
        ASSERT_TRUE(test_scripts::eventually(
            [&] { return ctx_.state<JobRegistry>().running != nullptr && !leftovers().empty(); }));
        Answer second = start(json{{"url", "https://example.test/"}, {"jobId", "second"}});
        EXPECT_EQ(second.value,
                  "An extraction is already running. Wait for it to finish or cancel it before starting another.");
        EXPECT_EQ(cancel().value, true);
    });
    EXPECT_EQ(first.value, (json{{"status", "cancelled"}}));
    EXPECT_EQ(cancel().value, false);
}

}  // namespace
}  // namespace marlix
