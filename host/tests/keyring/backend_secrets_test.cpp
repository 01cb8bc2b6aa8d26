// The backend secret commands against gnome-keyring, and MySQL provisioning taking its password from
// there: the password reaches the PHP child through its environment only.

#include <gtest/gtest.h>

#include <fstream>

#include "source_root.hpp"

#include "commands/backend.hpp"
#include "php_runtime/php_jobs.hpp"
#include "php_runtime/test_scripts.hpp"
#include "support/php_fixture.hpp"
#include "support/needs_service.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;

// Drives the secret and provisioning commands through the fixture's call() and compares their
// answers, error texts included. Two tests cover the life of a stored secret and the rule for
// account names. The other two start a MariaDB, store its password under mysql-shop and run
// db_provision for the project shop, then look at what the PHP child or the database received.
// Both use that one account, so each deletes it at its end: the first of them begins by expecting
// no password there.
class KeyringBackend : public testing_support::PhpCommandFixture {};

TEST_F(KeyringBackend, SetHasAndDeleteAManagedAccount) {
    // The random suffix keeps an entry left by another run from answering the first lookup, which
    // has to be false.
    const std::string account = "mysql-shop-" + testing_support::random_suffix();
    EXPECT_EQ(call("backend_secret_has", {{"account", account}}).value, false);
    Answer set = call("backend_secret_set", {{"account", account}, {"value", "s3cret-value"}});
    ASSERT_TRUE(set.ok) << set.value.dump();
    EXPECT_EQ(set.value, nullptr);
    Answer has = call("backend_secret_has", {{"account", account}});
    EXPECT_EQ(has.value, true);  // a boolean, never the value
    EXPECT_EQ(has.value.dump().find("s3cret"), std::string::npos);
    EXPECT_EQ(call("backend_secret_delete", {{"account", account}}).value, nullptr);
    EXPECT_EQ(call("backend_secret_has", {{"account", account}}).value, false);
    // Deleting what is not there succeeds; an empty value is refused.
    EXPECT_TRUE(call("backend_secret_delete", {{"account", account}}).ok);
    Answer empty = call("backend_secret_set", {{"account", account}, {"value", ""}});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.value,
              "The secret for " + account + " is empty, so there is nothing to store. Paste the value first.");
}

TEST_F(KeyringBackend, ForeignAccountsAreRefusedByAllThreeAndQuoted) {
    const std::string tail =
        " is not one the app manages. Secrets live under mysql-<projectId> or deploy-target-<targetId>.";
    // `shown` is the account as the refusal must print it: in quotes, with a newline or tab
    // written as an escape, so the message stays on one line. The bare prefixes are listed because
    // an id has to follow them.
    struct Case {
        std::string account;
        std::string shown;
    } cases[] = {
        {"deploy-hostkey-x", "\"deploy-hostkey-x\""},
        {"llm-openai", "\"llm-openai\""},
        {"mysql-", "\"mysql-\""},
        {"deploy-target-", "\"deploy-target-\""},
        {"mysql-a\nb", "\"mysql-a\\nb\""},
        {"mysql-a\tb", "\"mysql-a\\tb\""},
        {"mysql-" + std::string(195, 'x'), "\"mysql-" + std::string(195, 'x') + "\""},
    };
    for (const auto& c : cases) {
        for (const char* command : {"backend_secret_set", "backend_secret_has", "backend_secret_delete"}) {
            json args{{"account", c.account}};
            // Only the set command takes a value. It is non-empty, so the account name is the one
            // thing left to refuse.
            if (std::string(command) == "backend_secret_set") args["value"] = "v";
            Answer a = call(command, args);
            EXPECT_FALSE(a.ok) << command;
            EXPECT_EQ(a.value, "The secret account " + c.shown + tail) << command;
        }
    }
    // The longest accepted account is 200 characters: "mysql-" is 6, and 6 + 194 = 200 passes,
    // while the 195 in the table above makes 201 and is refused.
    EXPECT_TRUE(commands::check_secret_account("mysql-" + std::string(194, 'x')).ok());
    EXPECT_TRUE(commands::check_secret_account("mysql-default").ok());
}

TEST_F(KeyringBackend, ProvisioningTakesThePasswordFromTheKeyringByEnvironmentOnly) {
    testing_support::MariaDb db;
    // start() returns the reason it failed, or an empty string once the server is up.
    if (auto why = db.start(); !why.empty()) MARLIX_NEEDS_SERVICE("MariaDB", why);
    // The managed runtime is a wrapper that records what it was given, then runs the system's PHP.
    test_scripts::TempDir seen;
    // The wrapper writes its arguments one per line, then copies the file named by its last
    // argument: with three arguments, `${$#}` becomes `${3}`. The copy is needed because the job
    // folder is gone by the end of the test. `printf %s` adds no newline, so the env file can be
    // compared with the password exactly. `exec` then hands the same arguments to PHP.
    test_scripts::write_script(
        tools() / "php" / "php",
        "printf '%s\\n' \"$@\" > " + (seen.path() / "argv").string() +
            "\n"
            "cp \"$(eval echo \\${$#})\" " +
            (seen.path() / "job.json").string() +
            "\n"
            "printf %s \"$QUINDEL_DB_PASSWORD\" > " +
            (seen.path() / "env").string() +
            "\n"
            "exec /usr/bin/php -d extension=pdo -d extension=mysqlnd -d extension=pdo_mysql \"$@\"");
    // The request carries no password; the project id "shop" leads to the account mysql-shop.
    const json args{{"projectId", "shop"},
                    {"driver", "mysql"},
                    {"host", "127.0.0.1"},
                    {"port", db.port()},
                    {"database", "site"},
                    {"user", "site"},
                    {"statements",
                     {"CREATE TABLE IF NOT EXISTS `notes` (`id` INT NOT NULL)",
                      "CREATE INDEX IF NOT EXISTS `notes_id` ON `notes` (`id`)"}}};
    // Has to run before the secret is stored, since it checks the refusal for a project without
    // one.
    Answer missing = call("db_provision", args);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value,
              "No MySQL password is stored for this project. Save it in the Backend panel's database section first.");

    ASSERT_TRUE(call("backend_secret_set", {{"account", "mysql-shop"}, {"value", db.password()}}).ok);
    Answer a = call("db_provision", args);
    ASSERT_TRUE(a.ok) << a.value.dump();
    // Two results are checked: `a.ok` says the command answered, `value["ok"]` that the migration
    // itself succeeded.
    EXPECT_EQ(a.value["ok"], true) << a.value.dump();
    EXPECT_EQ(a.value["created"], json::array({"notes"}));
    EXPECT_EQ(test_scripts::read_file(seen.path() / "env"), db.password());
    EXPECT_EQ(test_scripts::read_file(seen.path() / "argv").find(db.password()), std::string::npos);
    const std::string job = test_scripts::read_file(seen.path() / "job.json");
    // Shows that a real job was copied; without this, an empty file would pass the password check
    // that follows.
    EXPECT_NE(job.find("\"dsn\""), std::string::npos);
    EXPECT_EQ(job.find(db.password()), std::string::npos);
    // The same statements again: the table is now reported under "existing". The recorded files
    // are read before this call because the wrapper overwrites them on each run.
    Answer again = call("db_provision", args);
    EXPECT_EQ(again.value["existing"], json::array({"notes"}));
    EXPECT_TRUE(call("backend_secret_delete", {{"account", "mysql-shop"}}).ok);
    EXPECT_TRUE(job_folders().empty());
}

// The statements the interface plans for a schema with every column type, text keys, reserved names and
// indexes over text (the shared vector its own test holds it to), provisioned through the command into a real
// MariaDB; then rows show the tables behave there as they do on SQLite: keys count up, defaults fill in,
// fractions survive, a unique index refuses a duplicate. A second run leaves every table as it was.
TEST_F(KeyringBackend, ProvisionsTheInterfacePlannedSchemaIntoMariaDb) {
    testing_support::MariaDb db;
    if (auto why = db.start(); !why.empty()) MARLIX_NEEDS_SERVICE("MariaDB", why);
    std::ifstream in(std::string(MARLIX_SOURCE_ROOT) + "/testdata/shared/mysql-provisioning.json");
    // Stops here when the shared file can't be opened, before the parser would throw on an
    // unreadable stream.
    ASSERT_TRUE(in.good());
    const json vector = json::parse(in);
    const json args{{"projectId", "shop"}, {"driver", "mysql"}, {"host", "127.0.0.1"},          {"port", db.port()},
                    {"database", "site"},  {"user", "site"},    {"statements", vector["mysql"]}};
    ASSERT_TRUE(call("backend_secret_set", {{"account", "mysql-shop"}, {"value", db.password()}}).ok);

    Answer first = call("db_provision", args);
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(first.value["ok"], true) << first.value.dump();
    EXPECT_EQ(first.value["created"], vector["created"]);
    EXPECT_EQ(first.value["existing"], json::array());
    // The count 3 is written out here while the table names come from the shared file, so adding a
    // table there means changing this text too.
    EXPECT_EQ(
        first.value["detail"],
        "The migration ran to completion: 3 table(s) created, 0 already existed and were left exactly as they were.");
    for (const auto& row : vector["rows"]) {
        const std::string sql = row["sql"];
        auto answer = db.sql("USE site; " + sql);
        // A null "expect" marks a statement the database must refuse, such as a duplicate under a
        // unique index; otherwise the output must match the string exactly.
        if (row["expect"].is_null()) {
            EXPECT_FALSE(answer.has_value()) << sql;
        } else {
            ASSERT_TRUE(answer.has_value()) << sql;
            EXPECT_EQ(*answer, row["expect"].get<std::string>()) << sql;
        }
    }

    Answer again = call("db_provision", args);
    ASSERT_TRUE(again.ok) << again.value.dump();
    EXPECT_EQ(again.value["ok"], true) << again.value.dump();
    EXPECT_EQ(again.value["created"], json::array());
    EXPECT_EQ(again.value["existing"], vector["existing"]);
    // The rows went in before the second run, so finding two orders still there shows that the run
    // kept the data as well as the tables.
    EXPECT_EQ(db.sql("SELECT COUNT(*) FROM site.orders"), "2\n");
    EXPECT_TRUE(call("backend_secret_delete", {{"account", "mysql-shop"}}).ok);
    EXPECT_TRUE(job_folders().empty());
}

}  // namespace
}  // namespace marlix
