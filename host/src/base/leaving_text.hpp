// What every text goes through before it leaves the host (a rejection sent to the interface, a line on
// standard error): the secrets the host holds are blotted out, and a caller's text is echoed only as a
// short excerpt.
//
// Contract:
// - A secret is remembered when the host reads it from, or hands it to, the credential store; from then on,
//   for the rest of the run, every occurrence in a leaving text reads "[redacted]". A value shorter than
//   kMinRedactedSecret bytes is not remembered: blotting it out would garble ordinary words.
// - echo_text answers a caller's text as it stands when it is short and printable, so the sentences built
//   around ordinary values keep their form; anything else comes back quoted, escaped and cut.
// - bound_leaving_text cuts any whole text past kMaxLeavingTextBytes; no line of ours is that long.
// - redact_model_key_runs, for provider output, blots out any stored model key whole and any run of
//   kMinRedactedKeyRun bytes of one, so a key split in pieces of that size or more is found too. Only model keys
//   count there: the other secrets (deploy and database passwords) never go to a provider, and blotting out
//   their short runs altered ordinary words in answers.
// - The runs' table is built when a model key is remembered, never per text: the stream relay calls the
//   redaction once per event.
// - Not promised: a key split into pieces shorter than kMinRedactedKeyRun, or one the host never saw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marlix {

inline constexpr std::size_t kMinRedactedSecret = 6;
// Runs shorter than this are too common in prose and code to tell apart from a key's bytes.
inline constexpr std::size_t kMinRedactedKeyRun = 12;
inline constexpr std::size_t kMaxEchoBytes = 64;
inline constexpr std::size_t kEchoExcerptBytes = 64;
inline constexpr std::size_t kMaxLeavingTextBytes = 64 * 1024;

void remember_secret(std::string_view value);
// A model key: remembered as a secret, and added to what redact_model_key_runs blots out of provider output.
void remember_model_key(std::string_view value);
// Every remembered secret replaced by "[redacted]".
[[nodiscard]] std::string redact_secrets(std::string text);

// For texts that carry what a provider sent (its answers, its model lists, its error bodies): every remembered
// model key, and every run of kMinRedactedKeyRun or more bytes that stands in one, reads "[redacted]", so a key
// echoed in pieces, or inside an answer that succeeded, is still blotted out.
[[nodiscard]] std::string redact_model_key_runs(std::string text);
void forget_secrets_for_tests();

// The caller's text for a sentence: unchanged when at most kMaxEchoBytes, valid UTF-8 and free of control
// characters and double quotes; otherwise a quoted, escaped excerpt of its first kEchoExcerptBytes bytes,
// followed by "…" and its whole size when it was cut ("\"aaaa…\" (52428800 bytes)").
[[nodiscard]] std::string echo_text(std::string_view text);

// The caller's text always quoted and escaped as a JSON string, cut as echo_text cuts it.
[[nodiscard]] std::string quoted_text(std::string_view text);

// Secrets redacted and the length bounded: the form of every text that leaves.
[[nodiscard]] std::string leaving_text(std::string text);

}  // namespace marlix
