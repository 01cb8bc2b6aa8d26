/*
 * Pins down the texts an AppError gives the user and the log, and how errors travel through
 * Result. Display texts are compared word for word, and report_error is run with stderr captured
 * so that its returned answer and its log line can be checked together. The later tests cover
 * Result itself and the early-return macros, using small helpers that count evaluations.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/error.hpp"

namespace marlix {
namespace {

// Runs fn between the start and end of a GoogleTest capture and returns what was written to stderr
// meanwhile. GoogleTest allows one stderr capture at a time, so fn must not start another.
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
    // Database and json errors replace the detail they were given with fixed advice, whereas io
    // builds its sentence from the step, the path and the system's text. Invalid and storage
    // errors show their own message, and the cause "exit status 1" stays out of the display text.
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
    // The lambda captures by reference, so a single call yields both the returned text and the
    // logged line.
    std::string line = captured_stderr_of([&] { answer = report_error(e); });
    EXPECT_EQ(answer, "The export failed.");
    EXPECT_EQ(line, "The export failed.: Permission denied (os error 13)\n");

    // Io shows the system's text twice in the line and once in the answer; causes chain.
    AppError io = AppError::io("page tree's deletion", "/p/pages/a.json", "Is a directory");
    // as_cause turns the io error into a link that keeps its own cause. The logged line therefore
    // has three parts joined by ": ": the outer message, the io display text and the bare system
    // text. Since the first two end in a period, ".: " appears between parts.
    AppError outer = AppError::storage("The page could not be removed.", io.as_cause());
    line = captured_stderr_of([&] { answer = report_error(outer); });
    EXPECT_EQ(answer, "The page could not be removed.");
    EXPECT_EQ(line,
              "The page could not be removed.: The page tree's deletion could not be completed for "
              "/p/pages/a.json: Is a directory.: Is a directory\n");

    // Database never shows the SQLite text to the user, only in the log.
    line = captured_stderr_of([&] { answer = report_error(AppError::database("no such table: projects")); });
    EXPECT_EQ(answer.find("no such table"), std::string::npos);
    // Looking for the ending alone, newline included, keeps this check independent of the wording
    // of the display text, which the table above already fixes.
    EXPECT_NE(line.find(": no such table: projects\n"), std::string::npos);
}

// A Result is built implicitly from either a plain value or an AppError, and a default-constructed
// Result<void> counts as success.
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

// The early-return helpers: the error passes through unchanged, a success goes on with the value, and the
// expression runs once either way.
Result<int> counted(int& calls, Result<int> answer) {
    // The count goes up through the caller's reference on each evaluation, so a macro that
    // expanded its expression twice would show up as a wrong number of calls.
    ++calls;
    return answer;
}

Result<std::string> joined_with_set(int& calls, Result<int> first, Result<int> second) {
    // The target may be a new declaration, as here, or an existing variable, as with b. Because a
    // is used further down, the macro has to leave the declaration in this scope and cannot wrap
    // it in a block of its own.
    MARLIX_TRY_SET(const int a, counted(calls, std::move(first)));
    int b = 0;
    MARLIX_TRY_SET(b, counted(calls, std::move(second)));
    return std::to_string(a) + "+" + std::to_string(b);
}

Result<void> checked_with_try(int& calls, Result<int> first, Result<int> second) {
    MARLIX_TRY(counted(calls, std::move(first)));
    MARLIX_TRY(counted(calls, std::move(second)));
    return {};
}

TEST(AppErrorTest, EarlyReturnPassesTheFirstErrorOnAndEvaluatesOnce) {
    struct Row {
        const char* what;
        Result<int> first, second;
        std::string answer;  // the value, or the error's display text
        int calls;
    };
    // The calls column shows where the function stopped: when the first step fails, the second is
    // not evaluated and the count is 1; when the second fails, both have run and it is 2.
    const Row rows[] = {
        {"both good", 2, 3, "2+3", 2},
        {"first fails", invalid_error("first refused."), 3, "first refused.", 1},
        {"second fails", 2, AppError::io("page's read", "/p/a", "Is a directory"),
         "The page's read could not be completed for /p/a: Is a directory.", 2},
    };
    for (const auto& row : rows) {
        int calls = 0;
        auto joined = joined_with_set(calls, row.first, row.second);
        EXPECT_EQ(joined ? *joined : joined.error().display(), row.answer) << row.what;
        EXPECT_EQ(calls, row.calls) << row.what;

        // The counter is shared by both helpers, so it must start again from zero before the
        // second one runs.
        calls = 0;
        auto checked = checked_with_try(calls, row.first, row.second);
        EXPECT_EQ(checked.ok(), joined.ok()) << row.what;
        // A successful Result<void> has no text to compare, so the answer column applies here to
        // failures alone.
        if (!checked) EXPECT_EQ(checked.error().display(), row.answer) << row.what;
        EXPECT_EQ(calls, row.calls) << row.what;
    }
    // The kind and cause travel with the error.
    int calls = 0;
    // The error starts in a Result<int> and leaves in a Result<std::string>. Checking kind and
    // path shows that the whole error crosses over, which matching display text alone would not
    // prove.
    auto io = joined_with_set(calls, AppError::io("page's read", "/p/a", "Is a directory"), 1);
    ASSERT_FALSE(io.ok());
    EXPECT_EQ(io.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(io.error().path(), "/p/a");
}

}  // namespace
}  // namespace marlix
