// What leaves the host: a caller's text echoed as a short excerpt with its size, and the runs of a secret's bytes
// blotted out of what a provider sent.
#include <gtest/gtest.h>

#include <string>

#include "base/error.hpp"
#include "base/leaving_text.hpp"

namespace marlix {
namespace {

std::string ticks(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xe2\x9c\x93";
    return s;
}

TEST(LeavingText, ACallersTextIsEchoedAsAtMost64BytesAndItsSize) {
    struct Row {
        std::string text;
        std::string echoed;
    };
    const std::string sixty_four(64, 'a');
    const Row rows[] = {
        {"home", "home"},
        {sixty_four, sixty_four},
        {sixty_four + "b", "\"" + sixty_four + "…\" (65 bytes)"},
        {std::string(1000000, 'x'), "\"" + std::string(64, 'x') + "…\" (1000000 bytes)"},
        {"a\"b", "\"a\\\"b\""},
        // A cut never splits a character: 21 three-byte characters are 63 bytes.
        {ticks(30), "\"" + ticks(21) + "…\" (90 bytes)"},
    };
    for (const auto& row : rows) EXPECT_EQ(echo_text(row.text), row.echoed) << row.text.substr(0, 80);
}

TEST(LeavingText, APathLongerThanAnyTheSystemOpensIsQuotedAsAnExcerpt) {
    const std::string path = "/data/projects/default/pages/" + std::string(50 * 1024 * 1024, 'b') + ".json";
    const std::string shown = AppError::io("project file's read", path, "File name too long").display();
    EXPECT_LT(shown.size(), 300u) << shown.substr(0, 300);
    EXPECT_NE(shown.find("(" + std::to_string(path.size()) + " bytes)"), std::string::npos) << shown;
    // An ordinary path is shown whole.
    EXPECT_EQ(AppError::io("project file's read", "/data/site.json", "No such file").display(),
              "The project file's read could not be completed for /data/site.json: No such file.");
}

TEST(LeavingText, ProviderTextLosesModelKeysWholeAndTheirLongRunsButNoOtherSecret) {
    forget_secrets_for_tests();
    const std::string key = "sk-proj-0123456789abcdefXYZ";
    remember_model_key(key);
    remember_model_key("short-key9");  // ten bytes: too short to hold a run, blotted out whole
    remember_secret("summer2024!");    // a deploy password, never sent to a provider
    struct Row {
        std::string text;
        std::string left;
    };
    const Row rows[] = {
        // Ordinary words that share a few bytes with a secret are the model's words.
        {"Use a summer colour palette", "Use a summer colour palette"},
        {"summer2024! is the theme", "summer2024! is the theme"},
        {"x 456789 y and sk-proj-012", "x 456789 y and sk-proj-012"},  // six and eleven bytes of the key
        // Twelve bytes of the key are a run, wherever they stand and however far they reach.
        {"Key starts sk-proj-0123 and ends 6789abcdefXYZ.", "Key starts [redacted] and ends [redacted]."},
        {"tail 0123456789ab", "tail [redacted]"},
        {"model-for-" + key, "model-for-[redacted]"},
        {key + key, "[redacted]"},
        {"the short-key9 here, not short-key", "the [redacted] here, not short-key"},
        {"nothing of it here", "nothing of it here"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(redact_model_key_runs(row.text), row.left) << row.text;
    // The whole-secret redaction of every leaving text leaves pieces alone, as it always did.
    EXPECT_EQ(redact_secrets("Key starts sk-proj-012345"), "Key starts sk-proj-012345");
    // A key remembered later counts from then on; those before it still do.
    const std::string later = "sk-ant-LATERKEY-98765";
    EXPECT_EQ(redact_model_key_runs("ant-LATERKEY-9 and " + key), "ant-LATERKEY-9 and [redacted]");
    remember_model_key(later);
    EXPECT_EQ(redact_model_key_runs("ant-LATERKEY-9 and " + key), "[redacted] and [redacted]");
    forget_secrets_for_tests();
    EXPECT_EQ(redact_model_key_runs(key), key);
}

}  // namespace
}  // namespace marlix
