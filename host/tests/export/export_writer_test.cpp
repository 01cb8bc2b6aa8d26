// export_page on real folders: the order of its refusals (nothing touched by any of them), what it writes and
// in which order, stale removal limited to names both lists carry, symbolic links inside the folder, and the
// command running off the main loop through the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "export/writer.hpp"
#include "site/atomic_write.hpp"
#include "support/site_fixture.hpp"
#include "support/read_record.hpp"

namespace marlix::exporting {
namespace {

namespace fs = std::filesystem;
using testing_support::leftover_temps;
using testing_support::read_file;
using testing_support::tree_listing;
using testing_support::write_file;

// Runs exports against real folders under base_ and checks both the answer and what is on disk
// afterwards. request() builds a complete request whose keys a test can replace, and run() takes
// it through the reader and run_export, folding success, refusal and reader complaint into one
// JSON value. SetUp fills a font folder and a project and points sources_ at them, but leaves out_
// unmade, so a test that needs something there puts it there first. The last two tests go through
// dispatch_command instead and must turn the main loop until the callback has answered.
class ExportWriter : public testing_support::SiteFixture {
protected:
    void SetUp() override {
        SiteFixture::SetUp();
        out_ = base_ / "out";
        fonts_ = base_ / "fonts";
        project_ = base_ / "project";
        // The length is given because the contents hold a zero byte; a copy that treated the font
        // as text would come out short.
        write_file(fonts_ / "Lato-Bold.woff2", std::string("wOF2\0bold", 9));
        write_file(project_ / "assets/images/wall.webp", "RIFFwall");
        sources_.font_dir = [this]() -> Result<fs::path> { return fonts_; };
        // Only "p1" resolves. The refusal for any other identifier is expected to reach the caller
        // word for word, as the "nobody" row checks.
        sources_.project_folder = [this](const std::string& id) -> Result<fs::path> {
            if (id != "p1") return invalid_error("no project with the identifier " + id + " is registered");
            return project_;
        };
    }

    json request(json extra = json::object()) {
        json r = {{"directory", out_.string()},
                  {"fileName", "index.html"},
                  {"title", "Home"},
                  {"html", "<p>"},
                  {"css", "p{}"},
                  {"js", "1;"},
                  {"document", "<!doctype html><title>Home</title>"},
                  {"mode", "single-file"}};
        // Replaces whole top-level keys and merges nothing below them. A null given here stays in
        // the request as null, so a test that wants a key absent has to erase it afterwards.
        for (auto& [k, v] : extra.items()) r[k] = v;
        return r;
    }

    // The body's answer: the result as JSON, or the refusal sentence.
    json run(const json& value) {
        ExportRequest req;
        // A request the reader turns down never reaches run_export; the prefix keeps such an
        // answer from passing for an export refusal.
        if (auto why = testing_support::read_why(value, req); !why.empty()) return "reader: " + why;
        ::testing::internal::CaptureStderr();
        auto r = run_export(req, sources_);
        stderr_ = ::testing::internal::GetCapturedStderr();
        // A refusal is a JSON string and a success an object, which is why tests can tell them
        // apart with is_string and is_object.
        if (!r) return r.error().display();
        return export_result_json(*r);
    }

    std::string p(const std::string& name) const { return (out_ / name).string(); }

    fs::path out_, fonts_, project_;
    ExportSources sources_;
    std::string stderr_;
};

TEST_F(ExportWriter, RefusalsInTheirOrderTouchNothing) {
    // The one entry the folder may hold after each row. Any file, folder or temporary left by a
    // refused export would show up beside it in the listing.
    write_file(out_ / "keep.txt", "mine");
    // Holds one asset, written as a.webp; one row pairs it with an extra file of that name to make
    // the two collide.
    const json two_assets = json::array({{{"fileName", "a.webp"}, {"assetPath", "assets/images/wall.webp"}}});
    struct Row {
        json extra;
        std::string sentence;
    };
    // Several rows break two rules at once, and the sentence shows which is tested first. The plan
    // comes before the document, the document before the file name, the file name before the
    // folder, the folder before the extra files' names. In the last row keep.txt is on both lists
    // and could be removed, yet the bad name beside it refuses the whole request and keep.txt
    // survives.
    const Row rows[] = {
        {{{"planResolved", false}, {"unresolved", {"e1 at tablet", "e2 at phone"}}, {"document", nullptr}},
         "the scaling plan is unresolved for e1 at tablet, e2 at phone"},
        {{{"planResolved", false}}, "the scaling plan is unresolved, so nothing was exported"},
        {{{"document", nullptr}, {"fileName", ""}},
         "the export request carried no document, so there was nothing to write: the document is built by the "
         "compiler and sent with the request"},
        {{{"fileName", ".HTML"}, {"directory", "rel"}},
         "The export file name must not be an extension alone. Type a name for the file, such as index.html."},
        {{{"directory", "site"}, {"extraFiles", {{{"fileName", "../x"}, {"content", ""}}}}},
         "the export directory \"site\" is relative, so it cannot be used: the app would write beside its own files, "
         "not where you chose. Choose an absolute folder with the Choose folder button."},
        {{{"extraFiles", {{{"fileName", "a/../x"}, {"content", ""}}}}, {"fontFiles", {"/bad"}}},
         "the export file name \"a/../x\" must not contain a parent directory reference"},
        {{{"fontFiles", {"index.html"}},
          {"extraFiles", {{{"fileName", "x"}, {"content", ""}}, {{"fileName", "x"}, {"content", ""}}}}},
         "the file \"index.html\" names the page's own artefact and would overwrite it; nothing was written"},
        {{{"extraFiles", {{{"fileName", "a.webp"}, {"content", ""}}}},
          {"projectAssets", two_assets},
          {"projectId", "p1"}},
         "two files are named \"a.webp\" and one would overwrite the other; nothing was written"},
        {{{"fontFiles", {"Gone.woff2"}}},
         "the font file \"Gone.woff2\" is not in the bundled font library, so nothing was written"},
        {{{"fontFiles", {"sub/Lato-Bold.woff2"}}},
         "the font file \"sub/Lato-Bold.woff2\" is not in the bundled font library, so nothing was written"},
        {{{"projectAssets", two_assets}},
         "the project asset \"a.webp\" cannot be written: the request named no project to read it from"},
        {{{"projectAssets", json::array({{{"fileName", "b.webp"}, {"assetPath", "assets/images/none.webp"}}})},
          {"projectId", "p1"}},
         "the project asset \"assets/images/none.webp\" cannot be written to \"b.webp\": The project asset's read "
         "could "
         "not be completed for " +
             (project_ / "assets/images/none.webp").string() + ": No such file or directory (os error 2)."},
        {{{"projectAssets", two_assets}, {"projectId", "nobody"}},
         "no project with the identifier nobody is registered"},
        {{{"removeFiles", {"keep.txt", "a\\b"}}, {"previousFiles", {"keep.txt"}}},
         "the export file name \"a\\\\b\" must not contain a backslash; separate folders with forward slashes"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(run(request(row.extra)), json(row.sentence)) << row.extra.dump();
        EXPECT_EQ(tree_listing(out_), std::vector<std::string>{"keep.txt"}) << row.extra.dump();
    }
    // A font library that cannot be located has a sentence of its own, distinct from a font
    // missing in it, and the source's own words ("no fonts") do not appear in it.
    sources_.font_dir = []() -> Result<fs::path> { return invalid_error("no fonts"); };
    EXPECT_EQ(
        run(request({{"fontFiles", {"Lato-Bold.woff2"}}})),
        json("the font file \"Lato-Bold.woff2\" cannot be written: the bundled font library could not be located"));
}

TEST_F(ExportWriter, OverwriteIsAskedForThePageArtefactsOnly) {
    write_file(out_ / "index.html", "old");
    write_file(out_ / "index.js", "old");
    write_file(out_ / "extra.txt", "old");
    // Multi-file mode splits the page into index.html, index.css and index.js. With index.css not
    // there yet, the question names two files; extra.txt exists too but is not counted, being no
    // part of the page itself.
    const json multi = {{"mode", "multi-file"}, {"extraFiles", {{{"fileName", "extra.txt"}, {"content", "new"}}}}};
    EXPECT_EQ(run(request(multi)),
              json("the destination already holds index.html, index.js, so nothing was written: 2 existing file(s) "
                   "would be replaced. Re-run the export with the overwrite confirmed to replace them."));
    // The question is put before the first write, so the old page is still whole.
    EXPECT_EQ(read_file(out_ / "index.html"), "old");

    json confirmed = multi;
    // The same request with only the confirmation added, as a caller would send it again.
    confirmed["overwrite"] = true;
    const json done = run(request(confirmed));
    // The page's own files are listed first, then the extra file, and index.css is written
    // although the question never named it.
    EXPECT_EQ(done, (json{{"written", {p("index.html"), p("index.css"), p("index.js"), p("extra.txt")}},
                          {"removed", json::array()},
                          {"opened", nullptr},
                          {"ok", true}}));
    EXPECT_EQ(read_file(out_ / "index.js"), "1;");
    EXPECT_EQ(read_file(out_ / "extra.txt"), "new");

    // An extra file already there never asks.
    EXPECT_TRUE(
        run(request({{"fileName", "other.html"}, {"extraFiles", {{{"fileName", "extra.txt"}, {"content", "x"}}}}}))
            .is_object());
}

TEST_F(ExportWriter, AGuardedNameAsksLikeAnArtefactAndADryRunWritesNothing) {
    const fs::path outside = base_ / "outside";
    fs::create_directories(outside);
    write_file(outside / "victim.html", "outside");
    write_file(out_ / "about.html", "another site's page");
    // Two kinds of link out of the folder: index.html is a link at a final name and counts as an
    // existing file, while docs is a link on the way to a name.
    fs::create_symlink(outside / "victim.html", out_ / "index.html");
    fs::create_directory_symlink(outside, out_ / "docs");

    // A site export's check: every name it will write, its first page's own included, nothing written.
    const json check = {{"dryRun", true}, {"guardFiles", {"about.html", "robots.txt", "index.html", "about.html"}}};
    // Of the four guarded names, about.html is given twice but counted once and robots.txt does
    // not exist, which leaves two.
    EXPECT_EQ(run(request(check)),
              json("the destination already holds about.html, index.html, so nothing was written: 2 existing "
                   "file(s) would be replaced. Re-run the export with the overwrite confirmed to replace them."));
    // Confirmed, the check still refuses a link on the way, and a clean one writes nothing.
    json confirmed = check;
    confirmed["overwrite"] = true;
    // Confirming the overwrite answers only the question about existing files; a path that passes
    // through the link docs is still refused.
    confirmed["guardFiles"] = {"about.html", "docs/guide/index.html"};
    EXPECT_EQ(run(request(confirmed)).get<std::string>().substr(0, 30), "the file \"docs/guide/index.htm");
    confirmed["guardFiles"] = {"about.html", "robots.txt"};
    // A dry run that finds nothing to refuse answers like a finished export with both lists empty.
    EXPECT_EQ(run(request(confirmed)),
              (json{{"written", json::array()}, {"removed", json::array()}, {"opened", nullptr}, {"ok", true}}));
    EXPECT_EQ(read_file(out_ / "about.html"), "another site's page");
    EXPECT_TRUE(fs::is_symlink(out_ / "index.html"));
    EXPECT_EQ(read_file(outside / "victim.html"), "outside");
    EXPECT_FALSE(fs::exists(out_ / "robots.txt"));
    // A dry run tests only the names given: the page's own file, written by the caller before, is not asked for.
    EXPECT_TRUE(run(request({{"dryRun", true}, {"guardFiles", {"robots.txt"}}})).is_object());
    // A guarded name breaking the name rule is refused like any other.
    EXPECT_EQ(run(request({{"dryRun", true}, {"guardFiles", {"../x.html"}}})).get<std::string>().substr(0, 25),
              "the export file name \"../");

    // The checks are of names only: without a document a dry run answers word for word as with one, while a
    // request that writes still needs its document.
    json linked = confirmed;
    // confirmed was given harmless names above, so the request that goes through the link is built
    // again here.
    linked["guardFiles"] = {"about.html", "docs/guide/index.html"};
    // One request for each outcome of a dry run: the overwrite question, a pass, a link on the
    // way, a bad guarded name and a bad page name.
    for (const json& extra : {check, confirmed, linked, json{{"dryRun", true}, {"guardFiles", {"../x.html"}}},
                              json{{"dryRun", true}, {"fileName", "../x.html"}}}) {
        json bare = request(extra);
        // request() puts a document into each request, so it has to be taken out again for the
        // comparison.
        bare.erase("document");
        EXPECT_EQ(run(bare), run(request(extra))) << extra.dump();
    }
    // With the overwrite confirmed and no dry run, the missing document is the only thing left to
    // refuse.
    json writing = request({{"overwrite", true}});
    writing.erase("document");
    EXPECT_TRUE(run(writing).get<std::string>().starts_with("the export request carried no document"));
    EXPECT_EQ(read_file(out_ / "about.html"), "another site's page");
    EXPECT_FALSE(fs::exists(out_ / "robots.txt"));
}

TEST_F(ExportWriter, WritesEveryFileInItsPlaceAndOrder) {
    // The blanks around the page name are trimmed and its extension is put in lower case, while
    // the rest keeps its case: " about/Index.HTML " is written as about/Index.html.
    const json r = run(request({{"fileName", " about/Index.HTML "},
                                {"extraFiles",
                                 {{{"fileName", "robots.txt"}, {"content", "User-agent: *"}},
                                  {{"fileName", "data/deep/x.json"}, {"content", "[]"}}}},
                                {"fontFiles", {"Lato-Bold.woff2"}},
                                {"projectAssets",
                                 {{{"fileName", "assets/images/wall.webp"}, {"assetPath", "assets/images/wall.webp"}},
                                  {{"fileName", "Logo.png"}, {"assetPath", "assets/images/wall.webp"}}}},
                                {"projectId", "p1"}}));
    ASSERT_TRUE(r.is_object()) << r;
    // The order is page, extra files, fonts, project assets, each group in the order of the
    // request. One asset may be written under two names, and missing folders are made on the way.
    EXPECT_EQ(r["written"], json({p("about/Index.html"), p("robots.txt"), p("data/deep/x.json"), p("Lato-Bold.woff2"),
                                  p("assets/images/wall.webp"), p("Logo.png")}));
    EXPECT_EQ(read_file(out_ / "about/Index.html"), "<!doctype html><title>Home</title>");
    EXPECT_EQ(read_file(out_ / "Lato-Bold.woff2"), std::string("wOF2\0bold", 9));
    EXPECT_EQ(read_file(out_ / "assets/images/wall.webp"), "RIFFwall");
    EXPECT_TRUE(leftover_temps(out_).empty());
    // Logo.png and logo.png are two names.
    EXPECT_TRUE(run(request({{"overwrite", true},
                             {"projectId", "p1"},
                             {"projectAssets",
                              {{{"fileName", "Logo.png"}, {"assetPath", "assets/images/wall.webp"}},
                               {{"fileName", "logo.png"}, {"assetPath", "assets/images/wall.webp"}}}}}))
                    .is_object());
}

TEST_F(ExportWriter, StaleRemovalTakesOnlyNamesBothListsCarry) {
    write_file(out_ / "old.html", "stale");
    write_file(out_ / "mine.txt", "user's");
    write_file(out_ / "sub/old.css", "stale");
    // Names are compared exactly, blanks included. mine.txt is listed as " mine.txt" among the
    // previous files and so stays, and " old.html" matches nothing, while old.html, gone.html and
    // sub/old.css are on both lists.
    const json r = run(request({{"removeFiles", {"old.html", "mine.txt", " old.html", "gone.html", "sub/old.css"}},
                                {"previousFiles", {"old.html", "gone.html", "sub/old.css", " mine.txt"}}}));
    ASSERT_TRUE(r.is_object()) << r;
    // gone.html was never on disk here; a file already absent is still reported as removed.
    EXPECT_EQ(r["removed"], json({p("old.html"), p("gone.html"), p("sub/old.css")}));
    // Only files are taken away: sub/ remains although it is now empty.
    EXPECT_EQ(tree_listing(out_), (std::vector<std::string>{"index.html", "mine.txt", "sub/"}));
}

TEST_F(ExportWriter, NeverFollowsALinkOutOfTheFolder) {
    const fs::path outside = base_ / "outside";
    fs::create_directories(outside);
    write_file(outside / "victim.html", "outside");
    fs::create_directories(out_);
    // The folder link tests segments on the way to a file, the file link below tests the final
    // name; the two are treated differently.
    fs::create_directory_symlink(outside, out_ / "about");
    fs::create_symlink(outside / "victim.html", out_ / "page.html");

    // A folder segment that is a link refuses the request before anything changes.
    for (const json& extra : {json{{"fileName", "about/index.html"}},
                              json{{"extraFiles", {{{"fileName", "about/victim.html"}, {"content", "x"}}}}},
                              json{{"removeFiles", {"about/victim.html"}}, {"previousFiles", {"about/victim.html"}}}}) {
        EXPECT_EQ(run(request(extra)).get<std::string>().substr(0, 9), "the file ") << extra.dump();
        EXPECT_EQ(read_file(outside / "victim.html"), "outside");
        // In the second and third request the page itself is index.html and perfectly writable.
        // Its absence shows that extra files and removals are checked for links before the page is
        // written.
        EXPECT_FALSE(fs::exists(out_ / "index.html"));
    }
    // The sentence names both the file asked for and the segment that is the link.
    EXPECT_EQ(
        run(request({{"extraFiles", {{{"fileName", "about/victim.html"}, {"content", "x"}}}}})),
        json("the file \"about/victim.html\" would be reached through \"about\", a symbolic link inside the export "
             "folder, and the export never follows a link; nothing was written"));

    // A link at the final name is replaced or removed as a link, its target untouched.
    ASSERT_TRUE(run(request({{"fileName", "page.html"}, {"overwrite", true}})).is_object());
    EXPECT_FALSE(fs::is_symlink(out_ / "page.html"));
    EXPECT_EQ(read_file(outside / "victim.html"), "outside");
    fs::create_symlink(outside / "victim.html", out_ / "stale.html");
    ASSERT_TRUE(run(request({{"overwrite", true}, {"removeFiles", {"stale.html"}}, {"previousFiles", {"stale.html"}}}))
                    .is_object());
    // symlink_status looks at the name itself without following it, so this holds only when the
    // link is gone, whatever became of its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / "stale.html")));
    EXPECT_EQ(read_file(outside / "victim.html"), "outside");
}

TEST_F(ExportWriter, BadFoldersAnswerASentenceAndLeaveNothingHalfWritten) {
    // A plain file stands where the export folder should be, so the folder cannot be made.
    write_file(base_ / "afile", "x");
    json r = run(request({{"directory", (base_ / "afile").string()}}));
    ASSERT_TRUE(r.is_string());
    EXPECT_TRUE(r.get<std::string>().starts_with("The export folder's creation could not be completed for ")) << r;

    // Root is not held back by permission bits, so the write would succeed and there would be no
    // failure to check.
    if (::geteuid() != 0) {
        fs::create_directories(out_);
        // Without the write permission names can still be looked up but none can be created, so
        // the export gets as far as its temporary file and fails there.
        fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec);
        r = run(request());
        EXPECT_TRUE(r.get<std::string>().starts_with("The temporary file's write could not be completed")) << r;
        // Given back so that the next part can write into the same folder.
        fs::permissions(out_, fs::perms::owner_all);
    }

    // A write that fails part-way keeps what was written whole and leaves no temporary file.
    set_atomic_write_fault_for_tests(2, 1);
    // The page is written before the extra file, so with this setting index.html arrives whole and
    // a.txt is the one that fails.
    r = run(request({{"overwrite", true}, {"extraFiles", {{{"fileName", "a.txt"}, {"content", "aaaa"}}}}}));
    // Cleared directly after the run, with no ASSERT in between that could leave the test while
    // the fault is still set.
    set_atomic_write_fault_for_tests(0);
    EXPECT_TRUE(r.get<std::string>().starts_with("The temporary file's write could not be completed")) << r;
    EXPECT_TRUE(fs::exists(out_ / "index.html"));
    EXPECT_FALSE(fs::exists(out_ / "a.txt"));
    EXPECT_TRUE(leftover_temps(out_).empty());
}

TEST_F(ExportWriter, TheCommandRunsOffTheMainLoopAndAnswersItsResult) {
    Answer answer;
    bool answered = false;
    // The callback writes to answer and answered by reference, so the test has to wait for it
    // before those locals go out of scope.
    ASSERT_TRUE(dispatch_command(ctx_, "export_page", {{"request", request()}}, [&](Answer a) {
        answer = std::move(a);
        answered = true;
    }));
    EXPECT_FALSE(answered);  // not inside the call: the blocking pool writes
    ASSERT_TRUE(ctx_.run_main_until([&] { return answered; }));
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["written"], json({p("index.html")}));

    // Without this reset the next wait would end at once on the first answer. The second request
    // is the same as the first, but index.html now exists and no overwrite was confirmed, so it
    // also covers a refusal coming back through the callback.
    answered = false;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(dispatch_command(ctx_, "export_page", {{"request", request()}}, [&](Answer a) {
        answer = std::move(a);
        answered = true;
    }));
    ASSERT_TRUE(ctx_.run_main_until([&] { return answered; }));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value.get<std::string>().substr(0, 28), "the destination already hold");
}

// The document may come beside the request as an argument of its own (the bridge carries a long text argument
// outside the JSON it parses); given, it is the one written, absent or null the request's own stands.
TEST_F(ExportWriter, TheDocumentBesideTheRequestIsTheOneWritten) {
    // Has no document of its own, so a page written from it can only hold the text given beside
    // it.
    json bare = request({{"overwrite", true}});
    bare.erase("document");
    const std::string beside(100000, 'x');
    struct Case {
        const char* label;
        json args;
        std::optional<std::string> written;  // nullopt: refused for want of a document
    };
    // When both are given, the document beside the request wins; a null there counts as not given
    // and leaves the request's own in force. Only with neither is the export refused.
    const Case cases[] = {
        {"beside only", {{"request", bare}, {"document", beside}}, beside},
        {"beside wins", {{"request", request({{"overwrite", true}})}, {"document", "<p>beside"}}, "<p>beside"},
        {"null beside",
         {{"request", request({{"overwrite", true}})}, {"document", nullptr}},
         "<!doctype html><title>Home</title>"},
        {"neither", {{"request", bare}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts each case from no folder at all: a page left by the case before would otherwise
        // break the last check, which expects no index.html.
        fs::remove_all(out_);
        Answer answer;
        bool answered = false;
        ASSERT_TRUE(dispatch_command(ctx_, "export_page", c.args, [&](Answer a) {
            answer = std::move(a);
            answered = true;
        }));
        ASSERT_TRUE(ctx_.run_main_until([&] { return answered; })) << c.label;
        if (c.written) {
            ASSERT_TRUE(answer.ok) << c.label << answer.value;
            EXPECT_EQ(read_file(out_ / "index.html"), *c.written) << c.label;
        } else {
            EXPECT_FALSE(answer.ok) << c.label;
            EXPECT_TRUE(answer.value.get<std::string>().starts_with("the export request carried no document"))
                << c.label << answer.value;
            EXPECT_FALSE(fs::exists(out_ / "index.html")) << c.label;
        }
    }
}

}  // namespace
}  // namespace marlix::exporting
