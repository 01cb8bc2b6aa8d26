/*
 * These tests pass a JSON array of records to the sync command and then check the returned count,
 * the files left in the user folder and what the library commands read back. The fixture's helpers
 * serialize a set, turn a failure into its display sentence and list the folder by sorted name.
 * Two kinds of bad record are kept apart: a wrong shape or an unusable id stops the sync before
 * the folder changes, while a missing review is found only after earlier records are on disk. The
 * last tests put symbolic links in place of the folder and of a record and check that the files
 * behind them keep their contents.
 */
#include "library/user_snippets.hpp"
#include "base/leaving_text.hpp"

#include <gtest/gtest.h>

#include "commands/library.hpp"
#include "library/index.hpp"
#include "library/snippet_row.hpp"
#include "library_fixture.hpp"

namespace marlix::library {
namespace {

using testing::inode_of;
using testing::make_record;
using testing::read_text;
using testing::write_text;

// Starts from make_record and sets origin to user, the value that the search filter in the first
// test selects on. Tests that need a defect damage the returned copy, so other records are not
// affected.
json user_record(const std::string& id, const std::string& name = "Captured") {
    json r = make_record(id, name);
    r["origin"] = "user";
    return r;
}

class UserSnippetSyncTest : public testing::LibraryFixture {
protected:
    // The command takes text rather than a json value, so the set is serialized here. Tests of
    // malformed text call the command directly instead.
    Result<json> sync(const json& records) { return commands::sync_user_snippets(records.dump()); }
    // A successful sync gives the marker <synced> rather than an empty string, so a mismatch reads
    // clearly when a refusal was expected, and the test of accepted ids can compare with the
    // marker.
    std::string refusal(const json& records) {
        auto r = sync(records);
        return r.ok() ? std::string("<synced>") : r.error().display();
    }
    // Lists whatever the folder holds, including entries that are not records, and treats a
    // missing folder as an empty one.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        if (!fs::exists(user_folder())) return out;
        for (const auto& e : fs::directory_iterator(user_folder())) out.push_back(e.path().filename().string());
        // directory_iterator gives entries in no fixed order, so they are sorted before a
        // comparison. The order goes by byte, which puts My.Card_1.json before hero-2.json.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(UserSnippetSyncTest, WritesCompactRecordsAndRemovesOthers) {
    // stale.json has a record's extension but matches no id in the set, so it must go. keep.txt
    // has another extension and must survive.
    write_text(user_folder() / "stale.json", "{}");
    write_text(user_folder() / "keep.txt", "not a record file");
    auto r = sync(json::array({user_record("My.Card_1"), user_record("hero-2")}));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, 2);
    EXPECT_EQ(files(), (std::vector<std::string>{"My.Card_1.json", "hero-2.json", "keep.txt"}));
    // Compares the stored text rather than parsed values, so a change in spacing or key order
    // fails here too.
    EXPECT_EQ(read_text(user_folder() / "hero-2.json"), compact_payload(user_record("hero-2")));

    // The library sees them on its next command.
    auto hits = commands::search_library("", R"({"origin": ["user"]})", 10);
    ASSERT_TRUE(hits.ok()) << hits.error().display();
    EXPECT_EQ(hits->size(), 2u);
}

TEST_F(UserSnippetSyncTest, EqualFilesAreLeftAloneAndTheIndexIsNotRebuilt) {
    const json set = json::array({user_record("one"), user_record("two")});
    ASSERT_TRUE(sync(set).ok());
    // Both files get a known time, so a rewrite would show in the modification time as well as in
    // the inode. The argument is an offset: 1000 is read back below as 1577836800000 + 1000.
    set_mtime_ms(user_folder() / "one.json", 1000);
    set_mtime_ms(user_folder() / "two.json", 1000);
    // A library command has to run before the inode is taken, so that the index already reflects
    // the times just set. Otherwise the later command would have a reason to rebuild it.
    ASSERT_TRUE(commands::library_filters().ok());
    const ino_t index_before = inode_of(database());
    const ino_t file_before = inode_of(user_folder() / "one.json");

    ASSERT_TRUE(sync(set).ok());
    EXPECT_EQ(inode_of(user_folder() / "one.json"), file_before) << "an equal file is not rewritten";
    EXPECT_EQ(modified_ms(user_folder() / "one.json"), 1577836800000LL + 1000);
    ASSERT_TRUE(commands::library_filters().ok());
    EXPECT_EQ(inode_of(database()), index_before);

    // A changed record is rewritten, and the index follows.
    ASSERT_TRUE(sync(json::array({user_record("one", "Renamed"), user_record("two")})).ok());
    auto loaded = commands::load_snippet("one");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ((*loaded)["name"], "Renamed");
}

TEST_F(UserSnippetSyncTest, EmptySetClearsTheFolderAndRepeatedIdsCountOnce) {
    ASSERT_TRUE(sync(json::array({user_record("a"), user_record("b")})).ok());
    auto r = sync(json::array());
    ASSERT_TRUE(r.ok());
    // An empty array is a valid set and not an error. Both earlier files become stale, and the
    // result is 0.
    EXPECT_EQ(*r, 0);
    EXPECT_TRUE(files().empty());

    // Both records map to same.json. The later one wins, and the result counts distinct ids, so it
    // is 1 and not 2.
    r = sync(json::array({user_record("same", "First"), user_record("same", "Second")}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 1);
    EXPECT_EQ(json::parse(read_text(user_folder() / "same.json"))["name"], "Second");

    // The folder is created even for an empty set.
    fs::remove_all(user_folder());
    ASSERT_TRUE(sync(json::array()).ok());
    EXPECT_TRUE(fs::is_directory(user_folder()));
}

TEST_F(UserSnippetSyncTest, EveryShapeRefusalWritesNothing) {
    // Shared start of the refusals in the table, apart from the two about the id, which have a
    // sentence of their own.
    const std::string u = "A captured snippet is not usable: ";
    // One way to break a valid record: what labels the case in failure output, change damages the
    // record in place, and sentence is the complete text expected.
    struct Row {
        const char* what;
        std::function<void(json&)> change;
        std::string sentence;
    };
    const Row rows[] = {
        {"not an object", [](json& r) { r = json("text"); }, "A captured snippet id is missing or is not a string."},
        {"id a number", [](json& r) { r["id"] = 1; }, "A captured snippet id is missing or is not a string."},
        {"no category", [](json& r) { r.erase("category"); }, u + "category is missing or is not a string"},
        {"required_scripts missing", [](json& r) { r.erase("required_scripts"); },
         u + "required_scripts is missing or is not a list of strings"},
        {"archetypes holds a number", [](json& r) { r["archetypes"] = json::array({1}); },
         u + "archetypes is missing or is not a list of strings"},
        {"code_blocks a list", [](json& r) { r["code_blocks"] = json::array(); },
         u + "code_blocks is missing or is not an object"},
        {"no php slot", [](json& r) { r["code_blocks"].erase("php_code"); }, u + "code_blocks has no php_code slot"},
        {"css slot a number", [](json& r) { r["code_blocks"]["css_code"] = 3; },
         u + "code_blocks.css_code is neither code nor nothing"},
        {"data slot a list", [](json& r) { r["code_blocks"]["data_code"] = json::array(); },
         u + "code_blocks.data_code is neither code nor nothing"},
        {"extra slots",
         [](json& r) {
             // zeta is inserted before beta, yet the sentence names beta, so the slot reported is
             // not simply the first one added.
             r["code_blocks"]["zeta"] = "";
             r["code_blocks"]["beta"] = "";
         },
         u + "code_blocks carries a slot the schema does not name: beta"},
        {"hooks missing", [](json& r) { r.erase("hooks"); }, u + "hooks is missing or is not an array"},
        {"hook without name",
         [](json& r) {
             // This hook is an object that lacks a name. The next row passes a plain string
             // instead, and both get the same sentence.
             r["hooks"] = json::array({json{{"weight", 1}}});
         },
         u + "a hook has no name"},
        {"hook not an object", [](json& r) { r["hooks"] = json::array({"css.layout"}); }, u + "a hook has no name"},
        {"hook weight text",
         [](json& r) {
             // The weight is the text "1", which is not converted to a number. The hook's name is
             // valid, so the sentence can quote it.
             r["hooks"] = json::array({json{{"name", "dom.event"}, {"weight", "1"}}});
         },
         u + "the hook dom.event has no numeric weight"},
        {"parameters an object", [](json& r) { r["parameters"] = json::object(); },
         u + "parameters is missing or is not an array"},
        {"parameter not an object", [](json& r) { r["parameters"] = json::array({1}); }, u + "a parameter has no name"},
        {"parameter without label", [](json& r) { r["parameters"][0].erase("label"); }, u + "a parameter has no label"},
        {"parameter group null", [](json& r) { r["parameters"][0]["group"] = nullptr; },
         u + "a parameter has no group"},
        {"default an array", [](json& r) { r["parameters"][0]["default"] = json::array(); },
         u + "a parameter's default is neither a value nor nothing at all"},
        {"mobile_override absent", [](json& r) { r["parameters"][0].erase("mobile_override"); },
         u + "a parameter's mobile_override is neither a value nor nothing at all"},
        {"step a text", [](json& r) { r["parameters"][0]["step"] = "1"; },
         u + "a parameter's step is neither a number nor nothing at all"},
        {"min absent", [](json& r) { r["parameters"][0].erase("min"); },
         u + "a parameter's min is neither a number nor nothing at all"},
        {"options with a number", [](json& r) { r["parameters"][0]["options"] = json::array({1}); },
         u + "a parameter's options is missing or is not a list of strings"},
        {"required a text", [](json& r) { r["parameters"][0]["required"] = "yes"; },
         u + "a parameter does not say whether it is required"},
        {"mobile missing", [](json& r) { r.erase("mobile"); }, u + "mobile is missing or is not an object"},
        {"mobile state unknown", [](json& r) { r["mobile"]["state"] = "responsive"; },
         u + "mobile does not name one of the three responsiveness states"},
        {"mobile reason a number", [](json& r) { r["mobile"]["reason"] = 1; },
         u + "mobile's reason is neither a sentence nor nothing at all"},
        {"mobile fallback absent", [](json& r) { r["mobile"].erase("fallback"); },
         u + "mobile's fallback is neither a sentence nor nothing at all"},
    };
    // This file matches no id in the sets below, so a sync that got as far as removing stale files
    // would delete it. Its survival shows that the refusal comes before removal as well as before
    // writing.
    write_text(user_folder() / "existing.json", "{\"untouched\":true}");
    for (const auto& row : rows) {
        // A fresh record for each row keeps the damage from adding up.
        json bad = user_record("bad");
        row.change(bad);
        // The valid record comes first, so a sync that checked and wrote one record at a time
        // would leave good-first.json behind.
        EXPECT_EQ(refusal(json::array({user_record("good-first"), bad})), row.sentence) << row.what;
        EXPECT_EQ(files(), std::vector<std::string>{"existing.json"}) << row.what << ": nothing may be written";
    }
}

TEST_F(UserSnippetSyncTest, OnlyIdsThatCanNameAFileAreAccepted) {
    // Dots inside an id are accepted, even two in a row, and so is a length of 128 characters. One
    // character more is refused below.
    for (const std::string& id : std::vector<std::string>{"Mixed.Case_id-9", "a", "a..b", std::string(128, 'x')}) {
        EXPECT_EQ(refusal(json::array({user_record(id)})), "<synced>") << id;
        EXPECT_TRUE(fs::exists(user_folder() / (id + ".json"))) << id;
    }
    // The refused ids cover a leading dot, both kinds of slash, a space, control characters, a
    // letter outside ASCII, the empty id and 129 characters. In the last one only the trailing
    // newline is wrong, which a check that stops at the line end would miss.
    for (const std::string& id :
         std::vector<std::string>{"../x", "..", ".", ".hidden", "a/b", "a\\b", "with space", "", std::string(129, 'x'),
                                  "/etc/passwd", "caf\u00e9", "tab\there", "x.json\n"}) {
        // Control characters in the id are echoed quoted, so the sentence stays on one line; a long id is
        // quoted as an excerpt with its size.
        EXPECT_EQ(refusal(json::array({user_record("ok"), user_record(id)})),
                  echo_text(id) + " cannot name a captured snippet record")
            << id;
    }
    // Joined to the folder without a check, the id ../x would have produced this file one level
    // up.
    EXPECT_FALSE(fs::exists(user_folder().parent_path() / "x.json"));
    EXPECT_FALSE(fs::exists(user_folder() / "ok.json")) << "a refused set writes nothing";
}

TEST_F(UserSnippetSyncTest, ArgumentTextRefusals) {
    auto not_json = commands::sync_user_snippets("[{");
    ASSERT_FALSE(not_json.ok());
    // Text that does not parse is reported with the Json kind and a general sentence about data
    // files, unlike text that parses to the wrong type.
    EXPECT_EQ(not_json.error().kind(), AppError::Kind::Json);
    EXPECT_EQ(not_json.error().display(),
              "The app could not read or write one of its data files. The file may be damaged or edited outside the "
              "app; try again, and restore the project from a version if it keeps failing.");
    // These texts are valid JSON but not arrays. The third is a string whose content looks like an
    // array, and it is refused as well.
    for (const char* text : {"{}", "null", "\"[]\"", "3"}) {
        auto r = commands::sync_user_snippets(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().display(),
                  "Captured snippets must arrive as a JSON array, so the capture could not be saved.");
    }
}

TEST_F(UserSnippetSyncTest, ARecordWithoutReviewFailsDuringWritingAfterEarlierOnes) {
    write_text(user_folder() / "stale.json", "{}");
    // The review field is not covered by the shape check made up front, so its absence is found
    // only when this record's turn to be written comes.
    json no_review = user_record("second");
    no_review.erase("review");
    EXPECT_EQ(refusal(json::array({user_record("first"), no_review, user_record("third")})),
              "A captured snippet is not usable: review is missing");
    // first was written before second failed, and third was never reached. stale.json is still
    // there because stale files are removed only after the writes, so an error of this kind leaves
    // a partly updated folder.
    EXPECT_EQ(files(), (std::vector<std::string>{"first.json", "stale.json"}))
        << "earlier records are written and stale files stay";
}

TEST_F(UserSnippetSyncTest, FileSystemFailuresAreReported) {
    // The folder cannot be created because a file holds its name.
    fs::create_directories(app_data());
    write_text(user_folder(), "a file, not a folder");
    auto r = sync(json::array({user_record("a")}));
    ASSERT_FALSE(r.ok());
    // Only the start is compared, because the reason given by the system follows the colon.
    EXPECT_TRUE(r.error().display().starts_with(
        "The captured snippet directory's creation could not be completed for " + user_folder().string() + ": "))
        << r.error().display();
    // The blocking file has to go so that the second half of the test can use the same path as a
    // folder.
    fs::remove(user_folder());

    // A stale entry that cannot be deleted (a non-empty folder named like a record).
    write_text(user_folder() / "stuck.json" / "inside", "x");
    r = sync(json::array({user_record("a")}));
    ASSERT_FALSE(r.ok());
    // The text and number are those of ENOTEMPTY on Linux, so this comparison is tied to that
    // platform.
    EXPECT_EQ(r.error().display(), "The captured snippet's removal could not be completed for " +
                                       (user_folder() / "stuck.json").string() +
                                       ": Directory not empty (os error 39).");
}

TEST_F(UserSnippetSyncTest, AFolderThatIsALinkIsRefusedAndNothingOutsideIsTouched) {
    // The link points at a folder outside the data folder that holds a record-named file.
    const fs::path outside = data_home_ / "elsewhere";
    write_text(outside / "victim.json", "precious");
    fs::create_directories(app_data());
    fs::create_directory_symlink(outside, user_folder());

    // The first set would write a.json through the link. The empty set would write nothing but
    // would treat victim.json as stale and delete it, so both directions are tried.
    for (const json& set : {json::array({user_record("a")}), json::array()}) {
        EXPECT_EQ(refusal(set), "The captured snippet folder " + user_folder().string() +
                                    " is a symbolic link, so nothing was written into it or removed from it. Replace "
                                    "the link with a plain folder, or remove it so the app creates one.");
        EXPECT_EQ(read_text(outside / "victim.json"), "precious");
        EXPECT_FALSE(fs::exists(outside / "a.json"));
    }
}

TEST_F(UserSnippetSyncTest, AStaleRecordThatIsALinkIsRemovedItselfNotItsTarget) {
    const fs::path outside = data_home_ / "elsewhere" / "victim.json";
    write_text(outside, "precious");
    fs::create_directories(user_folder());
    // The link itself counts as the stale entry. Following it during removal would delete the file
    // outside the folder.
    fs::create_symlink(outside, user_folder() / "stale.json");
    ASSERT_TRUE(sync(json::array({user_record("a")})).ok());
    EXPECT_EQ(files(), (std::vector<std::string>{"a.json"}));
    EXPECT_EQ(read_text(outside), "precious");
}

}  // namespace
}  // namespace marlix::library
