// The font library: the reference rule, the folder lookup with its build-tree fallback, and the font scheme's
// answers through its real handler (percent-encoded names decoded before the rule judges them).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fonts/library.hpp"
#include "fonts/scheme.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;

// Tests how bundled fonts are found, admitted and served, first on a scratch library and then on
// the one the build laid out. A reference such as "fonts/x.woff" is judged by name before a file
// is returned; the scheme decodes the request path first and answers 200 with the bytes or an
// empty 404. The write helper creates parent folders as needed, so the fixture can lay out nested
// files directly. Files that must stay out of reach really exist, so a leak would show up as a
// successful read.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class FontFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "marlix-fonts-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fonts_ = root_ / "fonts";
        // The explicit length keeps the zero byte and what follows it; built from the literal
        // alone, the string would stop after "wOF2".
        write(fonts_ / "Lato-Bold.woff2", std::string("wOF2\0\x01bold", 10));
        write(fonts_ / "x.woff", "wOFF-x");
        // Present on disk, so its refusal has to come from the extension.
        write(fonts_ / "x.ttf", "ttf");
        write(fonts_ / "Inter-VariableFont_opsz,wght.woff2", "inter");
        write(fonts_ / "Lato Thin (Web).woff2", "thin");
        // Lies one level above the library with an admitted extension, so a reference that climbed
        // out would find it.
        write(root_ / "secret.woff2", "outside");
        fs::create_directories(fonts_ / "a");
        // Shows that subfolders are closed as well: the file exists, yet "fonts/a/b.woff2" is
        // refused.
        write(fonts_ / "a" / "b.woff2", "nested");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_, fonts_;
};

TEST_F(FontFolder, ReferencesAreAdmittedOnlyAsPlainNamesOfTheAdmittedCharacters) {
    auto bold = fonts::read_bundled_font(fonts_, "fonts/Lato-Bold.woff2");
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->bytes, std::string("wOF2\0\x01bold", 10));
    EXPECT_EQ(bold->content_type, "font/woff2");
    auto woff = fonts::read_bundled_font(fonts_, "fonts/x.woff");
    ASSERT_TRUE(woff);
    EXPECT_EQ(woff->content_type, "font/woff");
    // Blanks, parentheses, commas and underscores belong to the admitted characters, since font
    // file names use them.
    ASSERT_TRUE(fonts::read_bundled_font(fonts_, "fonts/Lato Thin (Web).woff2"));
    ASSERT_TRUE(fonts::read_bundled_font(fonts_, "fonts/Inter-VariableFont_opsz,wght.woff2"));

    // Case counts in both the prefix and the extension. Two dots are refused even inside a plain
    // name such as "..secret.woff2", and "x%20y" fails because nothing is decoded at this level.
    for (const char* refused :
         {"fonts/x.ttf", "fonts/", "fonts", "fonts/../secret.woff2", "fonts/..secret.woff2", "fonts/a/b.woff2",
          "fonts/a\\b.woff2", "fonts/\xC3\xA9.woff2", "Fonts/x.woff", "/fonts/x.woff", "fonts/x.WOFF2",
          "fonts/x.woff2.txt", "fonts/x%20y.woff2", "fonts/missing.woff2", "fonts/x\n.woff", "fonts/a"})
        EXPECT_FALSE(fonts::read_bundled_font(fonts_, refused)) << refused;
}

TEST_F(FontFolder, TheLookupUsesTheFolderBesideTheExecutableElseTheFallback) {
    // The arguments are the folder beside the executable, the name to look for in it, and the
    // fallback. The fallback is returned as given, without a check that it exists.
    EXPECT_EQ(fonts::library_dir_in(root_, "fonts", "/fallback/fonts"), fonts_);
    EXPECT_EQ(fonts::library_dir_in(root_, "icons", "/fallback/icons"), fs::path("/fallback/icons"));
    // A file named like the folder is not a folder.
    write(root_ / "icons", "");
    EXPECT_EQ(fonts::library_dir_in(root_, "icons", "/fallback/icons"), fs::path("/fallback/icons"));
}

// Fills the method, full address, path and body in that order.
SchemeRequest get(const std::string& path) { return SchemeRequest{"GET", "mxfont://localhost" + path, path, ""}; }

TEST_F(FontFolder, TheSchemeAnswersTheFileOrAnEmpty404BothOpenToEveryOrigin) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Browsers load a font from another origin only when this header allows it; the 404 answers
    // carry it too.
    const Headers open = {{"Access-Control-Allow-Origin", "*"}};
    // The folder is passed as a Result because its lookup can fail, and the handler has to answer
    // that case as well.
    const Result<fs::path> folder = fonts_;

    auto ok = serve_font_from(folder, get("/fonts/Inter-VariableFont_opsz,wght.woff2"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.mime, "font/woff2");
    EXPECT_EQ(ok.headers, open);
    EXPECT_EQ(ok.body, "inter");
    // The query and the method are not looked at.
    auto queried = serve_font_from(folder, SchemeRequest{"POST", "", "/fonts/x.woff?v=2", "body"});
    // The query is cut off before the name is judged, so "x.woff?v=2" still finds x.woff.
    EXPECT_EQ(queried.status, 200);
    EXPECT_EQ(queried.mime, "font/woff");

    struct Row {
        std::string path;
        int status;
        std::string body;
    };
    // Decoding before judging is what stops hidden separators: "..%2Fsecret.woff2" becomes
    // "../secret.woff2" and is refused, where a check on the raw text would see no slash. A broken
    // escape, such as "%zz" or a lone "%" at the end, is a 404 and not kept as literal text.
    const Row rows[] = {
        // The web view sends a space as %20; the name is decoded, then judged.
        {"/fonts/Lato%20Thin%20%28Web%29.woff2", 200, "thin"},
        {"/fonts/Lato-Bold%2ewoff2", 200, std::string("wOF2\0\x01bold", 10)},
        {"/fonts/missing.woff2", 404, ""},
        {"/fonts/..%2Fsecret.woff2", 404, ""},
        {"/fonts/%2E%2E/secret.woff2", 404, ""},
        {"/fonts/a%2Fb.woff2", 404, ""},
        {"/fonts/a%5Cb.woff2", 404, ""},
        {"/fonts/x%00.woff", 404, ""},
        {"/fonts/%C3%A9.woff2", 404, ""},
        {"/fonts/x%zz.woff", 404, ""},
        {"/fonts/x.woff%2", 404, ""},
        {"/fonts/x.woff%", 404, ""},
        {"/Fonts/x.woff", 404, ""},
        {"/fonts/x.ttf", 404, ""},
        {"/", 404, ""},
        {"", 404, ""},
    };
    for (const auto& row : rows) {
        auto r = serve_font_from(folder, get(row.path));
        EXPECT_EQ(r.status, row.status) << row.path;
        EXPECT_EQ(r.body, row.body) << row.path;
        EXPECT_EQ(r.headers, open) << row.path;
        if (row.status == 404) {
            EXPECT_EQ(r.mime, "") << row.path;  // no Content-Type on a 404
        }
    }
    // A folder that could not be found answers the 404 as well.
    auto lost = serve_font_from(Result<fs::path>(AppError::io("resource folder's lookup", "/proc/self/exe", "gone")),
                                get("/fonts/x.woff"));
    // A failed lookup looks the same to the page as a missing font, so the error's text does not
    // reach it.
    EXPECT_EQ(lost.status, 404);
    EXPECT_EQ(lost.headers, open);
}

TEST(FontScheme, TheRegisteredHandlerServesTheBuiltLibraryIncludingNamesWithSpaces) {
    testing_support::TestContext ctx;
    auto folder = fonts::font_library_dir();
    // Fatal, because the lines below dereference the folder. The error is read only when the check
    // fails, as gtest evaluates the streamed message just then.
    ASSERT_TRUE(folder) << folder.error().display();
    ASSERT_TRUE(fs::is_regular_file(*folder / "Lato Bold.woff2")) << *folder;
    auto r = serve_font(ctx, get("/fonts/Lato%20Bold.woff2"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.mime, "font/woff2");
    EXPECT_EQ(r.body.substr(0, 4), "wOF2");
    // The equal size shows that the body holds the whole file and was not cut at a zero byte.
    EXPECT_EQ(r.body.size(), fs::file_size(*folder / "Lato Bold.woff2"));
    auto missing = serve_font(ctx, get("/fonts/missing.woff2"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.empty());
}

// Text with a broken escape gives no value at all, so a caller cannot go on with a half-decoded
// name.
TEST(FontScheme, PercentDecodingIsStrict) {
    EXPECT_EQ(percent_decoded("a%20b"), std::optional<std::string>("a b"));
    // Hex 41 is "A" and hex 62 is "b".
    EXPECT_EQ(percent_decoded("%41%62"), std::optional<std::string>("Ab"));
    EXPECT_EQ(percent_decoded("plain"), std::optional<std::string>("plain"));
    // The three failures are no digit, one digit, and a character that is not hexadecimal.
    EXPECT_FALSE(percent_decoded("%"));
    EXPECT_FALSE(percent_decoded("%4"));
    EXPECT_FALSE(percent_decoded("%g0"));
}

}  // namespace
}  // namespace marlix
