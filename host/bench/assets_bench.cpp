// The icon catalogue and the font scheme through the host's own code, beside bare reads of the same bytes:
// - icon_catalogue through dispatch_command over the whole installed icon set, beside a bare readdir of the two
//   variant folders;
// - the mxfont handler serving the library's ~100 KB face (its name holds spaces, sent as the web view sends
//   them), beside open() and read() of the same file.
// Each figure is the median of repeated calls in the same run. Goals: the catalogue under 20 ms; the font
// answer at most 2 times the bare read.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fonts/library.hpp"
#include "fonts/scheme.hpp"
#include "app/dispatcher.hpp"
#include "support/test_context.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::size_t bare_listing(const fs::path& icons) {
    std::size_t n = 0;
    for (const char* variant : {"outline", "filled"}) {
        DIR* dir = ::opendir((icons / variant).c_str());
        if (!dir) continue;
        while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

std::size_t bare_read(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    return bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    // A smoke run (--smoke) times each side a few times, to prove the whole path in a few seconds.
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    marlix::testing_support::TestContext ctx;
    auto icons = marlix::fonts::icon_library_dir();
    auto fonts = marlix::fonts::font_library_dir();
    if (!icons || !fonts) {
        std::fprintf(stderr, "the library folders could not be found\n");
        return 1;
    }
    const int kCatalogueRuns = smoke ? 3 : 21;
    std::vector<double> catalogue, listing;
    std::size_t entries = 0;
    for (int i = 0; i < kCatalogueRuns; ++i) {
        auto start = Clock::now();
        std::size_t listed = bare_listing(*icons);
        listing.push_back(ms_since(start));
        start = Clock::now();
        bool ok = marlix::dispatch_command(ctx, "icon_catalogue", marlix::json::object(), [&](marlix::Answer a) {
            if (a.ok) entries = a.value.size();
        });
        catalogue.push_back(ms_since(start));
        if (!ok || entries != listed) {
            std::fprintf(stderr, "the catalogue answered %zu entries beside %zu files\n", entries, listed);
            return 1;
        }
    }

    const std::string name = "Merriweather Variable Italic.woff2";
    const fs::path file = *fonts / name;
    const marlix::SchemeRequest request{"GET", "mxfont://localhost/fonts/Merriweather%20Variable%20Italic.woff2",
                                        "/fonts/Merriweather%20Variable%20Italic.woff2", ""};
    const int kFontRuns = smoke ? 11 : 501;
    std::vector<double> served, read;
    std::size_t size = 0;
    for (int i = 0; i < kFontRuns; ++i) {
        auto start = Clock::now();
        size = bare_read(file);
        read.push_back(ms_since(start));
        start = Clock::now();
        auto answer = marlix::serve_font(ctx, request);
        served.push_back(ms_since(start));
        if (answer.status != 200 || answer.body.size() != size) {
            std::fprintf(stderr, "the font scheme answered %d with %zu bytes\n", answer.status, answer.body.size());
            return 1;
        }
    }
    const double c = median(catalogue), l = median(listing), s = median(served), r = median(read);
    std::printf("icon_catalogue: %zu entries, median %.2f ms (bare readdir of the same folders %.2f ms)\n", entries, c,
                l);
    std::printf("mxfont: %zu bytes, median %.3f ms (bare read of the same file %.3f ms), %.2fx\n", size, s, r, s / r);
    std::printf("assets.catalogue: %.2f ms (goal < 20 ms)\n", c);
    std::printf("assets.font: %.2fx (goal <= 2x)\n", s / r);
    return 0;
}
