// Project assets through the dispatcher, on real files in a private application-data folder: every name rule
// with its sentence, imports with and without a licence, listings, removals, reads that round-trip byte for
// byte, and the paths (traversal, backslashes, symbolic links) that must never leave the project.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "assets/project_assets.hpp"
#include "base/leaving_text.hpp"
#include "deploy/text.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using testing_support::leftover_temps;
using testing_support::read_file;
using testing_support::tree_listing;
using testing_support::write_file;

// Gives each test a project named default and a separate source folder to import from. Tests send
// commands through the fixture's call, or call_capturing when the report on standard error
// matters, and then look at the files on disk, so an answer and its effect are checked together.
class ProjectAssets : public testing_support::SiteFixture {
protected:
    void SetUp() override {
        // Has to come first: base_ and make_project belong to the parent fixture, and the lines
        // below use them.
        SiteFixture::SetUp();
        project_ = make_project("default");
        source_ = base_ / "source";
        fs::create_directories(source_);
    }

    // Arguments for asset_import into the default project. The kind and path are passed on as
    // given, so tests can send wrong ones. An empty licence, the default, or a null one makes a
    // font import look for a licence file beside the source.
    json import(const std::string& kind, const fs::path& source, const json& licence = "") {
        return json{{"projectId", "default"}, {"kind", kind}, {"sourcePath", source.string()}, {"licence", licence}};
    }

    // Paths are relative to the assets folder, and folders end in a slash. The list is empty when
    // nothing has been stored.
    std::vector<std::string> assets_listing() { return tree_listing(project_ / "assets"); }

    fs::path project_, source_;
};

// Folds both results into one string, so a single table can hold names that are taken and names
// that are refused. A taken name comes back after trimming, marked with ok:.
std::string refused_name(const std::string& text) {
    auto r = assets::check_asset_file_name(text);
    return r ? "ok:" + *r : r.error().display();
}

TEST(AssetNameRule, EveryRuleRefusesWithItsOwnSentenceInOrder) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    // With .png this makes 121 characters, one over the limit.
    std::string long_ascii(117, 'a');
    std::string wide;
    for (int i = 0; i < 20; ++i) wide += e;  // 120 characters, 140 bytes
    // Characters and bytes are limited separately. This name has 96 + 20 + 4 = 120 characters,
    // exactly the limit, and 96 + 40 + 4 = 140 bytes, so both checks let it through.
    const std::string wide_name = std::string(96, 'w') + wide + ".png";
    // Also 120 characters once .png is added, but 2 * 116 + 4 = 236 bytes, so it passes the
    // character limit and fails the byte limit of 206.
    std::string too_wide;
    for (int i = 0; i < 116; ++i) too_wide += e;  // 120 characters, 236 bytes
    struct Row {
        std::string name;
        std::string answer;
    };
    // Several names break more than one rule, and the first rule in order gives the sentence. A
    // lone .. is refused as not being a plain name before the leading dot is looked at, and
    // ..\..\x.png is refused for its leading dot before its backslashes. Trimming covers Unicode
    // spaces such as U+2003, control characters include the two-byte U+0085, and %2F is kept as
    // typed because nothing is decoded.
    const Row rows[] = {
        {"  Maven.woff2 \t", "ok:Maven.woff2"},
        {"MAVEN.WOFF2", "ok:MAVEN.WOFF2"},
        {"", "The asset file name must not be empty. Import a file that has a name, such as Maven.woff2."},
        {" \xE2\x80\x83 ",
         "The asset file name must not be empty. Import a file that has a name, such as Maven.woff2."},
        {long_ascii + ".png",
         "the asset file name is 121 characters long and the limit is 120; rename the file and import it again"},
        {wide_name, "ok:" + wide_name},
        // A long name is quoted as an excerpt with its size.
        {too_wide + ".png",
         "the asset file name " + echo_text(too_wide + ".png") +
             " takes 236 bytes and the limit is 206; rename the file with a shorter name and import it again"},
        {"a/b.png", "the asset file name a/b.png must be a plain file name, with no folder parts"},
        {"logo.png/", "the asset file name logo.png/ must be a plain file name, with no folder parts"},
        {"/etc/passwd", "the asset file name /etc/passwd must be a plain file name, with no folder parts"},
        {".", "the asset file name . must be a plain file name, with no folder parts"},
        {"..", "the asset file name .. must be a plain file name, with no folder parts"},
        {".hidden.png", "the asset file name .hidden.png must not begin with a dot"},
        {"v1..2.png",
         "the asset file name v1..2.png must not contain a folder separator or a parent directory reference"},
        // A backslash is an ordinary file-name character here, and still refused.
        {"..\\..\\x.png", "the asset file name ..\\..\\x.png must not begin with a dot"},
        {"a\\..\\x.png",
         "the asset file name a\\..\\x.png must not contain a folder separator or a parent directory reference"},
        {"a\\b.png",
         "the asset file name a\\b.png must not contain a folder separator or a parent directory reference"},
        {"a\tb.png",
         "the asset file name " + echo_text("a\tb.png") + " carries a control character, so it cannot be stored"},
        {"a\nb.png",
         "the asset file name " + echo_text("a\nb.png") + " carries a control character, so it cannot be stored"},
        {"a\x7f.png",
         "the asset file name " + echo_text("a\x7f.png") + " carries a control character, so it cannot be stored"},
        {"a\xC2\x85.png",
         "the asset file name " + echo_text("a\xC2\x85.png") + " carries a control character, so it cannot be stored"},
        {"ab:c.png", "the asset file name ab:c.png carries a character file systems reserve, so it cannot be stored"},
        {"C:x.png", "the asset file name C:x.png carries a character file systems reserve, so it cannot be stored"},
        {"a|b.png", "the asset file name a|b.png carries a character file systems reserve, so it cannot be stored"},
        {"a\"b.png", "the asset file name " + echo_text("a\"b.png") +
                         " carries a character file systems reserve, so it cannot be stored"},
        {"a%2Fb.png", "ok:a%2Fb.png"},
        {"\xff.png",
         "the asset file name is not valid UTF-8 text, so it cannot be stored; rename the file and import it again"},
    };
    for (const auto& row : rows) EXPECT_EQ(refused_name(row.name), row.answer) << row.name;
}

// The check is on the text alone. Backslashes count as separators and outer spaces are dropped, so
// assets\images\logo.png is taken while assets\..\site.json is refused like its forward-slash
// form. Empty, . and .. parts are refused wherever they stand, and the leading assets must match
// in case. A kind folder is not required, as assets/x shows.
TEST(AssetPathRule, OnlyRelativePathsBelowAssetsAreProjectAssetPaths) {
    for (const char* ok :
         {"assets/images/logo.png", "assets\\images\\logo.png", "  assets/fonts/a b.woff2 ", "assets/x"})
        EXPECT_TRUE(assets::is_project_asset_path(ok)) << ok;
    for (const char* no :
         {"images/logo.png", "assets/", "assets", "assets/../site.json", "assets//x.png", "/assets/x.png",
          "assets/./x.png", "assets/images/..", "assets\\..\\site.json", "Assets/x.png", ""})
        EXPECT_FALSE(assets::is_project_asset_path(no)) << no;
}

TEST_F(ProjectAssets, AFontImportStoresTheTypedLicenceTrimmedBesideIt) {
    write_file(source_ / "Maven.woff2", "wOF2 maven bytes");
    Answer a = call("asset_import", import("font", source_ / "Maven.woff2", "  OFL  "));
    ASSERT_TRUE(a.ok) << a.value.dump();
    // Compared as dumped text, so the order of the keys counts too. The size is that of the font
    // alone: wOF2 maven bytes is 16 bytes long.
    EXPECT_EQ(a.value.dump(), R"({"fileName":"assets/fonts/Maven.woff2","licence":"OFL","sizeBytes":16})");
    EXPECT_EQ(read_file(project_ / "assets/fonts/Maven.woff2"), "wOF2 maven bytes");
    // The record's name is the whole font name with .license.txt added, extension included, so it
    // belongs to exactly one stored file.
    EXPECT_EQ(read_file(project_ / "assets/fonts/Maven.woff2.license.txt"), "OFL");
    Answer list = call("asset_list", {{"projectId", "default"}, {"kind", "font"}});
    // The licence record is listed as an entry of its own.
    EXPECT_EQ(list.value, json({"assets/fonts/Maven.woff2", "assets/fonts/Maven.woff2.license.txt"}));

    // The same file again is refused and the stored one stays as it was.
    write_file(source_ / "Maven.woff2", "changed");
    std::string err;
    // An import does not overwrite. The source now has other contents, so the check after it can
    // tell the old stored file from a new one.
    Answer again = call_capturing("asset_import", import("font", source_ / "Maven.woff2"), err);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value,
              "the project already holds an asset named Maven.woff2, so nothing was imported; remove it "
              "first or rename the file");
    EXPECT_EQ(read_file(project_ / "assets/fonts/Maven.woff2"), "wOF2 maven bytes");

    // Removal takes the licence record with it; removing what is not stored is no error.
    Answer del = call("asset_delete", {{"projectId", "default"}, {"kind", "font"}, {"name", "Maven.woff2"}});
    ASSERT_TRUE(del.ok);
    EXPECT_EQ(del.value, json(nullptr));
    // Only the files go; the emptied kind folder stays.
    EXPECT_EQ(assets_listing(), std::vector<std::string>({"fonts/"}));
    EXPECT_TRUE(call("asset_delete", {{"projectId", "default"}, {"kind", "font"}, {"name", "Maven.woff2"}}).ok);
    // No image has been imported here, so removal also succeeds when there is nothing stored for
    // the kind.
    EXPECT_TRUE(call("asset_delete", {{"projectId", "default"}, {"kind", "image"}, {"name", "never.png"}}).ok);
}

// Candidates are tried in a fixed order and the first usable one wins. Maven.license.txt comes
// first but holds only white space, so Maven-license.txt is taken and LICENSE.txt is not reached.
TEST_F(ProjectAssets, AnEmptyLicenceTakesTheFirstLicenceFileBesideTheSourceOrNone) {
    write_file(source_ / "Maven.woff2", "font");
    write_file(source_ / "Maven.license.txt", "   \n");  // blank: passed over
    write_file(source_ / "Maven-license.txt", "  Copyright 2020 Maven authors, OFL 1.1\n");
    write_file(source_ / "LICENSE.txt", "not this one");
    // A null licence starts the search just as an empty one does.
    Answer a = call("asset_import", import("font", source_ / "Maven.woff2", nullptr));
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["licence"], "  Copyright 2020 Maven authors, OFL 1.1\n");  // as read, not trimmed
    EXPECT_EQ(read_file(project_ / "assets/fonts/Maven.woff2.license.txt"),
              "  Copyright 2020 Maven authors, OFL 1.1\n");

    // A folder of its own keeps the general LICENSE.txt above out of this search.
    fs::create_directories(source_ / "bare");
    write_file(source_ / "bare" / "Other.woff2", "font");
    // One byte more than 64 KiB (65536).
    write_file(source_ / "bare" / "licence.txt", std::string(65537, 'x'));  // too large: passed over
    Answer b = call("asset_import", import("font", source_ / "bare" / "Other.woff2"));
    ASSERT_TRUE(b.ok) << b.value.dump();
    EXPECT_EQ(b.value["licence"], "");
    // Without a licence no record is written, not even an empty one.
    EXPECT_FALSE(fs::exists(project_ / "assets/fonts/Other.woff2.license.txt"));

    EXPECT_EQ(assets::find_licence_beside(source_ / "Maven.woff2"),
              std::optional<std::string>("  Copyright 2020 Maven authors, OFL 1.1\n"));
    // A bare file name has no folder part to search, so the result is empty rather than a look
    // into the working directory.
    EXPECT_EQ(assets::find_licence_beside("Maven.woff2"), std::nullopt);
}

// Extensions are matched without regard to case and the name is stored as it was typed. The kind
// decides which extensions are allowed, and the kind itself has to match exactly.
TEST_F(ProjectAssets, KindsAndExtensionsDecideWhatIsStored) {
    for (const char* name : {"MAVEN.WOFF2", "logo.PNG", "photo.jpeg", "font.ttf", "pic.bmp"})
        write_file(source_ / name, "bytes");
    EXPECT_TRUE(call("asset_import", import("font", source_ / "MAVEN.WOFF2")).ok);
    Answer png = call("asset_import", import("image", source_ / "logo.PNG", "MIT"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.value["fileName"], "assets/images/logo.PNG");
    EXPECT_EQ(png.value["licence"], "");  // an image's licence argument is ignored
    EXPECT_FALSE(fs::exists(project_ / "assets/images/logo.PNG.license.txt"));
    const std::string kinds =
        "; fonts are .woff2 files and images are .png, .jpg, .jpeg, .webp, .gif, .svg or .avif files";
    EXPECT_EQ(call("asset_import", import("font", source_ / "font.ttf")).value,
              "the file font.ttf is not one this asset kind stores" + kinds);
    // The extension .jpeg is a known one, but it belongs to the other kind; being on either list
    // is not enough.
    EXPECT_EQ(call("asset_import", import("font", source_ / "photo.jpeg")).value,
              "the file photo.jpeg is not one this asset kind stores" + kinds);
    EXPECT_EQ(call("asset_import", import("image", source_ / "pic.bmp")).value,
              "the file pic.bmp is not one this asset kind stores" + kinds);
    EXPECT_EQ(call("asset_import", import("Font", source_ / "MAVEN.WOFF2")).value,
              "the asset kind Font is not one this application stores; the kinds are \"font\" and \"image\"");
    // The kind is image; images is only the name of its folder on disk.
    EXPECT_EQ(call("asset_list", {{"projectId", "default"}, {"kind", "images"}}).value,
              "the asset kind images is not one this application stores; the kinds are \"font\" and \"image\"");
    // Only the PNG is there, so the refused .bmp import left nothing behind.
    EXPECT_EQ(call("asset_list", {{"projectId", "default"}, {"kind", "image"}}).value,
              json({"assets/images/logo.PNG"}));
    EXPECT_FALSE(call("asset_list", {{"projectId", "nope"}, {"kind", "image"}}).ok);
}

// Each source goes through the whole import command, so the name rules are seen here as a caller
// meets them. Except for missing.png and the paths that name no file, the sources exist on disk,
// so their refusals come from a rule and not from a failed read.
TEST_F(ProjectAssets, BadSourcesAreAnsweredWithASentenceAndLeaveNothingBehind) {
    // A Windows-style path is one odd file name here: its backslashes are refused like separators.
    write_file(source_ / "D:\\type\\Maven.woff2", "font");
    write_file(source_ / "empty.png", "");
    write_file(source_ / "line\nbreak.png", "png");
    // 117 letters and .png make 121 characters, one over the limit, while the file system still
    // accepts the name.
    write_file(source_ / std::string(121 - 4, 'n').append(".png"), "png");
    std::string too_wide;
    // 102 two-byte letters and .png are 106 characters, within the limit of 120, but 2 * 102 + 4 =
    // 208 bytes, two over the limit of 206.
    for (int i = 0; i < 102; ++i) too_wide += "\xC3\xA9";
    write_file(source_ / (too_wide + ".png"), "png");
    // Neither byte can occur in UTF-8. The expected sentence shows a replacement character,
    // U+FFFD, for each of them, since the text of an answer has to be valid UTF-8.
    write_file(source_ / "\xff\xfe.png", "png");
    struct Row {
        fs::path source;
        std::string kind;
        std::string sentence;
    };
    // Joining an empty path to source_ adds a trailing slash and joining . ends in a dot; neither
    // leaves a file name, so the answer comes before any read. A file that is merely absent gets
    // the system's error instead.
    const Row rows[] = {
        {source_ / "D:\\type\\Maven.woff2", "font",
         "the asset file name D:\\type\\Maven.woff2 must not contain a folder separator or a parent directory "
         "reference"},
        {source_ / "empty.png", "image",
         "the file empty.png is empty, so there is nothing to import; choose the file again"},
        {source_ / "line\nbreak.png", "image",
         "the asset file name \"line\\nbreak.png\" carries a control character, so it cannot be stored"},
        {source_ / std::string(117, 'n').append(".png"), "image",
         "the asset file name is 121 characters long and the limit is 120; rename the file and import it again"},
        {source_ / (too_wide + ".png"), "image",
         "the asset file name " + echo_text(too_wide + ".png") +
             " takes 208 bytes and the limit is 206; rename the file with a shorter name and import it again"},
        {source_ / "\xff\xfe.png", "image",
         "the import source " + (source_ / "\xEF\xBF\xBD\xEF\xBF\xBD.png").string() +
             " does not name a file, so there is nothing to copy"},
        {source_ / "", "image",
         "the import source " + source_.string() + "/ does not name a file, so there is nothing to copy"},
        {source_ / "missing.png", "image",
         "The chosen asset file's read could not be completed for " + (source_ / "missing.png").string() +
             ": No such file or directory (os error 2)."},
        {source_ / ".", "image",
         "the import source " + (source_ / ".").string() + " does not name a file, so there is nothing to copy"},
    };
    for (const auto& row : rows) {
        std::string err;
        Answer a = call_capturing("asset_import", import(row.kind, row.source), err);
        EXPECT_FALSE(a.ok) << row.source;
        EXPECT_EQ(a.value, row.sentence) << row.source;
        EXPECT_FALSE(err.empty());  // reported on standard error
    }
    // Not even a kind folder exists, so a refused import changes nothing in the project.
    EXPECT_EQ(assets_listing(), std::vector<std::string>());
}

TEST_F(ProjectAssets, ADamagedFontAndALargeImageAreStoredAsTheyAre) {
    // The host checks names, never contents.
    write_file(source_ / "Broken.woff2", "not a font at all");
    ASSERT_TRUE(call("asset_import", import("font", source_ / "Broken.woff2")).ok);
    const fs::path big = source_ / "big.png";
    write_file(big, "");
    // Extends the empty file to 200 MiB without writing the data, which keeps the test quick on
    // file systems that support sparse files.
    ASSERT_EQ(::truncate(big.c_str(), 200LL * 1024 * 1024), 0);
    Answer a = call("asset_import", import("image", big));
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["sizeBytes"], 200ULL * 1024 * 1024);
    EXPECT_EQ(fs::file_size(project_ / "assets/images/big.png"), 200ULL * 1024 * 1024);
    // The copy leaves no temporary file beside the stored one.
    EXPECT_TRUE(leftover_temps(project_).empty());
}

// A font and its licence record are stored together or not at all. The font is written first, so
// when the record fails the import has to take the font away again.
TEST_F(ProjectAssets, AFailedLicenceWriteRemovesTheFontItHadStored) {
    write_file(source_ / "Maven.woff2", "font");
    set_atomic_write_fault_for_tests(2, 1);  // the font is written; the licence record's write fails
    std::string err;
    Answer a = call_capturing("asset_import", import("font", source_ / "Maven.woff2", "OFL"), err);
    // Switches the fault off before the checks, so that the second import below and later tests
    // write normally.
    set_atomic_write_fault_for_tests(0);
    EXPECT_FALSE(a.ok);
    // The folder made for the import stays and the font is gone. A font left here would make the
    // retry fail as already held by the project.
    EXPECT_EQ(assets_listing(), std::vector<std::string>({"fonts/"}));
    // Nothing blocks the next try.
    EXPECT_TRUE(call("asset_import", import("font", source_ / "Maven.woff2", "OFL")).ok);
}

TEST_F(ProjectAssets, AReadRoundTripsByteForByteAndRefusesEveryOtherPath) {
    std::string bytes;
    // Every byte value once, so a step that treats the content as text would show up as a
    // difference.
    for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
    // The length is given because the literal begins with a NUL, which would otherwise end the
    // string at once. The mix of NUL, line ends and a non-ASCII byte follows the 256 values, for
    // 263 bytes in all.
    bytes += std::string("\0\r\n\x89PNG", 7);
    write_file(source_ / "logo.png", bytes);
    ASSERT_TRUE(call("asset_import", import("image", source_ / "logo.png")).ok);
    Answer a = call("asset_read", {{"projectId", "default"}, {"path", "assets/images/logo.png"}});
    ASSERT_TRUE(a.ok);
    // Reads the same file through the function behind the command, with backslashes as separators,
    // and gets raw bytes rather than Base64.
    auto decoded = assets::read_project_asset(project_, "assets\\images\\logo.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
    // The answer is standard padded Base64 of those bytes.
    EXPECT_EQ(a.value.get<std::string>().size(), (bytes.size() + 2) / 3 * 4);
    // The first eight characters stand for the first six bytes, 0 to 5: AAEC for 0, 1, 2 and AwQF
    // for 3, 4, 5.
    EXPECT_EQ(a.value.get<std::string>().substr(0, 8), "AAECAwQF");

    // These are refused on their form alone. The path after the loop is well formed but names no
    // file, and so gets the read error with the full path instead.
    for (const char* path : {"images/logo.png", "assets/", "assets/../site.json", "assets//x.png", "/assets/x.png",
                             "assets/images/../../site.json", "assets\\..\\site.json"}) {
        Answer r = call("asset_read", {{"projectId", "default"}, {"path", path}});
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.value, "the asset path " + deploy::quoted(path) +
                               " is not a project asset path; asset paths are relative, start with \"assets/\", and "
                               "name a file inside the project");
    }
    Answer missing = call("asset_read", {{"projectId", "default"}, {"path", "assets/images/none.png"}});
    EXPECT_EQ(missing.value, "The project asset's read could not be completed for " +
                                 (project_ / "assets/images/none.png").string() +
                                 ": No such file or directory (os error 2).");
}

TEST_F(ProjectAssets, SymbolicLinksNeverCarryAFileFromOutsideTheProject) {
    write_file(base_ / "outside" / "secret.png", "secret");
    write_file(source_ / "logo.png", "png");
    ASSERT_TRUE(call("asset_import", import("image", source_ / "logo.png")).ok);
    // Two ways out of the project: a link as the last part of the path, and below, a folder link
    // in the middle of it. The second has to be caught although its last part is an ordinary file.
    fs::create_symlink(base_ / "outside" / "secret.png", project_ / "assets/images/link.png");
    fs::create_directory_symlink(base_ / "outside", project_ / "assets/images/dir");

    // Not listed, not read.
    EXPECT_EQ(call("asset_list", {{"projectId", "default"}, {"kind", "image"}}).value,
              json({"assets/images/logo.png"}));
    Answer link = call("asset_read", {{"projectId", "default"}, {"path", "assets/images/link.png"}});
    EXPECT_FALSE(link.ok);
    EXPECT_NE(link.value.get<std::string>().find("symbolic link"), std::string::npos) << link.value;
    EXPECT_FALSE(call("asset_read", {{"projectId", "default"}, {"path", "assets/images/dir/secret.png"}}).ok);
    // The refusal comes from read_project_asset itself, so code that calls it without the
    // dispatcher gets it too.
    auto direct = assets::read_project_asset(project_, "assets/images/dir/secret.png");
    EXPECT_FALSE(direct);

    // A kind folder that is itself a link is used for nothing: no import, listing or removal goes through it.
    fs::remove_all(project_ / "assets");
    fs::create_directories(project_ / "assets");
    // Now assets is a real folder and images inside it is the link, so each path below looks
    // normal until the kind folder is checked.
    fs::create_directory_symlink(base_ / "outside", project_ / "assets/images");
    write_file(source_ / "new.png", "png");
    Answer imported = call("asset_import", import("image", source_ / "new.png"));
    EXPECT_FALSE(imported.ok);
    EXPECT_EQ(imported.value, "the project assets folder " + (project_ / "assets/images").string() +
                                  " is a link or a file rather than a folder, so the application does not use it");
    EXPECT_FALSE(call("asset_list", {{"projectId", "default"}, {"kind", "image"}}).ok);
    // secret.png does exist behind the link, so a removal that followed it would find and delete
    // the file.
    EXPECT_FALSE(call("asset_delete", {{"projectId", "default"}, {"kind", "image"}, {"name", "secret.png"}}).ok);
    EXPECT_FALSE(call("asset_read", {{"projectId", "default"}, {"path", "assets/images/secret.png"}}).ok);
    // The single entry shows both that new.png was not written through the link and that
    // secret.png was not removed.
    EXPECT_EQ(tree_listing(base_ / "outside"), std::vector<std::string>({"secret.png"}));
    EXPECT_EQ(read_file(base_ / "outside" / "secret.png"), "secret");
}

// Removing an absent asset succeeds, so a failure here means that the name was refused and not
// that no file was found.
TEST_F(ProjectAssets, RemovalRefusesNamesThatCouldLeaveTheFolder) {
    write_file(project_ / "site-keep.png", "keep");
    // The folder has to exist for ../../site-keep.png to lead from assets/images to the file in
    // the project folder; without it the path would not resolve and the file would survive for the
    // wrong reason.
    fs::create_directories(project_ / "assets/images");
    for (const char* name : {"../../site-keep.png", "..", "a/b.png", "..\\site-keep.png", ""}) {
        Answer a = call("asset_delete", {{"projectId", "default"}, {"kind", "image"}, {"name", name}});
        EXPECT_FALSE(a.ok) << name;
    }
    EXPECT_TRUE(fs::exists(project_ / "site-keep.png"));
}

}  // namespace
}  // namespace marlix
