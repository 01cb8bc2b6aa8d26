// The bridge's rules, free of GTK and WebKit: which page may use the bridge, what a message must hold, which
// window facilities exist and what they take, and where the web view may navigate. The shell
// (shell/gtk_shell.cpp) only makes the toolkit calls around these answers.
//
// Contract:
// - Nothing here throws on what the page sends, and nothing recurses deeper than kMaxMessageDepth: the nesting
//   of a message is counted on its text before it is parsed.
// - Every refusal is an unlogged AppError whose display is the sentence the page receives as the rejection.
// - A message is accepted only when the page that holds the bridge is one of the application's own (the main
//   view's address has the application's origin) and it carries the key, compared in constant time.
// - Not promised: telling which frame sent a message. The key, injected into the top frame only, does that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix {

// Deeper than anything the interface sends (its records nest a handful of levels; documents travel as text),
// shallow enough that copying or printing the value can never exhaust the stack.
inline constexpr std::size_t kMaxMessageDepth = 64;

inline constexpr const char* kNotFromTheApplication =
    "The message was refused because it did not come from the application.";

enum class BridgeChannel { Command, Facility };

struct BridgeMessage {
    BridgeChannel channel = BridgeChannel::Command;
    std::string name;
    json args;  // an object unless the page sent something else; the reader of the call decides
};

// The envelope {key, channel?, name, args?, texts?} as the bridge script writes it. `page_uri` is the main view's
// address when the message arrived; `app_origin` is "scheme://authority" of the application's pages.
// A long text argument may travel beside the envelope rather than inside it (a preview document is a megabyte
// that JSON would escape on one side and unescape on the other): `texts` holds those texts in order, and the
// envelope's "texts" names the key of each, which its args must not hold already. The texts become args.
[[nodiscard]] Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view key,
                                                         std::string_view page_uri, std::string_view app_origin,
                                                         std::vector<std::string> texts = {});

// How many texts one message may send beside its envelope.
inline constexpr std::size_t kMaxTextsBeside = 8;

inline constexpr const char* kTextsMismatch =
    "The message was refused because the texts sent beside it do not match the argument keys it names.";

// Fills `size` bytes, answering how many it wrote or -1 with errno set (getrandom's contract).
using RandomFill = long (*)(unsigned char* into, std::size_t size);

// The bridge key: 16 random bytes from the system, written as 20 Z85 characters. An interrupted or short read
// is taken again a bounded number of times; a source that keeps failing is an error, never an endless loop.
[[nodiscard]] Result<std::string> make_bridge_key(RandomFill fill = nullptr);
std::string z85_encode(const unsigned char* data, std::size_t size);

// Constant-time comparison of two keys (the time depends on the length only).
bool same_key(std::string_view a, std::string_view b);

// How deeply arrays and objects nest in a JSON text, counting stops once `limit` is passed (strings and their
// escapes are skipped; the text need not be valid JSON).
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// "scheme://authority" of an absolute hierarchical URI, lower-cased scheme; empty when it has none.
std::string uri_origin(std::string_view uri);
// Whether the URI is a page of the application: exactly its origin, then the end, a path, a query or a fragment.
bool is_app_page(std::string_view uri, std::string_view app_origin);
// What a log line shows of a refused address: its origin, or its scheme (never the path or query, which may
// carry a name or a token).
std::string uri_shown_in_log(std::string_view uri);
// The user-script pattern that matches every page of the application. WebKit's patterns carry no port, so a
// development origin with one matches the host on any port; the message handler still holds the exact origin.
std::string app_page_pattern(std::string_view app_origin);

// Whether the web view may go to `uri` in any of its frames. The navigation policy cannot tell the main frame
// from a child frame, so this admits what the application's frames load (its own pages, about:blank and
// about:srcdoc, and the schemes it serves to frames); a main-frame response is held to is_app_page.
bool may_navigate_to(std::string_view uri, std::string_view app_origin, const std::vector<std::string>& frame_schemes);

// ------------------------------------------------------------------------------------------ facilities

enum class Facility { WindowDestroy, DialogOpen, TestSleep, TestEmit, TestThrow, TestPreviewBytes };

struct FacilityOptions {
    bool dialogs = false;     // the shell offers the native open dialog
    bool test_hooks = false;  // MARLIX_E2E_HOOKS: hooks for the end-to-end tests
};

[[nodiscard]] Result<Facility> find_facility(std::string_view op, const FacilityOptions& options);

struct DialogFilter {
    std::string name = "Files";
    std::vector<std::string> extensions;
};

struct DialogRequest {
    bool directory = false;
    bool multiple = false;
    std::string title;  // the default title for the action when the page gave none
    std::vector<DialogFilter> filters;
};

// `dialog.open`'s arguments {directory?, multiple?, title?, filters?: [{name?, extensions?}]}; a mistyped
// one is refused with a sentence naming it.
[[nodiscard]] Result<DialogRequest> parse_dialog_request(const json& args);

// Arguments of the end-to-end hooks.
struct TestHookRequest {
    int ms = 0;                   // e2e.sleep: how long the worker waits
    json tag;                     // e2e.sleep: what it answers
    std::string name = "e2e";     // e2e.emit: the event
    json payload;                 // e2e.emit: its payload
    std::string where = "shell";  // e2e.throw: "shell", "main" or "worker"
};

[[nodiscard]] Result<TestHookRequest> parse_test_hook(Facility facility, const json& args);

}  // namespace marlix
