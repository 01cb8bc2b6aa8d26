// The headers of each kind, with a key, with an empty stored key and without one.
#include <gtest/gtest.h>

#include "llm/provider_http.hpp"

namespace marlix::llm {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The request starts empty, so the returned list holds just what apply_provider_headers added, in
// the order it added it. A failure is recorded without stopping the helper, and the comparison in
// the caller then still runs.
Headers headers_of(ProviderKind::Value kind, const std::optional<std::string>& key) {
    ProviderRequest request;
    auto applied = apply_provider_headers(request, ProviderKind{kind}, key);
    EXPECT_TRUE(applied) << applied.error().display();
    return request.http.headers;
}

TEST(ProviderHeadersTest, TablePerKind) {
    struct Row {
        ProviderKind::Value kind;
        std::optional<std::string> key;
        Headers headers;
    };
    const Headers router_extra = {{"HTTP-Referer", "https://tolvane.app"}, {"X-Title", "Tolvane"}};
    // Headers is a vector of pairs, so the order of the headers and the exact case of their names
    // count in the comparison. Rows with nullopt show the difference between kinds: gemini gets no
    // key header at all, while the others get theirs with an empty value, for example "Bearer "
    // with its trailing space.
    const Row rows[] = {
        {ProviderKind::anthropic, "sk-a", {{"x-api-key", "sk-a"}, {"anthropic-version", "2023-06-01"}}},
        {ProviderKind::anthropic, std::nullopt, {{"x-api-key", ""}, {"anthropic-version", "2023-06-01"}}},
        {ProviderKind::gemini, "g-1", {{"x-goog-api-key", "g-1"}}},
        {ProviderKind::gemini, "", {{"x-goog-api-key", ""}}},  // a stored empty key is still a key
        {ProviderKind::gemini, std::nullopt, {}},
        {ProviderKind::openai, "sk-o", {{"Authorization", "Bearer sk-o"}}},
        {ProviderKind::openai, std::nullopt, {{"Authorization", "Bearer "}}},
        {ProviderKind::openai_compatible, "local", {{"Authorization", "Bearer local"}}},
        {ProviderKind::openai_compatible, std::nullopt, {{"Authorization", "Bearer "}}},
        {ProviderKind::openrouter, "sk-r", {{"Authorization", "Bearer sk-r"}, router_extra[0], router_extra[1]}},
        {ProviderKind::openrouter, std::nullopt, {{"Authorization", "Bearer "}, router_extra[0], router_extra[1]}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(headers_of(row.kind, row.key), row.headers)
            << ProviderKind{row.kind}.name() << " key " << row.key.value_or("(none)");
}

TEST(ProviderHeadersTest, AKeyThatCannotTravelInAHeaderIsKeptAsTheBuildFailureOfEveryKind) {
    for (auto kind : {ProviderKind::anthropic, ProviderKind::gemini, ProviderKind::openai, ProviderKind::openrouter,
                      ProviderKind::openai_compatible}) {
        // The keys hold a line break followed by header text, a bare break at the end, and the
        // control character 0x7f. All three are refused when the headers are built, so no request
        // with a split or malformed header can leave.
        for (const char* key : {"sk\r\nX-Injected: 1", "sk\n", "sk\x7f"}) {
            ProviderRequest request;
            auto applied = apply_provider_headers(request, ProviderKind{kind}, std::string(key));
            ASSERT_FALSE(applied) << ProviderKind{kind}.name();
            EXPECT_TRUE(failure_text(applied.error()).starts_with("the value of the header "))
                << ProviderKind{kind}.name() << ": " << failure_text(applied.error());
        }
        // A tab and text beyond ASCII are allowed.
        ProviderRequest fine;
        EXPECT_TRUE(apply_provider_headers(fine, ProviderKind{kind}, std::string("sk\tü")))
            << ProviderKind{kind}.name();
    }
}

TEST(ProviderHeadersTest, TheJsonBodyIsCompactAndKeepsAContentTypeAlreadySet) {
    ProviderRequest plain;
    ASSERT_TRUE(apply_provider_headers(plain, ProviderKind{ProviderKind::openai}, std::string("k")));
    // The keys are given as b, a and y, x, but the json object keeps them sorted, so the expected
    // text starts with a and puts x before y.
    set_json_body(plain, json{{"b", 1}, {"a", {{"y", "ü"}, {"x", nullptr}}}});
    EXPECT_EQ(plain.http.body, R"({"a":{"x":null,"y":"ü"},"b":1})");
    // The key header was applied first, so the content type has to be the last entry.
    EXPECT_EQ(plain.http.headers.back(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));

    ProviderRequest typed;
    // The odd case shows that header names are matched without regard to case. A case-sensitive
    // match would add a second content type, and the size below would be 2.
    typed.http.headers.emplace_back("content-TYPE", "application/json; charset=utf-8");
    set_json_body(typed, json::array());
    EXPECT_EQ(typed.http.headers.size(), 1u);
    EXPECT_EQ(typed.http.body, "[]");
}

}  // namespace
}  // namespace marlix::llm
