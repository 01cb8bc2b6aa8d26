// Project folders that hold damaged pages, links, named pipes and oversized files: each is refused with a
// sentence naming it, nothing the user made is lost, and nothing is written outside the project folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "deploy/targets.hpp"
#include "site/project_files.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::kTree;
using testing_support::read_file;
using testing_support::site_json;
using testing_support::tree_listing;
using testing_support::write_file;
namespace fs = std::filesystem;

// Plants one kind of bad file per test in a real project folder, runs the commands or the deploy
// readers on it, then compares the sentence in the answer with what is on disk. The fixture makes
// the project and a second folder that stands for the user's own files, which links point into. A
// refused Answer carries its sentence in the same value field that holds the page text after a
// successful load, so the tests check ok before reading a sentence from it. Files that must
// survive are compared by bytes, and often by inode and modification time too.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Tells an untouched file from one rewritten with equal bytes. Writing in place moves the
// modification time, and replacing the file by a rename brings another inode, so comparing
// contents alone would miss both.
struct Stamp {
    ino_t ino = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
        return ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// Uses lstat, so a link would be stamped as itself and not as its target. A failed lstat is
// recorded as a test failure, but the function still returns, with a zeroed stamp.
Stamp stamp_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return Stamp{st.st_ino, st.st_mtim};
}

class HostileFilesTest : public testing_support::SiteFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, because the project and base_ below come from it.
        SiteFixture::SetUp();
        folder_ = make_project();
        outside_ = base_ / "outside";
        fs::create_directories(outside_);
    }

    Answer load(const std::string& page = "home") { return call("load_page", {{"id", "my-site"}, {"pageId", page}}); }
    // The tree travels as plain text, so a test can also send something that is no tree at all,
    // such as a long run of spaces.
    Answer save(const std::string& tree, const std::string& page = "home") {
        return call("save_page", {{"id", "my-site"}, {"pageId", page}, {"treeJson", tree}});
    }
    Answer ensure() { return call("ensure_site", {{"id", "my-site"}, {"name", "Shop"}, {"nowIso", "t"}}); }

    // Runs the call on a thread, so a read that blocks fails the test instead of hanging it; a named pipe at
    // `fifo` is then opened for writing once, which lets a blocked reader go.
    template <typename F>
    auto within_seconds(F f, const fs::path& fifo) {
        // The async policy is required: with the default policy the call may be deferred, and
        // wait_for would then report deferred, which this check would take for a blocked read.
        auto pending = std::async(std::launch::async, f);
        if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the read of " << fifo << " blocked";
            // Opening a pipe for writing pairs up with a reader waiting in open, and closing it
            // again gives that reader end of file. So `fifo` must be the very pipe that f reads.
            int w = ::open(fifo.c_str(), O_WRONLY);
            if (w >= 0) ::close(w);
        }
        // Waits for the thread even after a recorded failure. The callers' lambdas capture by
        // reference, so the thread must be finished before the test body goes out of scope.
        return pending.get();
    }

    fs::path folder_, outside_;
};

// ------------------------------------------------------------------ damaged pages

TEST_F(HostileFilesTest, ADamagedPageIsKeptOnceBeforeAnySaveAndTheSentenceSaysWhere) {
    // The brackets balance, so the text is well formed and only its depth of 200,000 can get it
    // refused.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    const std::string cut = kTree.substr(0, kTree.size() - 5);
    const struct {
        const char* what;
        std::string bytes;
        const char* phrase;
    } rows[] = {
        {"cut by five bytes", cut, "holds a tree that is not valid JSON"},
        {"JSON that is not a page", R"({"hello":"world","elements":[]})", "holds JSON that is not a page's tree"},
        {"200,000 nested arrays", deep, "holds a tree that is not valid JSON"},
        {"not UTF-8", "{\"root\":\"\xff\"}", "is not UTF-8 text"},
    };
    const fs::path page = folder_ / "pages" / "home.json";
    const fs::path copy = folder_ / "pages" / "home.json.damaged";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the copies left by the row before. Otherwise home.json.damaged would already be
        // taken and this row's copy could not get the first name.
        fs::remove_all(folder_ / "pages");
        write_file(page, row.bytes);

        Answer first = load();
        ASSERT_FALSE(first.ok);
        const std::string sentence = first.value.get<std::string>();
        EXPECT_TRUE(contains(sentence, page.string() + " " + row.phrase)) << sentence;
        // The comma after the path matters: without it, a sentence naming home.json.damaged-2
        // would match as well.
        EXPECT_TRUE(contains(sentence, "kept unchanged in " + copy.string() + ",")) << sentence;
        EXPECT_EQ(read_file(copy), row.bytes);
        EXPECT_EQ(read_file(page), row.bytes);  // the page file itself is left as it is
        // Taken right after the first load, so the later comparisons cover the second load, both
        // saves and the later damage.
        const Stamp kept = stamp_of(copy);

        // A second start serves the same copy; no second one is made and the first is not written again.
        EXPECT_EQ(load().value, first.value);
        EXPECT_EQ(stamp_of(copy), kept);
        EXPECT_FALSE(fs::exists(folder_ / "pages" / "home.json.damaged-2"));

        // The first save writes the new page; the copy is not touched by it or by later saves.
        ASSERT_TRUE(save(kTree).ok);
        // This save replaces a sound page, whereas the one before replaced the damaged bytes;
        // neither may touch the copy.
        ASSERT_TRUE(save(kTree).ok);
        EXPECT_EQ(read_file(page), kTree);
        EXPECT_EQ(read_file(copy), row.bytes);
        EXPECT_EQ(stamp_of(copy), kept);

        // Other damage later gets a copy of its own; the first stays.
        write_file(page, "{\"later\":");
        Answer later = load();
        ASSERT_FALSE(later.ok);
        EXPECT_TRUE(contains(later.value.get<std::string>(), (folder_ / "pages" / "home.json.damaged-2").string()));
        EXPECT_EQ(read_file(folder_ / "pages" / "home.json.damaged-2"), "{\"later\":");
        EXPECT_EQ(read_file(copy), row.bytes);
        EXPECT_EQ(stamp_of(copy), kept);
    }
}

TEST_F(HostileFilesTest, APageTheInterfaceMayRepairIsServedAsItStands) {
    // A tree the host's own save check refuses (an element without its children list) is still a tree: the
    // interface reads and repairs it, so it is served and no copy is made.
    const std::string repairable = R"({"root":"D-1","version":1,"elements":{"D-1":{"id":"D-1","type":"div"}}})";
    write_file(folder_ / "pages" / "home.json", repairable);
    // The answer must equal the stored text byte for byte, so the page is not reformatted on its
    // way out. Unlike the refused row with an elements array and no root, this tree has a root
    // that its element map holds.
    EXPECT_EQ(load().value, repairable);
    EXPECT_FALSE(fs::exists(folder_ / "pages" / "home.json.damaged"));
}

// ------------------------------------------------------------------ links

TEST_F(HostileFilesTest, PagesAsALinkIsNeitherReadNorWrittenThrough) {
    // The two pages catch different slips. Following the link for home would find damage and might
    // leave a copy in the outside folder, while following it for about would succeed and serve a
    // foreign page.
    write_file(outside_ / "home.json", "not a page: the user's own notes");
    write_file(outside_ / "about.json", kTree);
    const auto before = tree_listing(outside_);
    fs::remove_all(folder_ / "pages");
    fs::create_directory_symlink(outside_, folder_ / "pages");

    for (const char* page : {"home", "about"}) {
        Answer a = load(page);
        ASSERT_FALSE(a.ok) << page;
        EXPECT_TRUE(contains(a.value.get<std::string>(), "The folder " + (folder_ / "pages").string() +
                                                             " in the "
                                                             "project is a link"))
            << a.value;
    }
    Answer saved = save(kTree, "home");
    ASSERT_FALSE(saved.ok);
    EXPECT_TRUE(contains(saved.value.get<std::string>(), (folder_ / "pages").string() + " in the project is a link"));
    // The target of about is a sound page, so a delete that followed the link would remove a file
    // outside the project.
    ASSERT_FALSE(call("delete_page", {{"id", "my-site"}, {"pageId", "about"}}).ok);

    EXPECT_EQ(tree_listing(outside_), before);
    EXPECT_EQ(read_file(outside_ / "home.json"), "not a page: the user's own notes");
    EXPECT_EQ(read_file(outside_ / "about.json"), kTree);
    // The link must survive too: swapping it for a real folder would also lose something the user
    // made.
    EXPECT_TRUE(fs::is_symlink(folder_ / "pages"));
}

// Both targets hold valid content, so the link itself is the only ground for refusal.
TEST_F(HostileFilesTest, SiteRecordAndPageAsLinksAreRefusedAndTheirTargetsKept) {
    const std::string theirs = site_json("Someone else's");
    write_file(outside_ / "site.json", theirs);
    write_file(outside_ / "page.json", kTree);
    fs::create_symlink(outside_ / "site.json", folder_ / "site.json");
    fs::create_directories(folder_ / "pages");
    fs::create_symlink(outside_ / "page.json", folder_ / "pages" / "home.json");

    Answer opened = ensure();
    ASSERT_FALSE(opened.ok);
    EXPECT_TRUE(contains(opened.value.get<std::string>(),
                         "The project file " + (folder_ / "site.json").string() + " is a link"))
        << opened.value;
    Answer stored = call("save_site", {{"id", "my-site"}, {"siteJson", site_json()}});
    ASSERT_FALSE(stored.ok);
    EXPECT_TRUE(contains(stored.value.get<std::string>(), "The file " + (folder_ / "site.json").string() +
                                                              " is a link, and the app writes only plain files"))
        << stored.value;

    Answer page = load();
    ASSERT_FALSE(page.ok);
    EXPECT_TRUE(contains(page.value.get<std::string>(), (folder_ / "pages" / "home.json").string() + " is a link"));
    ASSERT_FALSE(save(kTree).ok);

    EXPECT_EQ(read_file(outside_ / "site.json"), theirs);
    EXPECT_EQ(read_file(outside_ / "page.json"), kTree);
    // A save that renames a new file over the path would leave the target intact yet destroy the
    // link, so the links are checked separately from the targets.
    EXPECT_TRUE(fs::is_symlink(folder_ / "site.json"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "pages" / "home.json"));
    EXPECT_TRUE(testing_support::leftover_temps(folder_).empty());
}

TEST_F(HostileFilesTest, DeployFilesAsLinksAreRefused) {
    const std::string theirs = R"({"targets":[]})";
    for (const char* name : {kDeployTargetsFile, kDeployHistoryFile, kHostKeyStatesFile}) {
        write_file(outside_ / name, theirs);
        fs::create_symlink(outside_ / name, folder_ / name);
    }
    auto targets = read_deploy_targets(folder_);
    ASSERT_FALSE(targets.ok());
    // The file name is spelled out here, not taken from the constant, so changing the constant's
    // value fails the test.
    EXPECT_TRUE(contains(targets.error().display(), (folder_ / "deploy.json").string() + " is a link"));
    auto history = read_deploy_history(folder_);
    ASSERT_FALSE(history.ok());
    EXPECT_TRUE(contains(history.error().display(), (folder_ / "deploy-history.json").string() + " is a link"));

    auto written = write_deploy_targets_file(folder_, {});
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(contains(written.error().display(), (folder_ / "deploy.json").string() + " is a link"));
    for (const char* name : {kDeployTargetsFile, kDeployHistoryFile, kHostKeyStatesFile})
        EXPECT_EQ(read_file(outside_ / name), theirs) << name;
}

// ------------------------------------------------------------------ pipes and sizes

TEST_F(HostileFilesTest, NamedPipesAreRefusedWithoutWaitingOnThem) {
    const fs::path page = folder_ / "pages" / "home.json";
    fs::create_directories(page.parent_path());
    // No writer ever opens this pipe, so an ordinary blocking open for reading would wait without
    // end.
    ASSERT_EQ(::mkfifo(page.c_str(), 0644), 0);
    Answer a = within_seconds([&] { return load(); }, page);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value.get<std::string>(), "The project file " + page.string() +
                                              " is a named pipe, not a plain file, so the app did not read it. Remove "
                                              "it or put the real file in its place, then open the project again.");

    // The pipe at home.json is still in place, so the sentence has to name site.json to show which
    // file was refused.
    const fs::path site = folder_ / "site.json";
    ASSERT_EQ(::mkfifo(site.c_str(), 0644), 0);
    Answer e = within_seconds([&] { return ensure(); }, site);
    ASSERT_FALSE(e.ok);
    EXPECT_TRUE(contains(e.value.get<std::string>(), site.string() + " is a named pipe")) << e.value;

    const fs::path deploy = folder_ / "deploy.json";
    ASSERT_EQ(::mkfifo(deploy.c_str(), 0644), 0);
    auto targets = within_seconds([&] { return read_deploy_targets(folder_); }, deploy);
    ASSERT_FALSE(targets.ok());
    EXPECT_TRUE(contains(targets.error().display(), deploy.string() + " is a named pipe"));
}

TEST_F(HostileFilesTest, AnOversizedPageIsMovedAsideWholeAndTheSiteRecordIsRefused) {
    const fs::path page = folder_ / "pages" / "home.json";
    write_file(page, "{\"root\":");
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(page, kMaxProjectFileBytes + 1);  // sparse: the bytes past the start read as zeros
    const Stamp before = stamp_of(page);

    Answer a = load();
    ASSERT_FALSE(a.ok);
    const fs::path aside = folder_ / "pages" / "home.json.too-large";
    EXPECT_EQ(a.value.get<std::string>(), "The project file " + page.string() +
                                              " is larger than 64 MB, the most the app reads or saves, so it "
                                              "was not read. It was moved, byte for byte, to " +
                                              aside.string() + ", which no save touches; the page opens empty.");
    EXPECT_FALSE(fs::exists(page));
    // A rename keeps the inode while a copy gets a new one, so this proves the page was moved and
    // not duplicated.
    EXPECT_EQ(stamp_of(aside).ino, before.ino);
    EXPECT_EQ(fs::file_size(aside), kMaxProjectFileBytes + 1);

    ASSERT_TRUE(save(kTree).ok);
    EXPECT_EQ(read_file(page), kTree);
    // Here the whole stamp is compared, so the modification time must also have survived both the
    // move and the save.
    EXPECT_EQ(stamp_of(aside), before);

    // A save may not write what a read would refuse.
    Answer big = save(std::string(kMaxProjectFileBytes + 1, ' '));
    ASSERT_FALSE(big.ok);
    EXPECT_TRUE(contains(big.value.get<std::string>(), "The page is larger than 64 MB")) << big.value;
    EXPECT_EQ(read_file(page), kTree);

    const fs::path site = folder_ / "site.json";
    write_file(site, site_json());
    fs::resize_file(site, kMaxProjectFileBytes + 1);
    Answer e = ensure();
    ASSERT_FALSE(e.ok);
    EXPECT_TRUE(contains(e.value.get<std::string>(), site.string() + " is larger than 64 MB")) << e.value;
    // Unlike the page, the site record stays under its own name at its full size; it is refused
    // but not moved aside.
    EXPECT_EQ(fs::file_size(site), kMaxProjectFileBytes + 1);
}

}  // namespace
}  // namespace marlix
