/*
 * Checks the rules that decide which messages from the web view reach the application, and the
 * exact sentences given when one is refused. The BridgeMessage tests cover the envelope (page,
 * key, nesting, channel, name, arguments and side texts), where the view may navigate, and how the
 * key is made and compared. The BridgeFacilities tests cover the lookup of facility names and the
 * reading of their arguments. Most tests are tables of rows run through one function, so a new
 * case is usually a new row. Expected sentences are compared whole, so a change of wording must be
 * made here too.
 */
#include "app/bridge_message.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace marlix {
namespace {

// Twenty characters, the length of a real key. It holds brackets on purpose: they sit inside a
// JSON text and must not be counted as nesting.
constexpr const char* kKey = "k0Y.-:+=^!/*?&<>()[]";
// The origin has no trailing slash, while kPage is a page below it and serves as the sender
// wherever a row names no other.
constexpr const char* kOrigin = "marlix://app";
constexpr const char* kPage = "marlix://app/index.html";

// Wraps `inner` in the given number of lists, so deep(2) is "[[1]]".
std::string deep(std::size_t levels, const std::string& inner = "1") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Builds a message with the right key. `rest` must be empty or start with a comma, because it is
// placed directly after the key; it may hold broken JSON, as one of the depth rows does.
std::string envelope(const std::string& rest) { return std::string("{\"key\":") + json(kKey).dump() + rest + "}"; }

// What a row expects: the message taken (channel and name) or the refusal sentence.
struct Expect {
    // Set when the message must be taken, in which case the text below is the expected name.
    // Without a value the text is the whole expected refusal.
    std::optional<BridgeChannel> channel;
    std::string name_or_refusal;
};

Expect taken(BridgeChannel c, std::string name) { return {c, std::move(name)}; }
Expect refused(std::string sentence) { return {std::nullopt, std::move(sentence)}; }

// Starts with a space because it follows the description of the wrong value, as in "its channel is
// null where ...".
const std::string kChannelSentence = " where \"command\" or \"facility\" was expected.";
const std::string kDepthSentence = "The message was refused because it nests lists and maps more than 64 levels deep.";

struct Row {
    const char* what;
    std::string text;
    Expect expect;
    // A row that leaves this out comes from the application's own page, so only the rows about
    // foreign pages name one.
    std::string page = kPage;
};

// Malformed envelopes of every kind, each answered with a value and never an exception.
TEST(BridgeMessage, EnvelopesAreTakenOrRefusedWithASentence) {
    // One and the same sentence answers a foreign page, broken JSON, a bad key and a bad name, so
    // the reply does not tell the sender which check failed.
    const std::string nc = kNotFromTheApplication;
    // Far more brackets than the nesting limit of 64, all inside one text, so a counter that
    // ignored quotes would refuse it.
    const std::string long_name(5000, '[');
    // Grouped as taken messages, foreign pages, broken envelopes and keys, wrong channels, and
    // nesting. The envelope's own map counts as one level: deep(63) makes 64 and is taken,
    // deep(64) makes 65 and is refused. A missing channel means a command, but an explicit null is
    // refused. The last row has no key at all and still gets the depth sentence, which fixes the
    // order of those two checks.
    const std::vector<Row> rows = {
        {"a command", envelope(R"(,"channel":"command","name":"app_info","args":{})"),
         taken(BridgeChannel::Command, "app_info")},
        {"no channel is a command", envelope(R"(,"name":"app_info")"), taken(BridgeChannel::Command, "app_info")},
        {"a facility", envelope(R"(,"channel":"facility","name":"dialog.open","args":{"directory":"yes"})"),
         taken(BridgeChannel::Facility, "dialog.open")},
        {"brackets inside a name do not count as nesting", envelope(",\"name\":" + json(long_name).dump()),
         taken(BridgeChannel::Command, long_name)},
        {"escaped quotes inside texts", envelope(R"(,"name":"a\"[[[\\","args":{"x":"\"{{{{"})"),
         taken(BridgeChannel::Command, "a\"[[[\\")},
        {"args of any type pass to the reader of the call", envelope(R"(,"name":"x","args":5)"),
         taken(BridgeChannel::Command, "x")},
        {"args nested to the limit", envelope(R"(,"name":"x","args":)" + deep(63)), taken(BridgeChannel::Command, "x")},

        {"the page is not the application's", envelope(R"(,"name":"app_info")"), refused(nc),
         "http://127.0.0.1:8000/free.html"},
        {"a file page", envelope(R"(,"name":"app_info")"), refused(nc), "file:///tmp/template.html"},
        {"a host that only starts with the application's", envelope(R"(,"name":"app_info")"), refused(nc),
         "marlix://app.evil/index.html"},
        {"user information before the host", envelope(R"(,"name":"app_info")"), refused(nc),
         "marlix://app@evil/index.html"},
        {"another scheme", envelope(R"(,"name":"app_info")"), refused(nc), "about:blank"},
        {"no page", envelope(R"(,"name":"app_info")"), refused(nc), ""},

        {"not JSON", "{", refused(nc)},
        {"empty", "", refused(nc)},
        {"a list", "[]", refused(nc)},
        {"a text", "\"x\"", refused(nc)},
        {"a number", "1e999999", refused(nc)},
        {"null", "null", refused(nc)},
        {"invalid UTF-8", "{\"key\":\"\xff\xfe\",\"name\":\"x\"}", refused(nc)},
        {"no key", R"({"name":"app_info"})", refused(nc)},
        {"a numeric key", R"({"key":5,"name":"app_info"})", refused(nc)},
        {"a huge numeric key", R"({"key":184467440737095516161844674407370955161,"name":"app_info"})", refused(nc)},
        {"a null key", R"({"key":null,"name":"app_info"})", refused(nc)},
        {"a key in a list", "{\"key\":[" + json(kKey).dump() + "],\"name\":\"app_info\"}", refused(nc)},
        {"a wrong key of the same length", R"({"key":"aaaaaaaaaaaaaaaaaaaa","name":"app_info"})", refused(nc)},
        {"a prefix of the key", R"({"key":"k0Y","name":"app_info"})", refused(nc)},
        {"the key with more after it", "{\"key\":" + json(std::string(kKey) + "x").dump() + ",\"name\":\"app_info\"}",
         refused(nc)},
        {"no name", envelope(R"(,"channel":"command")"), refused(nc)},
        {"a numeric name", envelope(R"(,"name":5)"), refused(nc)},
        {"a null name", envelope(R"(,"name":null)"), refused(nc)},
        {"a map as name", envelope(R"(,"name":{"a":1})"), refused(nc)},

        {"a numeric channel", envelope(R"(,"channel":5,"name":"app_info")"),
         refused("The message was refused because its channel is integer `5`" + kChannelSentence)},
        {"a huge channel", envelope(R"(,"channel":1e308,"name":"app_info")"),
         refused("The message was refused because its channel is floating point `1e+308`" + kChannelSentence)},
        {"a null channel", envelope(R"(,"channel":null,"name":"app_info")"),
         refused("The message was refused because its channel is null" + kChannelSentence)},
        {"a channel in another case", envelope(R"(,"channel":"Command","name":"app_info")"),
         refused("The message was refused because its channel is string \"Command\"" + kChannelSentence)},
        {"a list as channel", envelope(R"(,"channel":["command"],"name":"app_info")"),
         refused("The message was refused because its channel is sequence" + kChannelSentence)},

        {"args nested past the limit", envelope(R"(,"name":"x","args":)" + deep(64)), refused(kDepthSentence)},
        {"args nested 100,000 deep", envelope(R"(,"name":"x","args":)" + deep(100000)), refused(kDepthSentence)},
        {"maps nested 100,000 deep, unclosed", envelope(R"(,"name":"x","args":)" + std::string(100000, '{')),
         refused(kDepthSentence)},
        {"nesting before the key is looked at", "[" + deep(100000) + "]", refused(kDepthSentence)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts as an error whose text matches no row, so a result that was never assigned cannot
        // pass for an expected one.
        Result<BridgeMessage> r = AppError::unlogged("not run");
        // An exception ends the whole test at this row; the trace above names which one it was.
        ASSERT_NO_THROW(r = parse_bridge_message(row.text, kKey, row.page, kOrigin));
        if (row.expect.channel) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a good result.
            ASSERT_TRUE(r.ok()) << r.error().display();
            EXPECT_EQ(r->channel, *row.expect.channel);
            EXPECT_EQ(r->name, row.expect.name_or_refusal);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(), row.expect.name_or_refusal);
            // A refusal must come back without being marked as logged.
            EXPECT_FALSE(r.error().logged());
        }
    }
}

// Arguments that are left out must arrive as an empty map, not as null, so readers of a call can
// look up members without a special case.
TEST(BridgeMessage, ArgumentsArriveAsSentAndDefaultToAnEmptyMap) {
    auto with = parse_bridge_message(envelope(R"(,"name":"save_page","args":{"id":"default","n":[1,2]})"), kKey, kPage,
                                     kOrigin);
    ASSERT_TRUE(with.ok());
    // In a json initializer a list of pairs that start with a text becomes a map, while {1, 2}
    // becomes a list.
    EXPECT_EQ(with->args, json({{"id", "default"}, {"n", {1, 2}}}));
    auto without = parse_bridge_message(envelope(R"(,"name":"app_info")"), kKey, kPage, kOrigin);
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without->args, json::object());
}

// A long text sent beside the envelope arrives as the argument the envelope names, byte for byte (quotes,
// backslashes, line breaks and non-ASCII text that JSON would have escaped); any mismatch is refused.
TEST(BridgeMessage, TextsBesideTheEnvelopeBecomeTheirArguments) {
    // Holds a quote, a backslash, a non-ASCII letter, a line break, a tab and unbalanced brackets.
    // It travels outside the envelope, so none of it is escaped and its brackets add no nesting.
    const std::string html = "<p class=\"a\">\\ \u00e9\n</p>\t\"{[";
    auto one = parse_bridge_message(envelope(R"(,"name":"preview_register","args":{},"texts":["html"])"), kKey, kPage,
                                    kOrigin, {html});
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->args, json({{"html", html}}));
    // Names and texts are paired by position: "b" is listed first and gets "B". The argument
    // already in the map stays.
    auto two = parse_bridge_message(envelope(R"(,"name":"x","args":{"id":"d"},"texts":["b","a"])"), kKey, kPage,
                                    kOrigin, {"B", "A"});
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->args, json({{"id", "d"}, {"a", "A"}, {"b", "B"}}));
    // Without "args" a map is made to hold the named text.
    auto unnamed = parse_bridge_message(envelope(R"(,"name":"x","texts":["a"])"), kKey, kPage, kOrigin, {"A"});
    ASSERT_TRUE(unnamed.ok());
    EXPECT_EQ(unnamed->args, json({{"a", "A"}}));

    struct Case {
        const char* what;
        std::string rest;
        std::vector<std::string> texts;
    };
    // The number of names must equal the number of texts, and each name must be a text, used once
    // and not already in the arguments. Arguments that are not a map are refused here because a
    // named text has no place in them, although the first test takes "args":5 when no texts come
    // along. Inside this test the vector hides the helper function of the same name.
    const std::vector<Case> refused = {
        {"texts without names", R"(,"name":"x","args":{})", {"A"}},
        {"names without texts", R"(,"name":"x","args":{},"texts":["a"])", {}},
        {"fewer names than texts", R"(,"name":"x","args":{},"texts":["a"])", {"A", "B"}},
        {"a name that is not a text", R"(,"name":"x","args":{},"texts":[1])", {"A"}},
        {"names that are not a list", R"(,"name":"x","args":{},"texts":"a")", {"A"}},
        {"a name the args already hold", R"(,"name":"x","args":{"a":"inside"},"texts":["a"])", {"A"}},
        {"a name given twice", R"(,"name":"x","args":{},"texts":["a","a"])", {"A", "B"}},
        {"args that are not a map", R"(,"name":"x","args":[1],"texts":["a"])", {"A"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto r = parse_bridge_message(envelope(c.rest), kKey, kPage, kOrigin, c.texts);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), kTextsMismatch);
    }
    // The key is checked before the texts are looked at.
    auto foreign = parse_bridge_message(R"({"key":"other","name":"x","texts":["a"]})", kKey, kPage, kOrigin, {"A"});
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().display(), kNotFromTheApplication);
}

// The origin must stand at the very start of the address and be followed by its end, "/", "?" or
// "#". Anything else, such as a further letter, a port, a dot or an "@", would make it a different
// host.
TEST(BridgeMessage, PagesOfTheApplication) {
    struct Case {
        const char* uri;
        bool app;
    };
    for (const auto& c : std::vector<Case>{{"marlix://app", true},
                                           {"marlix://app/", true},
                                           {"marlix://app/index.html?child#top", true},
                                           {"marlix://app?x", true},
                                           {"marlix://app#x", true},
                                           {"marlix://apps/index.html", false},
                                           {"marlix://app:80/index.html", false},
                                           {"marlix://app.evil/", false},
                                           {"marlix://app@evil/", false},
                                           {"marlixx://app/", false},
                                           {"mxpreview://app/", false},
                                           {"http://127.0.0.1:8123/marlix://app/", false},
                                           {"file:///tmp/marlix://app/", false},
                                           {"", false}}) {
        EXPECT_EQ(is_app_page(c.uri, kOrigin), c.app) << c.uri;
    }
    // Each text starts with the empty text, so a bare prefix comparison would accept all pages
    // here.
    EXPECT_FALSE(is_app_page("marlix://app/", "")) << "an empty origin matches nothing";
}

TEST(BridgeMessage, WhereTheViewMayNavigate) {
    // Scheme names without "://"; these are the schemes the view may load besides the
    // application's own pages.
    const std::vector<std::string> frames = {"mxpreview", "mxfont"};
    struct Case {
        const char* uri;
        bool allowed;
    };
    // Schemes are compared whole and without regard to case: "MXPREVIEW" passes and "mxpreviewx"
    // does not. Of the about: addresses only blank and srcdoc are let through, so about:config is
    // refused. A blob: address is refused even when it names the application's origin.
    for (const auto& c : std::vector<Case>{{"marlix://app/index.html", true},
                                           {"marlix://app/index.html?child", true},
                                           {"about:blank", true},
                                           {"about:srcdoc", true},
                                           {"mxpreview://doc/3f2a", true},
                                           {"MXPREVIEW://doc/3f2a", true},
                                           {"http://127.0.0.1:8123/free.html", false},
                                           {"https://example.com/", false},
                                           {"file:///tmp/template.html", false},
                                           {"data:text/html,<b>x</b>", false},
                                           {"javascript:alert(1)", false},
                                           {"blob:marlix://app/1234", false},
                                           {"about:config", false},
                                           {"marlix://app.evil/", false},
                                           {"mxpreviewx://doc/1", false},
                                           {"ftp://127.0.0.1/", false},
                                           {"", false}}) {
        EXPECT_EQ(may_navigate_to(c.uri, kOrigin, frames), c.allowed) << c.uri;
    }
}

TEST(BridgeMessage, OriginsPatternsAndLogLines) {
    EXPECT_EQ(uri_origin("marlix://app/index.html"), "marlix://app");
    EXPECT_EQ(uri_origin("HTTP://localhost:5173/"), "http://localhost:5173");
    EXPECT_EQ(uri_origin("http://localhost:5173"), "http://localhost:5173");
    EXPECT_EQ(uri_origin("file:///tmp/x.html"), "file://");
    EXPECT_EQ(uri_origin("about:blank"), "");
    EXPECT_EQ(uri_origin("//host/x"), "");
    EXPECT_EQ(uri_origin("a b://host/"), "");

    EXPECT_EQ(app_page_pattern("marlix://app"), "marlix://app/*");
    // The pattern leaves the port out, unlike the origin it is made from.
    EXPECT_EQ(app_page_pattern("http://localhost:5173"), "http://localhost/*");

    // A log line shows the origin at most, so paths, queries and the content of data: addresses
    // stay out of the log. Here the password in the query must not appear.
    EXPECT_EQ(uri_shown_in_log("http://127.0.0.1:8123/steal?password=x"), "http://127.0.0.1:8123");
    EXPECT_EQ(uri_shown_in_log("data:text/html,secret"), "data:");
    EXPECT_EQ(uri_shown_in_log("no scheme here"), "an address without a scheme");
}

TEST(BridgeMessage, KeysAreTwentyZ85Characters) {
    const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // Z85 turns each 4 bytes into 5 characters, so these 8 bytes give 10. By the same rule a key
    // of 20 characters stands for 16 random bytes.
    EXPECT_EQ(z85_encode(hello, sizeof hello), "HelloWorld");
    auto a = make_bridge_key(), b = make_bridge_key();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 20u);
    // With 16 random bytes an equal pair by chance is practically impossible, so a failure here
    // means the keys are not random.
    EXPECT_NE(*a, *b);
}

// A source that is interrupted or answers a few bytes at a time still makes a whole key; one that keeps
// failing ends in a sentence after a bounded number of tries instead of holding the start for ever.
TEST(BridgeMessage, AFailingRandomSourceEndsInASentence) {
    // Static because the sources below are plain function pointers: the unary plus converts a
    // lambda only if it captures nothing.
    static int calls;
    // Reset before each source, since a static also keeps its value when the test is repeated in
    // one process.
    calls = 0;
    // Each odd call is interrupted and each even call delivers a single byte, the slowest progress
    // a working source makes here.
    auto trickle = +[](unsigned char* into, std::size_t) -> long {
        ++calls;
        if (calls % 2) {
            errno = EINTR;
            return -1;
        }
        // Only the first byte is written, so the caller must move the pointer on by the returned
        // count to fill the whole key.
        into[0] = static_cast<unsigned char>(calls);
        return 1;
    };
    auto key = make_bridge_key(trickle);
    ASSERT_TRUE(key) << key.error().display();
    EXPECT_EQ(key->size(), 20u);
    // Sixteen bytes at one byte per two calls make 32, which shows that an interrupted call is
    // repeated and that no byte is asked for twice.
    EXPECT_EQ(calls, 32);

    calls = 0;
    auto broken = +[](unsigned char*, std::size_t) -> long {
        ++calls;
        errno = ENOSYS;
        return -1;
    };
    auto refused = make_bridge_key(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "The application could not start because the system gave it no random bytes for the key that guards "
              "its commands.");
    // The sentence for the user leaves the system's reason out; that reason is kept as the cause,
    // for the errno value the source had set.
    ASSERT_NE(refused.error().cause(), nullptr);
    EXPECT_EQ(refused.error().cause()->text, os_error_text(ENOSYS));
    // The bound on tries. It lies well above the 32 calls the slow source needs, so lowering it
    // below that would break the case above.
    EXPECT_EQ(calls, 64);

    calls = 0;
    // Answers 0 bytes without an error. That must use up a try as well, or the loop would wait for
    // ever.
    auto silent = +[](unsigned char*, std::size_t) -> long { return ++calls, 0; };
    EXPECT_FALSE(make_bridge_key(silent));
    EXPECT_EQ(calls, 64);
}

// Keys match only when length and all characters agree: a prefix fails, and so does a difference
// in the last character alone. Two empty texts count as equal.
TEST(BridgeMessage, KeysCompareWholly) {
    EXPECT_TRUE(same_key(kKey, kKey));
    EXPECT_FALSE(same_key(kKey, "k0Y"));
    EXPECT_FALSE(same_key("", "x"));
    EXPECT_TRUE(same_key("", ""));
    EXPECT_FALSE(same_key("abcd", "abce"));
}

TEST(BridgeMessage, NestingIsCountedOutsideTexts) {
    EXPECT_EQ(json_nesting_depth("{}", 64), 1u);
    // The deepest path is map, list, map, list, which makes 4. The map under "c" sits at level 2
    // and does not add to it, because depth is a maximum and not a count of brackets.
    EXPECT_EQ(json_nesting_depth(R"({"a":[{"b":[]}],"c":{}})", 64), 4u);
    // The escaped quote does not end the text, so the brackets after it are still inside and only
    // the outer map counts.
    EXPECT_EQ(json_nesting_depth(R"({"a":"[[[[\"[[["})", 64), 1u);
    // Closing brackets without a partner must not take the level below zero, or the opening one
    // after them would go uncounted.
    EXPECT_EQ(json_nesting_depth("]]]][", 64), 1u);
    // One past the limit is enough to refuse, so the rest of a very long message is not counted.
    EXPECT_EQ(json_nesting_depth(deep(100000), 64), 65u) << "counting stops past the limit";
}

// ------------------------------------------------------------------------------------------ facilities

TEST(BridgeFacilities, TheTableAndItsRefusals) {
    // As the rows show, the first flag makes dialog.open available and the second the e2e names;
    // window.destroy needs neither.
    const FacilityOptions plain{true, false}, hooks{true, true}, bare{false, false};
    EXPECT_EQ(*find_facility("window.destroy", bare), Facility::WindowDestroy);
    EXPECT_EQ(*find_facility("dialog.open", plain), Facility::DialogOpen);
    EXPECT_EQ(find_facility("dialog.open", bare).error().display(),
              "The window facility dialog.open is not available.");
    // With the hooks off, a known hook gets the same sentence as any unavailable facility. Only
    // with them on is an unknown e2e name called an unknown test hook.
    EXPECT_EQ(find_facility("e2e.sleep", plain).error().display(), "The window facility e2e.sleep is not available.");
    EXPECT_EQ(*find_facility("e2e.sleep", hooks), Facility::TestSleep);
    EXPECT_EQ(*find_facility("e2e.emit", hooks), Facility::TestEmit);
    EXPECT_EQ(*find_facility("e2e.throw", hooks), Facility::TestThrow);
    EXPECT_EQ(find_facility("e2e.nothing", hooks).error().display(), "Unknown test hook e2e.nothing.");
    // The two spaces are right: the empty name stands between them.
    EXPECT_EQ(find_facility("", plain).error().display(), "The window facility  is not available.");
}

TEST(BridgeFacilities, DialogRequests) {
    const std::string why = "The open dialog could not be shown because ";
    struct Row {
        json args;
        std::string refusal;  // empty: taken
    };
    // Null options count as an empty map, but a null inside the map is refused like any other
    // wrong type. Filters are numbered from 1 in the sentences, so the second of two is "filter
    // 2". Numbers are shown in full up to the largest unsigned 64-bit value, while a long text is
    // cut to its first 60 characters and followed by "...". A refusal names the member at fault,
    // even when a long but valid title comes with it.
    const std::vector<Row> rows = {
        {json::object(), ""},
        {nullptr, ""},
        {{{"directory", true}, {"multiple", true}, {"title", "Pick"}, {"filters", json::array()}}, ""},
        {{{"filters",
           {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}, {{"extensions", {"svg"}}}, json::object()}}},
         ""},
        {"options", why + "its options are string \"options\" where a map was expected."},
        {json::array(), why + "its options are sequence where a map was expected."},
        {{{"directory", "yes"}}, why + "`directory` is string \"yes\" where true or false was expected."},
        {{{"directory", nullptr}}, why + "`directory` is null where true or false was expected."},
        {{{"multiple", 1}}, why + "`multiple` is integer `1` where true or false was expected."},
        {{{"title", 5}}, why + "`title` is integer `5` where a text was expected."},
        {{{"title", std::string(100, 'a')}, {"directory", 1e308}},
         why + "`directory` is floating point `1e+308` where true or false was expected."},
        {{{"filters", "images"}}, why + "`filters` is string \"images\" where a list was expected."},
        {{{"filters", {5}}}, why + "filter 1 is integer `5` where a map was expected."},
        {{{"filters", {{{"name", "A"}}, {{"name", 5}}}}},
         why + "the name of filter 2 is integer `5` where a text was expected."},
        {{{"filters", {{{"extensions", "png"}}}}},
         why + "the extensions of filter 1 are string \"png\" where a list of texts was expected."},
        {{{"filters", {{{"extensions", {"png", 18446744073709551615ull}}}}}},
         why + "an extension of filter 1 is integer `18446744073709551615` where a text was expected."},
        {{{"title", {{"a", {{"b", 1}}}}}}, why + "`title` is map where a text was expected."},
        {{{"title", std::string(500, 'x') + "\x01"}, {"multiple", std::string(500, 'y')}},
         why + "`multiple` is string \"" + std::string(60, 'y') + "\"... where true or false was expected."},
    };
    for (const auto& row : rows) {
        // Cut to 120 characters because some rows hold titles of several hundred.
        SCOPED_TRACE(row.args.dump().substr(0, 120));
        // Again an error that no row expects, so a row cannot pass without a real answer.
        Result<DialogRequest> r = AppError::unlogged("not run");
        ASSERT_NO_THROW(r = parse_dialog_request(row.args));
        if (row.refusal.empty()) {
            EXPECT_TRUE(r.ok()) << r.error().display();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(), row.refusal);
        }
    }
}

// The default title follows the kind of dialog, a file unless "directory" is true, and a given
// title replaces it.
TEST(BridgeFacilities, DialogDefaultsAndFilters) {
    auto file = parse_dialog_request(json::object());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->title, "Choose a file");
    EXPECT_FALSE(file->directory);
    auto folder = parse_dialog_request({{"directory", true}});
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder->title, "Choose a folder");
    auto filtered =
        parse_dialog_request({{"multiple", true},
                              {"title", "Fonts"},
                              {"filters", {{{"name", "Fonts"}, {"extensions", {"woff2", "ttf"}}}, json::object()}}});
    ASSERT_TRUE(filtered.ok());
    EXPECT_TRUE(filtered->multiple);
    EXPECT_EQ(filtered->title, "Fonts");
    ASSERT_EQ(filtered->filters.size(), 2u);
    EXPECT_EQ(filtered->filters[0].name, "Fonts");
    EXPECT_EQ(filtered->filters[0].extensions, (std::vector<std::string>{"woff2", "ttf"}));
    // An empty filter map is taken, not refused: it gets the name "Files" and an empty list of
    // extensions.
    EXPECT_EQ(filtered->filters[1].name, "Files");
    EXPECT_TRUE(filtered->filters[1].extensions.empty());
}

TEST(BridgeFacilities, TestHookArguments) {
    const std::string why = "The test hook was refused because ";
    EXPECT_EQ(parse_test_hook(Facility::TestSleep, {{"ms", 50}, {"tag", "B"}})->ms, 50);
    // A number written as a text is not converted, and the sentence states the upper bound of
    // 600000.
    EXPECT_EQ(parse_test_hook(Facility::TestSleep, {{"ms", "50"}}).error().display(),
              why + "`ms` is string \"50\" where a whole number up to 600000 was expected.");
    EXPECT_FALSE(parse_test_hook(Facility::TestSleep, {{"ms", -1}}).ok());
    // The largest unsigned 64-bit value must be refused as too large; read as a signed number it
    // would be -1.
    EXPECT_FALSE(parse_test_hook(Facility::TestSleep, {{"ms", 18446744073709551615ull}}).ok());
    EXPECT_EQ(parse_test_hook(Facility::TestEmit, {{"name", "x"}, {"payload", {1}}})->name, "x");
    EXPECT_FALSE(parse_test_hook(Facility::TestEmit, {{"name", 5}}).ok());
    // Only certain places are accepted, so an unknown one is refused here instead of being passed
    // on to the hook.
    EXPECT_EQ(parse_test_hook(Facility::TestThrow, {{"where", "worker"}})->where, "worker");
    EXPECT_FALSE(parse_test_hook(Facility::TestThrow, {{"where", "elsewhere"}}).ok());
    // Unlike dialog options, which may be null, this case shows a bare number refused before any
    // member is looked up.
    EXPECT_EQ(parse_test_hook(Facility::TestThrow, 5).error().display(),
              why + "its arguments are integer `5` where a map was expected.");
}

}  // namespace
}  // namespace marlix
