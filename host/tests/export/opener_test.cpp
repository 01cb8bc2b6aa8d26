// open_in_browser with a recording launcher: which targets reach the handler (exactly as typed, through an
// argument vector) and the sentence of every refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "export/opener.hpp"

namespace marlix::exporting {
namespace {

namespace fs = std::filesystem;

class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "marlix-open-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Every file exists, so a refusal of doc.pdf, .htaccess or noext comes from its extension
        // and not from a missing file. The stream is a temporary that closes at the end of each
        // statement.
        for (const char* name : {"page.html", "Shot.PNG", "doc.pdf", ".htaccess", "noext"})
            std::ofstream(dir_ / name) << "x";
        fs::create_directories(dir_ / "folder.html");
        // The outcome is read when a launch happens, not when the launcher is installed, so a test
        // can change it between calls.
        set_launcher_for_tests([this](const std::vector<std::string>& argv) {
            launched_.push_back(argv);
            return outcome_;
        });
    }
    void TearDown() override {
        // Must happen while the fixture is alive: the installed function holds its this pointer.
        set_launcher_for_tests(nullptr);
        fs::remove_all(dir_);
    }

    std::string answer(const std::string& path) {
        auto r = open_in_browser(path);
        return r ? "opened:" + *r : r.error().display();
    }

    fs::path dir_;
    // One entry for each launch in call order; a refused target adds none.
    std::vector<std::vector<std::string>> launched_;
    LaunchOutcome outcome_;
};

TEST_F(Opener, WebAndFileBranchesWithTheirRefusals) {
    const std::string d = dir_.string();
    struct Row {
        std::string path;
        std::string answer;
    };
    // The order of the rows matters, because the checks after the loop pick launches by index.
    const Row rows[] = {
        {"  https://example.com/a?b=c#d \n", "opened:https://example.com/a?b=c#d"},
        {"HTTPS://Example.com", "opened:HTTPS://Example.com"},
        {"https://user@example.com/",
         "\"https://user@example.com/\" carries a username or a password, so it cannot be opened."},
        {"https://:pw@example.com/",
         "\"https://:pw@example.com/\" carries a username or a password, so it cannot be opened."},
        {"https://example.com/?a=1&b=2",
         "\"https://example.com/?a=1&b=2\" contains '&', which the operating system would read as a command of its "
         "own, "
         "so it cannot be opened."},
        {"https://example.com/a%20b",
         "\"https://example.com/a%20b\" contains '%', which the operating system would read as a command of its own, "
         "so "
         "it cannot be opened."},
        {"https://exa mple.com",
         "\"https://exa mple.com\" is not a web address (Bad hostname), so it cannot be opened."},
        {"http://example.com", "http://example.com does not exist, so there is nothing to open"},
        {"https:///x", "https:///x does not exist, so there is nothing to open"},
        {d + "/missing.html", d + "/missing.html does not exist, so there is nothing to open"},
        {d + "/page.html", "opened:" + d + "/page.html"},
        {d + "/Shot.PNG", "opened:" + d + "/Shot.PNG"},
        {d + "/folder.html", "opened:" + d + "/folder.html"},
        {d + "/doc.pdf", d + "/doc.pdf cannot be opened: only html, htm, css, js, json, txt, svg, png files and https "
                             "links may be opened"},
        {d + "/.htaccess", d + "/.htaccess cannot be opened: only html, htm, css, js, json, txt, svg, png files and "
                               "https links may be opened"},
        {d + "/noext", d + "/noext cannot be opened: only html, htm, css, js, json, txt, svg, png files and https "
                           "links may be opened"},
    };
    for (const auto& row : rows) EXPECT_EQ(answer(row.path), row.answer) << row.path;
    // Two web addresses, page.html, Shot.PNG and folder.html make five, which puts page.html at
    // index 2. The check is fatal because the next lines index into the vector.
    ASSERT_EQ(launched_.size(), 5u);
    // The target is one element of its own, trimmed but otherwise as typed, so no shell gets to
    // split or expand it.
    EXPECT_EQ(launched_[0], (std::vector<std::string>{"xdg-open", "https://example.com/a?b=c#d"}));
    EXPECT_EQ(launched_[2], (std::vector<std::string>{"xdg-open", d + "/page.html"}));
}

TEST_F(Opener, RelativePathsJoinTheCurrentFolderAndMetacharactersNeverReachTheHandler) {
    // The current folder belongs to the whole process, so it is put back before the scratch folder
    // is deleted and before other tests run.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(answer("page.html"), "opened:" + dir_.string() + "/page.html");
    fs::current_path(before);

    std::ofstream(dir_ / "a&b.html") << "x";
    std::ofstream(dir_ / "q\"x.html") << "x";
    // The file exists and its extension is admitted, so the character alone causes the refusal.
    EXPECT_EQ(answer(dir_.string() + "/a&b.html"),
              "\"" + dir_.string() +
                  "/a&b.html\" contains '&', which the operating system would read as a command of "
                  "its own, so it cannot be opened.");
    // The quoted path escapes the double quote, while the character named after "contains" stays
    // bare.
    EXPECT_EQ(answer(dir_.string() + "/q\"x.html"),
              "\"" + dir_.string() +
                  "/q\\\"x.html\" contains '\"', which the operating system would read as a command "
                  "of its own, so it cannot be opened.");
    EXPECT_EQ(launched_.size(), 1u);
}

TEST_F(Opener, TheHandlersFailuresAreSentences) {
    // The first number is the launch error and the second the exit code: here the handler started
    // and ended with 3.
    outcome_ = {0, 3};
    EXPECT_EQ(answer("https://example.com"), "the default handler exited with exit code: 3 for https://example.com");
    // A launch error means that the handler did not start; ENOENT is 2 on Linux, hence "os error
    // 2".
    outcome_ = {ENOENT, 0};
    EXPECT_EQ(answer("https://example.com"),
              "The default handler's launch could not be completed for https://example.com: No such file or directory "
              "(os error 2).");
}

}  // namespace
}  // namespace marlix::exporting
