// Saving and loading a 2,000-element page (about 1 MB) through the dispatcher, and listing a history of
// 1,000 versions, each timed as the median of many runs. The baseline is a bare write, sync, rename and folder
// sync of the same bytes into the same folder (the folder's sync is what makes the rename itself survive a
// power cut, so an answered save needs it), timed in the same run and interleaved with the saves, so both see
// the same disk. The last line is the ratio of the save to the baseline.
//
// Usage: save_page_bench <folder> [--smoke]   (an empty folder on the disk to measure; it becomes the data folder;
// --smoke runs a few rounds and a short history, to prove the whole path in a few seconds)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/heap_policy.hpp"
#include "site/atomic_write.hpp"
#include "site/record_checks.hpp"
#include "site/registry.hpp"
#include "support/page_trees.hpp"
#include "support/test_context.hpp"

namespace {

using marlix::Answer;
using marlix::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int kRounds = 60;
int kWarmUp = 3;
int kVersions = 1000;
int kListRuns = 40;
constexpr double kGoal = 1.5;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "save_page_bench: %s\n", why.c_str());
    std::exit(1);
}

Answer call(marlix::HostContext& ctx, const std::string& name, const json& args) {
    Answer out;
    bool answered = false;
    marlix::dispatch_command(ctx, name, args, [&](Answer a) {
        out = std::move(a);
        answered = true;
    });
    if (!answered) die(name + " was not answered synchronously");
    return out;
}

Answer must(marlix::HostContext& ctx, const std::string& name, const json& args) {
    Answer a = call(ctx, name, args);
    if (!a.ok) die(name + " failed: " + a.value.dump());
    return a;
}

// What any careful program does to replace a file for good: write a sibling, sync it, rename it over the
// target, and sync the folder so the rename is on the disk too.
void bare_write_sync_rename(const fs::path& target, const std::string& bytes, bool sync_folder = true) {
    const fs::path temp = target.parent_path() / (std::string(".") + target.filename().string() + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot open " + temp.string());
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) die("cannot write " + temp.string());
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot sync " + temp.string());
    if (::rename(temp.c_str(), target.c_str()) != 0) die("cannot rename over " + target.string());
    if (!sync_folder) return;
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) die("cannot sync the folder of " + target.string());
}

double ms_of(const std::function<void()>& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "--smoke"))
        die("usage: save_page_bench <empty folder on the disk to measure> [--smoke]");
    if (argc == 3) {
        kRounds = 3;
        kWarmUp = 1;
        kVersions = 50;
        kListRuns = 3;
    }
    // As the host's main does before anything else.
    marlix::keep_freed_memory_for_reuse();
    const fs::path data = fs::absolute(argv[1]);
    fs::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::unsetenv("LOCALAPPDATA");
    marlix::testing_support::TestContext ctx;

    const std::string site =
        R"({"schemaVersion":2,"name":"Bench","homePageId":"home","pages":[{"id":"home","name":"Home","fileName":"index","createdAt":"t","updatedAt":"t"}],"tokens":[]})";
    must(ctx, "ensure_site", {{"id", "bench"}, {"name", "Bench"}, {"nowIso", "2026-03-01T09:05:00Z"}});
    must(ctx, "save_site", {{"id", "bench"}, {"siteJson", site}});
    auto folder = marlix::project_path("bench");
    if (!folder) die("the project folder cannot be found: " + folder.error().display());
    const fs::path baseline_target = *folder / "pages" / "baseline.json";
    fs::create_directories(baseline_target.parent_path());

    const std::string tree = marlix::testing_support::page_tree_of_size(2000, 1000 * 1000);
    const json save_args = {{"id", "bench"}, {"pageId", "home"}, {"treeJson", tree}};
    const json load_args = {{"id", "bench"}, {"pageId", "home"}};
    std::printf("page tree: 2000 elements, %zu bytes; data folder %s\n", tree.size(), data.c_str());

    for (int i = 0; i < kWarmUp; ++i) {
        bare_write_sync_rename(baseline_target, tree);
        must(ctx, "save_page", save_args);
        if (must(ctx, "load_page", load_args).value != tree) die("load_page did not answer the saved tree");
    }
    std::vector<double> bare, unsynced_folder, save, load, check, writer;
    for (int i = 0; i < kRounds; ++i) {
        bare.push_back(ms_of([&] { bare_write_sync_rename(baseline_target, tree); }));
        save.push_back(ms_of([&] { must(ctx, "save_page", save_args); }));
        load.push_back(ms_of([&] { must(ctx, "load_page", load_args); }));
        // For reference only: the same without the folder's sync, which leaves an answered save undone by a power cut.
        unsynced_folder.push_back(ms_of([&] { bare_write_sync_rename(baseline_target, tree, false); }));
        // The shares of the save that are the atomic writer and the page tree check, to tell where the time goes.
        writer.push_back(ms_of([&] {
            if (!marlix::write_atomically(baseline_target, tree).ok()) die("write_atomically failed");
        }));
        check.push_back(ms_of([&] {
            if (!marlix::validate_page_tree(tree, marlix::is_element_id).ok())
                die("the page tree check refused the tree");
        }));
    }

    // A history of small, distinct versions, as autosave builds it over a long session.
    const auto t0 = Clock::now();
    for (int i = 0; i < kVersions; ++i) {
        const std::string text =
            R"({"root":"D-1","version":1,"elements":{"D-1":{"id":"D-1","type":"text","children":[],)"
            R"("props":{"content":"version )" +
            std::to_string(i) + R"("}}}})";
        must(ctx, "save_version",
             {{"id", "bench"},
              {"pageId", "home"},
              {"canonicalJson", text},
              {"kind", "auto"},
              {"description", nullptr},
              {"sessionId", std::string("s") + std::to_string(i / 50)},
              {"isSessionFirst", i % 50 == 0},
              {"createdAt", 1'700'000'000'000LL + i * 1000LL}});
    }
    const double history_s = std::chrono::duration<double>(Clock::now() - t0).count();
    const json list_args = {{"id", "bench"}, {"pageId", "home"}};
    if (must(ctx, "list_versions", list_args).value.size() != size_t(kVersions))
        die("list_versions did not answer every version");
    std::vector<double> list;
    for (int i = 0; i < kListRuns; ++i) list.push_back(ms_of([&] { must(ctx, "list_versions", list_args); }));

    const double m_bare = median(bare), m_save = median(save);
    std::printf("bare write, sync, rename and folder sync (the baseline): median %.2f ms over %d runs\n", m_bare,
                kRounds);
    std::printf("  for reference, the same without the folder sync: median %.2f ms (save_page %.2fx of it)\n",
                median(unsynced_folder), m_save / median(unsynced_folder));
    std::printf("save_page: median %.2f ms over %d runs\n", m_save, kRounds);
    std::printf("  write_atomically alone (write, sync, rename, folder sync): median %.2f ms\n", median(writer));
    std::printf("  the page tree check alone: median %.2f ms\n", median(check));
    std::printf("load_page: median %.2f ms over %d runs\n", median(load), kRounds);
    std::printf("list_versions of %d versions: median %.2f ms over %d runs (history built in %.1f s)\n", kVersions,
                median(list), kListRuns, history_s);
    std::printf("save-page.save: %.2fx (goal <= %.1fx)\n", m_save / m_bare, kGoal);
    return 0;
}
