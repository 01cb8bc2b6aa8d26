#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/error.hpp"

namespace marlix {
namespace {

std::string captured_stderr_of(const std::function<void()>& fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

TEST(AppErrorTest, DisplayTextsPerVariant) {
    struct Row {
        AppError error;
        std::string display;
    };
    const Row rows[] = {
        {AppError::database("disk I/O error"),
         "The app could not read or write the data it stores. Check that the folder holding the project still exists "
         "and is writable, then try again."},
        {AppError::json("expected value at line 1 column 1"),
         "The app could not read or write one of its data files. The file may be damaged or edited outside the app; "
         "try again, and restore the project from a version if it keeps failing."},
        {AppError::io("temporary file's write", "/tmp/x", "No space left on device (os error 28)"),
         "The temporary file's write could not be completed for /tmp/x: No space left on device (os error 28)."},
        {invalid_error("Paste the value first."), "Paste the value first."},
        {AppError::storage("The install failed.", Cause{"exit status 1", nullptr}), "The install failed."},
    };
    for (const auto& row : rows) EXPECT_EQ(row.error.display(), row.display);
}

TEST(AppErrorTest, ReportErrorWritesOneLineWithEveryCauseAndAnswersTheDisplayText) {
    // An Invalid whose cause is an I/O error: message, ": ", the I/O text, on one line.
    AppError e = AppError::invalid("The export failed.", Cause{"Permission denied (os error 13)", nullptr});
    std::string answer;
    std::string line = captured_stderr_of([&] { answer = report_error(e); });
    EXPECT_EQ(answer, "The export failed.");
    EXPECT_EQ(line, "The export failed.: Permission denied (os error 13)\n");

    // Io shows the system's text twice in the line and once in the answer; causes chain.
    AppError io = AppError::io("page tree's deletion", "/p/pages/a.json", "Is a directory");
    AppError outer = AppError::storage("The page could not be removed.", io.as_cause());
    line = captured_stderr_of([&] { answer = report_error(outer); });
    EXPECT_EQ(answer, "The page could not be removed.");
    EXPECT_EQ(line,
              "The page could not be removed.: The page tree's deletion could not be completed for "
              "/p/pages/a.json: Is a directory.: Is a directory\n");

    // Database never shows the SQLite text to the user, only in the log.
    line = captured_stderr_of([&] { answer = report_error(AppError::database("no such table: projects")); });
    EXPECT_EQ(answer.find("no such table"), std::string::npos);
    EXPECT_NE(line.find(": no such table: projects\n"), std::string::npos);
}

TEST(AppErrorTest, ResultCarriesValueOrError) {
    Result<int> good = 5;
    Result<int> bad = invalid_error("no");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "no");
    Result<void> fine;
    EXPECT_TRUE(fine.ok());
}

}  // namespace
}  // namespace marlix
