// The icon commands: the catalogue's listing rule and order, and icon_svg's name and variant rules, on a
// small folder and, through the dispatcher, on the icon set the build laid out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fonts/icons.hpp"
#include "fonts/library.hpp"
#include "app/dispatcher.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;

// Tests the icon catalogue and the reading of single icons, on small folders made by each test and
// then, through the dispatcher, on the installed set. Icons lie in one folder per variant, so an
// icon is named by variant and name together. The folder tests call the library functions
// directly; the command tests send JSON arguments and check the answer, its order and that a
// refusal writes nothing to stderr. Each folder test starts with an empty root and lays out its
// own files.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class IconFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "marlix-icons-XXXXXX").string();
        // Fatal in the setup, so the test body is skipped when there is no scratch folder to write
        // to.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// Keeps the order of the list, so comparing the keys checks the sorting as well as the content.
std::vector<std::string> keys(const std::vector<fonts::IconEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.variant + "/" + e.name);
    return out;
}

TEST_F(IconFolder, TheCatalogueListsSvgFilesByNameThenVariant) {
    // Written out of order, so that the expected order has to come from sorting.
    write(root_ / "outline" / "b.svg", "<svg/>");
    write(root_ / "outline" / "a.svg", "<svg/>");
    write(root_ / "filled" / "a.svg", "<svg/>");
    // The extension is matched by case, so this adds no second "b".
    write(root_ / "outline" / "b.SVG", "<svg/>");
    write(root_ / "outline" / "readme.txt", "");
    // Shows that names are compared without their extension: "a" comes before "a-b", whereas
    // "a-b.svg" would come before "a.svg" because "-" sorts ahead of ".".
    write(root_ / "outline" / "a-b.svg", "<svg/>");
    write(root_ / "outline" / "\xff\xfe.svg", "<svg/>");       // not UTF-8: left out
    fs::create_directories(root_ / "outline" / "folder.svg");  // the entry's type is not looked at
    // Equal names are ordered by variant, which puts filled/a ahead of outline/a.
    EXPECT_EQ(keys(fonts::list_icons(root_)),
              (std::vector<std::string>{"filled/a", "outline/a", "outline/a-b", "outline/b", "outline/folder"}));
    // A missing variant folder leaves the other one listed, and a missing root gives an empty
    // list, not an error.
    fs::remove_all(root_ / "filled");
    EXPECT_EQ(keys(fonts::list_icons(root_)).front(), "outline/a");
    EXPECT_TRUE(fonts::list_icons(root_ / "missing").empty());
}

TEST_F(IconFolder, AnIconIsReadOnlyByAPlainNameAndAKnownVariant) {
    write(root_ / "outline" / "arrow-left.svg", "<svg>left</svg>");
    write(root_ / "filled" / "Star2.svg", "<svg>star</svg>");
    // The file exists under a plain name, but its single byte is not valid UTF-8, so no text can
    // be returned.
    write(root_ / "outline" / "bad.svg", "\xff");
    // This is where "../secret" would lead from a variant folder, so the refusal cannot be put
    // down to a missing file.
    write(root_ / "secret.svg", "<svg>outside</svg>");
    EXPECT_EQ(fonts::read_icon_svg(root_, "arrow-left", "outline"), std::optional<std::string>("<svg>left</svg>"));
    EXPECT_EQ(fonts::read_icon_svg(root_, "Star2", "filled"), std::optional<std::string>("<svg>star</svg>"));
    // Variants are matched exactly, so "Outline" is refused like "solid". A bad name, an unknown
    // variant and a missing file all give the same empty result.
    const std::pair<const char*, const char*> refused[] = {
        {"Arrow_left", "outline"},
        {"", "outline"},
        {"arrow-left", "solid"},
        {"arrow-left", "Outline"},
        {"missing", "outline"},
        {"../secret", "outline"},
        {"..", "outline"},
        {"arrow-left", "../outline"},
        {"bad", "outline"},
        {"arrow left", "outline"},
        {"arrow-left.svg", "outline"},
        {"\xc3\xa9", "outline"},
    };
    for (const auto& [name, variant] : refused)
        EXPECT_FALSE(fonts::read_icon_svg(root_, name, variant)) << name << " " << variant;
}

// The callback writes to a local by reference and the result is read as soon as the dispatch
// returns, so this suits only commands that answer before then.
Answer call(testing_support::TestContext& ctx, const std::string& name, const json& args) {
    Answer out;
    EXPECT_TRUE(dispatch_command(ctx, name, args, [&](Answer a) { out = std::move(a); }));
    return out;
}

TEST(IconCommands, TheCatalogueCoversTheWholeInstalledSetAndTheRefusalsAreUnloggedSentences) {
    testing_support::TestContext ctx;
    auto folder = fonts::icon_library_dir();
    ASSERT_TRUE(folder);
    // Counted from the disk independently of the catalogue, so an icon left out of the listing
    // shows as a difference.
    std::size_t files = 0;
    for (const char* variant : {"outline", "filled"})
        for (const auto& e : fs::directory_iterator(*folder / variant))
            if (e.path().extension() == ".svg") ++files;
    // Without a lower bound, an empty icon folder would pass, as zero entries equal zero files.
    ASSERT_GT(files, 5000u);

    Answer list = call(ctx, "icon_catalogue", json::object());
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.value.size(), files);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list.value.size(); ++i) {
        const auto& e = list.value[i];
        ASSERT_EQ(e.size(), 2u);
        seen.insert(e["variant"].get<std::string>() + "/" + e["name"].get<std::string>());
        if (i > 0) {
            const auto& p = list.value[i - 1];
            // The pair puts the name first and the variant second, the order the catalogue
            // promises: (star, filled) comes before (star, outline). A strict comparison also
            // rules out duplicates.
            const auto a = std::make_pair(p["name"].get<std::string>(), p["variant"].get<std::string>());
            const auto b = std::make_pair(e["name"].get<std::string>(), e["variant"].get<std::string>());
            ASSERT_LT(a, b);
        }
    }
    EXPECT_TRUE(seen.count("outline/star") && seen.count("filled/star"));

    Answer star = call(ctx, "icon_svg", {{"name", "arrow-left"}, {"variant", "outline"}});
    ASSERT_TRUE(star.ok);
    // Opened as binary so that the comparison is with the file's exact bytes.
    std::ifstream in(*folder / "outline" / "arrow-left.svg", std::ios::binary);
    EXPECT_EQ(star.value.get<std::string>(), std::string(std::istreambuf_iterator<char>(in), {}));

    for (const auto& [name, variant] : std::vector<std::pair<std::string, std::string>>{
             {"Arrow_left", "outline"}, {"", "outline"}, {"arrow-left", "solid"}, {"no-such-icon", "filled"}}) {
        ::testing::internal::CaptureStderr();
        Answer a = call(ctx, "icon_svg", {{"name", name}, {"variant", variant}});
        // The capture has to end before the next round starts a new one; the empty text shows that
        // the refusal was not logged.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(a.ok);
        // The error value is a bare JSON string, with the name and variant put in as sent: an
        // empty name reads "the icon outline/ is not in the bundled icon set".
        EXPECT_EQ(a.value, json("the icon " + variant + "/" + name + " is not in the bundled icon set"));
    }
}

}  // namespace
}  // namespace marlix
