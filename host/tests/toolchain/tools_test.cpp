/*
 * Checks how tools are looked up on PATH, run for their version, measured on disk and described in
 * the two JSON status answers. The fixture points LOCALAPPDATA and PATH into a temporary folder,
 * and small scripts there play the real programs, so the machine's own installation does not
 * decide the results. Tests that use it write files first, call the function or answer under test,
 * and compare with values built from the same paths. The environment belongs to the whole process,
 * so these tests must not run at the same time as others in one process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "php_runtime/test_scripts.hpp"
#include "toolchain/tools.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using test_scripts::ScopedEnv;
using test_scripts::TempDir;
using test_scripts::write_file;
using test_scripts::write_script;

// A temporary application-data base and PATH for the life of a test.
class ToolchainFixture : public ::testing::Test {
protected:
    // Members are initialised in this order, so the folder exists before the paths are built from
    // it and the environment is set from those. On destruction the order is reversed: the
    // environment guards end before the folder does.
    TempDir root;
    fs::path bin = root.path() / "bin";
    fs::path data = root.path() / "data";
    ScopedEnv local{"LOCALAPPDATA", data.string()};
    ScopedEnv path{"PATH", bin.string()};
    // Only a path at this point. Nothing creates it until a test writes below it, which lets the
    // tests check the answer for a missing folder.
    fs::path toolchain = data / "Tolvane" / "toolchain";

    void SetUp() override { fs::create_directories(bin); }
};

TEST(FindOnPathTest, SearchesAbsoluteFoldersInOrderForExactExecutableNames) {
    TempDir t;
    fs::path a = t.path() / "a", b = t.path() / "b", c = t.path() / "c";
    // Mode 0644 has no execute bit, so the search for node must pass over this file and go on to
    // the next folder.
    write_file(a / "node", "not executable\n", 0644);
    write_script(a / "node.cmd", "echo windows form");
    fs::create_directories(a / "npm");  // a folder is no program
    write_script(b / "node", "echo b");
    write_script(c / "node", "echo c");
    write_script(c / "npm", "echo c");
    // The text splits into a relative entry, an empty one and then the three absolute folders. The
    // first two must give no match.
    std::string path = "relative::" + a.string() + ":" + b.string() + ":" + c.string();

    EXPECT_EQ(find_on_path_in("node", path), b / "node");
    // The folder a holds npm only as a directory and b has none, so the first real program is the
    // one in c.
    EXPECT_EQ(find_on_path_in("npm", path), c / "npm");
    EXPECT_EQ(find_on_path_in("node.exe", path), std::nullopt);
    EXPECT_EQ(find_on_path_in("node", std::nullopt), std::nullopt);
    // This folder alone offers only a file without the execute bit and node.cmd, and the .cmd form
    // is not accepted for the bare name.
    EXPECT_EQ(find_on_path_in("node", a.string()), std::nullopt);
    EXPECT_EQ(find_on_path_in("", path), std::nullopt);
}

TEST_F(ToolchainFixture, ProbeReportsTheFirstNonBlankLineOfWhatTheProgramPrints) {
    std::string long_line(200, 'v');
    std::string accented;
    // 130 characters make 260 bytes. The expected 240 bytes are 120 whole characters, so the limit
    // counts characters rather than bytes and no é is cut in half.
    for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";  // é, two bytes each
    struct Row {
        std::string script;
        bool found;
        std::optional<std::string> version;
    };
    // Printing decides whether a tool is found, not the exit status: a script that prints and
    // exits with 4 counts, while a silent one that exits with 0 does not. Standard output is
    // preferred to standard error. In the printf row the first two lines are blank once trimmed,
    // so the third gives 10.2.4.
    const Row rows[] = {
        {"echo v20.1.0", true, "v20.1.0"},
        {"echo 'v18.0.0 on stderr' >&2", true, "v18.0.0 on stderr"},
        {"printf '\\n   \\r\\n  10.2.4  \\r\\nsecond\\n'", true, "10.2.4"},
        {"echo " + long_line, true, std::string(120, 'v')},
        {"echo " + accented, true, accented.substr(0, 240)},
        {"echo out; echo err >&2; exit 4", true, "out"},
        {"printf '  \\n'", false, std::nullopt},
        {"exit 0", false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        // Each row overwrites the same program, so the path stays the same and is expected even in
        // the rows where the tool is not found.
        write_script(bin / "node", row.script);
        ToolchainProbe p = probe_tool("node");
        EXPECT_EQ(p.name, "node");
        EXPECT_EQ(p.found, row.found);
        EXPECT_EQ(p.path, (bin / "node").string());
        EXPECT_EQ(p.version, row.version);
    }
    ToolchainProbe absent = probe_tool("npx");
    EXPECT_FALSE(absent.found);
    EXPECT_EQ(absent.path, std::nullopt);
    // Unknown values are written as null, so a reader of the JSON meets the same four keys whether
    // or not the tool is there.
    EXPECT_EQ(absent.to_json(), (json{{"name", "npx"}, {"found", false}, {"path", nullptr}, {"version", nullptr}}));

    // Found on PATH but it cannot be run: its path without a version.
    write_file(bin / "npx", "#!/no/such/interpreter\n", 0755);
    // The execute bit lets the PATH search succeed, but the start fails because the interpreter
    // named in the first line does not exist.
    ToolchainProbe broken = probe_tool("npx");
    EXPECT_FALSE(broken.found);
    EXPECT_EQ(broken.path, (bin / "npx").string());
}

TEST(DirectorySizeTest, CountsRegularFilesAndNeverFollowsLinks) {
    TempDir t;
    fs::path big = t.path() / "elsewhere";
    // This file lies outside the measured folder. Its 100000 bytes would show in the total if
    // either link below were followed.
    write_file(big / "large", std::string(100000, 'x'));
    fs::path d = t.path() / "tools";
    write_file(d / "a", std::string(10, 'a'));
    write_file(d / "sub" / "b", std::string(20, 'b'));
    write_file(d / "sub" / "deeper" / "c", std::string(30, 'c'));
    fs::create_symlink(big, d / "linked-folder");
    fs::create_symlink(big / "large", d / "linked-file");
    // 10 + 20 + 30 bytes from three depths; the links add nothing for themselves either.
    EXPECT_EQ(directory_size(d), 60u);
    EXPECT_EQ(directory_size(t.path() / "missing"), 0u);
}

TEST(BrowserRevisionTest, ReadsTheNumberAfterThePrefixOrZero) {
    struct Row {
        const char* name;
        std::uint64_t revision;
    };
    // A plus sign is accepted, but a minus sign or a trailing letter makes the whole name count as
    // 0. The largest 64-bit value is read exactly, and one more gives 0 instead of wrapping round.
    // The headless shell has another prefix, so its number is not read.
    const Row rows[] = {
        {"chromium-1200", 1200},
        {"chromium-+1181", 1181},
        {"chromium-", 0},
        {"chromium-12a", 0},
        {"chromium--5", 0},
        {"firefox-1200", 0},
        {"chromium-18446744073709551615", UINT64_MAX},
        {"chromium-18446744073709551616", 0},
        {"chromium_headless_shell-1223", 0},
    };
    for (const auto& row : rows) EXPECT_EQ(browser_revision(row.name), row.revision) << row.name;
}

TEST_F(ToolchainFixture, ImportStatusReportsNodeThePackageAndTheHighestBrowser) {
    fs::path browsers = toolchain / "browsers";
    for (const char* name : {"chromium-1181", "chromium-1200", "chromium-latest"})
        write_file(browsers / name / "chrome-linux" / "chrome", "", 0755);
    // The expected winner. 1300 is higher but has no executable and 1400 belongs to another
    // prefix, so 1250 beats 1200 and 1181. Its executable lies in chrome-linux64 while the others
    // use chrome-linux, so both layouts must be searched.
    write_file(browsers / "chromium-1250" / "chrome-linux64" / "chrome", "", 0755);
    fs::create_directories(browsers / "chromium-1300" / "chrome-linux64");  // no executable: no candidate
    write_file(browsers / "chromium_headless_shell-1400" / "chrome-linux64" / "chrome", "", 0755);
    write_script(bin / "node", "echo v20.20.2");

    fs::path package = toolchain / "dembrandt" / "node_modules" / "dembrandt";
    write_file(package / "package.json", R"({"name": "dembrandt", "version": "0.18.0"})");

    auto answer = import_toolchain_status_answer();
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    fs::path exe = browsers / "chromium-1250" / "chrome-linux64" / "chrome";
    // The whole object is compared, so an added, renamed or missing key fails the test as well as
    // a wrong value.
    json expected = {
        {"node", {{"name", "node"}, {"found", true}, {"path", (bin / "node").string()}, {"version", "v20.20.2"}}},
        {"dembrandt",
         {{"name", "dembrandt"},
          {"found", true},
          {"path", package.string()},
          {"version", "0.18.0"},
          {"detail", "dembrandt is installed at " + package.string() + "."}}},
        {"browser",
         {{"name", "browser"},
          {"found", true},
          {"path", exe.string()},
          {"version", "1250"},
          {"detail", "Chromium 1250 is installed at " + exe.string() + "."}}},
        {"dembrandtPin", "0.18.0"},
    };
    EXPECT_EQ(*answer, expected);

    // Without the numbered folders, the one whose suffix is no number still counts (as revision 0).
    fs::remove_all(browsers / "chromium-1181");
    fs::remove_all(browsers / "chromium-1200");
    fs::remove_all(browsers / "chromium-1250");
    // chromium-1300 is still there but has no executable. The version is the text of the suffix,
    // not the 0 used for ranking.
    EXPECT_EQ(browser_requirement(browsers).version, "latest");
}

TEST_F(ToolchainFixture, MissingOrBrokenToolsAreFactsWithSentences) {
    fs::path package = toolchain / "dembrandt" / "node_modules" / "dembrandt";
    std::string not_installed = "dembrandt is not installed in the managed tools directory (" + package.string() +
                                "). Run the install action to add it.";
    // An empty text writes no file, which tests a missing package. That row must come first,
    // because the later ones leave their file behind. The others are broken JSON, a version that
    // is a number, and a list instead of an object; all must read as not installed.
    for (const char* text : {"", "{not json", R"({"version": 18})", R"(["0.18.0"])"}) {
        SCOPED_TRACE(text);
        if (*text) write_file(package / "package.json", text);
        ImportRequirement r = dembrandt_requirement(package);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.path, std::nullopt);
        EXPECT_EQ(r.version, std::nullopt);
        EXPECT_EQ(r.detail, not_installed);
    }
    fs::path browsers = toolchain / "browsers";
    ImportRequirement b = browser_requirement(browsers);
    EXPECT_FALSE(b.found);
    EXPECT_EQ(b.detail, "No Chromium browser is installed in the managed browser directory (" + browsers.string() +
                            "). Run the browser install action to add it.");
    // Missing tools are data within a successful answer, not an error. PATH leads only to an empty
    // folder here, so node has no path.
    auto answer = import_toolchain_status_answer();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ((*answer)["node"]["found"], false);
    EXPECT_EQ((*answer)["node"]["path"], nullptr);
    // Nothing below the tools folder was created by looking.
    EXPECT_FALSE(fs::exists(browsers));
}

TEST_F(ToolchainFixture, ToolchainStatusMeasuresTheFolderAndProbesEachTool) {
    write_script(bin / "node", "echo v20.20.2");
    // Asked before anything exists below the tools folder: the size is 0 and the folder is absent,
    // yet node is still probed through PATH.
    auto empty = toolchain_status_answer();
    ASSERT_TRUE(empty.ok()) << empty.error().display();
    EXPECT_EQ((*empty)["directory"], toolchain.string());
    EXPECT_EQ((*empty)["present"], false);
    EXPECT_EQ((*empty)["bytes"], 0);
    ASSERT_EQ((*empty)["probes"].size(), 2u);
    EXPECT_EQ((*empty)["probes"][0]["version"], "v20.20.2");
    EXPECT_EQ((*empty)["probes"][1]["name"], "npx");
    EXPECT_EQ((*empty)["probes"][1]["found"], false);
    // PHP is expected at one fixed place, so its path is reported even when nothing is there,
    // unlike a tool missing from PATH, whose path is null.
    EXPECT_EQ((*empty)["phpRuntime"], (json{{"name", "php-runtime"},
                                            {"found", false},
                                            {"path", (toolchain / "php" / "php").string()},
                                            {"version", nullptr}}));

    write_script(toolchain / "php" / "php", "echo 'PHP 8.5.12 (cli)'");
    write_file(toolchain / "dembrandt" / "note", std::string(1000, 'n'));
    auto full = toolchain_status_answer();
    ASSERT_TRUE(full.ok());
    EXPECT_EQ((*full)["present"], true);
    // The script's size is read from disk because write_script settles its exact text; the note
    // adds the other 1000 bytes.
    EXPECT_EQ((*full)["bytes"], fs::file_size(toolchain / "php" / "php") + 1000);
    EXPECT_EQ((*full)["phpRuntime"]["found"], true);
    EXPECT_EQ((*full)["phpRuntime"]["version"], "PHP 8.5.12 (cli)");
}

TEST(ToolchainStatusTest, NoApplicationDataFolderRejectsBothCommands) {
    // With all four variables unset there is no base folder to build on, so both commands must
    // answer with an error instead of an empty status.
    ScopedEnv a{"LOCALAPPDATA", std::nullopt}, x{"XDG_DATA_HOME", std::nullopt}, h{"HOME", std::nullopt},
        u{"USERPROFILE", std::nullopt};
    auto status = toolchain_status_answer();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().display().find("no home directory is set"), std::string::npos);
    EXPECT_FALSE(import_toolchain_status_answer().ok());
}

}  // namespace
}  // namespace marlix
