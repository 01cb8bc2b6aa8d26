#include "library/index.hpp"

#include <gtest/gtest.h>

#include "library_fixture.hpp"

namespace marlix::library {
namespace {

using json = nlohmann::json;
using testing::inode_of;
using testing::make_record;
using testing::ScopedEnv;
using testing::write_text;

class LibraryIndexTest : public testing::LibraryFixture {
protected:
    // The ids the index holds, in id order.
    std::vector<std::string> indexed_ids() {
        auto db = open_library_index();
        EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().display());
        if (!db) return {};
        auto st = db->prepare("SELECT id FROM snippets ORDER BY id");
        std::vector<std::string> ids;
        while (*st->step()) ids.push_back(st->column_text(0));
        return ids;
    }
    std::string meta(const std::string& key) {
        auto db = Database::open(database().string(), SQLITE_OPEN_READONLY);
        auto st = db->prepare("SELECT value FROM library_meta WHERE key = ?1");
        st->bind(1, key);
        return *st->step() ? st->column_text(0) : std::string("<none>");
    }
    std::string open_error() {
        auto db = open_library_index();
        return db.ok() ? std::string("<opened>") : db.error().display();
    }
};

TEST_F(LibraryIndexTest, BuildsFromBothRootsWithMetaAndFullText) {
    put_corpus(make_record("alpha", "Pricing table"));
    put_corpus(make_record("beta", "Team grid"));
    put_user([] {
        json r = make_record("gamma", "My captured hero");
        r["origin"] = "user";
        return r;
    }());
    write_text(corpus_v2() / "notes.JSON", "not a record");  // wrong case: not a record file
    write_text(corpus_v2() / "readme.txt", "not a record");
    write_text(corpus_v2() / ".json", "not a record");     // a hidden name without an extension
    write_text(corpus_v2() / "sub" / "delta.json", "{}");  // subfolders are not searched
    set_mtime_ms(corpus_v2() / "alpha.json", 5000);
    set_mtime_ms(corpus_v2() / "beta.json", 9000);
    set_mtime_ms(user_folder() / "gamma.json", 7000);

    EXPECT_EQ(indexed_ids(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(meta("record_count"), "3");
    EXPECT_EQ(meta("newest_modified"), std::to_string(1577836800000LL + 9000));
    EXPECT_EQ(meta("schema_version"), "2");
    EXPECT_FALSE(fs::exists(app_data() / "library.db.building"));

    auto db = open_library_index();
    ASSERT_TRUE(db.ok());
    auto st = db->prepare("SELECT origin, tags, hooks, parameter_types, payload FROM snippets WHERE id = 'gamma'");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->column_text(0), "user");
    EXPECT_EQ(st->column_text(1), R"(["sample"])");
    EXPECT_EQ(st->column_text(2), R"(["css.layout"])");
    EXPECT_EQ(st->column_text(3), R"(["string"])");
    EXPECT_EQ(st->column_text(4).find("\": "), std::string::npos) << "payload is compact";
    EXPECT_TRUE(st->column_text(4).starts_with("{\"archetypes\":[\"portfolio\"],\"category\":")) << "keys sorted";
    auto fts = db->prepare("SELECT id FROM snippets_fts WHERE snippets_fts MATCH 'captured'");
    ASSERT_TRUE(*fts->step());
    EXPECT_EQ(fts->column_text(0), "gamma");
}

TEST_F(LibraryIndexTest, FreshIndexIsReusedAndChangesRebuildIt) {
    put_corpus(make_record("alpha"));
    put_corpus(make_record("beta"));
    set_mtime_ms(corpus_v2() / "alpha.json", 1000);
    set_mtime_ms(corpus_v2() / "beta.json", 2000);
    ASSERT_EQ(indexed_ids().size(), 2u);
    const ino_t first = inode_of(database());

    // Nothing changed: the same file is opened again.
    ASSERT_EQ(indexed_ids().size(), 2u);
    EXPECT_EQ(inode_of(database()), first);

    // An edit whose time is not newer than the newest file, count unchanged: not noticed, by design.
    json edited = make_record("alpha", "Renamed");
    put_corpus(edited);
    set_mtime_ms(corpus_v2() / "alpha.json", 1500);
    ASSERT_EQ(indexed_ids().size(), 2u);
    EXPECT_EQ(inode_of(database()), first);

    // A newer modification time rebuilds.
    set_mtime_ms(corpus_v2() / "alpha.json", 3000);
    ASSERT_EQ(indexed_ids().size(), 2u);
    const ino_t second = inode_of(database());
    EXPECT_NE(second, first);
    auto db = open_library_index();
    auto st = db->prepare("SELECT name FROM snippets WHERE id = 'alpha'");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->column_text(0), "Renamed");
    db->close();

    // A new user file (even with an old time) changes the count and rebuilds.
    put_user(make_record("gamma"));
    set_mtime_ms(user_folder() / "gamma.json", 10);
    EXPECT_EQ(indexed_ids(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    const ino_t third = inode_of(database());
    EXPECT_NE(third, second);

    // Deleting one rebuilds too.
    fs::remove(corpus_v2() / "beta.json");
    EXPECT_EQ(indexed_ids(), (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_NE(inode_of(database()), third);
}

TEST_F(LibraryIndexTest, CorpusRecordOutranksUserRecordOfTheSameId) {
    put_corpus(make_record("shared", "From the corpus"));
    put_user(make_record("shared", "From the user"));
    put_corpus(make_record("second", "First by file order"), "a-file.json");
    put_corpus(make_record("second", "Second by file order"), "b-file.json");
    EXPECT_EQ(indexed_ids(), (std::vector<std::string>{"second", "shared"}));
    EXPECT_EQ(meta("record_count"), "4") << "every file counts, repeats included";
    auto db = open_library_index();
    auto st = db->prepare("SELECT id, name FROM snippets ORDER BY id");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->column_text(1), "First by file order");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->column_text(1), "From the corpus");
}

TEST_F(LibraryIndexTest, BadRecordFailsAndLeavesTheExistingIndex) {
    put_corpus(make_record("alpha"));
    ASSERT_EQ(indexed_ids().size(), 1u);
    const ino_t before = inode_of(database());

    struct Row {
        const char* what;
        std::function<void()> spoil;
        std::string sentence;
    };
    const std::string bad_path = (corpus_v2() / "broken.json").string();
    const Row rows[] = {
        {"not JSON", [&] { write_text(corpus_v2() / "broken.json", "{not json"); },
         bad_path + " is not a snippet record"},
        {"not usable", [&] { write_text(corpus_v2() / "broken.json", R"({"id": "x"})"); },
         bad_path + " is not a usable snippet record: name is missing or is not a string"},
        {"a folder named like a record", [&] { fs::create_directories(corpus_v2() / "broken.json"); },
         "The snippet record's read could not be completed for " + bad_path + ": Is a directory (os error 21)."},
        {"a bad user record",
         [&] {
             json r = make_record("user-one");
             r.erase("hooks");
             put_user(r);
         },
         (user_folder() / "user-one.json").string() +
             " is not a usable snippet record: hooks is missing or is not an array"},
    };
    for (const auto& row : rows) {
        row.spoil();
        EXPECT_EQ(open_error(), row.sentence) << row.what;
        EXPECT_EQ(inode_of(database()), before) << row.what << ": library.db must be left as it was";
        EXPECT_FALSE(fs::exists(app_data() / "library.db.building")) << row.what;
        std::error_code ec;
        fs::remove_all(corpus_v2() / "broken.json", ec);
        fs::remove_all(user_folder(), ec);
    }
    // Mended: the next command rebuilds.
    EXPECT_EQ(indexed_ids(), std::vector<std::string>{"alpha"});
}

TEST_F(LibraryIndexTest, StaleOrForeignDatabasesAreRebuilt) {
    put_corpus(make_record("alpha"));
    struct Row {
        const char* what;
        const char* sql;
    };
    const Row rows[] = {
        {"no meta table", "DROP TABLE library_meta"},
        {"another schema version", "UPDATE library_meta SET value = '3' WHERE key = 'schema_version'"},
        {"count not a number", "UPDATE library_meta SET value = '1x' WHERE key = 'record_count'"},
        {"newest missing", "DELETE FROM library_meta WHERE key = 'newest_modified'"},
        {"count differs", "UPDATE library_meta SET value = '+7' WHERE key = 'record_count'"},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(indexed_ids().size(), 1u);
        {
            auto db = Database::open(database().string());
            ASSERT_TRUE(db->exec(row.sql).ok()) << row.what;
        }
        const ino_t spoiled = inode_of(database());
        EXPECT_EQ(indexed_ids(), std::vector<std::string>{"alpha"}) << row.what;
        EXPECT_NE(inode_of(database()), spoiled) << row.what << ": expected a rebuild";
        EXPECT_EQ(meta("schema_version"), "2");
    }
}

TEST_F(LibraryIndexTest, LeftoverBuildFileIsReplacedAndFailedInstallationIsReported) {
    put_corpus(make_record("alpha"));
    fs::create_directories(app_data());
    write_text(app_data() / "library.db.building", "garbage from a crash");
    EXPECT_EQ(indexed_ids(), std::vector<std::string>{"alpha"});
    EXPECT_FALSE(fs::exists(app_data() / "library.db.building"));

    // library.db that is a non-empty folder is not a file: a rebuild is tried and its rename fails.
    fs::remove(database());
    write_text(database() / "keep", "x");
    EXPECT_EQ(open_error(), "The library index's installation could not be completed for " + database().string() +
                                ": Is a directory (os error 21).");
    EXPECT_TRUE(fs::exists(app_data() / "library.db.building")) << "left for the next rebuild to delete";
}

TEST_F(LibraryIndexTest, MissingFoldersAndCorpusLocation) {
    put_corpus(make_record("alpha"));
    // No user folder at all: an empty root.
    EXPECT_EQ(indexed_ids(), std::vector<std::string>{"alpha"});

    {
        ScopedEnv env("TOLVANE_CORPUS", (root_ / "elsewhere").string());
        EXPECT_EQ(open_error(), "TOLVANE_CORPUS is set to " + (root_ / "elsewhere").string() +
                                    " but it does not contain a v2 directory");
    }
    // An empty variable counts as unset: the search goes on upward from the executable and the fallback.
    {
        ScopedEnv env("TOLVANE_CORPUS", std::string());
        CorpusSearch search{process_env(), std::nullopt, std::nullopt};
        auto found = locate_corpus_folder(search);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().display(),
                  "could not locate the snippet corpus; set TOLVANE_CORPUS to the directory holding corpus/v2");

        write_text(root_ / "app" / "corpus" / "v2" / "x.json", "{}");
        search.executable = root_ / "app" / "bin" / "deep" / "marlix";
        fs::create_directories(root_ / "app" / "bin" / "deep");
        ASSERT_TRUE(locate_corpus_folder(search).ok());
        EXPECT_EQ(*locate_corpus_folder(search), root_ / "app" / "corpus" / "v2");

        // The fallback search starts at the fallback folder's parent.
        search.executable.reset();
        search.fallback = root_ / "app" / "anything";
        EXPECT_EQ(*locate_corpus_folder(search), root_ / "app" / "corpus" / "v2");
        search.fallback = root_ / "app";
        EXPECT_FALSE(locate_corpus_folder(search).ok()) << "the fallback folder itself is not searched";
    }

    // A corpus root that vanished fails every command.
    fs::remove_all(corpus_v2());
    fs::create_directories(corpus_root_);
    EXPECT_EQ(open_error(),
              "TOLVANE_CORPUS is set to " + corpus_root_.string() + " but it does not contain a v2 directory");
    auto listed = list_record_files(LibraryRoot{corpus_v2(), true});
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().display(), "The corpus directory's read could not be completed for " +
                                            corpus_v2().string() + ": directory not found.");
}

TEST_F(LibraryIndexTest, FingerprintCountsEveryFileAndTakesTheNewestTime) {
    put_corpus(make_record("a"));
    write_text(corpus_v2() / "unusable.json", "nonsense");
    set_mtime_ms(corpus_v2() / "a.json", 100);
    set_mtime_ms(corpus_v2() / "unusable.json", 50);
    auto fp = corpus_fingerprint(library_roots(corpus_v2(), app_data()));
    ASSERT_TRUE(fp.ok());
    EXPECT_EQ(fp->count, 2);
    EXPECT_EQ(fp->newest_modified_ms, 1577836800000LL + 100);

    auto empty = corpus_fingerprint({LibraryRoot{root_ / "nothing", false}});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, (CorpusFingerprint{0, 0}));
}

TEST(LibraryMetaValueTest, DecimalReading) {
    struct Row {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Row rows[] = {
        {"2", 2},
        {"+2", 2},
        {"-15", -15},
        {"0042", 42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2.0", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(parse_decimal_i64(row.text), row.value) << row.text;
}

}  // namespace
}  // namespace marlix::library
