/*
 * Tests how a typed base URL becomes the address of a provider call and whether that address may
 * be called. Building and policy are separate steps: the builders accept hosts such as o.test,
 * which the pin for OpenAI excludes, and they leave a space in the URL that only sendable_url
 * encodes. The remaining tests cover the detection of user info and the reduction of a URL to its
 * origin.
 */
#include <gtest/gtest.h>

#include "llm/endpoints.hpp"

namespace marlix::llm {
namespace {

constexpr ProviderKind kAnthropic{ProviderKind::anthropic};
constexpr ProviderKind kGemini{ProviderKind::gemini};
constexpr ProviderKind kOpenAi{ProviderKind::openai};
constexpr ProviderKind kOpenRouter{ProviderKind::openrouter};
constexpr ProviderKind kCompatible{ProviderKind::openai_compatible};

TEST(ProviderEndpointTest, CallUrlsPerKind) {
    // plain is the URL expected for an answer in one piece and stream the one for a streamed
    // answer.
    struct Row {
        ProviderKind kind;
        const char* base;
        const char* plain;
        const char* stream;
    };
    // Only the Gemini row has two different URLs, because there the model and the method are part
    // of the path. The space in the model name stays as it is. In the last row only the slash is
    // taken off, and the space before it remains.
    const Row rows[] = {
        {kAnthropic, "https://a.test", "https://a.test/v1/messages", "https://a.test/v1/messages"},
        {kGemini, "https://g.test/", "https://g.test/v1beta/models/gem 1.5:generateContent",
         "https://g.test/v1beta/models/gem 1.5:streamGenerateContent?alt=sse"},
        {kOpenRouter, "https://openrouter.ai/api/v1///", "https://openrouter.ai/api/v1/chat/completions",
         "https://openrouter.ai/api/v1/chat/completions"},
        {kOpenAi, "https://o.test", "https://o.test/v1/chat/completions", "https://o.test/v1/chat/completions"},
        {kCompatible, "http://127.0.0.1:11434 /", "http://127.0.0.1:11434 /v1/chat/completions",
         "http://127.0.0.1:11434 /v1/chat/completions"},
    };
    for (const auto& row : rows) {
        auto plain = provider_endpoint_url(row.kind, row.base, "gem 1.5");
        auto stream = stream_endpoint_url(row.kind, row.base, "gem 1.5");
        // A failed result must not be dereferenced in the comparisons below, so the test stops
        // here.
        ASSERT_TRUE(plain && stream) << row.base;
        EXPECT_EQ(*plain, row.plain);
        EXPECT_EQ(*stream, row.stream);
    }
    // Three trailing slashes are the same as none.
    EXPECT_EQ(*provider_endpoint_url(kAnthropic, "https://a.test///", "m"),
              *provider_endpoint_url(kAnthropic, "https://a.test", "m"));
    EXPECT_EQ(*model_list_url("http://localhost:1234//"), "http://localhost:1234/v1/models");
    // A base ending in "/v1" loses it before a route that starts with "/v1/"; the router's route has no "/v1" of
    // its own, and a "/v1beta" or "/v10" is another segment.
    const Row v1_rows[] = {
        {kOpenAi, "https://o.test/v1", "https://o.test/v1/chat/completions", "https://o.test/v1/chat/completions"},
        {kCompatible, "http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1/chat/completions",
         "http://127.0.0.1:8080/v1/chat/completions"},
        {kAnthropic, "https://a.test/proxy/v1//", "https://a.test/proxy/v1/messages",
         "https://a.test/proxy/v1/messages"},
        {kCompatible, "http://localhost:1/v10", "http://localhost:1/v10/v1/chat/completions",
         "http://localhost:1/v10/v1/chat/completions"},
        {kOpenRouter, "https://openrouter.ai/api/v1", "https://openrouter.ai/api/v1/chat/completions",
         "https://openrouter.ai/api/v1/chat/completions"},
        {kGemini, "https://g.test/v1", "https://g.test/v1/v1beta/models/gem 1.5:generateContent",
         "https://g.test/v1/v1beta/models/gem 1.5:streamGenerateContent?alt=sse"},
    };
    for (const auto& row : v1_rows) {
        EXPECT_EQ(*provider_endpoint_url(row.kind, row.base, "gem 1.5"), row.plain) << row.base;
        EXPECT_EQ(*stream_endpoint_url(row.kind, row.base, "gem 1.5"), row.stream) << row.base;
    }
    EXPECT_EQ(*model_list_url("http://localhost:1234/v1"), "http://localhost:1234/v1/models");
    // Nothing is left of these once the trailing slashes and /v1 are gone. For example, /v1/
    // becomes /v1 and then the empty text, so all five count as an empty endpoint.
    for (const char* empty : {"", "/", "///", "/v1", "/v1/"}) {
        auto url = provider_endpoint_url(kOpenAi, empty, "m");
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().display(), "The provider endpoint is empty. Type a base URL in provider setup first.");
        EXPECT_FALSE(model_list_url(empty));
    }
}

TEST(ProviderEndpointTest, PolicyTable) {
    struct Row {
        ProviderKind kind;
        const char* base;
        bool allowed;
    };
    const Row rows[] = {
        // Pinned hosts: https only, the exact host, any port or path.
        {kGemini, "https://generativelanguage.googleapis.com", true},
        {kGemini, "https://generativelanguage.googleapis.com:8443/some/path", true},
        {kGemini, "https://GenerativeLanguage.GoogleAPIs.com", true},
        {kGemini, "http://generativelanguage.googleapis.com", false},
        {kGemini, "https://generativelanguage.googleapis.com.evil.test", false},
        {kGemini, "https://generativelanguage.googleapis.com@evil.test", false},
        {kOpenAi, "https://api.openai.com/v1", true},
        {kOpenAi, "https://openrouter.ai", false},
        {kOpenAi, "http://127.0.0.1:8080", false},
        {kOpenRouter, "https://openrouter.ai/api/v1", true},
        {kOpenRouter, "https://api.openai.com", false},
        // No pin: any https host, plain http only to a loopback name.
        {kAnthropic, "https://anything.example", true},
        {kAnthropic, "http://127.0.0.1:9999", true},
        {kAnthropic, "http://localhost", true},
        {kAnthropic, "http://192.168.1.10:8080", false},
        {kAnthropic, "http://anything.example", false},
        {kCompatible, "http://[::1]:8080", true},
        {kCompatible, "http://127.0.0.2", false},
        {kCompatible, "ftp://127.0.0.1", false},
        {kCompatible, "file:///etc/passwd", false},
        {kCompatible, "https://", false},
        {kCompatible, "localhost:8080", false},
        {kCompatible, "not a url", false},
        {kCompatible, "", false},
        // A user name or password before the host is never called, whatever the host.
        {kCompatible, "http://user:pw@127.0.0.1:8080", false},
        {kCompatible, "http://user@localhost", false},
        {kAnthropic, "https://:secret@anything.example", false},
        {kOpenAi, "https://me@api.openai.com", false},
    };
    for (const auto& row : rows) EXPECT_EQ(is_endpoint_allowed(row.kind, row.base), row.allowed) << row.base;
}

TEST(ProviderEndpointTest, UserInfoIsSeenInEveryForm) {
    // A name alone, a password alone, both together and a name with an encoded %40 all count as
    // user info.
    for (const char* base : {"http://user:pw@127.0.0.1:8080", "http://user@127.0.0.1", "https://:pw@api.example.test",
                             "https://a%40b:c@api.example.test/v1"})
        EXPECT_TRUE(has_user_info(base)) << base;
    // An @ in the path or the query comes after the host, so it does not count. Text that is not a
    // URL gives false and not an error.
    for (const char* base : {"http://127.0.0.1:8080", "https://api.example.test/v1?u=a@b",
                             "https://api.example.test/a@b", "file:///etc/passwd", "not a url", ""})
        EXPECT_FALSE(has_user_info(base)) << base;
}

TEST(ProviderEndpointTest, OriginsIgnorePathCaseAndDefaultPort) {
    // Scheme and host are reduced to lower case, and the path and query are dropped, so two
    // spellings of one server compare equal.
    EXPECT_EQ(url_origin("https://API.Example.test/v1?x=1"), "https://api.example.test");
    // 443 is the default port for https and is left out, as is 80 for http below. Another port,
    // such as 8443, stays part of the origin.
    EXPECT_EQ(url_origin("https://api.example.test:443/"), "https://api.example.test");
    EXPECT_EQ(url_origin("https://api.example.test:8443"), "https://api.example.test:8443");
    EXPECT_EQ(url_origin("http://127.0.0.1:80"), "http://127.0.0.1");
    // The brackets of an IPv6 host are kept, since without them the port could not be told from
    // the address.
    EXPECT_EQ(url_origin("http://[::1]:1234/x"), "http://[::1]:1234");
    // User info is not part of an origin, so it does not appear in the result.
    EXPECT_EQ(url_origin("https://user:pw@api.example.test"), "https://api.example.test");
    // A well-formed URL with a scheme other than http or https has no origin here, just like text
    // that is no URL at all.
    EXPECT_EQ(url_origin("ftp://x.test"), std::nullopt);
    EXPECT_EQ(url_origin("nonsense"), std::nullopt);
}

TEST(ProviderEndpointTest, CallUrlsAreSentWithTheirUnsafeBytesEncoded) {
    // The space becomes %20, while the colon before the method name is left alone.
    EXPECT_EQ(sendable_url("https://g.test/v1beta/models/gem 1.5:generateContent"),
              "https://g.test/v1beta/models/gem%201.5:generateContent");
    // The letter è is two bytes in UTF-8, c3 and a8, and each is encoded by itself. The ? and = of
    // the query keep their meaning and stay.
    EXPECT_EQ(sendable_url("https://g.test/v1beta/models/modèle:streamGenerateContent?alt=sse"),
              "https://g.test/v1beta/models/mod%c3%a8le:streamGenerateContent?alt=sse");
    EXPECT_EQ(sendable_url("http://127.0.0.1:8080/v1/chat/completions"), "http://127.0.0.1:8080/v1/chat/completions");
    // A newline is refused outright rather than encoded.
    EXPECT_EQ(sendable_url("https://g.test/v1beta/models/a\nb:generateContent"), std::nullopt);
}

}  // namespace
}  // namespace marlix::llm
