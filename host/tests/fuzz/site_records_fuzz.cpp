// Outside text through the site record reader, the tree check and the history line reader: any bytes must
// give an answer, never a crash, and a text that passes must keep passing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "site/record_checks.hpp"
#include "site/tree_scan.hpp"
#include "site/version_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)marlix::validate_site_record(text);
    const bool strict = marlix::validate_page_tree(text, marlix::is_element_id).ok();
    // Every strict id is a legacy id too, so a tree that passes the strict check passes the legacy one.
    if (strict && !marlix::validate_page_tree(text, marlix::is_legacy_element_id).ok()) __builtin_trap();
    // The single pass may only vouch for a tree that the whole-document check accepts.
    for (auto grammar : {marlix::is_element_id, marlix::is_legacy_element_id})
        if (marlix::scan_page_tree(text, grammar) == marlix::TreeScan::passes &&
            !marlix::validate_page_tree_whole(text, grammar).ok())
            __builtin_trap();
    for (const auto& line : marlix::split_history_lines(text)) {
        if (auto record = marlix::parse_version_line(line)) {
            auto again = marlix::parse_version_line(marlix::serialize_version_record(*record));
            if (!again || again->hash != record->hash || again->created_at != record->created_at) __builtin_trap();
        }
    }
    return 0;
}
