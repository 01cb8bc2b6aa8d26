/*
 * Works on text at two levels: as UTF-8 code points for quoting and trimming, and as raw bytes for
 * Base64. quoted and trim_blanks step through their input with next_code_point, which moves the
 * index forward on success and on failure alike, so their loops also end on malformed input. Both
 * encoders share one routine and differ in padding alone. base64_decode runs a table-driven loop
 * up to the last quad, then a slower loop that carries on from the same two positions and can name
 * the fault.
 */
#include "deploy/text.hpp"
#include "base/utf8.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace marlix::deploy {

namespace {

// A decode fault: the clause that failure_text gives back.
AppError base64_fault(std::string description) { return AppError::invalid(std::move(description)); }

// Decodes one UTF-8 sequence at `i`; answers the code point and advances, or nullopt (and advances one
// byte) for a byte that starts no valid sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
    const auto [len, cp] = utf8_scalar_at(s, i);
    // The loose read, then what makes it strict: no overlong form, no surrogate, nothing above U+10FFFF.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by sequence length: two bytes that yield 0x2F fall below kMin[2] = 0x80 and
    // are refused as overlong. A refusal steps over one byte, not len, so a valid sequence that
    // starts inside a broken one is still found.
    if (len == 0 || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += len;
    return cp;
}

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Control, format and separator characters that would be invisible or misleading in a message.
bool is_unprintable(char32_t c) {
    // Tab, line breaks and the null fall in the first range too, but quoted gives them their short
    // escapes before it asks here. The last two ranges are private use, which has no agreed glyph.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C ||
           c == 0x6DD || c == 0x70F || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of every byte as a symbol: 0-63 for the alphabet, 64 for anything else.
constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
    std::array<std::uint8_t, 256> t{};
    // 64 is bit 6, which no value from 0 to 63 has set, so the decoder can OR four values together
    // and find a bad symbol with one test. '=' keeps 64 as well.
    t.fill(64);
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}();

// Must agree with kSymbolValues, since the fast loop reads the table and the careful loop calls
// this. '=' gives -1, so callers test for padding first.
int alphabet_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string describe_symbol(char c) {
    const auto b = static_cast<unsigned char>(c);
    // A space is outside this range, so it appears as "byte 0x20" and not as a blank between
    // quotes.
    if (b >= 0x21 && b < 0x7F) return std::string("'") + c + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", b);
    return buf;
}

std::string encode(std::string_view bytes, bool pad) {
    std::string out;
    // Rounds up to whole quads: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                                (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        // The 24 bits leave as four 6-bit groups, high end first: "Man" is 0x4D616E, which splits
        // into 19, 22, 5 and 46 and gives "TWFu".
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte fills 8 of the 12 bits that two symbols carry, and the low four stay zero, as
        // the decoder demands: "M" gives 19 and 16, so "TQ==", or "TQ" unpadded.
        const std::uint32_t n = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        // Two bytes need three symbols, the last ending in two zero bits: "Ma" gives "TWE=".
        const std::uint32_t n = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                                (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        auto cp = next_code_point(text, i);
        if (!cp) {
            // Each undecodable byte gets its own escape. A real U+FFFD in the text counts as
            // printable and is copied as it is, so the two stay distinguishable.
            out += "\\u{fffd}";
            continue;
        }
        // The continue statements go on with the while loop, so a character escaped here never
        // reaches the test below.
        switch (*cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (is_unprintable(*cp)) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*cp));
            out += buf;
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    out += '"';
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // A trial position: begin moves up to it only once the character proves blank. A malformed
        // byte counts as text and ends the trimming.
        std::size_t i = begin;
        auto cp = next_code_point(text, i);
        if (!cp || !is_white(*cp)) break;
        begin = i;
    }
    // Walk forward once more to find where the trailing blanks start.
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < text.size()) {
        auto cp = next_code_point(text, i);
        // Stops just past the last character that is not blank: for "  a b " begin is 2 and end
        // comes to 5, giving "a b". Text of blanks alone leaves end at begin, so the view is
        // empty.
        if (!cp || !is_white(*cp)) end = i;
    }
    // The result points into the caller's text, which has to outlive it.
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_blanks(text).empty(); }

std::string base64_encode(std::string_view bytes) { return encode(bytes, true); }
std::string base64_encode_unpadded(std::string_view bytes) { return encode(bytes, false); }

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        // Find a bad symbol first: it says more than the length.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != '=' && alphabet_value(text[i]) < 0)
                return base64_fault("invalid symbol " + describe_symbol(text[i]) + " at offset " + std::to_string(i));
        return base64_fault("the length " + std::to_string(text.size()) +
                            " is not a multiple of 4, so the padding is missing or the text was cut");
    }
    // An upper bound, as padding makes the last quad yield fewer bytes; the final resize cuts it
    // to o. Empty text skips both loops and comes back as an empty string.
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t o = 0;
    std::size_t q = 0;
    // Deploys decode megabytes: every quad before the last one is taken whole while it holds four alphabet
    // symbols. The first quad that does not, and the last one, go through the careful loop below, which
    // names the fault.
    if (text.size() > 4) {
        const auto* in = reinterpret_cast<const unsigned char*>(text.data());
        // The last quad stays out because it alone may hold '='.
        const std::size_t body = text.size() - 4;
        for (; q < body; q += 4) {
            const std::uint32_t a = kSymbolValues[in[q]], b = kSymbolValues[in[q + 1]], c = kSymbolValues[in[q + 2]],
                                d = kSymbolValues[in[q + 3]];
            // q and o still stand at this quad, so the careful loop takes it up again and returns
            // the error with the exact offset.
            if ((a | b | c | d) & 64) break;
            const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
            out[o] = char((n >> 16) & 0xFF);
            out[o + 1] = char((n >> 8) & 0xFF);
            out[o + 2] = char(n & 0xFF);
            o += 3;
        }
    }
    for (; q < text.size(); q += 4) {
        const bool last = q + 4 == text.size();
        int v[4];
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[q + std::size_t(k)];
            if (c == '=') {
                // Padding may fill just the last two places of the last quad: "A===" fails at its
                // second symbol, since a single symbol holds too few bits for a byte.
                if (!last || k < 2)
                    return base64_fault("padding at offset " + std::to_string(q + std::size_t(k)) +
                                        " before the end of the text");
                ++pads;
                v[k] = 0;
                continue;
            }
            if (pads > 0)
                return base64_fault("invalid symbol " + describe_symbol(c) + " at offset " +
                                    std::to_string(q + std::size_t(k)) + " after the padding");
            v[k] = alphabet_value(c);
            if (v[k] < 0)
                return base64_fault("invalid symbol " + describe_symbol(c) + " at offset " +
                                    std::to_string(q + std::size_t(k)));
        }
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                                std::uint32_t(v[3]);
        // Bits that no output byte takes must be zero, so that one byte string has one accepted
        // spelling: "TQ==" gives 0x4D0000 and passes, while "TR==" gives 0x4D1000 and is refused
        // at the 'R'.
        if ((pads == 2 && (n & 0xFFFF) != 0) || (pads == 1 && (n & 0xFF) != 0))
            return base64_fault("the last symbol at offset " + std::to_string(q + std::size_t(3 - pads)) +
                                " carries non-zero trailing bits");
        out[o++] = char((n >> 16) & 0xFF);
        if (pads < 2) out[o++] = char((n >> 8) & 0xFF);
        if (pads < 1) out[o++] = char(n & 0xFF);
    }
    out.resize(o);
    return out;
}

}  // namespace marlix::deploy
