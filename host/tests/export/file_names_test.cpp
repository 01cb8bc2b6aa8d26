// The export's name rules: file names inside the folder, the page's stem, the folder itself, the request
// reader's two forms.
#include <gtest/gtest.h>

#include "export/file_names.hpp"
#include "export/records.hpp"
#include "support/read_record.hpp"

namespace marlix::exporting {
namespace {

// Checks the rules for export names and the reader of export requests, comparing whole refusal
// sentences and not just success or failure. The name tests fold each outcome into one string,
// "ok:" plus the value or else the error's display text, so a table row can state either. The
// request test instead reads a reason that is empty on success, then looks at the filled record.
// No state is shared, so the tests can run in any order.
std::string answer(const Result<std::string>& r) { return r ? "ok:" + *r : r.error().display(); }

// The order of the checks shows in "/index.html": its first segment is empty too, yet the sentence
// about separators is expected, so that check has to come before the one for empty segments.
TEST(ExportFileNameRule, FirstBrokenRuleAnswersWithTheNameAsSent) {
    struct Row {
        // Held as std::string, since a plain C string would end at the zero byte in the row that
        // spells "a\0b.html" with its length of 8.
        std::string name;
        std::string answer;
    };
    // Trimming comes before the test for emptiness, so three blanks count as an empty name.
    const Row rows[] = {
        {"index.html", "ok:index.html"},
        {"  report.css \t", "ok:report.css"},
        {"about/index.html", "ok:about/index.html"},
        {"Logo.png", "ok:Logo.png"},
        {"   ", "The export file name must not be empty. Type a name for the file, such as index.html."},
        {"a..b.html", "the export file name \"a..b.html\" must not contain a parent directory reference"},
        {"../x", "the export file name \"../x\" must not contain a parent directory reference"},
        {"a\\b.html",
         "the export file name \"a\\\\b.html\" must not contain a backslash; separate folders with forward slashes"},
        {"/index.html", "the export file name \"/index.html\" must not begin or end with a separator"},
        {"about/", "the export file name \"about/\" must not begin or end with a separator"},
        {"a//b.html", "the export file name \"a//b.html\" must not hold an empty folder segment"},
        {"a/./b.html", "the export file name \"a/./b.html\" must not hold an empty folder segment"},
        {"./b.html", "the export file name \"./b.html\" must not hold an empty folder segment"},
        {"c:index.html", "the export file name \"c:index.html\" must not contain a colon or a null character"},
        {std::string("a\0b.html", 8),
         "the export file name \"a\\u{0}b.html\" must not contain a colon or a null character"},
        {" x\n:y", "the export file name \" x\\n:y\" must not contain a colon or a null character"},
    };
    for (const auto& row : rows) EXPECT_EQ(answer(check_export_file_name(row.name)), row.answer) << row.name;
}

TEST(ExportFileNameRule, StemAndFolder) {
    // The page extension is matched without regard to case, while the stem keeps the case it was
    // typed in.
    EXPECT_EQ(answer(export_stem("Index.HTML")), "ok:Index");
    // With no extension to drop, the name stays whole, its folder included.
    EXPECT_EQ(answer(export_stem("about/index")), "ok:about/index");
    EXPECT_EQ(answer(export_stem("report.css")), "ok:report");
    // Just the last extension goes, so "app.min.js" gives "app.min" and not "app".
    EXPECT_EQ(answer(export_stem("app.min.js")), "ok:app.min");
    EXPECT_EQ(answer(export_stem(".html")),
              "The export file name must not be an extension alone. Type a name for the file, such as index.html.");
    EXPECT_EQ(answer(check_export_directory("  /srv/site ")), "ok:/srv/site");
    EXPECT_EQ(answer(check_export_directory(" ")),
              "the export directory must not be empty; choose a folder in the export panel first");
    // The folder is trimmed before it is judged, so the sentence quotes "site" without its leading
    // blank, unlike the refusals of file names.
    EXPECT_EQ(answer(check_export_directory(" site")),
              "the export directory \"site\" is relative, so it cannot be used: the app would write beside its own "
              "files, not where you chose. Choose an absolute folder with the Choose folder button.");
    EXPECT_EQ(export_path_text("/srv/site", "a/b.html"), "/srv/site/a/b.html");
    // The root already ends in a slash, so joining must not add a second one.
    EXPECT_EQ(export_path_text("/", "b.html"), "/b.html");
    // The expected literal is four characters long: a quote, a backslash, a quote, a quote. The
    // apostrophe is escaped inside its own single quotes.
    EXPECT_EQ(quote_char('\''), "'\\''");
}

TEST(ExportRequestReader, MapAndListFormsAndTheirRefusals) {
    // An unknown key is passed over, and the optional keys left out here are read as having no
    // value.
    const json map = {{"directory", "/d"},    {"fileName", "index.html"},
                      {"title", "T"},         {"html", "h"},
                      {"css", "c"},           {"js", "j"},
                      {"mode", "multi-file"}, {"extraFiles", {{{"fileName", "a.txt"}, {"content", "A"}}}},
                      {"unknownKey", 5}};
    ExportRequest r;
    ASSERT_EQ(testing_support::read_why(map, r), "");
    EXPECT_EQ(r.mode, ExportMode::MultiFile);
    EXPECT_FALSE(r.document.has_value());
    EXPECT_FALSE(r.plan_resolved.has_value());
    ASSERT_EQ(r.extra_files.size(), 1u);
    EXPECT_EQ(r.extra_files[0].content, "A");

    // The list form goes by position and needs all 17 entries, with null or an empty array holding
    // the place of what is not given. Here the document is the 7th entry, the resolved flag the
    // 9th, the font files the 12th and the overwrite flag the 15th.
    json list = json::array({"/d", "i.html", "T", "h", "c", "j", "<doc>", "single-file", false,
                             json::array({"e1 at t"}), json::array(), json::array({"Lato.woff2"}), json::array(),
                             nullptr, true, json::array(), json::array()});
    ExportRequest l;
    ASSERT_EQ(testing_support::read_why(list, l), "");
    EXPECT_EQ(l.document.value(), "<doc>");
    // Comparing with a filled optional tells a sent false from a flag that was not sent, which the
    // map form above leaves empty.
    EXPECT_EQ(l.plan_resolved, std::optional<bool>(false));
    EXPECT_EQ(l.overwrite, std::optional<bool>(true));
    EXPECT_EQ(l.font_files, std::vector<std::string>{"Lato.woff2"});

    struct Bad {
        json value;
        std::string why;
    };
    // Each bad map is a copy of the good one with a single change, so the refusal can only come
    // from that change.
    json bad_mode = map;
    bad_mode["mode"] = "zip";
    json no_dir = map;
    no_dir.erase("directory");
    json bad_extra = map;
    bad_extra["extraFiles"] = json::array({{{"fileName", "x"}}});
    const Bad bads[] = {
        {bad_mode, "unknown variant `zip`, expected `single-file` or `multi-file`"},
        {no_dir, "missing field `directory`"},
        {bad_extra, "missing field `content`"},
        {json::array({"/d"}), "invalid length 1, expected struct ExportRequest with 17 elements"},
        {"x", "invalid type: string \"x\", expected struct ExportRequest"},
    };
    for (const auto& b : bads) {
        // A new record for each row keeps fields filled by one failed read out of the next.
        ExportRequest out;
        EXPECT_EQ(testing_support::read_why(b.value, out), b.why) << b.value.dump();
    }
}

}  // namespace
}  // namespace marlix::exporting
