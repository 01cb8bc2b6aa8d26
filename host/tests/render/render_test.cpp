// The isolation render: corpus records rendered by the real sidecar in Debian's Chromium (found through the
// managed browsers folder), a script that throws, a page too wide for a phone, no browser, and sidecars that
// hang or linger, stopped with everything they started.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "render/render_job.hpp"
#include "source_root.hpp"
#include "support/sidecar_fixture.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using test_scripts::write_file;

// An id without a file leaves the stream empty, and parsing the empty text throws, so a mistyped
// id fails the test here instead of rendering an empty record.
json corpus_record(const std::string& id) {
    std::ifstream f(fs::path(MARLIX_SOURCE_ROOT) / "resources" / "corpus" / "v2" / (id + ".json"));
    std::stringstream s;
    s << f.rdbuf();
    return json::parse(s.str());
}

// A small record of its own: the corpus's faq record with other code.
json record_with(const std::string& html, const std::string& js, const std::string& css = "") {
    json r = corpus_record("faq-single-open");
    r["code_blocks"]["html_code"] = html;
    r["code_blocks"]["javascript_code"] = js;
    r["code_blocks"]["css_code"] = css;
    // The faq record's parameters are dropped along with its code, so none of them is applied to
    // the code put in its place.
    r["parameters"] = json::array();
    return r;
}

// Keeps the messages of error findings only, in the report's order, so a test can count errors
// without warnings getting in the way.
std::vector<std::string> errors_of(const RenderSnippetReport& r) {
    std::vector<std::string> out;
    for (const auto& f : r.findings)
        if (f.severity == "error") out.push_back(f.message);
    return out;
}

class IsolationRender : public testing_support::SidecarFixture {
protected:
    // The script override is set through a free function and outlives the test object. Without
    // this reset, a test that renders with the real sidecar could run the previous test's script.
    void TearDown() override {
        set_render_script_for_tests(std::nullopt);
        SidecarFixture::TearDown();
    }
    // Job folders this process made, left behind.
    std::vector<std::string> job_folders() const {
        // A folder counts when its name starts with this process's id and a dash: for pid 123,
        // "123-x" matches and "1234-x" does not, so folders of test processes running alongside
        // are left out. If the parent folder cannot be opened, the iterator starts at its end and
        // the list is empty.
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::directory_iterator(render_screenshot_parent(), ec); !ec && it != fs::directory_iterator();
             ++it)
            if (it->path().filename().string().rfind(std::to_string(::getpid()) + "-", 0) == 0)
                out.push_back(it->path().string());
        return out;
    }
};

TEST_F(IsolationRender, RecordsRenderInChromiumWithTheirFindingsPerViewport) {
    // Both steps are needed for a render: with the driver linked but no browser recorded, the job
    // answers "no_browser", as the next test checks.
    ASSERT_TRUE(link_dembrandt());
    ASSERT_TRUE(record_browser());

    auto clean = run_render_job(corpus_record("faq-single-open"), 180000);
    ASSERT_TRUE(clean.ok()) << clean.error().display();
    EXPECT_EQ(clean->status, "rendered") << clean->detail;
    EXPECT_EQ(clean->viewports, (std::vector<std::string>{"375x667", "768x1024", "1280x800"}));
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(errors_of(*clean).empty()) << errors_of(*clean).front();
    EXPECT_TRUE(clean->skipped.empty());
    EXPECT_TRUE(clean->passed_all_viewports);
    // This has to be an ASSERT, because the next check dereferences the optional path.
    ASSERT_TRUE(clean->screenshot_path);
    EXPECT_FALSE(fs::exists(*clean->screenshot_path)) << "the job's folder is removed with the answer";
    EXPECT_TRUE(leftovers().empty()) << "the browser and all it started are gone when the answer comes";

    // querySelector finds no match and returns null, so click() throws each time the page is
    // loaded. With three viewports that makes three errors.
    auto throws = run_render_job(record_with("<p>Text</p>", "document.querySelector('#nothing').click();"), 180000);
    ASSERT_TRUE(throws.ok()) << throws.error().display();
    EXPECT_EQ(throws->status, "rendered");
    EXPECT_FALSE(throws->passed_all_viewports);
    ASSERT_EQ(errors_of(*throws).size(), 3u) << "one script error per viewport";
    EXPECT_NE(errors_of(*throws)[0].find("a script failed"), std::string::npos) << errors_of(*throws)[0];

    // Wider than a phone, narrower than a tablet: a finding at the phone's width only.
    auto wide = run_render_job(record_with("<div class=\"w\">Wide row</div>", "", ".w { width: 600px; }"), 180000);
    ASSERT_TRUE(wide.ok()) << wide.error().display();
    EXPECT_FALSE(wide->passed_all_viewports);
    auto wide_errors = errors_of(*wide);
    // 600 pixels exceed 375 but fit in 768 and in 1280, so exactly one of the three viewports
    // reports an error.
    ASSERT_EQ(wide_errors.size(), 1u);
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with this text.
    EXPECT_EQ(wide_errors[0].rfind("At 375x667 the element is ", 0), 0u) << wide_errors[0];
    EXPECT_NE(wide_errors[0].find("wider than the viewport"), std::string::npos);

    // A record with PHP is rendered but says what it could not exercise.
    json php = record_with("<p>Form</p>", "");
    php["code_blocks"]["php_code"] = "<?php echo 1;";
    auto skipped = run_render_job(php, 180000);
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped->skipped, std::vector<std::string>{"The PHP code is not run by the isolation render."});
    EXPECT_TRUE(job_folders().empty());
}

TEST_F(IsolationRender, WithoutABrowserTheRenderSaysSo) {
    // No driver at all: the job document carries playwrightDir null.
    auto none = run_render_job(corpus_record("faq-single-open"), 60000);
    // A missing browser is an answer, not a failure of the call: the result is ok and the reason
    // travels in status and detail.
    ASSERT_TRUE(none.ok()) << none.error().display();
    EXPECT_EQ(none->status, "no_browser");
    EXPECT_NE(none->detail.find("not installed"), std::string::npos) << none->detail;
    EXPECT_TRUE(none->viewports.empty());
    EXPECT_FALSE(none->screenshot_path);

    // The driver without a recorded browser.
    ASSERT_TRUE(link_dembrandt());
    auto unrecorded = run_render_job(corpus_record("faq-single-open"), 60000);
    ASSERT_TRUE(unrecorded.ok());
    EXPECT_EQ(unrecorded->status, "no_browser");
    // No viewport failed here because none was rendered, and that must still not read as a pass.
    EXPECT_EQ(render_report_to_json(*unrecorded)["passedAllViewports"], false);
    EXPECT_TRUE(job_folders().empty());
}

// Two runs: the first times a script that answers at once, the second gives the hanging script a
// deadline derived from that time. The checks then cover the report, the time taken, the
// grandchild and the job folder.
TEST_F(IsolationRender, AHangingSidecarIsStoppedAtItsDeadlineWithEverythingItStarted) {
    // It starts a grandchild, floods standard error and never answers.
    write_file(dir_.path() / "hang.mjs",
               "import { spawn } from 'node:child_process';\n"
               "import { writeFileSync } from 'node:fs';\n"
               "const child = spawn('sleep', ['300'], { stdio: 'ignore' });\n"
               "writeFileSync(process.argv[1] + '.pid', child.pid + '\\n');\n"
               "const junk = 'x'.repeat(65536);\n"
               "setInterval(() => process.stderr.write(junk), 1);\n");
    // The deadline must outlast Node's start, which a loaded machine can stretch past a second, or the script
    // never starts its grandchild: it is set from how long a sidecar that answers at once takes here.
    write_file(dir_.path() / "quick.mjs", "console.log(JSON.stringify({ ok: false }));\n");
    set_render_script_for_tests(dir_.path() / "quick.mjs");
    auto begun = std::chrono::steady_clock::now();
    (void)run_render_job(json::object(), 120000);
    const auto node_start =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    // Six times the measured start, but at least 1500 ms: a start of 100 ms gives 600 and so 1500,
    // while a start of 400 ms gives 2400.
    const std::uint64_t budget_ms = std::max<std::uint64_t>(1500, 6 * std::uint64_t(node_start));
    set_render_script_for_tests(dir_.path() / "hang.mjs");
    auto start = std::chrono::steady_clock::now();
    // The scripts in this test never read the job, so an empty object is enough.
    auto report = run_render_job(json::object(), budget_ms);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->status, "failed");
    // The division drops the fraction, so a budget of 1500 ms is reported as "1 seconds" and 2400
    // ms as "2 seconds".
    EXPECT_EQ(report->detail,
              "The render ran longer than " + std::to_string(budget_ms / 1000) + " seconds. It was stopped.");
    // The 30 seconds on top of the budget leave room for stopping the process tree on a slow
    // machine.
    EXPECT_LT(took, std::chrono::milliseconds(budget_ms) + std::chrono::seconds(30));
    // The script writes this file beside itself, from its own path plus ".pid", before it starts
    // flooding. A missing file means the deadline came before the grandchild was started.
    auto pid = test_scripts::read_pid_file(dir_.path() / "hang.mjs.pid");
    ASSERT_TRUE(pid);
    // The grandchild would sleep for 300 seconds, so if it is gone by now it was stopped and did
    // not simply finish.
    EXPECT_FALSE(process_is_running(*pid));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(job_folders().empty());
}

// The plain "warming up" line is not a result and must be passed over. After the real result line
// the script stays alive on its timer, and the detached sleep keeps the inherited standard output
// open, so neither an exit nor an end of file would finish the job in time.
TEST_F(IsolationRender, TheFirstResultLineEndsTheJobEvenWhenAGrandchildHoldsTheOutputOpen) {
    write_file(dir_.path() / "linger.mjs",
               "import { spawn } from 'node:child_process';\n"
               "console.log('warming up');\n"
               "spawn('sleep', ['300'], { stdio: ['ignore', 'inherit', 'ignore'], detached: true }).unref();\n"
               "console.log(JSON.stringify({ ok: true, result: { findings: [{ message: 'm' }], viewports: ['1x1', 2],"
               " passedAllViewports: 'yes' } }));\n"
               "setInterval(() => {}, 1000);\n");
    set_render_script_for_tests(dir_.path() / "linger.mjs");
    auto start = std::chrono::steady_clock::now();
    auto report = run_render_job(json::object(), 120000);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->status, "rendered") << report->detail;
    ASSERT_EQ(report->findings.size(), 1u);
    // The script's finding names no severity, and such a finding counts as an error, the stricter
    // reading.
    EXPECT_EQ(report->findings[0].severity, "error");
    // Of the two entries '1x1' and 2, only the string is kept.
    EXPECT_EQ(report->viewports, std::vector<std::string>{"1x1"});
    // The script sent the string 'yes'. Only a real boolean true may count as a pass.
    EXPECT_FALSE(report->passed_all_viewports);
    // 60 seconds lie below both the 120-second deadline and the 300-second sleep, so staying under
    // them shows that the job waited for neither.
    EXPECT_LT(took, std::chrono::seconds(60)) << "the job waited for the grandchild's output to close";
}

TEST(RenderResult, TheSidecarsLineIsReadMemberByMember) {
    struct Case {
        const char* text;
        const char* status;
        const char* detail;
    };
    // The first line that is an object with an "ok" member decides, and later ones are ignored, as
    // the first row shows. The string "true" is not a success, a code or message of the wrong type
    // falls back to the defaults, and an array or an object without "ok" is no result at all.
    const Case cases[] = {
        {"progress\n{\"ok\":true}\n{\"ok\":false}", "rendered", ""},
        {"{\"ok\":false}", "failed", "The render failed for an unnamed reason."},
        {"{\"ok\":false,\"error\":{\"code\":\"no_browser\",\"message\":\"None here.\"}}", "no_browser", "None here."},
        {"{\"ok\":\"true\",\"error\":{\"code\":5}}", "failed", "The render failed for an unnamed reason."},
        {"", "failed", "The render process ended without a readable result."},
        {"[1]\n{\"no\":1}", "failed", "The render process ended without a readable result."},
    };
    for (const auto& c : cases) {
        RenderSnippetReport r = read_render_result(c.text);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.detail, c.detail) << c.text;
    }
    // Wrong elements are treated differently by list: {} and 3 among the findings each become an
    // error with an empty message, so a malformed finding is not lost, while the number among the
    // skipped notes is dropped.
    RenderSnippetReport r = read_render_result(
        R"({"ok":true,"result":{"findings":[{"severity":"warning","message":"w"},{},3],"skipped":["s",1],"screenshotPath":"/x.png","passedAllViewports":true}})");
    json j = render_report_to_json(r);
    EXPECT_EQ(
        j["findings"],
        json::parse(
            R"([{"severity":"warning","message":"w"},{"severity":"error","message":""},{"severity":"error","message":""}])"));
    EXPECT_EQ(j["skipped"], json::array({"s"}));
    EXPECT_EQ(j["screenshotPath"], "/x.png");
    EXPECT_EQ(j["passedAllViewports"], true);
    // The outcome is appended to the caller's sentence, so a process that may have survived is
    // never reported as stopped.
    EXPECT_EQ(stop_outcome_sentence("S.", TreeKillOutcome::NotStopped),
              "S. Its process could not be stopped and may still be running.");
    EXPECT_EQ(stop_outcome_sentence("S.", TreeKillOutcome::Killed), "S. It was stopped.");
}

}  // namespace
}  // namespace marlix
