// Timing program of bench/library: rebuilds the library index over a corpus folder the script generated and
// times `search_library` through the command body, exactly as the dispatcher runs it (filter parse, index open
// with its freshness check, query, hits as JSON).
//
//   library_bench <folder holding v2> <scratch data folder> [--smoke]
//
// Prints one line per figure and ends with one line per goal. --smoke times one rebuild and a few queries.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/library.hpp"
#include "library/index.hpp"
#include "library/queries.hpp"

namespace fs = std::filesystem;
using namespace marlix;

namespace {

int kRebuilds = 5;
int kWarmUp = 10;
int kRuns = 201;
constexpr double kRebuildGoalMs = 2000;
constexpr double kQueryGoalMs = 5;

double now_ms() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double, std::milli>(clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& what, const AppError& e) {
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(), e.display().c_str());
    std::exit(1);
}

struct Query {
    std::string text;
    std::string filters;
};

// Median milliseconds of one search_library call, cycling through the queries of one kind; also checks that
// every query finds something, so a figure never comes from an empty answer.
double time_queries(const char* kind, const std::vector<Query>& queries, std::int64_t limit) {
    for (const auto& q : queries) {
        auto hits = commands::search_library(q.text, q.filters, limit);
        if (!hits) fail(std::string("search ") + kind, hits.error());
        if (hits->empty()) {
            std::fprintf(stderr, "search %s: [%s] %s found nothing\n", kind, q.text.c_str(), q.filters.c_str());
            std::exit(1);
        }
    }
    for (int i = 0; i < kWarmUp; ++i) (void)commands::search_library(queries[0].text, queries[0].filters, limit);
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const Query& q = queries[size_t(i) % queries.size()];
        const double start = now_ms();
        auto hits = commands::search_library(q.text, q.filters, limit);
        times.push_back(now_ms() - start);
        if (!hits) fail(std::string("search ") + kind, hits.error());
    }
    return median(times);
}

// The same queries on the index the commands keep open, timed inside the call: what a search costs beyond the
// freshness check.
double time_on_open_index(const std::vector<Query>& queries, std::int64_t limit) {
    std::vector<double> times;
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
        const Query& q = queries[size_t(i) % queries.size()];
        auto filters = library::parse_library_filters(q.filters);
        if (!filters) fail("filters", filters.error());
        auto hits = library::with_library_index([&](library::IndexSession& index) -> Result<json> {
            const double start = now_ms();
            auto found = library::search_in(index.db, q.text, *filters, limit, &index.statements, index.rowids_aligned);
            if (i >= kWarmUp) times.push_back(now_ms() - start);
            return found;
        });
        if (!hits) fail("search", hits.error());
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "--smoke")) {
        std::fprintf(stderr, "usage: library_bench <folder holding v2> <scratch data folder> [--smoke]\n");
        return 2;
    }
    if (argc == 4) {
        kRebuilds = 1;
        kWarmUp = 1;
        kRuns = 11;
    }
    const fs::path corpus_root = argv[1];
    const fs::path data_home = argv[2];
    ::setenv("TOLVANE_CORPUS", corpus_root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::unsetenv("LOCALAPPDATA");
    const fs::path database = data_home / "Tolvane" / library::kLibraryDatabaseName;

    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(corpus_root / "v2"))
        if (e.path().extension() == ".json") ++files;

    // Full rebuilds: every record file read, parsed and inserted, the new file renamed into place.
    std::vector<double> rebuilds;
    for (int i = 0; i < kRebuilds; ++i) {
        std::error_code ec;
        fs::remove(database, ec);
        const double start = now_ms();
        auto db = library::open_library_index();
        if (!db) fail("rebuild", db.error());
        db->close();
        rebuilds.push_back(now_ms() - start);
    }
    const double rebuild_ms = median(rebuilds);
    struct stat st {};
    const double db_mb = ::stat(database.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0;

    // Opening the index: the freshness check every library command pays before its query (here with a
    // connection of its own, as open_library_index answers one).
    std::vector<double> opens;
    for (int i = 0; i < kRuns; ++i) {
        const double start = now_ms();
        auto db = library::open_library_index();
        if (!db) fail("open", db.error());
        db->close();
        opens.push_back(now_ms() - start);
    }

    const std::vector<Query> one_word = {
        {"gallery", ""}, {"newsletter", ""}, {"pricing", ""}, {"testimonial", ""}, {"accordion", ""}};
    const std::vector<Query> three_words = {{"responsive pricing table", ""},
                                            {"contact form validation", ""},
                                            {"photo gallery lightbox", ""},
                                            {"sticky navigation menu", ""},
                                            {"customer testimonial slider", ""}};
    const std::vector<Query> filtered = {
        {"gallery", R"({"category": "Gallery", "mobileStates": ["verified", "fixed"]})"},
        {"form", R"({"category": "Forms", "hooks": ["js.validate"], "origin": ["curated"]})"},
        {"pricing", R"({"validationStates": ["unverified", "validated"], "parameterTypes": ["color", "range"]})"},
        {"card", R"({"subcategory": "Cards", "dependencies": ["chart.js", "tom-select"]})"},
        {"", R"({"category": "Hero", "hooks": ["css.responsive"]})"},
    };
    // The search box asks for 50 hits (the client's default); browsing asks for the full thousand.
    const double one_ms = time_queries("one word", one_word, 50);
    const double three_ms = time_queries("three words", three_words, 50);
    const double filtered_ms = time_queries("filtered", filtered, 50);
    const double browse_ms = time_queries("browse", {{"", ""}}, 1000);

    std::printf("records: %zu files\n", files);
    std::printf("rebuild: %.0f ms median of %d full rebuilds\n", rebuild_ms, kRebuilds);
    std::printf("database: %.1f MB\n", db_mb);
    std::printf("open with freshness check: %.2f ms median\n", median(opens));
    std::printf("search one word: %.2f ms median; on an open index %.2f ms\n", one_ms,
                time_on_open_index(one_word, 50));
    std::printf("search three words: %.2f ms median; on an open index %.2f ms\n", three_ms,
                time_on_open_index(three_words, 50));
    std::printf("search filtered: %.2f ms median; on an open index %.2f ms\n", filtered_ms,
                time_on_open_index(filtered, 50));
    std::printf("browse listing of 1000 hits: %.2f ms median (no goal)\n", browse_ms);
    const double slowest = std::max({one_ms, three_ms, filtered_ms});
    std::printf("library.query: %.2f ms (goal <= %.0f ms)\n", slowest, kQueryGoalMs);
    std::printf("library.rebuild: %.0f ms (goal <= %.0f ms)\n", rebuild_ms, kRebuildGoalMs);
    return 0;
}
