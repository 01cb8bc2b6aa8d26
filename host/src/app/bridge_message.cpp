/*
 * Judges what the web page sends before the program acts on it. A message is checked for page
 * address, nesting, key and name, in that order, and comes out as a BridgeMessage; find_facility
 * turns a facility name into an enum value, and the dialog and test-hook readers turn loose args
 * into typed requests. The first problem ends the reading with an AppError that says what was
 * found. Nothing is kept between calls.
 */
#include "app/bridge_message.hpp"

#include "base/leaving_text.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

namespace marlix {

namespace {

constexpr std::size_t kShownTextLength = 60;

// What was found, for a refusal: the JSON reader's wording, with long texts cut so the sentence stays short.
std::string found(const json& v) {
    // The limit counts bytes: a text of 60 is shown whole, one of 61 is cut to 60 and gets dots
    // after its closing quote.
    if (v.is_string() && v.get_ref<const std::string&>().size() > kShownTextLength) {
        std::string cut = v.get_ref<const std::string&>().substr(0, kShownTextLength);
        // The cut can split a UTF-8 character. The replace handler writes U+FFFD for the broken
        // bytes, where the default one would throw in the middle of a refusal.
        return "string " + json(cut).dump(-1, ' ', false, json::error_handler_t::replace) + "...";
    }
    if (v.is_string()) return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    return describe_json(v);
}

AppError dialog_refusal(const std::string& why) {
    return AppError::unlogged("The open dialog could not be shown because " + why + ".");
}

AppError hook_refusal(const std::string& why) {
    return AppError::unlogged("The test hook was refused because " + why + ".");
}

}  // namespace

// Reads four bytes as one big-endian number and writes it as five base-85 digits, filled from the
// back because the remainder yields the lowest digit first. Bytes 0, 0, 0, 86 give 86 = 1 * 85 +
// 1, so "00011". A tail shorter than four bytes is dropped, so the size must be a multiple of four
// for nothing to be lost.
std::string z85_encode(const unsigned char* data, std::size_t size) {
    static const char kAlphabet[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::string out;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t v = (std::uint32_t(data[i]) << 24) | (std::uint32_t(data[i + 1]) << 16) |
                          (std::uint32_t(data[i + 2]) << 8) | std::uint32_t(data[i + 3]);
        char chunk[5];
        for (int j = 4; j >= 0; --j) {
            chunk[j] = kAlphabet[v % 85];
            v /= 85;
        }
        out.append(chunk, 5);
    }
    return out;
}

namespace {
long system_random(unsigned char* into, std::size_t size) { return long(getrandom(into, size, 0)); }
}  // namespace

Result<std::string> make_bridge_key(RandomFill fill) {
    if (!fill) fill = system_random;
    // getrandom answers at most 256 bytes whole once the pool is ready; retries cover a signal or a short read.
    constexpr int kAttempts = 64;
    unsigned char bytes[16];
    std::size_t got = 0;
    int last_error = 0;
    for (int attempt = 0; attempt < kAttempts && got < sizeof bytes; ++attempt) {
        // Cleared so that a source that answers -1 without setting errno is not blamed for an
        // older error; the 0 then selects the "answered no bytes" cause.
        errno = 0;
        // Asks for the missing bytes alone, so a short read keeps what it brought: after 10 bytes
        // the next call fills the last 6.
        const long n = fill(bytes + got, sizeof bytes - got);
        if (n > 0)
            got += std::min(std::size_t(n), sizeof bytes - got);
        else
            last_error = n < 0 ? errno : 0;
    }
    if (got < sizeof bytes)
        return AppError::storage(
            "The application could not start because the system gave it no random bytes "
            "for the key that guards its commands.",
            Cause{last_error ? os_error_text(last_error) : "the source answered no bytes", nullptr});
    return z85_encode(bytes, sizeof bytes);
}

// Differences of all byte pairs are gathered before the verdict. Leaving at the first mismatch
// would let the time taken show how many leading characters were right.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One pass without recursion, so the text's own depth cannot exhaust the stack here.
// `[{"a":"[["}]` gives 2, as the brackets inside the string are skipped; with a limit of 64 the
// scan stops at the 65th open level and returns 65.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth is unsigned: without the test for zero above, a stray closing bracket
            // would wrap it to a huge number.
            --depth;
        }
    }
    return deepest;
}

std::string uri_origin(std::string_view uri) {
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(uri[i]);
        if (!(std::isalnum(c) || (i > 0 && (c == '+' || c == '-' || c == '.')))) return {};
    }
    if (uri.substr(colon + 1, 2) != "//") return {};
    std::size_t end = uri.find_first_of("/?#", colon + 3);
    if (end == std::string_view::npos) end = uri.size();
    std::string out(uri.substr(0, end));
    for (std::size_t i = 0; i < colon; ++i) out[i] = char(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

bool is_app_page(std::string_view uri, std::string_view app_origin) {
    if (app_origin.empty() || uri.size() < app_origin.size()) return false;
    if (uri.substr(0, app_origin.size()) != app_origin) return false;
    if (uri.size() == app_origin.size()) return true;
    const char next = uri[app_origin.size()];
    return next == '/' || next == '?' || next == '#';
}

std::string uri_shown_in_log(std::string_view uri) {
    std::string origin = uri_origin(uri);
    if (!origin.empty()) return origin;
    const std::size_t colon = uri.find(':');
    // A first colon beyond 32 bytes is not taken for the end of a scheme, so a long text is not
    // copied to the log. "data:text/html,x" is shown as "data:".
    if (colon == std::string_view::npos || colon > 32) return "an address without a scheme";
    return std::string(uri.substr(0, colon + 1));
}

std::string app_page_pattern(std::string_view app_origin) {
    std::string pattern(app_origin);
    const std::size_t authority = pattern.find("://");
    if (authority != std::string::npos) {
        const std::size_t port = pattern.find(':', authority + 3);
        if (port != std::string::npos) pattern.erase(port);
    }
    return pattern + "/*";
}

bool may_navigate_to(std::string_view uri, std::string_view app_origin, const std::vector<std::string>& frame_schemes) {
    if (is_app_page(uri, app_origin)) return true;
    // These have no "//", so uri_origin would give an empty text and the address would be refused
    // below. The match is exact.
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    const std::string origin = uri_origin(uri);
    if (origin.empty()) return false;
    const std::string scheme = origin.substr(0, origin.find(':'));
    // The scheme was lower-cased by uri_origin, so the entries of the list must be lower case to
    // match.
    for (const auto& s : frame_schemes)
        if (s == scheme) return true;
    return false;
}

Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view key, std::string_view page_uri,
                                           std::string_view app_origin, std::vector<std::string> texts) {
    if (!is_app_page(page_uri, app_origin)) return AppError::unlogged(kNotFromTheApplication);
    // Bounded before parsing: a deep value would later be copied and printed by recursion.
    if (json_nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth)
        return AppError::unlogged("The message was refused because it nests lists and maps more than " +
                                  std::to_string(kMaxMessageDepth) + " levels deep.");
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the next check.
    json msg = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!msg.is_object()) return AppError::unlogged(kNotFromTheApplication);
    // A missing, mistyped or wrong key gets the same sentence as a foreign page, so the reply does
    // not tell which check failed.
    auto k = msg.find("key");
    if (k == msg.end() || !k->is_string() || !same_key(k->get_ref<const std::string&>(), key))
        return AppError::unlogged(kNotFromTheApplication);
    auto n = msg.find("name");
    if (n == msg.end() || !n->is_string()) return AppError::unlogged(kNotFromTheApplication);

    BridgeMessage out;
    // An absent channel leaves the default, Command; a null one counts as present and is refused.
    auto ch = msg.find("channel");
    if (ch != msg.end()) {
        if (ch->is_string() && ch->get_ref<const std::string&>() == "command") {
            out.channel = BridgeChannel::Command;
        } else if (ch->is_string() && ch->get_ref<const std::string&>() == "facility") {
            out.channel = BridgeChannel::Facility;
        } else {
            return AppError::unlogged("The message was refused because its channel is " + found(*ch) +
                                      " where \"command\" or \"facility\" was expected.");
        }
    }
    // Moving the string out leaves the entry itself in `msg`, so the lookups below still work.
    out.name = std::move(n->get_ref<std::string&>());
    auto a = msg.find("args");
    out.args = a != msg.end() ? std::move(*a) : json::object();
    auto t = msg.find("texts");
    if (t == msg.end() && texts.empty()) return out;
    if (t == msg.end() || !t->is_array() || t->size() != texts.size() || !out.args.is_object())
        return AppError::unlogged(kTextsMismatch);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Texts already added count as held, so a key named twice is refused at its second turn.
        const json& k = (*t)[i];
        if (!k.is_string() || out.args.contains(k.get_ref<const std::string&>()))
            return AppError::unlogged(kTextsMismatch);
        out.args[k.get_ref<const std::string&>()] = std::move(texts[i]);
    }
    return out;
}

// A family that is switched off gets the same answer as an unknown name; "Unknown test hook" is
// heard only while hooks are on.
Result<Facility> find_facility(std::string_view op, const FacilityOptions& options) {
    if (op == "window.destroy") return Facility::WindowDestroy;
    if (op == "dialog.open" && options.dialogs) return Facility::DialogOpen;
    if (op.starts_with("e2e.") && options.test_hooks) {
        if (op == "e2e.sleep") return Facility::TestSleep;
        if (op == "e2e.emit") return Facility::TestEmit;
        if (op == "e2e.throw") return Facility::TestThrow;
        if (op == "e2e.preview_bytes") return Facility::TestPreviewBytes;
        return AppError::unlogged("Unknown test hook " + std::string(op) + ".");
    }
    return AppError::unlogged("The window facility " + echo_text(op) + " is not available.");
}

Result<DialogRequest> parse_dialog_request(const json& args) {
    DialogRequest out;
    if (args.is_null()) {
        out.title = "Choose a file";
        return out;
    }
    if (!args.is_object()) return dialog_refusal("its options are " + found(args) + " where a map was expected");
    // The pointers lead into `out`, so one loop fills both flags. An absent key keeps false; a
    // null is refused like other non-booleans.
    for (auto [key, flag] : {std::pair{"directory", &out.directory}, std::pair{"multiple", &out.multiple}}) {
        auto it = args.find(key);
        if (it == args.end()) continue;
        if (!it->is_boolean())
            return dialog_refusal(std::string("`") + key + "` is " + found(*it) + " where true or false was expected");
        *flag = it->get<bool>();
    }
    // Must follow the flags, because the default depends on `directory`. A title from the page
    // replaces it, even an empty one.
    out.title = out.directory ? "Choose a folder" : "Choose a file";
    if (auto it = args.find("title"); it != args.end()) {
        if (!it->is_string()) return dialog_refusal("`title` is " + found(*it) + " where a text was expected");
        out.title = it->get<std::string>();
    }
    auto filters = args.find("filters");
    if (filters == args.end()) return out;
    if (!filters->is_array()) return dialog_refusal("`filters` is " + found(*filters) + " where a list was expected");
    std::size_t index = 0;
    for (const auto& f : *filters) {
        const std::string which = "filter " + std::to_string(++index);
        if (!f.is_object()) return dialog_refusal(which + " is " + found(f) + " where a map was expected");
        DialogFilter filter;
        if (auto name = f.find("name"); name != f.end()) {
            if (!name->is_string())
                return dialog_refusal("the name of " + which + " is " + found(*name) + " where a text was expected");
            filter.name = name->get<std::string>();
        }
        if (auto ext = f.find("extensions"); ext != f.end()) {
            if (!ext->is_array())
                return dialog_refusal("the extensions of " + which + " are " + found(*ext) +
                                      " where a list of texts was expected");
            for (const auto& e : *ext) {
                if (!e.is_string())
                    return dialog_refusal("an extension of " + which + " is " + found(e) +
                                          " where a text was expected");
                filter.extensions.push_back(e.get<std::string>());
            }
        }
        out.filters.push_back(std::move(filter));
    }
    return out;
}

// Reads just the keys of the given hook and ignores the rest; absent keys keep the defaults of
// TestHookRequest. TestPreviewBytes takes nothing from the map but still needs one.
Result<TestHookRequest> parse_test_hook(Facility facility, const json& args) {
    TestHookRequest out;
    if (!args.is_object()) return hook_refusal("its arguments are " + found(args) + " where a map was expected");
    switch (facility) {
        case Facility::TestSleep: {
            if (auto it = args.find("ms"); it != args.end()) {
                // The type test comes first because get would throw on a text. An unsigned value
                // too large for int64 turns negative in the conversion and is refused too, and the
                // upper bound makes the later cast to int fit.
                if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 600000)
                    return hook_refusal("`ms` is " + found(*it) + " where a whole number up to 600000 was expected");
                out.ms = int(it->get<std::int64_t>());
            }
            if (auto it = args.find("tag"); it != args.end()) out.tag = *it;
            break;
        }
        case Facility::TestEmit: {
            if (auto it = args.find("name"); it != args.end()) {
                if (!it->is_string()) return hook_refusal("`name` is " + found(*it) + " where a text was expected");
                out.name = it->get<std::string>();
            }
            if (auto it = args.find("payload"); it != args.end()) out.payload = *it;
            break;
        }
        case Facility::TestThrow: {
            if (auto it = args.find("where"); it != args.end()) {
                if (!it->is_string() || (*it != "shell" && *it != "main" && *it != "worker"))
                    return hook_refusal("`where` is " + found(*it) +
                                        " where \"shell\", \"main\" or \"worker\" was expected");
                out.where = it->get<std::string>();
            }
            break;
        }
        default: break;
    }
    return out;
}

}  // namespace marlix
