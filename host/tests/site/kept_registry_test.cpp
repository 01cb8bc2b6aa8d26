// The project lookup keeps the application database open between commands; whatever happens to the file
// between two commands, the second answers from the file as it now is.
#include <gtest/gtest.h>

#include "base/sqlite.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::kTree;
using testing_support::read_file;
using testing_support::SiteFixture;
namespace fs = std::filesystem;

class KeptRegistryTest : public SiteFixture {
protected:
    Answer save(const std::string& id, const std::string& tree = kTree) {
        return call("save_page", {{"id", id}, {"pageId", "home"}, {"treeJson", tree}});
    }
    fs::path database() const { return data_dir() / "quindel.db"; }
};

TEST_F(KeptRegistryTest, TheDatabaseDeletedOrReplacedBetweenCommands) {
    const fs::path folder = make_project("shop");
    ASSERT_TRUE(save("shop").ok);
    ASSERT_EQ(read_file(folder / "pages" / "home.json"), kTree);

    // Deleted: the next lookup opens a new, empty registry, as a first start does.
    fs::remove(database());
    Answer gone = save("shop");
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.value, "no project with the identifier shop is registered");
    EXPECT_TRUE(fs::is_regular_file(database()));

    // Registered again through another connection: seen at once.
    make_project("shop");
    EXPECT_TRUE(save("shop").ok);

    // Replaced by a registry that sends the project elsewhere: the lookup follows the new file.
    const fs::path elsewhere = base_ / "moved-shop";
    fs::create_directories(elsewhere);
    const fs::path replacement = base_ / "other.db";
    {
        auto db = Database::open(replacement.string());
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->exec("CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT NULL, "
                             "updated_at TEXT NOT NULL); INSERT INTO projects VALUES ('shop', 'Shop', '" +
                             elsewhere.string() + "', '2026-03-01T09:05:00Z')")
                        .ok());
    }
    fs::rename(replacement, database());
    ASSERT_TRUE(save("shop").ok);
    EXPECT_EQ(read_file(elsewhere / "pages" / "home.json"), kTree);

    // Edited in place by another connection: the kept connection reads the change.
    {
        auto db = Database::open(database().string());
        ASSERT_TRUE(db->exec("DELETE FROM projects WHERE id = 'shop'").ok());
    }
    EXPECT_EQ(save("shop").value, "no project with the identifier shop is registered");
}

}  // namespace
}  // namespace marlix
