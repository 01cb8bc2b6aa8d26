// The host and the interface must agree byte for byte on the identifier grammars and on the text a version
// address is taken over. Both read the same case files from testdata/shared at the repository root.
#include <gtest/gtest.h>

#include "source_root.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "site/record_checks.hpp"
#include "site/snapshots.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;

// Holds the host's identifier checks, hashing, version store and record validation against shared
// case files, and carries its own small model of JSON.stringify to judge canonical texts. An
// unreadable case file is reported and becomes an empty array, which the size checks of the tests
// then refuse, so no test passes by looping over nothing. For canonical texts, CanonicalForm walks
// the bytes, using js_number_text for numbers and utf16_of for key order, while same_value
// compares the parsed text with the case's input. These helpers have a test with fixed rows, so a
// failure there puts the canonical results in doubt too.
json load_cases(const std::string& name) {
    const fs::path path = fs::path(MARLIX_SOURCE_ROOT) / "testdata" / "shared" / name;
    auto text = testing_support::read_file(path);
    EXPECT_TRUE(text.has_value()) << path;
    if (!text) return json::array();
    json doc = json::parse(*text);
    // A plain list of cases, or an object that holds them under "cases".
    return doc.is_object() ? doc.at("cases") : doc;
}

// ------------------------------------------------------------------ what the interface's serialiser writes

// Number::toString: shortest round-trip digits, plain up to 21 integer digits, else exponent form.
std::string js_number_text(double v) {
    // Negative zero equals 0 as well, so it loses its sign here, as it does in JavaScript.
    if (v == 0) return "0";
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double. The
    // sign is left out and added later, so the text starts with a digit.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int k = int(digits.size());
    // The value is 0.digits times 10 to the power n, so n is where the decimal point falls. For
    // 123456789.125 the text is 1.23456789125e+08, which gives k = 12 and n = 9: nine digits, the
    // point, then "125".
    const int n = std::atoi(sci.c_str() + e + 1) + 1;
    std::string out = v < 0 ? "-" : "";
    // An integer is padded with zeros: 1e20 has k = 1 and n = 21, so 20 zeros follow the 1. 1e21
    // has n = 22 and falls through to the exponent form.
    if (k <= n && n <= 21) return out + digits + std::string(size_t(n - k), '0');
    if (0 < n && n <= 21) return out + digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    // For 0.000001 n is -5, giving five zeros after the point; for 1e-7 n is -6, which goes to the
    // exponent form.
    if (-6 < n && n <= 0) return out + "0." + std::string(size_t(-n), '0') + digits;
    // The exponent is written anew because to_chars pads it to two digits: 1e-07 has to become
    // 1e-7.
    const int exp = n - 1;
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    return out + "e" + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
}

// JavaScript orders strings by UTF-16 units, which differs from byte order above U+FFFF. The input
// must be valid UTF-8, since continuation bytes are not checked; keys come here after the JSON
// parser has accepted them.
std::u16string utf16_of(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        char32_t cp = len == 1 ? c : (c & (0x7F >> len));
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here, and its upper and lower ten bits give the pair D83D
            // DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

// Walks the text and fails on anything a compact, key-sorted JSON.stringify could not have written.
class CanonicalForm {
public:
    // Keeps a reference and not a copy, so the text must outlive the object. A temporary works
    // when problem() is called in the same expression.
    explicit CanonicalForm(const std::string& text) : s_(text) {}

    // Answers an empty string for a good text, else the first problem met. The position and the
    // message are not reset, so an object serves one call.
    std::string problem() {
        value();
        if (why_.empty() && i_ != s_.size()) fail("text after the value");
        return why_;
    }

private:
    // Only the first message is kept: enclosing levels may fail again while the recursion unwinds,
    // and those reports would hide the cause.
    void fail(const std::string& why) {
        if (why_.empty()) why_ = why + " at byte " + std::to_string(i_);
    }
    // Turns false after a failure as well as at the end of the text, which is what stops every
    // enclosing loop.
    bool more() const { return why_.empty() && i_ < s_.size(); }

    // Expects the opening quote at the current position and answers the decoded text, since keys
    // are ordered by their characters and not by their escapes. On failure the answer is empty and
    // the message is set.
    std::string string_token() {
        const size_t start = i_++;
        while (more() && s_[i_] != '"') {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c < 0x20) return fail("a raw control character"), "";
            if (c != '\\') {
                ++i_;
                continue;
            }
            // A backslash at the very end gives 0, which matches no escape and is refused below.
            const char esc = i_ + 1 < s_.size() ? s_[i_ + 1] : 0;
            if (std::string_view("\"\\bfnrt").find(esc) != std::string_view::npos) {
                i_ += 2;
                continue;
            }
            if (esc != 'u' || i_ + 6 > s_.size()) return fail("an escape JSON.stringify does not write"), "";
            const std::string hex = s_.substr(i_ + 2, 4);
            const unsigned long cp = std::strtoul(hex.c_str(), nullptr, 16);
            const bool lower = hex.find_first_of("ABCDEF") == std::string::npos;
            const bool needed =
                (cp < 0x20 && std::string_view("\b\f\n\r\t").find(char(cp)) == std::string_view::npos) ||
                (cp >= 0xD800 && cp <= 0xDFFF);
            if (!lower || !needed) return fail("the escape \\u" + hex + " where JSON.stringify writes otherwise"), "";
            i_ += 6;
        }
        if (!more()) return fail("an unterminated string"), "";
        ++i_;
        return json::parse(s_.substr(start, i_ - start)).get<std::string>();
    }

    void number_token() {
        // Takes the longest run of number characters without checking its grammar. The comparison
        // with the rewritten number does that: 1.0, 1E5 and -0 all differ from what js_number_text
        // gives.
        const size_t start = i_;
        while (i_ < s_.size() && std::string_view("-+.eE0123456789").find(s_[i_]) != std::string_view::npos) ++i_;
        const std::string token = s_.substr(start, i_ - start);
        const std::string expected = js_number_text(std::strtod(token.c_str(), nullptr));
        if (token != expected) fail("the number " + token + " where JSON.stringify writes " + expected);
    }

    // White space is never skipped, so a blank before a value reaches the last branch and is
    // refused.
    void value() {
        if (!more()) return fail("a missing value");
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            std::u16string previous;
            bool first = true;
            while (more() && s_[i_] != '}') {
                // The comma is consumed only from the second member on. A trailing one is caught
                // by the next check, because a closing brace is not the start of a key.
                if (!first && s_[i_++] != ',') return fail("a missing comma");
                if (!more() || s_[i_] != '"') return fail("a key that is not a string");
                std::u16string key = utf16_of(string_token());
                // The order is strict, so a repeated key is refused too.
                if (!first && !(previous < key)) return fail("keys out of UTF-16 order");
                previous = std::move(key);
                first = false;
                if (!more() || s_[i_++] != ':') return fail("a missing colon");
                value();
            }
            if (!more()) return fail("an unterminated object");
            ++i_;
        } else if (c == '[') {
            ++i_;
            bool first = true;
            while (more() && s_[i_] != ']') {
                if (!first && s_[i_++] != ',') return fail("a missing comma");
                first = false;
                value();
            }
            if (!more()) return fail("an unterminated array");
            ++i_;
        } else if (c == '"') {
            string_token();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            number_token();
        } else {
            // compare() cuts its range at the end of the text, so a shortened word is simply
            // unequal.
            for (const char* word : {"true", "false", "null"})
                if (s_.compare(i_, std::strlen(word), word) == 0) {
                    i_ += std::strlen(word);
                    return;
                }
            fail("white space or an unknown token");
        }
    }

    const std::string& s_;
    size_t i_ = 0;
    std::string why_;
};

// JSON equality with every number compared as the double the interface holds.
bool same_value(const json& a, const json& b) {
    // This must come before the type check, because the library gives 1 and 1.0 different types.
    // Integers too large for a double to hold exactly are rounded the same way the interface
    // rounds them.
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // With equal sizes, finding every key of one object in the other proves that the key sets
        // match.
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !same_value(*it, b.at(it.key()))) return false;
        return true;
    }
    return a == b;
}

TEST(SharedIdentifierCasesTest, HostGrammarsAgreeWithEveryCase) {
    const json cases = load_cases("identifiers.json");
    // A missing or badly shortened case file stops the test here.
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        const std::string value = c.at("value").get<std::string>();
        EXPECT_EQ(is_slug_id(value), c.at("slug").get<bool>()) << "slug: " << c.dump();
        EXPECT_EQ(is_element_id(value), c.at("element").get<bool>()) << "element: " << c.dump();
        EXPECT_EQ(is_legacy_element_id(value), c.at("legacyElement").get<bool>()) << "legacy: " << c.dump();
    }
}

TEST(CanonicalFormCheckTest, NumberTextsFollowTheInterfacesNumberFormat) {
    // The rows sit on both sides of each change of form, 1e20 and 1e21 as well as 0.000001 and
    // 1e-7, and include the smallest and largest positive doubles.
    const std::pair<double, const char*> rows[] = {
        {1, "1"},
        {-0.0, "0"},
        {100, "100"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {1.5e-10, "1.5e-10"},
        {5e-324, "5e-324"},
        {123456789.125, "123456789.125"},
        {-2.5, "-2.5"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [v, text] : rows) EXPECT_EQ(js_number_text(v), text);
    // The number occupies bytes 12 to 14; the position is reported after the token was read, hence
    // 15.
    EXPECT_EQ(CanonicalForm(R"({"a":1,"b":[1.0]})").problem(),
              "the number 1.0 where JSON.stringify writes 1 at byte 15");
    // One fault each: keys out of order, a blank after the colon, a letter escaped without need,
    // and an escaped slash.
    EXPECT_NE(CanonicalForm(R"({"b":1,"a":2})").problem(), "");
    EXPECT_NE(CanonicalForm(R"({"a": 1})").problem(), "");
    EXPECT_NE(CanonicalForm(R"("\u00e9")").problem(), "");
    EXPECT_NE(CanonicalForm(R"("\/")").problem(), "");
    // UTF-16 order puts U+1F600 (a surrogate pair) before U+E000, although UTF-8 bytes order it after.
    EXPECT_EQ(CanonicalForm("{\"\xF0\x9F\x98\x80\":1,\"\xEE\x80\x80\":2}").problem(), "");
    EXPECT_NE(CanonicalForm("{\"\xEE\x80\x80\":2,\"\xF0\x9F\x98\x80\":1}").problem(), "");
}

class SharedCanonicalCasesTest : public testing_support::SiteFixture {};

TEST_F(SharedCanonicalCasesTest, HashesAgreeAndTreesRoundTripThroughTheVersionStore) {
    const json cases = load_cases("canonical-json.json");
    ASSERT_GE(cases.size(), 10u);
    make_project("shared");
    // Raised before each save, so the first record gets 1001 and no two share a time.
    std::int64_t at = 1000;
    int stored = 0;
    for (const auto& c : cases) {
        const std::string canonical = c.at("canonical").get<std::string>();
        SCOPED_TRACE(canonical);
        EXPECT_EQ(sha256_hex(canonical), c.at("sha256").get<std::string>());
        EXPECT_EQ(CanonicalForm(canonical).problem(), "");
        EXPECT_TRUE(same_value(json::parse(canonical), c.at("input")));
        // Cases that are not page trees still had their hash, form and value checked above; only
        // the version store requires a tree.
        if (!validate_page_tree(canonical, is_element_id).ok()) continue;
        // A tree: the host stores it under exactly that address and answers its bytes back unchanged.
        ++stored;
        Answer saved = call("save_version", {{"id", "shared"},
                                             {"pageId", "home"},
                                             {"canonicalJson", canonical},
                                             {"kind", "auto"},
                                             {"description", nullptr},
                                             {"sessionId", "s"},
                                             {"isSessionFirst", false},
                                             {"createdAt", ++at}});
        ASSERT_TRUE(saved.ok) << saved.value.dump();
        EXPECT_EQ(saved.value.at("hash"), c.at("sha256"));
        Answer loaded = call("load_version", {{"id", "shared"}, {"pageId", "home"}, {"hash", c.at("sha256")}});
        ASSERT_TRUE(loaded.ok) << loaded.value.dump();
        EXPECT_EQ(loaded.value.get<std::string>(), canonical);
    }
    // Guards against a case file, or a validator, that lets every case skip the store.
    EXPECT_GT(stored, 0);
}

// ------------------------------------------------------------------ page file names

TEST(SharedFixtures, PageFileNamesAreCheckedAsTheInterfaceChecksThem) {
    const json cases = load_cases("page-file-names.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string value = c.at("value");
        EXPECT_EQ(is_plain_file_name(value), c.at("plain").get<bool>()) << json(value).dump();
        // Everything but the file name is the same valid record each time, so a refusal can only
        // come from the name.
        const json site = {
            {"schemaVersion", 2},
            {"name", "Site"},
            {"homePageId", "home"},
            {"pages",
             json::array(
                 {{{"id", "home"}, {"name", "home"}, {"fileName", value}, {"createdAt", "c"}, {"updatedAt", "u"}}})},
            {"tokens", json::array()}};
        auto r = validate_site_record(site.dump());
        if (c.at("plain").get<bool>()) {
            // The streamed message is evaluated only when the check fails, so error() is not asked
            // of a successful result.
            EXPECT_TRUE(r.ok()) << json(value).dump() << ": " << r.error().display();
        } else {
            ASSERT_FALSE(r.ok()) << json(value).dump();
            EXPECT_EQ(r.error().display(), c.at("sentence").get<std::string>());
        }
    }
}

// ------------------------------------------------------------------ site records

// The interface checks every record with these same cases before it sends one, so a record the host would
// refuse never leaves it.
TEST(SharedFixtures, SiteRecordsAreRefusedWithTheSentencesTheInterfaceExpects) {
    const json cases = load_cases("site-records.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string about = c.at("about");
        // The record is kept as text in the case file, so a case can also hold something that is
        // not valid JSON.
        auto r = validate_site_record(c.at("text").get<std::string>());
        // A null sentence marks a record that must be accepted; otherwise the refusal must match
        // word for word.
        if (c.at("sentence").is_null()) {
            EXPECT_TRUE(r.ok()) << about << ": " << r.error().display();
        } else {
            ASSERT_FALSE(r.ok()) << about;
            EXPECT_EQ(r.error().display(), c.at("sentence").get<std::string>()) << about;
        }
    }
}

}  // namespace
}  // namespace marlix
