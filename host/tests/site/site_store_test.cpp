/*
 * Drives the site, page and version commands against real files and a real registry database, then
 * checks the answer, the bytes on disk and the registry row separately. Most tests register a
 * project with make_project, issue commands through call, and read the results back with
 * read_file, tree_listing or registry_row. The first group covers ordinary saves, loads, refusals
 * and damaged files. The legacy group puts files in the older flat layout by hand and relies on
 * ensure_site to move them into per-page folders. The last tests cover time formatting and the
 * database migrations without going through commands.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/sqlite.hpp"
#include "site/registry.hpp"
#include "site/snapshots.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::kTree;
using testing_support::read_file;
using testing_support::site_json;
using testing_support::tree_listing;
using testing_support::write_file;
namespace fs = std::filesystem;

// The members follow the column order of the SELECT in registry_row, which fills them by position.
// Changing one order without the other would swap values silently, as all three are strings.
struct Row {
    std::string name, path, updated_at;
};

class SiteStoreTest : public testing_support::SiteFixture {
protected:
    // Reads the database directly, so a test does not have to trust the command it is checking. An
    // empty result means that no row has this id, but a failed step gives the same result. The
    // checks inside are non-fatal because GoogleTest allows fatal ones only in functions that
    // return void.
    std::optional<Row> registry_row(const std::string& id) {
        auto db = Database::open((data_dir() / "quindel.db").string());
        EXPECT_TRUE(db.ok());
        auto st = db->prepare("SELECT name, path, updated_at FROM projects WHERE id = ?1");
        EXPECT_TRUE(st.ok());
        st->bind(1, id);
        auto has = st->step();
        // The step result has two layers: the outer one says whether the step worked, the inner
        // one whether it produced a row. The inner one may be read only after the outer one is
        // known to be good.
        if (!has.ok() || !*has) return std::nullopt;
        return Row{st->column_text(0), st->column_text(1), st->column_text(2)};
    }

    // The defaults give a valid call, so a test passes only the arguments it is about. With the id
    // alone, the name sent is Shop, which matters where a test checks that a later call does not
    // rename the project.
    Answer ensure(const std::string& id, const std::string& name = "Shop",
                  const std::string& now = "2026-03-01T09:05:00Z") {
        return call("ensure_site", {{"id", id}, {"name", name}, {"nowIso", now}});
    }
};

// Used with regex_match, which must match the whole text, so fractions of a second or a numeric
// offset fail. It checks the shape and not the ranges: a month of 99 would pass.
const std::regex kIsoUtc(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

TEST_F(SiteStoreTest, EnsureSiteRegistersOnceAndNeverRenames) {
    // The name is padded with a space, a tab, a no-break space (U+00A0) and an ideographic space
    // (U+3000), so trimming that knows only ASCII whitespace would leave a tail behind.
    Answer a = ensure("my-site", " \t Shop \u00a0\u3000");
    ASSERT_TRUE(a.ok) << a.value.dump();
    // With no site.json in the folder the project counts as empty, and both documents are null,
    // not empty strings.
    EXPECT_EQ(a.value, json({{"status", "empty"}, {"siteJson", nullptr}, {"homePageTreeJson", nullptr}}));
    EXPECT_TRUE(fs::is_directory(project_folder("my-site")));
    auto row = registry_row("my-site");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Shop");
    EXPECT_EQ(row->path, project_folder("my-site").string());
    EXPECT_TRUE(std::regex_match(row->updated_at, kIsoUtc)) << row->updated_at;

    // The second call passes a different name on purpose. It must succeed, report the same status
    // and leave the registered name alone.
    Answer again = ensure("my-site", "Other");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.value.at("status"), "empty");
    EXPECT_EQ(registry_row("my-site")->name, "Shop");
}

TEST_F(SiteStoreTest, EnsureSiteRefusesAnEmptyNameBeforeABadId) {
    // The first row has both faults, and its sentence fixes the order of the checks: the name is
    // judged before the id. The second shows that an em space (U+2003) alone counts as empty. The
    // last two show that capitals and a leading digit are refused in an id.
    const std::pair<std::pair<std::string, std::string>, std::string> rows[] = {
        {{"My-Site", "   "}, "A project name must not be empty. Type a name for the project."},
        {{"my-site", "\u2003"}, "A project name must not be empty. Type a name for the project."},
        {{"My-Site", "Shop"}, "My-Site is not a valid project id, so it cannot name a project directory"},
        {{"1site", "Shop"}, "1site is not a valid project id, so it cannot name a project directory"},
    };
    for (const auto& [args, sentence] : rows) {
        Answer a = ensure(args.first, args.second);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, sentence);
        EXPECT_FALSE(registry_row(args.first));
    }
    // A refused call must not leave a directory behind either, since that folder would have no
    // registry row pointing to it.
    EXPECT_TRUE(tree_listing(data_dir() / "projects").empty());
}

TEST_F(SiteStoreTest, DocumentsAreStoredAndLoadedByteForByte) {
    const fs::path folder = make_project();
    // Spacing, line ends, key order, escapes, number spellings and unknown keys all survive: nothing is
    // re-serialised on the way in or out.
    const std::string site_rows[] = {
        site_json("Shop"),
        "{ \"tokens\" : [ ],\n \"schemaVersion\": 2, \"name\": \"Caf\\u00e9 \xF0\x9F\x98\x80\",\r\n"
        "\"homePageId\":\"home\",\"scalingPlans\":{\"home\":{}},\"pages\":[{\"id\":\"home\",\"name\":\"H\","
        "\"fileName\":\"index\",\"createdAt\":\"c\",\"updatedAt\":\"u\",\"errorPage\":false}],"
        "\"lastPageId\":\"home\",\"n\":1.50}\n",
        site_json(
            "S",
            R"(,"script":"a","script":"b","backend":{"driver":"sqlite"},"n":1E+2,"big":123456789012345678901234567890)"),
        "\t" + site_json("Tab \\\" quote") + "\n\n",
    };
    // The samples include a repeated key, an escaped NUL, an escaped slash, a leading space, CRLF
    // line ends and numbers such as 2e0. Parsing and writing out again would alter at least one of
    // these in each of the last three trees.
    const std::string tree_rows[] = {
        kTree,
        " {\"elements\":{\"D-1\":{\"children\":[],\"x\":\"\\/\\u0000\"}},\"version\":1,\"root\":\"D-1\"} ",
        "{\r\n  \"root\": \"D-1\",\r\n  \"version\": 1,\r\n  \"elements\": {\"D-1\": {\"children\": [], \"style\": "
        "{\"w\": 1.0, \"h\": 2e0}}}\r\n}",
        R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"props":{"a":1,"a":2},"name":"\u00fc\u00fc"}}})",
    };
    // Each record overwrites the previous one, and is compared both on disk and in the answer of
    // ensure_site. The home tree stays null throughout because no page has been saved yet.
    for (const auto& site : site_rows) {
        Answer saved = call("save_site", {{"id", "my-site"}, {"siteJson", site}});
        ASSERT_TRUE(saved.ok) << saved.value.dump();
        EXPECT_EQ(saved.value, nullptr);
        EXPECT_EQ(read_file(folder / "site.json"), site);
        EXPECT_EQ(ensure("my-site").value,
                  json({{"status", "existing"}, {"siteJson", site}, {"homePageTreeJson", nullptr}}));
    }
    // The name the record carries (escapes decoded) becomes the registry's name.
    EXPECT_EQ(registry_row("my-site")->name, "Tab \" quote");
    // Saving an earlier record again shows that the registry follows the latest save. The name
    // mixes an escaped letter with a raw four-byte character, and both must arrive as plain UTF-8.
    ASSERT_TRUE(call("save_site", {{"id", "my-site"}, {"siteJson", site_rows[1]}}).ok);
    EXPECT_EQ(registry_row("my-site")->name, "Caf\u00e9 \xF0\x9F\x98\x80");

    for (const auto& tree : tree_rows) {
        ASSERT_TRUE(call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", tree}}).ok) << tree;
        EXPECT_EQ(read_file(folder / "pages" / "home.json"), tree);
        Answer loaded = call("load_page", {{"id", "my-site"}, {"pageId", "home"}});
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.value, tree);
    }
    // A tree the check refuses is not stored.
    Answer refused =
        call("save_page",
             {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", "{\n  \"version\": 1.0e0,\n  \"root\": \"D-1\"}"}});
    // The number 1.0e0 equals 1 but is written as a floating point number, and the check refuses
    // it. The message shows it as 1.0, so it prints the parsed value and not the caller's
    // spelling.
    EXPECT_EQ(refused.value, "the page tree declares schema version 1.0, and only version 1 can be stored");
    // The last tree stored by the loop must still be there, which shows the refusal came before
    // the file was touched.
    EXPECT_EQ(read_file(folder / "pages" / "home.json"), tree_rows[3]);
}

TEST_F(SiteStoreTest, SaveSiteRefusalsWriteNothing) {
    const fs::path folder = make_project();
    // A good record is stored first, so the test can tell that a refusal keeps the old content,
    // and not just that no file appears.
    ASSERT_TRUE(call("save_site", {{"id", "my-site"}, {"siteJson", site_json("First")}}).ok);
    const auto before = registry_row("my-site");
    // An empty sentence means that only the start of the answer is checked, because the rest is
    // the JSON parser's own wording.
    struct Case {
        std::string text;
        std::string sentence;
        bool logged;
    };
    // The three cases fail at different depths: text that is not JSON, JSON without a required
    // field, and a readable record whose default theme is not among its themes. Only the last is
    // logged.
    const Case cases[] = {
        {"not json", "", false},
        {R"({"schemaVersion":2,"name":"S","homePageId":"home","pages":[]})",
         "the site record is not readable: missing field `tokens`", false},
        {site_json("Second", R"(,"themes":[],"defaultThemeId":"x")"),
         "The site's default theme is named \"x\", which is not a theme the record holds, so it cannot enter the site "
         "record: name one of the site's themes as the default.",
         true},
    };
    for (const auto& c : cases) {
        std::string err;
        Answer a = call_capturing("save_site", {{"id", "my-site"}, {"siteJson", c.text}}, err);
        EXPECT_FALSE(a.ok);
        // Calling rfind with position 0 can match only at the start, so a result of 0 means the
        // answer begins with that text.
        if (c.sentence.empty())
            EXPECT_EQ(a.value.get<std::string>().rfind("the site record is not readable: ", 0), 0u) << a.value;
        else
            EXPECT_EQ(a.value, c.sentence);
        EXPECT_EQ(err.empty(), !c.logged) << err;
        // The file and the registry are checked together, because save_site updates both and a
        // refusal must not leave one ahead of the other.
        EXPECT_EQ(read_file(folder / "site.json"), site_json("First"));
        EXPECT_EQ(registry_row("my-site")->name, before->name);
    }
}

TEST_F(SiteStoreTest, UnknownProjectsAreRefusedBeforeThePageIdIsChecked) {
    make_project();
    const std::string missing = "no project with the identifier ghost is registered";
    // The page rows carry two faults, an unknown project and a malformed page id. Getting the
    // project sentence for all of them shows which check runs first.
    const std::pair<const char*, json> rows[] = {
        {"save_site", {{"id", "ghost"}, {"siteJson", site_json()}}},
        {"save_page", {{"id", "ghost"}, {"pageId", "Bad Id"}, {"treeJson", kTree}}},
        {"load_page", {{"id", "ghost"}, {"pageId", "Bad Id"}}},
        {"delete_page", {{"id", "ghost"}, {"pageId", "Bad Id"}}},
    };
    for (const auto& [command, args] : rows) {
        Answer a = call(command, args);
        EXPECT_FALSE(a.ok) << command;
        EXPECT_EQ(a.value, missing) << command;
    }
    const char* page_commands[] = {"save_page", "load_page", "delete_page"};
    for (const char* command : page_commands) {
        // The same arguments serve all three commands, so load_page and delete_page receive a
        // treeJson they have no use for. The expected answer shows that the extra key is ignored.
        Answer a = call(command, {{"id", "my-site"}, {"pageId", "Home"}, {"treeJson", kTree}});
        EXPECT_EQ(a.value, "Home is not a valid page id, so it cannot name a page file") << command;
    }
    // Even save_page must judge the id before it creates the pages folder.
    EXPECT_FALSE(fs::exists(project_folder("my-site") / "pages"));
}

// The steps build on one another: each depends on the copies left by the ones before it, so their
// order cannot be changed.
TEST_F(SiteStoreTest, APageWhoseIdsTheInterfaceRenamesIsKeptBesideItBeforeItCanBeReplaced) {
    const fs::path folder = make_project();
    const fs::path page = folder / "pages" / "home.json";
    const fs::path copy = folder / "pages" / "home.json.before-migration";
    auto load = [&] { return call("load_page", {{"id", "my-site"}, {"pageId", "home"}}); };

    // Ids of the current grammar: served, and no copy.
    write_file(page, kTree);
    ASSERT_EQ(load().value, kTree);
    EXPECT_FALSE(fs::exists(copy));

    // Garbage ids: served unchanged, and the file as it stands is kept beside it first.
    const std::string garbage =
        R"({"root":"zz!1","version":1,"elements":{"zz!1":{"type":"div","children":["??"]},"??":{"type":"text","parent":"zz!1","children":[]}}})";
    // The file is written directly because save_page checks ids and would not be a way to plant
    // such a tree.
    write_file(page, garbage);
    ASSERT_EQ(load().value, garbage);
    EXPECT_EQ(read_file(copy), garbage);
    // Loaded again (the app restarted before it saved): the same copy serves, no second one.
    ASSERT_EQ(load().value, garbage);
    // A copy with the same bytes is reused. Without that, each load before the first save would
    // add another file.
    EXPECT_FALSE(fs::exists(folder / "pages" / "home.json.before-migration-2"));

    // The renamed tree replaces the page; the copy stays.
    ASSERT_TRUE(call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", kTree}}).ok);
    EXPECT_EQ(read_file(page), kTree);
    EXPECT_EQ(read_file(copy), garbage);

    // Other garbage later never replaces the first copy.
    const std::string legacy = R"({"root":"PAGE-1","version":1,"elements":{"PAGE-1":{"type":"div","children":[]}}})";
    write_file(page, legacy);
    // This tree differs from the copy already kept, so it gets the next free name, ending in -2,
    // and the first copy keeps its own content.
    ASSERT_EQ(load().value, legacy);
    EXPECT_EQ(read_file(copy), garbage);
    EXPECT_EQ(read_file(folder / "pages" / "home.json.before-migration-2"), legacy);
}

TEST_F(SiteStoreTest, LoadAndDeleteOfAbsentPagesAreAnswersNotErrors) {
    const fs::path folder = make_project();
    // A page that was never saved loads as null, which a caller can tell apart from any stored
    // tree because those come back as strings.
    EXPECT_EQ(call("load_page", {{"id", "my-site"}, {"pageId", "never"}}).value, nullptr);
    Answer d = call("delete_page", {{"id", "my-site"}, {"pageId", "never"}});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.value, nullptr);

    // The page gets both a file and a version, so the delete below has two places to clear. The
    // home page is saved as well, to show that deleting one page leaves its neighbour alone.
    ASSERT_TRUE(call("save_page", {{"id", "my-site"}, {"pageId", "about"}, {"treeJson", kTree}}).ok);
    ASSERT_TRUE(call("save_version", {{"id", "my-site"},
                                      {"pageId", "about"},
                                      {"canonicalJson", kTree},
                                      {"kind", "auto"},
                                      {"description", nullptr},
                                      {"sessionId", "s"},
                                      {"isSessionFirst", true},
                                      {"createdAt", 1}})
                    .ok);
    ASSERT_TRUE(call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", kTree}}).ok);
    ASSERT_TRUE(call("delete_page", {{"id", "my-site"}, {"pageId", "about"}}).ok);
    EXPECT_FALSE(fs::exists(folder / "pages" / "about.json"));
    // The history goes with the page. If it stayed, a new page with the same id would inherit the
    // old versions.
    EXPECT_FALSE(fs::exists(folder / ".versions" / "about"));
    EXPECT_TRUE(fs::exists(folder / "pages" / "home.json"));
    EXPECT_EQ(call("load_page", {{"id", "my-site"}, {"pageId", "about"}}).value, nullptr);
}

TEST_F(SiteStoreTest, FilesThatAreNotUtf8AreAnsweredWithASentenceNotACrash) {
    const fs::path folder = make_project();
    // The byte 0xFF cannot occur anywhere in UTF-8, and answers are JSON, whose strings must be
    // valid UTF-8, so the content cannot simply be passed through.
    write_file(folder / "pages" / "home.json", "{\"root\":\"\xff\"}");
    Answer a = call("load_page", {{"id", "my-site"}, {"pageId", "home"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value.get<std::string>().rfind(
                  "The page file " + (folder / "pages" / "home.json").string() + " is not UTF-8 text", 0),
              0u)
        << a.value;
    // 0xC3 opens a two-byte sequence and needs a byte from 0x80 to 0xBF after it. 0x28 is a plain
    // bracket, so the sequence is broken.
    write_file(folder / "site.json", "\xc3\x28");
    Answer e = ensure("my-site");
    EXPECT_FALSE(e.ok);
    EXPECT_NE(e.value.get<std::string>().find("project file's read"), std::string::npos);
}

TEST_F(SiteStoreTest, ARecordWhosePresenceCannotBeToldIsNeverReportedAsAnEmptyProject) {
    const fs::path folder = make_project();
    // The relative target is resolved inside the folder, so the link points to itself. Taking the
    // failed lookup for an absent file would answer empty, and a caller could then start a new
    // site over a project that has one.
    fs::create_symlink("site.json", folder / "site.json");  // a loop: the file cannot be looked at
    Answer a = ensure("my-site");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value.get<std::string>().rfind("The project file " + (folder / "site.json").string() + " is a link", 0),
              0u)
        << a.value;
}

// ------------------------------------------------------------------ projects made before sites existed

class LegacyProjectTest : public SiteStoreTest {
protected:
    // The parent and child name each other, so the tree is consistent and only its id prefixes
    // belong to the older form.
    const std::string legacy_tree =
        R"({"root":"BTN-1","version":1,"elements":{"BTN-1":{"children":["BTN-1-TXT-2"]},"BTN-1-TXT-2":{"parent":"BTN-1","children":[]}}})";

    // A page.json directly in the project folder with no site.json beside it is the state that
    // makes ensure_site migrate.
    fs::path legacy_project(const std::string& tree) {
        const fs::path folder = make_project("old");
        write_file(folder / "page.json", tree);
        return folder;
    }
    // Returns one history record without a line end. The caller adds it, which lets tests mix LF,
    // CRLF and a missing final line end.
    std::string history_line(const std::string& hash, int created_at) {
        return R"({"hash":")" + hash + R"(","createdAt":)" + std::to_string(created_at) +
               R"(,"kind":"auto","description":null,"sessionId":"s","isSessionFirst":true})";
    }
};

TEST_F(LegacyProjectTest, MigrationComposesTheRecordAndMovesTheFlatHistory) {
    const fs::path folder = legacy_project(legacy_tree);
    // The names must look like real version hashes, so they are computed from short texts. Nothing
    // checks them against the file contents, which are plain placeholders here.
    const std::string h1 = sha256_hex("one"), h2 = sha256_hex("two");
    write_file(folder / ".versions" / "history.jsonl", history_line(h1, 1) + "\n" + history_line(h2, 2) + "\n");
    write_file(folder / ".versions" / (h1 + ".json.gz"), "g1");
    write_file(folder / ".versions" / (h2 + ".json.gz"), "g2");
    // A folder that already belongs to another page sits beside the flat files and must come
    // through the move untouched.
    write_file(folder / ".versions" / "about" / "history.jsonl", "other page\n");

    Answer a = ensure("old", "  Old \"shop\"  ", "2020-01-02T03:04:05Z");
    ASSERT_TRUE(a.ok) << a.value.dump();
    // The record keeps the name as it was passed, outer spaces included, with its quotes escaped.
    // It is used for both the site and its single page, and the time passed in becomes both page
    // timestamps.
    const std::string record =
        R"({"schemaVersion":2,"name":"  Old \"shop\"  ","homePageId":"home","pages":[{"id":"home","name":"  Old \"shop\"  ",)"
        R"("fileName":"home","createdAt":"2020-01-02T03:04:05Z","updatedAt":"2020-01-02T03:04:05Z"}],"tokens":[]})";
    EXPECT_EQ(a.value, json({{"status", "migrated"}, {"siteJson", record}, {"homePageTreeJson", legacy_tree}}));
    EXPECT_EQ(read_file(folder / "site.json"), record);
    EXPECT_EQ(read_file(folder / "pages" / "home.json"), legacy_tree);
    // The old file is copied, not moved, so the original tree stays in the project folder after
    // the migration.
    EXPECT_EQ(read_file(folder / "page.json"), legacy_tree);
    // Which of the two hashes sorts first is not obvious from the source, so the list is sorted
    // before it is compared with the listing.
    std::vector<std::string> moved{"about/",
                                   "about/history.jsonl",
                                   "home/",
                                   "home/" + h1 + ".json.gz",
                                   "home/" + h2 + ".json.gz",
                                   "home/history.jsonl"};
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(tree_listing(folder / ".versions"), moved);
    Answer listed = call("list_versions", {{"id", "old"}, {"pageId", "home"}});
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.value.size(), 2u);

    // Now that site.json exists, the second call takes the ordinary path and returns the stored
    // record without composing a new one.
    Answer next = ensure("old");
    EXPECT_EQ(next.value.at("status"), "existing");
    EXPECT_EQ(next.value.at("siteJson"), record);
    // The record's name was registered trimmed, from the first call.
    EXPECT_EQ(registry_row("old")->name, "Shop");
}

TEST_F(LegacyProjectTest, LegacyPrefixesPassTheMoveButNotSavePage) {
    legacy_project(legacy_tree);
    ASSERT_EQ(ensure("old").value.at("status"), "migrated");
    // The very tree that the migration has just stored is refused here, so the check used by the
    // move is looser about id prefixes than the one used by save_page.
    Answer a = call("save_page", {{"id", "old"}, {"pageId", "home"}, {"treeJson", legacy_tree}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "the page tree's root BTN-1 is not an element id");
}

TEST_F(LegacyProjectTest, ALegacyTreeThatFailsItsCheckWritesNothingAndIsRefusedEveryTime) {
    const std::string broken = R"({"root":"BTN-1","version":2,"elements":{}})";
    const fs::path folder = legacy_project(broken);
    // The second attempt shows that the first left nothing behind that would make the project look
    // migrated or empty.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Answer a = ensure("old");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, "the page tree declares schema version 2, and only version 1 can be stored");
        EXPECT_FALSE(fs::exists(folder / "site.json"));
        EXPECT_FALSE(fs::exists(folder / "pages"));
    }
    EXPECT_EQ(read_file(folder / "page.json"), broken);
    // Once repaired by hand, the move goes through.
    write_file(folder / "page.json", legacy_tree);
    EXPECT_EQ(ensure("old").value.at("status"), "migrated");
}

TEST_F(LegacyProjectTest, AnExistingSiteMovesTheFlatHistoryIntoItsHomePage) {
    const fs::path folder = make_project("old");
    // The page id is start while its fileName is index, so the listing below shows that the
    // history folder is named after the id.
    const std::string site = R"({"schemaVersion":2,"name":"S","homePageId":"start","pages":[{"id":"start","name":"S",)"
                             R"("fileName":"index","createdAt":"c","updatedAt":"u"}],"tokens":[]})";
    write_file(folder / "site.json", site);
    const std::string h = sha256_hex("x");
    write_file(folder / ".versions" / "history.jsonl", history_line(h, 5) + "\n");
    write_file(folder / ".versions" / (h + ".json.gz"), "gz");
    ASSERT_EQ(ensure("old").value.at("status"), "existing");
    // The listing is compared whole, so it also shows that no flat files remain beside the new
    // folder.
    EXPECT_EQ(tree_listing(folder / ".versions"),
              (std::vector<std::string>{"start/", "start/" + h + ".json.gz", "start/history.jsonl"}));
}

TEST_F(LegacyProjectTest, APageHistoryThatExistsIsMergedNotReplaced) {
    const fs::path folder = make_project("old");
    write_file(folder / "site.json", site_json());
    const std::string mine = history_line(sha256_hex("mine"), 10) + "\n";
    // The first line ends in CRLF and the last has no line end. The duplicate must still be
    // recognised without its line end, and the line that is kept must be written with a plain LF.
    // The foreign record is older (1 against 10) yet is expected after the existing one, so the
    // merge appends and does not sort by time.
    const std::string theirs = history_line(sha256_hex("theirs"), 1) + "\r\n" + history_line(sha256_hex("mine"), 10);
    write_file(folder / ".versions" / "home" / "history.jsonl", mine);
    write_file(folder / ".versions" / "history.jsonl", theirs);
    ASSERT_EQ(ensure("old").value.at("status"), "existing");
    // Both records are kept; the line both files hold is not doubled.
    EXPECT_EQ(read_file(folder / ".versions" / "home" / "history.jsonl"),
              mine + history_line(sha256_hex("theirs"), 1) + "\n");
    EXPECT_FALSE(fs::exists(folder / ".versions" / "history.jsonl"));
}

TEST_F(LegacyProjectTest, AMoveCutShortIsFinishedByTheNextCall) {
    const fs::path folder = make_project("old");
    write_file(folder / "site.json", site_json());
    const std::string h = sha256_hex("late");
    // As if the last run moved nothing yet: the history still marks the flat folder as unmoved.
    write_file(folder / ".versions" / "history.jsonl", history_line(h, 1) + "\n");
    write_file(folder / ".versions" / (h + ".json.gz"), "gz");
    // The page's own history exists but is empty, so the move has to treat it as a merge target
    // and not as proof that the work is done.
    write_file(folder / ".versions" / "home" / "history.jsonl", "");
    ASSERT_TRUE(ensure("old").ok);
    EXPECT_TRUE(fs::exists(folder / ".versions" / "home" / (h + ".json.gz")));
    EXPECT_EQ(read_file(folder / ".versions" / "home" / "history.jsonl"), history_line(h, 1) + "\n");
}

TEST_F(LegacyProjectTest, AHomePageIdOutsideTheSlugGrammarNeverSteersFiles) {
    const fs::path folder = make_project("old");
    // Seen from the .versions folder, ../../out leads to projects/out, outside this project. That
    // is why the last check looks there as well as inside the project folder.
    const std::string site = R"({"schemaVersion":2,"name":"S","homePageId":"../../out","pages":[{"id":"../../out",)"
                             R"("name":"S","fileName":"index","createdAt":"c","updatedAt":"u"}],"tokens":[]})";
    write_file(folder / "site.json", site);
    write_file(folder / ".versions" / "history.jsonl", "x\n");
    // The record is still served as it stands. The unusable id only stops the history from being
    // moved, so the flat file stays in place.
    ASSERT_EQ(ensure("old").value.at("status"), "existing");
    EXPECT_TRUE(fs::exists(folder / ".versions" / "history.jsonl"));
    EXPECT_FALSE(fs::exists(folder / "out"));
    EXPECT_FALSE(fs::exists(data_dir() / "projects" / "out"));
}

// ------------------------------------------------------------------ registry

TEST(RegistryTest, UtcTextOfUnixSeconds) {
    // The rows sit on calendar edges. 2000 is a leap year because it divides by 400, while 2100 is
    // not, so the second shown ends its February. Year 10000 needs a fifth digit. For -1 the
    // division into days must round down, giving the last second of the day before the epoch.
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1772355900, "2026-03-01T09:05:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {4107542399, "2100-02-28T23:59:59Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& [seconds, text] : rows) EXPECT_EQ(iso_utc_from_unix(seconds), text) << seconds;
    auto now = unix_now();
    ASSERT_TRUE(now.ok());
    // The bound lies in November 2023, so a clock that returns zero or a small uptime count fails.
    EXPECT_GT(*now, 1700000000);
}

TEST_F(SiteStoreTest, DatabaseMigrationsAreAppliedOnce) {
    // Each pass opens the database through the application's own entry point, as repeated starts
    // would, and the handle is released at the end of the pass.
    for (int i = 0; i < 3; ++i) {
        auto db = open_app_database(data_dir() / "quindel.db");
        ASSERT_TRUE(db.ok());
    }
    // Opened with the plain Database call this time, so that looking at the table does not run the
    // migration step again.
    auto db = Database::open((data_dir() / "quindel.db").string());
    auto st = db->prepare("SELECT version, description, applied_at FROM schema_migrations");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->column_int(0), 1);
    EXPECT_EQ(st->column_text(1), "project registry");
    // A second step without a row shows that three openings recorded the migration once. Had it
    // been applied again, there would be another row or a failed opening above.
    EXPECT_FALSE(*st->step());
    // Looking up an unregistered id gives an error and not an empty path, with the same sentence
    // the commands answer with.
    auto missing = project_path("nobody");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "no project with the identifier nobody is registered");
}

}  // namespace
}  // namespace marlix
