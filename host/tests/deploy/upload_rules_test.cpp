// The pure rules of a deploy: upload names, Base64 contents, quoted names, remote folders and the passive
// reply's port.
#include <gtest/gtest.h>

#include "deploy/ftp_transport.hpp"
#include "deploy/run.hpp"
#include "deploy/text.hpp"
#include "deploy/transport.hpp"

namespace marlix {
namespace {

// Feeds fixed inputs to the deploy's text rules and compares the exact answer, so a reworded
// refusal fails as surely as a changed verdict. refusal_of folds a Result into one string, which
// lets accepted and refused names share a table and a single comparison. The tests share no state
// and can run in any order.
std::string refusal_of(const Result<void>& r) { return r.ok() ? std::string("(accepted)") : r.error().display(); }

TEST(DeployUploadRules, UploadNamesAreCheckedInOrder) {
    const std::string plain_only = " must be a plain name with forward slashes only.";
    const std::string segments = " must not contain empty, ., or .. segments.";
    struct Row {
        std::string name;
        std::string answer;
    };
    // Names come back in their quoted form, so one backslash is shown as two and the zero byte as
    // \0. A leading slash is refused through the segment rule: "/etc/passwd" splits into "", "etc"
    // and "passwd", and the first is empty.
    const Row rows[] = {
        {"index.html", "(accepted)"},
        {"data/menu.json", "(accepted)"},
        {" spaced name.html", "(accepted)"},  // blanks stay part of the name
        {"", "A file to upload has an empty name and cannot be placed."},
        {" \t\u3000", "A file to upload has an empty name and cannot be placed."},
        {"a\\b.html", "The file name \"a\\\\b.html\"" + plain_only},
        {"C:page.html", "The file name \"C:page.html\"" + plain_only},
        {std::string("nul\0x", 5), "The file name \"nul\\0x\"" + plain_only},
        {"/etc/passwd", "The file name \"/etc/passwd\"" + segments},
        {"../outside.html", "The file name \"../outside.html\"" + segments},
        {"a/./b", "The file name \"a/./b\"" + segments},
        {"a//b", "The file name \"a//b\"" + segments},
        {"folder/", "The file name \"folder/\"" + segments},
        {"line\nbreak/..", "The file name \"line\\nbreak/..\"" + segments},
    };
    for (const auto& row : rows) EXPECT_EQ(refusal_of(check_upload_name(row.name)), row.answer) << row.name;
}

TEST(DeployUploadRules, Base64IsStrictStandardPadded) {
    struct Row {
        std::string text;
        std::optional<std::string> bytes;  // nullopt: refused
    };
    // "aGk=" carries 18 bits for two bytes, and the two left over must be zero. k is 36 (100100)
    // and leaves 00; l is 37 (100101) and leaves 01, so "aGl=" is refused.
    const Row rows[] = {
        {"", ""},
        {"aGk=", "hi"},
        {"aGk/", std::string("hi?", 3)},
        {"AP8=", std::string("\0\xff", 2)},
        {"aGk", std::nullopt},     // padding missing
        {"aGl=", std::nullopt},    // non-zero trailing bits
        {"aG==", std::nullopt},    // non-zero trailing bits
        {"aGk=\n", std::nullopt},  // no white space skipped
        {"aG k", std::nullopt},
        {"a-_=", std::nullopt},  // URL-safe alphabet refused
        {"=aGk", std::nullopt},
        {"aGk=aGk=", std::nullopt},  // padding before the end
    };
    for (const auto& row : rows) {
        auto r = deploy::base64_decode(row.text);
        // An accepted text must also be what the encoder gives back for its bytes, so the same
        // contents have one spelling.
        if (row.bytes) {
            ASSERT_TRUE(r.ok()) << row.text;
            EXPECT_EQ(*r, *row.bytes);
            EXPECT_EQ(deploy::base64_encode(*row.bytes), row.text);
        } else {
            EXPECT_FALSE(r.ok()) << row.text;
        }
    }
    // The upload's wrapper adds the file's name around the decoder's own reason.
    auto refused = decode_upload_base64(DeployFile{"css/site.css", "aGk"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "The contents of css/site.css are not valid base64 (the length 3 is not a multiple of 4, so the padding "
              "is missing or the text was cut) and the file cannot be uploaded.");
}

TEST(DeployUploadRules, LongBase64RoundTripsAndNamesTheFaultWhereItIs) {
    // Every length up to a few quads past the fast path's edges, with every byte value.
    for (std::size_t n = 0; n < 800; n += (n < 40 ? 1 : 37)) {
        std::string bytes(n, '\0');
        // 131 is odd, so 256 consecutive values of i give each byte value once; n shifts the
        // pattern from one length to the next.
        for (std::size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + n) & 0xFF);
        auto r = deploy::base64_decode(deploy::base64_encode(bytes));
        ASSERT_TRUE(r.ok()) << n;
        EXPECT_TRUE(*r == bytes) << n;
    }
    // A fault far into a long text is reported at its own offset, as in a short one.
    const std::string good = deploy::base64_encode(std::string(6000, 'z'));
    struct Row {
        std::size_t at;
        char symbol;
        std::string fault;
    };
    const Row rows[] = {
        {4001, '*', "at offset 4001"},
        {4002, '=', "padding at offset 4002 before the end of the text"},
        {good.size() - 1, '-', "at offset " + std::to_string(good.size() - 1)},
    };
    for (const auto& row : rows) {
        std::string text = good;
        text[row.at] = row.symbol;
        auto r = deploy::base64_decode(text);
        ASSERT_FALSE(r.ok()) << row.at;
        EXPECT_NE(failure_text(r.error()).find(row.fault), std::string::npos) << failure_text(r.error());
    }
}

TEST(DeployUploadRules, QuotedFormEscapesWhatCannotBeSeen) {
    EXPECT_EQ(deploy::quoted("plain/path"), "\"plain/path\"");
    EXPECT_EQ(deploy::quoted("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
    // The explicit length keeps the final zero byte, which a plain C string would drop.
    EXPECT_EQ(deploy::quoted(std::string("t\tr\rn\n0\0", 8)), "\"t\\tr\\rn\\n0\\0\"");
    // The literal is split because \x takes as many hex digits as follow: joined, the "de" of
    // "del" would become part of the escape.
    EXPECT_EQ(deploy::quoted("bell\x07"
                             "del\x7f"),
              "\"bell\\u{7}del\\u{7f}\"");
    EXPECT_EQ(deploy::quoted("zero\u200bwidth caf\u00e9"), "\"zero\\u{200b}width caf\u00e9\"");
}

TEST(DeployUploadRules, RemotePathPieces) {
    using V = std::vector<std::string>;
    // Parents come before their children, the order in which folders can be made one by one.
    // Leading, doubled and trailing slashes add no prefix, and the leading one is not kept.
    EXPECT_EQ(remote_dir_prefixes("/a//b/c/"), (V{"a", "a/b", "a/b/c"}));
    EXPECT_EQ(remote_dir_prefixes("site"), (V{"site"}));
    // Dot segments are passed on as written, not resolved.
    EXPECT_EQ(remote_dir_prefixes("./x/.."), (V{".", "./x", "./x/.."}));
    EXPECT_EQ(remote_dir_prefixes(""), V{});
    EXPECT_EQ(remote_dir_prefixes("///"), V{});

    EXPECT_EQ(join_remote_path("site", "a/b.html"), "site/a/b.html");
    // An empty folder adds no slash; "/b.html" would be another path.
    EXPECT_EQ(join_remote_path("", "b.html"), "b.html");
    EXPECT_EQ(remote_parent("a/b/c.html"), std::optional<std::string>("a/b"));
    EXPECT_EQ(remote_parent("c.html"), std::nullopt);
}

TEST(DeployUploadRules, PassiveReplyGivesOnlyThePort) {
    // The last two numbers are the high and low byte of the port: 117 * 256 + 166 = 30118. The
    // four address numbers are not part of the answer.
    EXPECT_EQ(parse_pasv_port("227 Entering Passive Mode (127,0,0,2,117,166)."), std::uint16_t(117 * 256 + 166));
    // Servers that leave out the parentheses.
    EXPECT_EQ(parse_pasv_port("227 Entering Passive Mode 10,1,2,3,4,1"), std::uint16_t(1025));
    // Refused in turn: five numbers instead of six, a number above 255, and port 0.
    EXPECT_EQ(parse_pasv_port("227 Entering Passive Mode (1,2,3,4,5)"), std::nullopt);
    EXPECT_EQ(parse_pasv_port("227 (1,2,3,4,256,1)"), std::nullopt);
    EXPECT_EQ(parse_pasv_port("227 (1,2,3,4,0,0)"), std::nullopt);
}

}  // namespace
}  // namespace marlix
