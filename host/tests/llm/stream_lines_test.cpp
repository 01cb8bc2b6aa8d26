// The line reader of a streamed answer: bytes that are not UTF-8 become U+FFFD before a line is read, whether
// the line is cut between network pieces or not, and the line ends are dropped.
#include <gtest/gtest.h>

#include "llm/llm_fixture.hpp"
#include "llm/stream_lines.hpp"

namespace marlix::llm {
namespace {

using testing_support::EventLog;

// The chunk texts of an OpenAI-style body read in pieces of `width` bytes (0: in one piece).
std::vector<std::string> read_chunks(const std::string& body, std::size_t width) {
    EventLog log;
    ChunkSink sink{log.emitter(), "llm-chunk-t", std::nullopt};
    StreamAnswer answer = empty_stream_result();
    StreamLineReader reader("p", ProviderKind{ProviderKind::openai}, sink, answer);
    const std::size_t step = width == 0 ? body.size() + 1 : width;
    for (std::size_t at = 0; at < body.size(); at += step)
        EXPECT_TRUE(reader.feed(std::string_view(body).substr(at, step)));
    reader.finish();
    std::vector<std::string> out;
    for (const auto& p : log.payloads("llm-chunk-t")) out.push_back(p.get<std::string>());
    return out;
}

std::string data_line(const std::string& content_bytes, const char* end = "\n") {
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content_bytes + "\"}}]}" + end;
}

TEST(StreamLineReaderTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Row {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Row rows[] = {
        {"valid text of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", "aé€😀z"},
        {"a lone continuation byte", "a\x80z", "a" + r + "z"},
        {"an overlong two-byte form", "\xC0\x80", r + r},
        {"an overlong three-byte form", "\xE0\x80\x80", r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"a byte that never starts a character", "\xF5z", r + "z"},
        {"a sequence cut short by ASCII", "\xE2\x82z", r + "z"},
        {"a sequence cut short at the end of the string", "\xF0\x9F\x98", r},
        {"long ASCII runs around a bad byte", std::string(20, 'a') + "\xFF" + std::string(9, 'b'),
         std::string(20, 'a') + r + std::string(9, 'b')},
    };
    for (const auto& row : rows) {
        for (const char* end : {"\n", "\r\n", ""}) {
            const std::string body = data_line(row.bytes, end);
            for (std::size_t width : {0, 1, 2, 5}) {
                EXPECT_EQ(read_chunks(body, width), std::vector<std::string>{row.text})
                    << row.what << ", line end " << (*end ? "present" : "absent") << ", pieces of " << width;
            }
        }
    }
}

TEST(StreamLineReaderTest, ABadByteInOneLineLeavesTheNextLineAlone) {
    const std::string body = data_line("\xC3") + data_line("\xC3\xA9");  // the next line starts with a valid "é"
    for (std::size_t width : {0, 1, 3})
        EXPECT_EQ(read_chunks(body, width), (std::vector<std::string>{"\xEF\xBF\xBD", "é"})) << width;
}

}  // namespace
}  // namespace marlix::llm
