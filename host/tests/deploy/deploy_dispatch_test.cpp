// A small site deployed through the command dispatcher, the way the page starts a deploy, to a real sshd and
// a real vsftpd on 127.0.0.1: the files on the servers' disks, the progress events, the per-file outcomes
// and the history.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "deploy/records.hpp"
#include "deploy/targets.hpp"
#include "deploy/text.hpp"
#include "app/dispatcher.hpp"
#include "support/deploy_fixture.hpp"
#include "support/test_context.hpp"
#include "support/needs_service.hpp"

namespace marlix {

// Test names and failure lines show the protocol by name.
void PrintTo(DeployProtocol protocol, std::ostream* os) { *os << protocol_name(protocol); }

namespace {

namespace fs = std::filesystem;
using namespace deploy_test;
using namespace std::chrono_literals;

struct SiteFile {
    std::string path;
    std::string bytes;
};

// Pages, styles, a script, images of random bytes (one spans several SFTP writes and many FTP copy buffers),
// an empty file, folders three deep.
std::vector<SiteFile> small_site() {
    std::mt19937 rng(20240611);
    auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = char(rng() & 0xFF);
        return s;
    };
    std::string css;
    for (int i = 0; i < 2000; ++i)
        css += ".c" + std::to_string(i) + " { margin: " + std::to_string(i % 17) + "px; }\r\n";
    return {
        {"index.html", "<!doctype html>\r\n<h1>Home</h1>\n"},
        {"about/index.html", "<!doctype html><h1>About</h1>"},
        {"css/site.css", css},
        {"js/app.js", "document.querySelector('h1').textContent += ' \xE2\x9C\x93';\n"},
        {"img/photo.jpg", noise(700 * 1024 + 13)},
        {"img/icons/brand/logo.png", noise(4099)},
        {"robots.txt", ""},
    };
}

// Every regular file below the folder with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_text(e.path());
    return out;
}

class DeployDispatchTest : public ::testing::TestWithParam<DeployProtocol> {
protected:
    static void SetUpTestSuite() {
        servers_ = new LoopbackServers;
        unavailable_ = servers_->start();
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }

    void SetUp() override {
        if (unavailable_) MARLIX_NEEDS_SERVICE("sshd and vsftpd", *unavailable_);
        secrets_ = std::make_unique<SecretScope>();
        project_ = std::make_unique<ProjectScope>();
        folder_ = "deploy-" + random_suffix();
    }
    void TearDown() override {
        if (auto why = servers_ ? servers_->ended() : std::nullopt) ADD_FAILURE() << *why;
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(home() / folder_, ec);
        project_.reset();
        secrets_.reset();
    }

    bool sftp() const { return GetParam() == DeployProtocol::Sftp; }
    fs::path home() const { return sftp() ? servers_->sftp_home() : servers_->ftp_home(); }

    // Calls a command as the shell does and drains the main loop until it answers.
    Answer call(const std::string& name, const json& args, std::size_t* events_at_answer = nullptr) {
        Answer out;
        bool answered = false;
        EXPECT_TRUE(dispatch_command(ctx_, name, args, [&](Answer a) {
            out = std::move(a);
            answered = true;
            if (events_at_answer) *events_at_answer = ctx_.events().size();
        }));
        EXPECT_TRUE(ctx_.run_main_until([&] { return answered; }, 60s)) << name << " did not answer";
        return out;
    }

    std::string save_target(const std::string& remote_path) {
        const std::string id = "target-" + random_suffix();
        secrets_->track(target_password_account(project_->id(), id));
        secrets_->track(target_hostkey_account(project_->id(), id));
        json target = {{"id", id},
                       {"name", sftp() ? "Live (SFTP)" : "Live (FTP)"},
                       {"protocol", sftp() ? "sftp" : "ftp"},
                       {"host", "127.0.0.1"},
                       {"port", sftp() ? servers_->sshd_port() : servers_->vsftpd_port()},
                       {"username", sftp() ? kSftpUser : kFtpUser},
                       {"remotePath", remote_path}};
        Answer saved = call(
            "deploy_targets_save",
            {{"projectId", project_->id()}, {"target", target}, {"password", sftp() ? kSftpPassword : kFtpPassword}});
        EXPECT_TRUE(saved.ok) << saved.value.dump();
        return id;
    }

    static inline LoopbackServers* servers_ = nullptr;
    static inline std::optional<std::string> unavailable_;

    testing_support::TestContext ctx_;
    std::unique_ptr<SecretScope> secrets_;
    std::unique_ptr<ProjectScope> project_;
    std::string folder_;
};

TEST_P(DeployDispatchTest, SiteArrivesByteForByteWithOrderedProgressAndOneFailurePerBadEntry) {
    // The remote folder does not exist yet and is two levels deep.
    const std::string remote = folder_ + "/public";
    const std::string id = save_target(remote);
    const auto site = small_site();

    // Two bad entries among the good ones: each fails alone and the files after them still go up.
    json files = json::array();
    std::vector<std::string> order;
    for (std::size_t i = 0; i < site.size(); ++i) {
        files.push_back({{"path", site[i].path}, {"contentBase64", deploy::base64_encode(site[i].bytes)}});
        order.push_back(site[i].path);
        if (i == 1) {
            files.push_back({{"path", "../outside.html"}, {"contentBase64", deploy::base64_encode("x")}});
            order.push_back("../outside.html");
        }
        if (i == 3) {
            files.push_back({{"path", "css/broken.css"}, {"contentBase64", "Ym9keSB7fQ=!"}});
            order.push_back("css/broken.css");
        }
    }
    std::size_t events_at_answer = 0;
    Answer run = call("deploy_run",
                      {{"projectId", project_->id()},
                       {"targetId", id},
                       {"files", files},
                       {"fontFiles", nullptr},
                       {"projectAssets", nullptr},
                       {"jobId", "deploy-1700000000000-42"}},
                      &events_at_answer);
    ASSERT_TRUE(run.ok) << run.value.dump();
    const json& report = run.value;

    // The outcome of every entry, in the order sent.
    ASSERT_EQ(report["entries"].size(), order.size()) << report.dump(2);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const json& e = report["entries"][i];
        EXPECT_EQ(e["path"], order[i]);
        const bool bad = order[i] == "../outside.html" || order[i] == "css/broken.css";
        EXPECT_EQ(e["ok"], !bad) << e.dump();
        EXPECT_EQ(e["error"].is_null(), !bad) << e.dump();
    }
    EXPECT_TRUE(std::string(report["entries"][2]["error"]).starts_with("The file name \"../outside.html\" "));
    EXPECT_TRUE(std::string(report["entries"][5]["error"])
                    .starts_with("The contents of css/broken.css are not valid base64 ("));
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["uploadedCount"], site.size());

    // On the server's disk: exactly the site, byte for byte, and nothing else (no temporary files, nothing
    // outside the folder).
    std::map<std::string, std::string> expected;
    for (const auto& f : site) expected[f.path] = f.bytes;
    const auto arrived = files_below(home() / remote);
    EXPECT_EQ(arrived.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
        auto it = arrived.find(path);
        ASSERT_NE(it, arrived.end()) << path << " did not arrive";
        EXPECT_TRUE(it->second == bytes) << path << " differs (" << it->second.size() << " of " << bytes.size()
                                         << " bytes)";
    }
    EXPECT_FALSE(fs::exists(home() / folder_ / "outside.html"));

    // One event per uploaded file, in upload order, all delivered before the answer.
    const auto events = ctx_.events();
    ASSERT_EQ(events.size(), site.size());
    EXPECT_EQ(events_at_answer, site.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "deploy-progress-deploy-1700000000000-42");
        EXPECT_EQ(events[i].second,
                  (json{{"path", remote + "/" + site[i].path}, {"uploaded", i + 1}, {"total", order.size()}}));
    }

    // The history answers the run.
    Answer history = call("deploy_history_list", {{"projectId", project_->id()}});
    ASSERT_TRUE(history.ok) << history.value.dump();
    ASSERT_EQ(history.value.size(), 1u);
    const json& h = history.value[0];
    EXPECT_EQ(h["targetName"], sftp() ? "Live (SFTP)" : "Live (FTP)");
    EXPECT_EQ(h["protocol"], sftp() ? "sftp" : "ftp");
    EXPECT_EQ(h["fileCount"], order.size());
    EXPECT_EQ(h["ok"], false);
    EXPECT_EQ(h["failures"], json::array({"../outside.html", "css/broken.css"}));

    // A second run of the same site replaces every file in place and is recorded after the first.
    files.erase(files.begin() + 5);
    files.erase(files.begin() + 2);
    for (auto& f : files)
        if (f["path"] == "index.html") f["contentBase64"] = deploy::base64_encode("<h1>Home, again</h1>");
    Answer again = call("deploy_run", {{"projectId", project_->id()},
                                       {"targetId", id},
                                       {"files", files},
                                       {"fontFiles", nullptr},
                                       {"projectAssets", nullptr},
                                       {"jobId", "deploy-2"}});
    ASSERT_TRUE(again.ok) << again.value.dump();
    EXPECT_EQ(again.value["ok"], true) << again.value.dump(2);
    expected["index.html"] = "<h1>Home, again</h1>";
    EXPECT_TRUE(files_below(home() / remote) == expected);
    history = call("deploy_history_list", {{"projectId", project_->id()}});
    ASSERT_EQ(history.value.size(), 2u);
    EXPECT_EQ(history.value[1]["ok"], true);
    EXPECT_EQ(history.value[1]["failures"], json::array());
}

INSTANTIATE_TEST_SUITE_P(Servers, DeployDispatchTest, ::testing::Values(DeployProtocol::Sftp, DeployProtocol::Ftp),
                         [](const auto& info) { return info.param == DeployProtocol::Sftp ? "Sftp" : "Ftp"; });

}  // namespace
}  // namespace marlix
