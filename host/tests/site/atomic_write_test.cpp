/*
 * Runs the atomic writer against real files and checks that a target holds either its whole old
 * bytes or its whole new ones, whatever interrupts the write. Interruptions come from a fault
 * hook: a positive step makes that step fail, a negative one kills the process there, and 0 clears
 * it. Steps 1 to 4 end with the rename, and step 5 is the folder sync after it. The fault and the
 * counter behind the temporary names outlive a single call, so a fault has to be cleared before a
 * write that should succeed, and the counter is read just before the write whose name is
 * predicted.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "site/atomic_write.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::leftover_temps;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

class AtomicWriteTest : public testing_support::SiteFixture {};

TEST_F(AtomicWriteTest, TemporaryNameFollowsTheTargetPidAndCounter) {
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(atomic_temp_name("/p/site.json", 7), ".site.json." + pid + ".7.tmp");
    // The root path has no file name of its own, so "file" takes its place.
    EXPECT_EQ(atomic_temp_name("/", 0), ".file." + pid + ".0.tmp");
    // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are EF
    // BF BD.
    EXPECT_EQ(atomic_temp_name(fs::path("/p") / std::string("a\xff.json"), 1), ".a\xEF\xBF\xBD.json." + pid + ".1.tmp");
}

TEST_F(AtomicWriteTest, FailureAtEachStepLeavesTheOldBytesAndNoTemporaryFile) {
    // The two texts differ in letter and in length, so a partial overwrite, a truncation or a mix
    // cannot pass for either of them.
    const std::string old_text(100000, 'o');
    const std::string new_text(150000, 'n');
    // Indexed by step, with slot 0 unused because the loop starts at 1. Steps 1 to 3 are all
    // reported as the temporary file's write, and step 4 as the replacement.
    const char* const operation[] = {"", "temporary file's write", "temporary file's write", "temporary file's write",
                                     "file's replacement"};
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        const fs::path dir = base_ / ("step" + std::to_string(step));
        const fs::path target = dir / "site.json";
        write_file(target, old_text);
        set_atomic_write_fault_for_tests(step);
        auto r = write_atomically(target, new_text);
        // Cleared before the checks, since an armed fault would also hit the second write below.
        set_atomic_write_fault_for_tests(0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
        EXPECT_EQ(r.error().operation(), operation[step]);
        EXPECT_NE(r.error().display().find("could not be completed"), std::string::npos);
        EXPECT_EQ(read_file(target), old_text);
        EXPECT_TRUE(leftover_temps(dir).empty());
        // The next write, without a fault, lands whole.
        ASSERT_TRUE(write_atomically(target, new_text).ok());
        EXPECT_EQ(read_file(target), new_text);
        EXPECT_TRUE(leftover_temps(dir).empty());
    }
}

// The folder sync comes after the rename: the new bytes are in place, so the call succeeds, and one line on
// standard error says the change may not survive a power loss.
TEST_F(AtomicWriteTest, AFailedFolderSyncIsReportedAndTheWriteStands) {
    const fs::path target = base_ / "sync" / "site.json";
    write_file(target, "old");
    // Step 5 is the only one after the rename, which is why this fault leaves a successful result
    // where steps 1 to 4 give an error.
    set_atomic_write_fault_for_tests(5);
    testing::internal::CaptureStderr();
    auto r = write_atomically(target, "new");
    const std::string log = testing::internal::GetCapturedStderr();
    set_atomic_write_fault_for_tests(0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_TRUE(leftover_temps(target.parent_path()).empty());
    // The line joins two sentences with a colon: what it means for the file, then the error itself
    // with the system's text for EIO.
    EXPECT_EQ(log, "The file " + target.string() +
                       " was written, but its folder could not be synced, so the change "
                       "may not survive a power loss.: The folder's sync could not be completed for " +
                       target.parent_path().string() + ": " + os_error_text(EIO) + ".\n");

    testing::internal::CaptureStderr();
    ASSERT_TRUE(write_atomically(target, "newer").ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a sync that works says nothing";
}

// The child has its own copy of the fault setting after the fork, so the parent's later write runs
// without a fault and nothing needs clearing. SIGKILL cannot be caught, so the child gets no
// chance to tidy up.
TEST_F(AtomicWriteTest, ProcessKilledAtEachStepLeavesOldOrNewNeverAMix) {
    const std::string old_text(200000, 'o');
    const std::string new_text(120000, 'n');
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        const fs::path target = base_ / ("crash" + std::to_string(step)) / "site.json";
        write_file(target, old_text);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            set_atomic_write_fault_for_tests(-step);
            (void)write_atomically(target, new_text);
            ::_exit(0);  // not reached: the write kills the process first
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ran past the fault would exit with 0 and fail here, so this proves that the
        // step was reached and the kill took place.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Before the rename the old bytes stand whole; after it the new ones do.
        EXPECT_EQ(read_file(target), step <= 4 ? old_text : new_text);
        // What a crash leaves is a hidden temporary sibling, never a partial target; the next write works.
        ASSERT_TRUE(write_atomically(target, "after").ok());
        EXPECT_EQ(read_file(target), "after");
    }
}

// With no old file to keep, a failure must leave the target absent, not empty or partial. Step 5
// is left out because the target is already in place by then.
TEST_F(AtomicWriteTest, FailureOfAFirstWriteLeavesNoTarget) {
    for (int step = 1; step <= 4; ++step) {
        const fs::path target = base_ / ("fresh" + std::to_string(step)) / "page.json";
        set_atomic_write_fault_for_tests(step);
        EXPECT_FALSE(write_atomically(target, "{}").ok());
        set_atomic_write_fault_for_tests(0);
        EXPECT_FALSE(fs::exists(target)) << step;
        EXPECT_TRUE(leftover_temps(target.parent_path()).empty()) << step;
    }
}

// The second argument is the number of writes to let pass: with 1, "a" succeeds and "b" fails at
// the rename. "c" fails too, so the fault stays armed after its first hit.
TEST_F(AtomicWriteTest, SkipLetsEarlierWritesThrough) {
    set_atomic_write_fault_for_tests(4, 1);
    EXPECT_TRUE(write_atomically(base_ / "a", "1").ok());
    EXPECT_FALSE(write_atomically(base_ / "b", "2").ok());
    EXPECT_FALSE(write_atomically(base_ / "c", "3").ok());
}

TEST_F(AtomicWriteTest, MissingParentFoldersAreCreated) {
    const fs::path target = base_ / "x" / "y" / "z" / "file.json";
    ASSERT_TRUE(write_atomically(target, "body").ok());
    EXPECT_EQ(read_file(target), "body");
}

TEST_F(AtomicWriteTest, ParentThatIsAFileIsAnIoErrorNamingTheParent) {
    write_file(base_ / "blocker", "not a folder");
    // "blocker" is a plain file, so no folder can be made beneath it. The error names the folder
    // that was to be created, not f.json.
    auto r = write_atomically(base_ / "blocker" / "inner" / "f.json", "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().operation(), "creation of the parent directory");
    EXPECT_EQ(r.error().path(), (base_ / "blocker" / "inner").string());
}

TEST_F(AtomicWriteTest, LinkPlantedAtTheTemporaryNameIsNeverFollowed) {
    const fs::path target = base_ / "site.json";
    const fs::path victim = base_ / "victim.txt";
    write_file(victim, "precious");
    // Plant links at the next few temporary names the writer will take.
    const unsigned long long next = peek_atomic_write_counter_for_tests();
    // If the counter stands at 7, the links take the names for 7, 8 and 9, so a writer that moves
    // on to the next number after a collision meets a link again.
    for (unsigned long long n = next; n < next + 3; ++n)
        fs::create_symlink(victim, base_ / atomic_temp_name(target, n));
    ASSERT_TRUE(write_atomically(target, "new bytes").ok());
    // Opening a planted link for writing would have put the new bytes into this file.
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_EQ(read_file(target), "new bytes");
    // Renaming a planted link onto the target would have made the target itself a link.
    EXPECT_FALSE(fs::is_symlink(target));
    // The planted links are not the writer's to remove.
    EXPECT_TRUE(fs::is_symlink(base_ / atomic_temp_name(target, next)));
}

TEST_F(AtomicWriteTest, LeftoverTemporaryFileWithTheSameNameIsNotReused) {
    const fs::path target = base_ / "site.json";
    // The name holds only if no other write comes between this peek and the write below.
    const fs::path stale = base_ / atomic_temp_name(target, peek_atomic_write_counter_for_tests());
    write_file(stale, "stale half write");
    ASSERT_TRUE(write_atomically(target, "fresh").ok());
    EXPECT_EQ(read_file(target), "fresh");
    // The old bytes are still there, so the writer took another name and neither truncated nor
    // removed a file it had not created.
    EXPECT_EQ(read_file(stale), "stale half write");
}

// A rename would swap the link for a plain file, and a direct write would change the file it
// points to. The checks below rule out both, along with a temporary file left behind.
TEST_F(AtomicWriteTest, ALinkedTargetIsRefusedNeitherReplacedNorWrittenThrough) {
    const fs::path victim = base_ / "elsewhere.json";
    write_file(victim, "keep");
    fs::create_symlink(victim, base_ / "site.json");
    auto w = write_atomically(base_ / "site.json", "new");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().display(), "The file " + (base_ / "site.json").string() +
                                       " is a link, and the app writes only plain files, never through a link, so "
                                       "nothing was written. Put the file itself in place of the link, then try "
                                       "again.");
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(base_ / "site.json"));
    EXPECT_TRUE(leftover_temps(base_).empty());
}

TEST_F(AtomicWriteTest, TwoThreadsWritingOneTargetLeaveOneCompleteVersion) {
    const fs::path target = base_ / "shared.json";
    const std::string a(300000, 'a');
    const std::string b(200000, 'b');
    // Atomic because both writer threads may count a failure at the same moment.
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& bytes) {
        for (int i = 0; i < 40; ++i)
            if (!write_atomically(target, bytes).ok()) ++failures;
    };
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    // The file has to exist before the reader starts, so that there are whole bytes to compare
    // from the beginning.
    write_file(target, a);
    // A reader meanwhile only ever sees one writer's whole bytes.
    std::thread reader([&] {
        while (!done) {
            auto seen = read_file(target);
            // A read that returns nothing is not counted as a mix. Only bytes equal to neither
            // text are.
            if (seen && *seen != a && *seen != b) ++mixed;
        }
    });
    // std::thread copies its arguments, and std::cref passes a reference instead. Both strings
    // outlive the joins below.
    std::thread t1(writer, std::cref(a));
    std::thread t2(writer, std::cref(b));
    t1.join();
    t2.join();
    // Set only after both writers are done, so the reader watches all 80 writes. It is joined
    // before its count is read.
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    auto text = read_file(target);
    ASSERT_TRUE(text.has_value());
    // Which writer comes last is left open, so either text is right: 300000 or 200000 bytes, and
    // any other size in the message points to a mix.
    EXPECT_TRUE(*text == a || *text == b) << "a mix of " << text->size() << " bytes";
    EXPECT_TRUE(leftover_temps(base_).empty());
}

}  // namespace
}  // namespace marlix
