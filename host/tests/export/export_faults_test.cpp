// export_page against folders the file system itself fails under, with no test hook: a folder on a small tmpfs
// that fills up part-way, and a folder removed by another program while the export writes into it. Each
// answers a sentence, leaves every file it names either whole or absent (no temporary file), and touches
// nothing outside the chosen folder. The tmpfs lives in a mount namespace of a thread of its own; without the
// right to mount, that case is skipped.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "export/writer.hpp"
#include "support/site_fixture.hpp"
#include "support/read_record.hpp"

namespace marlix::exporting {
namespace {

namespace fs = std::filesystem;
using testing_support::leftover_temps;
using testing_support::read_file;
using testing_support::tree_listing;

std::string with_private_mounts(const std::function<std::string()>& body) {
    std::string why;
    std::thread t([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            why = "no mount namespace of our own: " + os_error_text(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = "the mounts cannot be made private: " + os_error_text(errno);
            return;
        }
        why = body();
    });
    t.join();
    return why;
}

class ExportFaults : public testing_support::SiteFixture {
protected:
    void SetUp() override {
        SiteFixture::SetUp();
        sources_.font_dir = [this]() -> Result<fs::path> { return base_ / "fonts"; };
        sources_.project_folder = [](const std::string&) -> Result<fs::path> {
            return invalid_error("no projects here");
        };
    }

    // A page and `count` extra files of `size` bytes each, named f0000.txt and so on.
    json request(const fs::path& folder, int count, size_t size) {
        json extras = json::array();
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "files/f%04d.txt", i);
            extras.push_back({{"fileName", name}, {"content", std::string(size, static_cast<char>('a' + i % 26))}});
        }
        return {{"directory", folder.string()},
                {"fileName", "index"},
                {"title", "Home"},
                {"html", "<p>"},
                {"css", ""},
                {"js", ""},
                {"document", "<!doctype html><title>Home</title>"},
                {"mode", "single-file"},
                {"overwrite", true},
                {"extraFiles", extras}};
    }

    Result<ExportResult> run(const json& value) {
        ExportRequest req;
        EXPECT_EQ(testing_support::read_why(value, req), "");
        ::testing::internal::CaptureStderr();
        auto r = run_export(req, sources_);
        stderr_ = ::testing::internal::GetCapturedStderr();
        return r;
    }

    // Every file the request names is absent or holds exactly its bytes.
    void expect_whole_or_absent(const fs::path& folder, const json& value) {
        for (const auto& extra : value["extraFiles"]) {
            const fs::path path = folder / extra["fileName"].get<std::string>();
            if (!fs::exists(path)) continue;
            EXPECT_EQ(*read_file(path), extra["content"].get<std::string>()) << path;
        }
    }

    ExportSources sources_;
    std::string stderr_;
};

TEST_F(ExportFaults, AFolderThatFillsUpAnswersTheSystemsReasonAndLeavesNoHalfFile) {
    const fs::path folder = base_ / "small";
    fs::create_directories(folder);
    const std::string why = with_private_mounts([&]() -> std::string {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            return "tmpfs cannot be mounted here: " + os_error_text(errno);
        // Twenty files of 32 KB do not fit in 256 KB: the disk fills part-way through the extras.
        const json value = request(folder, 20, 32 * 1024);
        auto r = run(value);
        EXPECT_FALSE(static_cast<bool>(r));
        if (!static_cast<bool>(r)) {
            const std::string sentence = r.error().display();
            EXPECT_TRUE(sentence.starts_with("The ")) << sentence;
            EXPECT_NE(sentence.find(os_error_text(ENOSPC)), std::string::npos) << sentence;
        }
        EXPECT_TRUE(fs::exists(folder / "index.html"));
        expect_whole_or_absent(folder, value);
        EXPECT_TRUE(leftover_temps(folder).empty());
        EXPECT_EQ(::umount2(folder.c_str(), MNT_DETACH), 0);
        return "";
    });
    if (!why.empty()) GTEST_SKIP() << why;
    // Outside the namespace the mount point was never touched.
    EXPECT_TRUE(tree_listing(folder).empty());
}

TEST_F(ExportFaults, AFolderRemovedMidExportAnswersASentenceAndIsNotMadeAgain) {
    const fs::path parent = base_ / "chosen";
    const fs::path folder = parent / "site";
    fs::create_directories(parent);
    fs::create_directories(base_ / "fonts");
    const json value = request(folder, 2000, 512);

    // Another program removes the folder once the export has begun writing its extras.
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            if (fs::exists(folder / "files" / "f0000.txt", ec)) {
                // The writer keeps adding files while the removal runs, so one pass may find a folder not
                // yet empty: remove again until the folder is gone.
                while (!removed && std::chrono::steady_clock::now() < deadline) {
                    fs::remove_all(folder, ec);
                    removed = !ec && !fs::exists(folder);
                }
                return;
            }
            std::this_thread::yield();
        }
    });
    auto r = run(value);
    remover.join();
    ASSERT_TRUE(removed.load()) << "the folder was never seen with a written file";
    ASSERT_FALSE(static_cast<bool>(r)) << "2,000 synced files were written before the removal could land";
    const std::string sentence = r.error().display();
    EXPECT_TRUE(sentence.starts_with("The ")) << sentence;
    EXPECT_NE(sentence.find(os_error_text(ENOENT)), std::string::npos) << sentence;
    // Nothing was written outside the chosen folder, and the folder was not made again under its name.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(tree_listing(parent).empty());
    EXPECT_TRUE(leftover_temps(base_).empty());
}

}  // namespace
}  // namespace marlix::exporting
