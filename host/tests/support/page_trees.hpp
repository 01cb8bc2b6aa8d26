// Page trees of a chosen element count and about a chosen size, for crash tests and benchmarks. The shape is
// what an editor builds: a root "D-1" holding sections of up to nine text elements, each text padded with
// words until the whole tree reaches the size asked for. Every tree passes the page tree check with the
// current element id grammar.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace marlix::testing_support {

namespace detail {

inline std::string padding_text(std::size_t index, std::size_t bytes) {
    static const char* const kWords[] = {"harbour", "lantern", "meadow", "copper", "violet",  "orchard",
                                         "granite", "willow",  "ember",  "tidal",  "saffron", "quarry"};
    std::string out = "Text " + std::to_string(index) + ":";
    for (std::size_t w = index; out.size() < bytes; ++w) {
        out += ' ';
        out += kWords[(w * 7 + index) % 12];
    }
    out.resize(bytes < out.size() && bytes > 0 ? bytes : out.size());
    return out;
}

// `texts` receives the number of padded text elements.
inline std::string build_tree(std::size_t elements, std::size_t pad, std::size_t& texts) {
    using nlohmann::json;
    json map = json::object();
    json root_children = json::array();
    std::size_t made = 1, section = 0, text = 0;
    json* current = nullptr;
    std::string section_id;
    while (made < elements) {
        if (!current || (*current)["children"].size() == 9) {
            section_id = "D-1-SEC-" + std::to_string(++section);
            map[section_id] = {{"id", section_id}, {"type", "section"}, {"parent", "D-1"}, {"children", json::array()}};
            root_children.push_back(section_id);
            current = &map[section_id];
            ++made;
            continue;
        }
        const std::string id = section_id + "-T-" + std::to_string((*current)["children"].size() + 1);
        map[id] = {{"id", id},
                   {"type", "text"},
                   {"parent", section_id},
                   {"children", json::array()},
                   {"props", {{"content", padding_text(++text, pad)}}}};
        (*current)["children"].push_back(id);
        ++made;
    }
    texts = text;
    map["D-1"] = {{"id", "D-1"}, {"type", "div"}, {"children", root_children}};
    return json{{"root", "D-1"}, {"version", 1}, {"elements", map}}.dump();
}

}  // namespace detail

// A tree of exactly `elements` elements (at least 1) whose text is close to `bytes` long when the elements
// can carry that much.
inline std::string page_tree_of_size(std::size_t elements, std::size_t bytes) {
    std::size_t texts = 0, pad = 0;
    std::string tree = detail::build_tree(elements, pad, texts);
    // Two corrections: the first lands near the size, the second makes up for the short texts it replaced.
    for (int round = 0; round < 2 && texts > 0 && tree.size() < bytes; ++round) {
        pad += (bytes - tree.size()) / texts;
        tree = detail::build_tree(elements, pad, texts);
    }
    return tree;
}

}  // namespace marlix::testing_support
