// The PHP-backed commands on the real PHP of this machine: the local migration and MySQL provisioning
// (SQLite and a MariaDB on 127.0.0.1), the syntax check and a fake PHPStan, the handler test of the
// corpus's compiled contact form, and the bad input each of them must refuse without leaving a job folder.

#include <gtest/gtest.h>

#include "source_root.hpp"

#include <fstream>
#include <thread>

#include "commands/backend.hpp"
#include "deploy/text.hpp"
#include "php_runtime/handler_test.hpp"
#include "php_runtime/php_jobs.hpp"
#include "process/tree_kill.hpp"
#include "php_runtime/php_lint.hpp"
#include "php_runtime/test_scripts.hpp"
#include "support/php_fixture.hpp"
#include "support/needs_service.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using testing_support::MariaDb;

// Two tables and two indexes, quoted once with double quotes and once with backticks. The default
// value 'a;b -- #c' puts a semicolon and comment marks inside a string, so a check that looked for
// them without following the quotes would refuse a valid statement. IF NOT EXISTS allows the same
// list to run again.
const std::vector<std::string> kSchema = {
    "CREATE TABLE IF NOT EXISTS \"messages\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"email\" TEXT NOT NULL, \"note\" "
    "TEXT DEFAULT 'a;b -- #c')",
    "CREATE INDEX IF NOT EXISTS \"messages_email\" ON \"messages\" (\"email\")",
    "CREATE TABLE IF NOT EXISTS `tags` (`name` VARCHAR(40) NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS `tags_name` ON `tags` (`name`)",
};

// The tools folder given here does not exist, so the search has to fall back to the PHP installed
// on the machine. If there is none, the EXPECT fails and value_or returns an empty runtime instead
// of reading an empty optional.
PhpRuntime system_php() {
    auto found = find_php_runtime("/nonexistent-tools");
    EXPECT_TRUE(found.has_value());
    return found.value_or(PhpRuntime{});
}

class PhpBackend : public testing_support::PhpCommandFixture {};

TEST_F(PhpBackend, MigratesTablesAndIndexesTwiceAgainstSqlite) {
    test_scripts::TempDir dir;
    const std::string dsn = "sqlite:" + (dir.path() / "db.sqlite").string();
    auto first = run_migration_harness(system_php(), dsn, "", "", kSchema);
    // There are two levels of success: first.ok() says that the harness could run and give a
    // report, first->ok says that the migration in that report succeeded. A refused or failed
    // statement changes only the second.
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first->ok) << first->detail;
    // Just the tables are listed and counted; the two indexes run as well but are not named in the
    // report.
    EXPECT_EQ(first->created, (std::vector<std::string>{"messages", "tags"}));
    EXPECT_EQ(
        first->detail,
        "The migration ran to completion: 2 table(s) created, 0 already existed and were left exactly as they were.");
    // The same file is used again, so both tables must now be reported as existing and none as
    // created.
    auto second = run_migration_harness(system_php(), dsn, "", "", kSchema);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->ok) << second->detail;
    EXPECT_TRUE(second->created.empty());
    EXPECT_EQ(second->existing, (std::vector<std::string>{"messages", "tags"}));
    EXPECT_TRUE(job_folders().empty());
}

TEST_F(PhpBackend, LocalMigrationThroughTheCommandNamesTheDatabase) {
    // The site is made first, because the command gets only a project id and puts the database
    // into that project's folder.
    ASSERT_TRUE(call("ensure_site", {{"id", "shop"}, {"name", "Shop"}, {"nowIso", "2026-03-01T09:05:00Z"}}).ok);
    Answer a = call("db_migrate_local", {{"projectId", "shop"}, {"statements", kSchema}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["ok"], true);
    EXPECT_EQ(a.value["created"], json::array({"messages", "tags"}));
    const std::string detail = a.value["detail"];
    // The sentence ends with the path of the database and a full stop; the check below makes sure
    // that the file really is there.
    EXPECT_TRUE(detail.ends_with("/projects/shop/mx-local.sqlite.")) << detail;
    EXPECT_TRUE(fs::exists(base_ / "Tolvane" / "projects" / "shop" / "mx-local.sqlite"));
}

TEST_F(PhpBackend, RefusesStatementsThatAreNotOneCreateOnlyDefinition) {
    test_scripts::TempDir dir;
    const std::string dsn = "sqlite:" + (dir.path() / "db.sqlite").string();
    // This table is the target of the DROP statements below. If one of them got through, the check
    // after the loop would find "keep" created again instead of existing.
    ASSERT_TRUE(run_migration_harness(system_php(), dsn, "", "", {"CREATE TABLE keep (id INT)"})->ok);
    // Each entry tries another way past the check: lower case with a leading blank, a second
    // statement after a semicolon, a line comment ended by a line break, a quote inside a block
    // comment. In t5 the backslash does not escape the quote in SQLite, so the string ends there
    // and the DROP after it is a real statement. CREATE TABLE ... AS SELECT is refused too,
    // although it is a single statement.
    for (const std::string statement :
         {"DROP TABLE keep", " drop table keep", "ATTACH DATABASE '/tmp/x.sqlite' AS x",
          "CREATE TABLE t1 (id INT); DROP TABLE keep", "CREATE TABLE t2 (id INT);DROP TABLE keep;",
          "CREATE TABLE t3 (id INT) -- \n; DROP TABLE keep", "CREATE TABLE t4 (id INT) /* ' */; DROP TABLE keep; --'",
          "CREATE TABLE t5 (note TEXT DEFAULT 'a\\'); DROP TABLE keep; --')",
          "CREATE INDEX i ON keep (id); DROP TABLE keep", "CREATE TABLE t6 AS SELECT * FROM keep",
          "INSERT INTO keep VALUES (1)"}) {
        SCOPED_TRACE(statement);
        auto r = run_migration_harness(system_php(), dsn, "", "", {statement});
        // The refusal comes back as a failed report, not as a command error, so r is ok while
        // r->ok is false.
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r->ok);
        EXPECT_NE(r->detail.find(": sqlite: refused: only CREATE TABLE statements are permitted in a migration job"),
                  std::string::npos)
            << r->detail;
    }
    // One semicolon at the very end is allowed, since no second statement follows it.
    auto again = run_migration_harness(system_php(), dsn, "", "", {"CREATE TABLE IF NOT EXISTS keep (id INT);"});
    EXPECT_TRUE(again->ok) << again->detail;
    EXPECT_EQ(again->existing, std::vector<std::string>{"keep"});
    // 4 MiB of statements run; one byte more is refused before any folder is made.
    std::vector<std::string> big{"CREATE TABLE IF NOT EXISTS big (id INT)", ""};
    // The fixed text around the x characters is 52 bytes before and 2 after, which gives the 54.
    // With the 39 bytes of the first statement, 4194304 - 39 - 54 = 4194211 x characters fill the
    // limit exactly. A change to the wording of either statement must keep this sum right, and the
    // ASSERT below checks it.
    big[1] = "CREATE TABLE IF NOT EXISTS big2 (note TEXT DEFAULT '" +
             std::string(kMigrationBytesCap - big[0].size() - 54, 'x') + "')";
    ASSERT_EQ(big[0].size() + big[1].size(), kMigrationBytesCap);
    EXPECT_TRUE(run_migration_harness(system_php(), dsn, "", "", big)->ok);
    // The limit counts raw bytes over all statements, so a single trailing blank is enough to
    // reach 4194305.
    big[1] += " ";
    auto over = run_migration_harness(system_php(), dsn, "", "", big);
    // Unlike a refused statement, too much SQL is a command error, so there is no report to read.
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().display(),
              "The migration job carries 4194305 bytes of SQL, above the 4194304 byte limit; split the schema into "
              "smaller jobs.");
    EXPECT_TRUE(job_folders().empty());
}

TEST_F(PhpBackend, ProvisionRefusesForgedConnectionValuesBeforeAnyChild) {
    // Every case starts from this set and replaces one value, so the refusal can come only from
    // the key under test.
    const json base{{"projectId", "shop"}, {"driver", "mysql"}, {"host", "127.0.0.1"},        {"port", 3306},
                    {"database", "site"},  {"user", "site"},    {"statements", json::array()}};
    const std::string forged =
        "must not be empty and must not contain ; = or control characters, because they would forge the database "
        "connection string.";
    struct Case {
        const char* key;
        json value;
        std::string sentence;
    } cases[] = {
        {"host", "db;x", "The host " + forged},
        {"host", "db=x", "The host " + forged},
        {"host", "  ", "The host " + forged},
        {"database", "site\nx", "The database name " + forged},
        {"database", std::string("si\0te", 5), "The database name " + forged},
        {"driver", "pg\"sql",
         "The remote database provisioning speaks MySQL only; the driver \"pg\\\"sql\" is not supported here. Use the "
         "local SQLite migration for local databases."},
    };
    for (const auto& c : cases) {
        json args = base;
        args[c.key] = c.value;
        Answer a = call("db_provision", args);
        EXPECT_FALSE(a.ok) << c.key;
        // When a command fails, a.value is the error sentence itself and not an object.
        EXPECT_EQ(a.value, c.sentence);
    }
    EXPECT_TRUE(job_folders().empty());
}

TEST_F(PhpBackend, ProvisionsTablesAndIndexesTwiceAgainstMariaDb) {
    MariaDb db;
    // start() returns an empty string on success and otherwise the reason, which is passed on to
    // the macro.
    if (auto why = db.start(); !why.empty()) MARLIX_NEEDS_SERVICE("MariaDB", why);
    const std::string dsn = mysql_dsn("127.0.0.1", db.port(), "site");
    // MySQL cannot index a TEXT column without a prefix length, hence email(191); the check must
    // accept these nested parentheses.
    std::vector<std::string> schema{
        "CREATE TABLE IF NOT EXISTS `messages` (`id` INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT, `email` TEXT NOT "
        "NULL) DEFAULT CHARACTER SET utf8mb4",
        "CREATE INDEX IF NOT EXISTS `messages_email` ON `messages` (`email`(191))",
        "CREATE UNIQUE INDEX IF NOT EXISTS `messages_id` ON `messages` (`id`)"};
    auto first = run_migration_harness(system_php(), dsn, "site", db.password(), schema);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first->ok) << first->detail;
    EXPECT_EQ(first->created, std::vector<std::string>{"messages"});
    auto second = run_migration_harness(system_php(), dsn, "site", db.password(), schema);
    EXPECT_TRUE(second->ok) << second->detail;
    EXPECT_EQ(second->existing, std::vector<std::string>{"messages"});
    // The report names tables only, so the server itself is asked whether the index was made.
    EXPECT_NE(db.sql("SHOW INDEX FROM site.messages")->find("messages_email"), std::string::npos);
    // MySQL refuses "CREATE INDEX IF NOT EXISTS": the server is sent the plain form, and a second run's
    // "duplicate key name" counts as the index being there. The general log shows what the server was sent.
    ASSERT_TRUE(db.sql("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1;").has_value());
    // The log was off during the first two runs, so a third is needed to record the statements.
    // The indexes exist by now, which means that this run also gets the duplicate key name answers
    // and must still succeed.
    auto third = run_migration_harness(system_php(), dsn, "site", db.password(), schema);
    EXPECT_TRUE(third->ok) << third->detail;
    ASSERT_TRUE(db.sql("SET GLOBAL general_log = 0;").has_value());
    // The pattern has to match from the start of the text, so this SELECT does not find itself,
    // and the CREATE TABLE statement, which does not contain the word INDEX, stays out. That is
    // why IF NOT EXISTS can be required to be absent from the whole result.
    auto sent = db.sql("SELECT argument FROM mysql.general_log WHERE argument LIKE 'CREATE%INDEX%'");
    ASSERT_TRUE(sent.has_value());
    EXPECT_NE(sent->find("CREATE INDEX `messages_email` ON `messages` (`email`(191))"), std::string::npos) << *sent;
    EXPECT_NE(sent->find("CREATE UNIQUE INDEX `messages_id` ON `messages` (`id`)"), std::string::npos) << *sent;
    EXPECT_EQ(sent->find("IF NOT EXISTS"), std::string::npos) << *sent;
    // A real failure of an index statement is still a failure.
    auto missing = run_migration_harness(system_php(), dsn, "site", db.password(),
                                         {"CREATE INDEX IF NOT EXISTS `ix_gone` ON `messages` (`nowhere`)"});
    EXPECT_FALSE(missing->ok);
    // The detail must carry the server's own message, which names the missing column; only a
    // duplicate index may be passed over.
    EXPECT_NE(missing->detail.find("nowhere"), std::string::npos) << missing->detail;
    // A second statement after ";" never reaches the server.
    auto forged = run_migration_harness(system_php(), dsn, "site", db.password(),
                                        {"CREATE TABLE x (id INT); DROP TABLE messages"});
    EXPECT_FALSE(forged->ok);
    EXPECT_EQ(forged->detail,
              "The migration failed: x: mysql: refused: only CREATE TABLE statements are permitted in a migration job");
    // The table is still there, so the DROP had no effect.
    EXPECT_NE(db.sql("SHOW TABLES FROM site")->find("messages"), std::string::npos);
    // A wrong password is a report, never a command error.
    auto wrong = run_migration_harness(system_php(), dsn, "site", "nope", schema);
    EXPECT_FALSE(wrong->ok);
    // No statement has run yet, so "(connect)" stands where the name of the table would be.
    EXPECT_TRUE(wrong->detail.starts_with("The migration failed: (connect): mysql: ")) << wrong->detail;
    EXPECT_TRUE(job_folders().empty());
}

// ---------------------------------------------------------------------------------------------- lint

PhpLintSetup lint_setup(const fs::path& phpstan = "/nonexistent/phpstan.phar") {
    // The default PHPStan path does not exist, so the lint tests run without the deeper analysis
    // unless they pass a script of their own.
    PhpLintSetup setup;
    setup.php = system_php();
    setup.phpstan = phpstan;
    return setup;
}

TEST_F(PhpBackend, LintReportsCleanParseAndFatalErrors) {
    auto clean = run_php_lint("<?php\necho 'hi';\n", lint_setup());
    ASSERT_TRUE(clean.ok());
    EXPECT_TRUE(clean->available);
    EXPECT_EQ(clean->detail, "PHP reported no syntax errors.");
    EXPECT_TRUE(clean->errors.empty());
    EXPECT_EQ(clean->phpstan_detail,
              "PHPStan is not installed in the managed tools directory, so no deeper analysis ran.");

    auto parse = run_php_lint("<?php\nfunction (\n", lint_setup());
    ASSERT_EQ(parse->errors.size(), 1u) << parse->detail;  // once: no second copy from log_errors
    EXPECT_EQ(parse->errors[0].line, 3u);
    EXPECT_EQ(parse->errors[0].message, "Unclosed '(' on line 2");
    EXPECT_EQ(parse->detail, "PHP reported 1 syntax error.");

    // This parses correctly but PHP cannot compile it, so it is reported as a fatal error; the
    // check has to pick up that form as well.
    auto fatal = run_php_lint("<?php\n\nbreak;\n", lint_setup());
    ASSERT_EQ(fatal->errors.size(), 1u) << fatal->detail;
    EXPECT_EQ(fatal->errors[0].line, 3u);
    EXPECT_EQ(fatal->errors[0].message, "'break' not in the 'loop' or 'switch' context");

    // Exactly 1048576 bytes pass the size check; the command below gets one byte more and must
    // answer with an error, not a report.
    EXPECT_TRUE(check_lint_size(std::string(kLintSourceCap, ' ')).ok());
    Answer over = call("php_lint", {{"source", std::string(kLintSourceCap + 1, ' ')}});
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.value,
              "The script is 1048577 bytes, above the 1048576 byte limit for the syntax check. Check the file you "
              "edited, not the whole export.");
}

TEST_F(PhpBackend, AHangingPhpIsStoppedAndTheCheckReportedSkipped) {
    test_scripts::TempDir dir;
    // The shell starts sleep as a child of its own and waits for it. Stopping only the shell would
    // leave sleep holding the output open, and a reader waiting for its end could hang for up to
    // 600 seconds.
    auto fake = test_scripts::write_script(dir.path() / "php", "sleep 600 & wait");
    PhpLintSetup setup = lint_setup();
    setup.php = PhpRuntime{fake, PhpSource::Managed};
    setup.lint_deadline = std::chrono::milliseconds(500);
    const auto started = std::chrono::steady_clock::now();
    auto r = run_php_lint("<?php\n", setup);
    ASSERT_TRUE(r.ok());
    // The deadline is 500 ms; the wide bound of 20 seconds allows for a slow machine but is still
    // far below the 600 seconds of the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // PHP is there, it just did not answer. Since the error list is empty as for a good script,
    // only the detail tells the user that nothing was checked.
    EXPECT_TRUE(r->available);
    EXPECT_TRUE(r->errors.empty());
    EXPECT_TRUE(
        r->detail.starts_with("PHP did not answer, so the syntax check was skipped rather than reported as clean. The "
                              "PHP child ran past its deadline of 500 ms: it was stopped."))
        << r->detail;
}

TEST_F(PhpBackend, PhpstanFindingsWithColonsAreAllKept) {
    test_scripts::TempDir dir;
    const fs::path phar = dir.path() / "phpstan.phar";
    // A plain PHP script stands in for PHPStan and prints path:line:message, taking the path from
    // its last argument. The messages contain colons themselves, in Foo::bar(), "given: see" and
    // the web address, so only the separators around the line number may split a finding. The note
    // on the error output must not be counted as one.
    test_scripts::write_file(phar, R"(<?php
$file = end($argv);
echo $file . ":4:Call to an undefined static method Foo::bar().\n";
echo $file . ":7:Parameter #1 \$x of function f expects int, string given: see https://phpstan.org\n";
echo $file . ":12:Undefined variable \$x\n";
fwrite(STDERR, "Note: using configuration file none\n");
exit(1);
)");
    auto r = run_php_lint("<?php\n", lint_setup(phar));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->phpstan_available);
    ASSERT_EQ(r->phpstan_errors.size(), 3u) << r->phpstan_detail;
    EXPECT_EQ(r->phpstan_errors[0].line, 4u);
    EXPECT_EQ(r->phpstan_errors[0].message, "Call to an undefined static method Foo::bar().");
    EXPECT_EQ(r->phpstan_errors[1].message,
              "Parameter #1 $x of function f expects int, string given: see https://phpstan.org");
    EXPECT_EQ(r->phpstan_errors[2].line, 12u);
    EXPECT_EQ(r->phpstan_detail, "PHPStan reported 3 findings.");

    // A failed run that names no line is not reported clean.
    test_scripts::write_file(phar, "<?php\nfwrite(STDERR, \"Fatal: out of memory\\n\");\nexit(255);\n");
    auto failed = run_php_lint("<?php\n", lint_setup(phar));
    EXPECT_TRUE(failed->phpstan_errors.empty());
    // With no finding to show, the tool's error output is quoted, so the user can see why the
    // analysis gave nothing.
    EXPECT_EQ(failed->phpstan_detail,
              "PHPStan failed without a finding this check could read, so the script is not reported as clean. It "
              "wrote: Fatal: out of memory");
}

TEST(PhpLintParse, SyntaxErrorLines) {
    // The first line has the "PHP " prefix, two blanks, a Windows path with its own colon and a
    // CRLF ending; the second writes its number as +12. In both, the message ends before " in "
    // and the path. The last two lines name no line number and are skipped.
    auto errors = parse_php_lint_errors(
        "PHP Parse error:  syntax error, unexpected end of file in D:\\t\\check.php on line 3\r\n"
        "Fatal error: Cannot redeclare f() in /tmp/x/check.php on line +12\nErrors parsing x\nParse error: no line "
        "here\n");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].line, 3u);
    EXPECT_EQ(errors[0].message, "syntax error, unexpected end of file");
    EXPECT_EQ(errors[1].line, 12u);
    EXPECT_EQ(errors[1].message, "Cannot redeclare f()");
}

// --------------------------------------------------------------------------------------- handler test

class HandlerTest : public testing_support::PhpCommandFixture {
protected:
    // Runs once for the whole suite, so the contact form is built a single time and then only read
    // by the tests. ASSERT is possible here because the function returns void.
    static void SetUpTestSuite() {
        site_ = new test_scripts::TempDir();
        auto r = testing_support::run_program({std::string(MARLIX_SOURCE_ROOT) + "/host/tests/support/contact_site.sh",
                                               (site_->path() / "site").string()});
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }

    // Sends every file of the built site as base64 under its plain name; the iterator does not go
    // into subfolders. statements.json is left out because it is the schema, which args() passes
    // separately.
    json files() {
        json out = json::array();
        for (const auto& e : fs::directory_iterator(site_->path() / "site")) {
            const std::string name = e.path().filename().string();
            if (name == "statements.json") continue;
            out.push_back(
                {{"path", name}, {"contentBase64", deploy::base64_encode(test_scripts::read_file(e.path()))}});
        }
        return out;
    }
    json statements() { return json::parse(test_scripts::read_file(site_->path() / "site" / "statements.json")); }

    // With an empty sqlite_path the job makes a fresh test database, and a null timeoutMs means
    // the default deadline, which the last test in the file puts at 30000 ms.
    json args(const std::string& payload, const std::string& sqlite_path = "") {
        return {{"files", files()},          {"entryRoute", "/contact"},  {"entryMethod", "post"},
                {"payloadJson", payload},    {"sqlitePath", sqlite_path}, {"timeoutMs", nullptr},
                {"statements", statements()}};
    }

    // Static because gtest makes a new fixture object for each test, while the site has to outlive
    // them all. A pointer lets the suite teardown delete the folder at a known time.
    static test_scripts::TempDir* site_;
};
test_scripts::TempDir* HandlerTest::site_ = nullptr;

const std::string kValidPost = R"({"name":"Ann","email":"ann@example.com","message":"Hello there."})";

TEST_F(HandlerTest, TheContactFormStoresAValidPostAndRefusesAnInvalidOne) {
    Answer a = call("handler_test", args(kValidPost));
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["ok"], true) << a.value.dump();
    EXPECT_EQ(a.value["detail"], "The handler ran to completion. The test database was created fresh with 1 table(s).");
    // The response is the raw text the handler printed, so it is parsed before comparing; the
    // order of keys and the spacing then do not matter.
    EXPECT_EQ(json::parse(a.value["response"].get<std::string>()),
              json({{"success", true},
                    {"message", "Thank you. We have your message and will answer within one working day."}}));

    // The form turns the address down, but the handler itself has run, so the command still
    // succeeds and the refusal is found only in the response.
    Answer bad = call("handler_test", args(R"({"name":"Ann","email":"not-an-address","message":"Hi"})"));
    ASSERT_TRUE(bad.ok);
    EXPECT_EQ(json::parse(bad.value["response"].get<std::string>()),
              json({{"success", false}, {"message", "Please check your email address."}}));
    EXPECT_TRUE(job_folders().empty());
}

TEST_F(HandlerTest, AGivenDatabaseKeepsTheRowAndSaysTheTablesWereThere) {
    test_scripts::TempDir dir;
    const std::string path = (dir.path() / "given.sqlite").string();
    Answer first = call("handler_test", args(kValidPost, path));
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(first.value["detail"],
              "The handler ran to completion. The test database was created fresh with 1 table(s).");
    // Same path, so the second run finds its table in place. The count of 2 below then proves that
    // the first row was kept and the second one added.
    Answer second = call("handler_test", args(kValidPost, path));
    EXPECT_EQ(second.value["detail"], "The handler ran to completion. The test database already held its 1 table(s).");
    // -n keeps PHP from reading its php.ini, so the two SQLite extensions have to be named here.
    auto rows = testing_support::run_program(
        {"/usr/bin/php", "-n", "-d", "extension=pdo", "-d", "extension=pdo_sqlite", "-r",
         "echo (new PDO('sqlite:" + path + "'))->query('SELECT COUNT(*) FROM contact_messages')->fetchColumn();"});
    EXPECT_EQ(rows.out, "2");
    // A path outside the app's folders is refused before any folder is made.
    Answer outside = call("handler_test", args(kValidPost, "/etc/x.sqlite"));
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.value,
              "/etc/x.sqlite is outside the projects directory and the temporary directory, so it cannot be used as a "
              "migration or test database. Only a database inside the app's own directories may be used.");
    EXPECT_TRUE(job_folders().empty());
}

TEST_F(HandlerTest, BadHandlersAreStoppedAndLeaveNoJobFolder) {
    struct Case {
        const char* name;
        std::string php;
        std::optional<std::uint64_t> timeout;
        std::string detail_start;
    } cases[] = {
        {"loops for ever", "<?php while (true) {}", 1000,
         "The handler test did not complete. The PHP child ran past its deadline of 1000 ms: it was stopped."},
        {"exits", "<?php fwrite(STDERR, \"leaving\\n\"); exit(3);", std::nullopt,
         "The handler test produced no readable result. leaving"},
        {"prints 100 MB",
         "<?php while (ob_get_level() > 0) { ob_end_flush(); } $s = str_repeat('x', 1 << 20); for ($i = 0; $i < 100; "
         "$i++) { echo $s; }",
         std::nullopt, "The handler test did not complete. The PHP child wrote more than 16777216 bytes of output"},
        {"throws", "<?php\nthrow new RuntimeException('boom');", std::nullopt,
         "The handler failed: boom in mx-test-entry.php on line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json a = args("{}");
        a["files"].push_back({{"path", "mx-test-entry.php"}, {"contentBase64", deploy::base64_encode(c.php)}});
        a["timeoutMs"] = c.timeout ? json(*c.timeout) : json(nullptr);
        Answer r = call("handler_test", a);
        // A handler that misbehaves is a finding about the handler, so the command succeeds and
        // "ok" inside the report is false.
        ASSERT_TRUE(r.ok) << r.value.dump();
        EXPECT_EQ(r.value["ok"], false);
        const std::string detail = r.value["detail"];
        EXPECT_TRUE(detail.starts_with(c.detail_start)) << detail;
        EXPECT_TRUE(job_folders().empty());
    }
    // A handler that forks: the child it left running goes with the job.
    test_scripts::TempDir dir;
    const fs::path marker = dir.path() / "pid";
    json a = args("{}");
    // The output of sleep goes to /dev/null, so exec() returns at once instead of waiting 600
    // seconds, and echo $! writes the process id to the marker file. The handler then ends
    // normally with a child still running.
    a["files"].push_back(
        {{"path", "mx-test-entry.php"},
         {"contentBase64", deploy::base64_encode("<?php exec('sleep 600 > /dev/null 2>&1 & echo $! > " +
                                                 marker.string() + "'); echo 'done';")}});
    Answer forked = call("handler_test", a);
    ASSERT_TRUE(forked.ok) << forked.value.dump();
    EXPECT_EQ(forked.value["response"], "done");
    const pid_t left = pid_t(std::stol(test_scripts::read_file(marker)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The process may take a moment to disappear after it is stopped, so it is polled for up to 10
    // seconds. Its own 600 seconds cannot run out in that time, so it must have been stopped with
    // the job.
    while (process_is_running(left) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(process_is_running(left));
    // Oversized statements are refused before any folder.
    a = args("{}");
    // Blanks alone are enough, since the size is checked before the content of the statements
    // matters.
    a["statements"] = json::array({std::string(kMigrationBytesCap + 1, ' ')});
    Answer big = call("handler_test", a);
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(big.value,
              "The migration job carries 4194305 bytes of SQL, above the 4194304 byte limit; split the schema into "
              "smaller jobs.");
    // A payload that is not valid JSON is refused as a command error, also without leaving a
    // folder behind.
    a = args("{");
    EXPECT_FALSE(call("handler_test", a).ok);
    EXPECT_TRUE(job_folders().empty());
}

TEST(HandlerTestDeadline, IsClampedBetween250And120000Ms) {
    // 0 does not switch the deadline off but is raised to 250, 10000000 is cut to 120000, and a
    // missing value gives 30000.
    EXPECT_EQ(handler_test_deadline(0).count(), 250);
    EXPECT_EQ(handler_test_deadline(10000000).count(), 120000);
    EXPECT_EQ(handler_test_deadline(std::nullopt).count(), 30000);
}

}  // namespace
}  // namespace marlix
