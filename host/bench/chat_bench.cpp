// chat_list over 500 conversations of 50 messages each: the first list (nothing remembered) against a bare
// loop that reads and parses the same files with the same JSON library, interleaved round by round so both
// see the same machine, and a list once nothing has changed since the last one. Prints the medians.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_reader.hpp"
#include "chat/store.hpp"
#include "commands/chat.hpp"
#include "commands/site.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using marlix::json;

// The double-based milli duration keeps the fraction, so 1500 microseconds come back as 1.5.
double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's samples stay in round order. An even count averages the two
// middle values: {4, 1, 3, 2} gives 2.5. It needs at least one sample, since an empty vector has
// no middle to index.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Builds the message from its two indexes alone, so every run writes the same data. For c = 2 and
// m = 27 the content is 320 times 'b' (27 % 26 = 1), the role is assistant and createdAt is
// 1700000002027.
json message(int c, int m) {
    json j{{"id", "m" + std::to_string(m)},
           {"role", m % 2 ? "assistant" : "user"},
           {"content", std::string(320, char('a' + m % 26)) + " — turn " + std::to_string(m)},
           {"createdAt", 1700000000000LL + c * 1000 + m}};
    // Odd turns are the assistant's and carry nested arrays, so 25 of the 50 messages give the
    // parser more than flat strings.
    if (m % 2) {
        j["inputTokens"] = 1200 + m;
        j["outputTokens"] = 300 + m;
        j["slices"] = json::array({json{{"kind", "page"}, {"id", "home"}, {"tokens", 250}},
                                   json{{"kind", "snippet"}, {"id", "hero-banner"}, {"tokens", 120}}});
        j["codeBlocks"] = json::array({json{{"language", "css"}, {"code", ".hero { padding: 2rem; }"}}});
    }
    return j;
}

// The bare loop: every file of the folder read whole and parsed, nothing else.
std::size_t bare_loop(const fs::path& dir) {
    // Files that can't be opened or parsed are left out of the count, which main compares with the
    // number of conversations.
    std::size_t parsed = 0;
    DIR* d = ::opendir(dir.c_str());
    while (struct dirent* e = ::readdir(d)) {
        // Skips "." and ".." along with hidden files.
        if (e->d_name[0] == '.') continue;
        int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string bytes;
        char buf[65536];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, std::size_t(n));
        ::close(fd);
        // With exceptions turned off, malformed text yields a discarded value instead of a throw.
        json doc = json::parse(bytes, nullptr, false);
        if (!doc.is_discarded()) ++parsed;
    }
    ::closedir(d);
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    // A smoke run (--smoke) lists 50 conversations in three rounds, to prove the whole path in a few seconds.
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    const int conversations = smoke ? 50 : 500, messages = 50;
    // An argument that isn't a number becomes 0 through atoi and is raised to 3, as are 1 and 2,
    // so median gets samples to work on.
    const int rounds = smoke ? 3 : argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    char tmpl[] = "/tmp/marlix-chat-bench-XXXXXX";
    // mkdtemp writes the unique name over the X's, which is why the template is a mutable array.
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path base = tmpl;
    ::setenv("XDG_DATA_HOME", base.c_str(), 1);
    ::unsetenv("LOCALAPPDATA");

    // A failed round sets this and leaves the loop rather than returning, so the scratch folder is
    // still removed.
    int status = 0;
    auto site = marlix::commands::ensure_site("default", "Bench", "2026-03-01T09:05:00Z");
    if (!site) {
        std::fprintf(stderr, "the project could not be made: %s\n", site.error().display().c_str());
        return 1;
    }
    for (int c = 0; c < conversations; ++c) {
        json list = json::array();
        for (int m = 0; m < messages; ++m) list.push_back(message(c, m));
        marlix::ConversationDocument doc;
        json raw{{"id", "conversation-" + std::to_string(c)},
                 {"title", "Conversation " + std::to_string(c)},
                 {"messages", list},
                 {"updatedAt", 1700000000000LL + c}};
        // The document is filled through the reader, and a failed read short-circuits the test
        // below before chat_save is called.
        marlix::JsonReader reader(raw);
        marlix::ConversationDocument::read(reader, doc);
        if (!reader || !marlix::commands::chat_save("default", doc)) {
            std::fprintf(stderr, "conversation %d could not be saved: %s\n", c, reader.why().c_str());
            return 1;
        }
    }
    const fs::path dir = base / "Tolvane" / "projects" / "default" / ".chat";
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(dir)) bytes += e.file_size();

    std::vector<double> bare, first, unchanged;
    for (int i = 0; i < 2; ++i) (void)bare_loop(dir);  // page cache and allocator warm for both sides
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        std::size_t parsed = bare_loop(dir);
        auto t1 = Clock::now();
        // Called between t1 and t2, so the cost of forgetting counts towards neither side.
        marlix::forget_conversation_rows_for_tests();
        auto t2 = Clock::now();
        auto rows = marlix::commands::chat_list("default");
        auto t3 = Clock::now();
        auto again = marlix::commands::chat_list("default");
        auto t4 = Clock::now();
        // The second list must equal the first, so a quick but wrong answer can't pass as a good
        // figure.
        if (parsed != std::size_t(conversations) || !rows || rows->size() != std::size_t(conversations) || !again ||
            *again != *rows) {
            std::fprintf(stderr, "the list did not answer every conversation\n");
            status = 1;
            break;
        }
        bare.push_back(millis(t1 - t0));
        first.push_back(millis(t3 - t2));
        unchanged.push_back(millis(t4 - t3));
    }
    // The error code overload keeps a failed cleanup from throwing away the measurements.
    std::error_code ec;
    fs::remove_all(base, ec);
    // Must come before the medians: a failure in the first round leaves all three vectors empty.
    if (status) return status;
    const double b = median(bare), f = median(first), u = median(unchanged);
    std::printf("%d conversations of %d messages, %.1f MB, %d rounds, interleaved\n", conversations, messages,
                double(bytes) / 1e6, rounds);
    std::printf("bare read + json::parse loop: median %.2f ms\n", b);
    std::printf("chat_list, nothing remembered: median %.2f ms\n", f);
    std::printf("chat_list, nothing changed:    median %.2f ms\n", u);
    std::printf("chat.list: %.2fx (goal <= 1.2x)\n", f / b);
    std::printf("chat.unchanged: %.2f ms (goal < 16 ms)\n", u);
    return 0;
}
