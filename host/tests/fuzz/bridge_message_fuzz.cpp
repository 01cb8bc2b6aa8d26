// Feeds arbitrary message texts to the bridge's parser and the facility readers. Nothing may crash, throw or
// take the stack: a refusal is a sentence, and what is taken can be copied and printed (as the shell does).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/bridge_message.hpp"

namespace {

constexpr const char* kKey = "k0Y.-:+=^!/*?&<>()[]";
constexpr const char* kOrigin = "marlix://app";

void check_refusal(const marlix::AppError& e) {
    const std::string text = e.display();
    if (text.empty() || text.back() != '.' || e.logged()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line, when there is one, is the page the message came from; the key may be spliced in as "$KEY".
    std::string page = "marlix://app/index.html";
    if (auto nl = input.find('\n'); nl != std::string_view::npos && nl < 200) {
        page = std::string(input.substr(0, nl));
        input.remove_prefix(nl + 1);
    }
    std::string text(input);
    for (auto at = text.find("$KEY"); at != std::string::npos; at = text.find("$KEY", at + 1))
        text.replace(at, 4, kKey);

    auto message = marlix::parse_bridge_message(text, kKey, page, kOrigin);
    if (!message) {
        check_refusal(message.error());
        return 0;
    }
    marlix::json copy = message->args;  // copied and printed as the shell and the dispatcher do
    (void)copy.dump(-1, ' ', false, marlix::json::error_handler_t::replace);
    if (message->channel != marlix::BridgeChannel::Facility) return 0;

    auto facility = marlix::find_facility(message->name, marlix::FacilityOptions{true, true});
    if (!facility) {
        check_refusal(facility.error());
        return 0;
    }
    if (*facility == marlix::Facility::DialogOpen) {
        auto dialog = marlix::parse_dialog_request(message->args);
        if (!dialog) check_refusal(dialog.error());
    } else if (*facility != marlix::Facility::WindowDestroy) {
        auto hook = marlix::parse_test_hook(*facility, message->args);
        if (!hook) check_refusal(hook.error());
    }
    (void)marlix::may_navigate_to(page, kOrigin, {"mxpreview", "mxfont"});
    (void)marlix::uri_shown_in_log(page);
    return 0;
}
