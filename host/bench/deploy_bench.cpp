// Deploy throughput on loopback: a generated site of 500 files (20 MiB, mixed sizes) deployed through the real
// deploy run to sshd and vsftpd on 127.0.0.1, side by side in one run with OpenSSH's batch `sftp` (password
// through sshpass) and one `curl` invocation uploading the same tree over FTP. Every upload is checked byte
// for byte on the server's disk. Run through bench/deploy.
//
// Usage: deploy_bench [rounds] [only]   (rounds default 5; `only` runs just the methods whose name contains it,
// for profiling one side), or deploy_bench --smoke: one round of a site of 50 files (2 MiB).
//
// Each round runs our upload and the tool's back to back, so the two meet the same machine; the figure is the
// median of the rounds' ratios, which a busy machine disturbs less than a ratio of medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <spawn.h>

#include "deploy/records.hpp"
#include "deploy/run.hpp"
#include "deploy/targets.hpp"
#include "deploy/text.hpp"
#include "platform/secrets.hpp"
#include "site/registry.hpp"
#include "support/deploy_servers.hpp"

extern char** environ;

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace deploy_test;
using Clock = std::chrono::steady_clock;

std::size_t kFiles = 500;
std::size_t kTotalBytes = 20u << 20;

struct SiteFile {
    std::string path;
    std::string bytes;
};

// 500 files in about 40 folders up to four deep: many small pages, styles and scripts, medium images, a few
// large ones; exactly 20 MiB together. Text is text, images are random bytes.
std::vector<SiteFile> generate_site() {
    std::mt19937_64 rng(42);
    auto uniform = [&](std::size_t lo, std::size_t hi) { return lo + std::size_t(rng() % (hi - lo + 1)); };
    struct Plan {
        std::string path;
        double size;
        bool text;
    };
    std::vector<Plan> plan;
    const char* sections[] = {"blog", "shop", "docs", "about", "news"};
    for (std::size_t i = 0; i < kFiles; ++i) {
        Plan p;
        // The same mix of kinds at any size of site.
        const std::size_t k = i * 500 / kFiles;
        if (k < 220) {  // pages, 2-24 KB
            const char* section = sections[i % 5];
            p.path = i < 10
                         ? "page-" + std::to_string(i) + ".html"
                         : std::string(section) + "/" + std::to_string(i % 7) + "/page-" + std::to_string(i) + ".html";
            p.size = double(uniform(2 << 10, 24 << 10));
            p.text = true;
        } else if (k < 300) {  // styles and scripts, 1-64 KB
            p.path = (i % 2 ? "css/" : "js/lib/") + std::to_string(i) + (i % 2 ? ".css" : ".js");
            p.size = double(uniform(1 << 10, 64 << 10));
            p.text = true;
        } else if (k < 470) {  // images, 8-120 KB
            p.path = "assets/img/" + std::to_string(i % 12) + "/" + std::to_string(i % 3) + "/photo-" +
                     std::to_string(i) + ".jpg";
            p.size = double(uniform(8 << 10, 120 << 10));
            p.text = false;
        } else if (k < 497) {  // large images, 200-600 KB
            p.path = "assets/large/hero-" + std::to_string(i) + ".jpg";
            p.size = double(uniform(200 << 10, 600 << 10));
            p.text = false;
        } else {  // downloads, 1.5-3 MB
            p.path = "downloads/file-" + std::to_string(i) + ".zip";
            p.size = double(uniform(1536 << 10, 3 << 20));
            p.text = false;
        }
        plan.push_back(p);
    }
    double raw = 0;
    for (const auto& p : plan) raw += p.size;
    const double scale = double(kTotalBytes) / raw;
    std::vector<SiteFile> site;
    std::size_t total = 0;
    const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";
    for (std::size_t i = 0; i < plan.size(); ++i) {
        std::size_t n =
            i + 1 == plan.size() ? kTotalBytes - total : std::max<std::size_t>(1, std::size_t(plan[i].size * scale));
        std::string bytes(n, '\0');
        if (plan[i].text) {
            for (std::size_t k = 0; k < n; ++k) bytes[k] = words[(k * 7 + i) % words.size()];
        } else {
            for (std::size_t k = 0; k < n; k += 8) {
                const std::uint64_t r = rng();
                for (std::size_t b = 0; b < 8 && k + b < n; ++b) bytes[k + b] = char((r >> (8 * b)) & 0xFF);
            }
        }
        total += n;
        site.push_back({plan[i].path, std::move(bytes)});
    }
    return site;
}

// Every folder the site needs, parents first.
std::vector<std::string> site_folders(const std::vector<SiteFile>& site) {
    std::set<std::string> folders;
    for (const auto& f : site)
        for (auto slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1))
            folders.insert(f.path.substr(0, slash));
    std::vector<std::string> out(folders.begin(), folders.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const auto da = std::count(a.begin(), a.end(), '/'), db = std::count(b.begin(), b.end(), '/');
        return da != db ? da < db : a < b;
    });
    return out;
}

// Whether the folder holds exactly the site.
std::optional<std::string> tree_differs(const fs::path& root, const std::vector<SiteFile>& site) {
    std::size_t found = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) ++found;
    if (ec) return "the folder cannot be read";
    if (found != site.size()) return std::to_string(found) + " files instead of " + std::to_string(site.size());
    for (const auto& f : site)
        if (read_text(root / f.path) != f.bytes) return f.path + " differs";
    return std::nullopt;
}

// Runs a program with extra environment entries; answers its exit status.
int spawn_and_wait(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings = extra_env;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A credential store in memory: the benchmark has no desktop session.
class MemorySecrets final : public SecretBackend {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
        auto it = map_.find(service + "\n" + account);
        if (it == map_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<void> write(const std::string& service, const std::string& account, const std::string& value) override {
        map_[service + "\n" + account] = value;
        return {};
    }
    Result<void> remove(const std::string& service, const std::string& account) override {
        map_.erase(service + "\n" + account);
        return {};
    }

private:
    std::map<std::string, std::string> map_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int run(int rounds, const std::string& only) {
    for (const char* tool : {"/usr/bin/sftp", "/usr/bin/sshpass", "/usr/bin/curl"})
        if (::access(tool, X_OK) != 0) {
            std::cerr << tool << " is not installed.\n";
            return 2;
        }
    LoopbackServers servers;
    if (auto why = servers.start()) {
        std::cerr << "The servers could not start: " << *why << ".\n";
        return 2;
    }
    const fs::path scratch = servers.dir();

    // The site on local disk for the reference tools, and as the page sends it for ours.
    const auto site = generate_site();
    const auto folders = site_folders(site);
    for (const auto& f : site) write_text(scratch / "site" / f.path, f.bytes);
    std::vector<DeployFile> files;
    for (const auto& f : site) files.push_back(DeployFile{f.path, deploy::base64_encode(f.bytes)});

    // A registered project with one target per server.
    ::setenv("LOCALAPPDATA", (scratch / "data").c_str(), 1);
    (void)replace_secret_backend(std::make_unique<MemorySecrets>());
    const fs::path project = scratch / "project";
    fs::create_directories(project);
    auto db_path = app_database_path();
    auto db = db_path ? open_app_database(*db_path) : Result<Database>(db_path.error());
    if (!db || !insert_project_row(*db, "bench", "Bench", project.string(), "2024-01-01T00:00:00Z")) {
        std::cerr << "The benchmark project could not be registered.\n";
        return 2;
    }
    auto save = [&](const std::string& id, DeployProtocol protocol, std::uint16_t port, const char* user,
                    const char* password) {
        DeployTargetConfig t{id, id, protocol, "127.0.0.1", port, user, "bench"};
        return save_deploy_target("bench", project, t, std::string(password)).ok();
    };
    if (!save("sftp", DeployProtocol::Sftp, servers.sshd_port(), kSftpUser, kSftpPassword) ||
        !save("ftp", DeployProtocol::Ftp, servers.vsftpd_port(), kFtpUser, kFtpPassword)) {
        std::cerr << "The benchmark targets could not be saved.\n";
        return 2;
    }

    // The reference tools' inputs: a known_hosts line with the server's key, a batch file, a curl config.
    write_text(scratch / "known_hosts",
               "[127.0.0.1]:" + std::to_string(servers.sshd_port()) + " " + read_text(servers.host_key_pub()));
    auto sftp_batch = [&](const std::string& remote) {
        std::string batch = "mkdir " + remote + "\n";
        for (const auto& d : folders) batch += "mkdir " + remote + "/" + d + "\n";
        for (const auto& f : site)
            batch += "put " + (scratch / "site" / f.path).string() + " " + remote + "/" + f.path + "\n";
        write_text(scratch / "batch", batch);
    };
    auto curl_config = [&](const std::string& remote) {
        std::string config =
            "user = \"" + std::string(kFtpUser) + ":" + kFtpPassword + "\"\nftp-create-dirs\nsilent\nshow-error\n";
        for (const auto& f : site)
            config += "upload-file = \"" + (scratch / "site" / f.path).string() +
                      "\"\nurl = \"ftp://127.0.0.1:" + std::to_string(servers.vsftpd_port()) + "/" + remote + "/" +
                      f.path + "\"\n";
        write_text(scratch / "curl.conf", config);
    };

    struct Method {
        std::string name;
        DeployProtocol protocol;
        bool ours;
        std::vector<double> times;
    };
    std::vector<Method> methods = {{"deploy run, SFTP", DeployProtocol::Sftp, true, {}},
                                   {"sftp -b (OpenSSH)", DeployProtocol::Sftp, false, {}},
                                   {"deploy run, FTP", DeployProtocol::Ftp, true, {}},
                                   {"curl -T (FTP)", DeployProtocol::Ftp, false, {}}};

    // One measured upload into a fresh remote folder, checked on disk afterwards; nullopt on any failure.
    auto measure = [&](const Method& m, int round) -> std::optional<double> {
        const bool sftp = m.protocol == DeployProtocol::Sftp;
        const std::string remote =
            "bench-" + std::to_string(round) + "-" + (m.ours ? "ours" : "ref") + "-" + random_suffix();
        const fs::path home = sftp ? servers.sftp_home() : servers.ftp_home();
        double took = 0;
        if (m.ours) {
            std::vector<DeployFile> sent = files;
            // The same target, pointed at this upload's folder; its password stays in the store.
            DeployTargetConfig t{sftp ? "sftp" : "ftp",
                                 sftp ? "sftp" : "ftp",
                                 m.protocol,
                                 "127.0.0.1",
                                 sftp ? servers.sshd_port() : servers.vsftpd_port(),
                                 sftp ? kSftpUser : kFtpUser,
                                 remote};
            if (!save_deploy_target("bench", project, t, std::nullopt)) return std::nullopt;
            DeployJobEnv env;
            const auto start = Clock::now();
            auto report = run_deploy_job(DeployJobRequest{"bench", t.id, std::move(sent), {}}, env);
            took = seconds_since(start);
            if (!report || !report->ok) {
                std::cerr << m.name << ": the deploy failed: "
                          << (report ? ordered_json(to_ordered_json(*report)).dump() : report.error().display())
                          << "\n";
                return std::nullopt;
            }
        } else if (sftp) {
            sftp_batch(remote);
            const auto start = Clock::now();
            const int status = spawn_and_wait(
                {"/usr/bin/sshpass", "-e", "/usr/bin/sftp", "-q", "-oBatchMode=no", "-oStrictHostKeyChecking=yes",
                 "-oUserKnownHostsFile=" + (scratch / "known_hosts").string(), "-oGlobalKnownHostsFile=/dev/null",
                 "-oPreferredAuthentications=password", "-P", std::to_string(servers.sshd_port()), "-b",
                 (scratch / "batch").string(), std::string(kSftpUser) + "@127.0.0.1"},
                {std::string("SSHPASS=") + kSftpPassword});
            took = seconds_since(start);
            if (status != 0) {
                std::cerr << m.name << ": sftp exited with " << status << "\n";
                return std::nullopt;
            }
        } else {
            curl_config(remote);
            const auto start = Clock::now();
            const int status = spawn_and_wait({"/usr/bin/curl", "-K", (scratch / "curl.conf").string()});
            took = seconds_since(start);
            if (status != 0) {
                std::cerr << m.name << ": curl exited with " << status << "\n";
                return std::nullopt;
            }
        }
        auto differs = tree_differs(home / remote, site);
        std::error_code ec;
        fs::remove_all(home / remote, ec);
        if (differs) {
            std::cerr << m.name << ": the uploaded tree is wrong: " << *differs << "\n";
            return std::nullopt;
        }
        return took;
    };

    std::printf("site: %zu files, %zu folders, %.1f MiB\n", site.size(), folders.size(),
                double(kTotalBytes) / (1 << 20));
    for (int round = 1; round <= rounds; ++round) {
        // Alternate which side goes first, so neither always meets a warm or a cold server.
        std::vector<std::size_t> order =
            round % 2 ? std::vector<std::size_t>{0, 1, 2, 3} : std::vector<std::size_t>{1, 0, 3, 2};
        for (std::size_t i : order) {
            if (!only.empty() && methods[i].name.find(only) == std::string::npos) {
                methods[i].times.push_back(0);
                continue;
            }
            auto took = measure(methods[i], round);
            if (!took) return 1;
            methods[i].times.push_back(*took);
        }
        std::printf("round %d:", round);
        for (const auto& m : methods) std::printf("  %s %.3f s", m.name.c_str(), m.times.back());
        std::printf("\n");
        std::fflush(stdout);
    }
    for (const auto& m : methods)
        std::printf("%-20s median %.3f s (%.1f MiB/s)\n", m.name.c_str(), median(m.times),
                    double(kTotalBytes) / (1 << 20) / median(m.times));
    auto paired = [&](const Method& ours, const Method& ref) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < ours.times.size(); ++r)
            if (ref.times[r] > 0) ratios.push_back(ours.times[r] / ref.times[r]);
        return ratios.empty() ? 0.0 : median(ratios);
    };
    const double sftp_ratio = paired(methods[0], methods[1]);
    const double ftp_ratio = paired(methods[2], methods[3]);
    std::printf("median of the rounds' ratios: SFTP %.2fx the time of sftp -b, FTP %.2fx the time of curl\n",
                sftp_ratio, ftp_ratio);
    std::printf("deploy.sftp: %.2fx (goal <= 1.3x)\n", sftp_ratio);
    std::printf("deploy.ftp: %.2fx (goal <= 1.3x)\n", ftp_ratio);
    return 0;
}

}  // namespace
}  // namespace marlix

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--smoke") {
        marlix::kFiles = 50;
        marlix::kTotalBytes = 2u << 20;
        return marlix::run(1, "");
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    return marlix::run(rounds, argc > 2 ? argv[2] : "");
}
