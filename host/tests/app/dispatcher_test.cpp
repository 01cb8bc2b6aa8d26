/*
 * Sends commands to the dispatcher as the interface would and checks what comes back: the answer,
 * the text on standard error and the thread it arrives on. Most tests go through call, which
 * captures standard error, dispatches one command and runs the context's main loop until the
 * answer is in. The argument tests walk command_table() and build their inputs from each key's
 * type, so a new command is covered as soon as it is in the table. The fault tests give their own
 * bodies to run_command, or tasks to a ThreadPool, and expect one answer and one report for each
 * throw.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/thread_pool.hpp"
#include "app/config.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

using testing_support::TestContext;

// Tells whether leaving the key out is an error. The types listed here read an absent key as null,
// and Port is one of them although its name does not say so. A type added to ArgType counts as
// required until it is listed.
bool required(ArgType t) {
    switch (t) {
        case ArgType::TextOrNull:
        case ArgType::Port:
        case ArgType::UnsignedOrNull:
        case ArgType::TextsOrNull:
        case ArgType::RecordListOrNull: return false;
        default: return true;
    }
}

// A value every reader of the type accepts (records that come before other keys are given whole).
json valid_value(const ArgSpec& a) {
    // These values only have to get past the reader, so that the check of the following key is
    // reached; they need not make sense to the command's body.
    switch (a.type) {
        case ArgType::Text: return "x";
        case ArgType::TextOrNull: return nullptr;
        case ArgType::Boolean: return true;
        case ArgType::Integer: return 1;
        case ArgType::Port: return 8080;
        case ArgType::UnsignedOrNull: return nullptr;
        case ArgType::Texts: return json::array();
        case ArgType::TextsOrNull: return nullptr;
        case ArgType::Record:
            // ProviderKind travels as a string from a fixed set rather than as an object.
            if (a.record == "ProviderKind") return "openai";
            if (a.record == "DeployTargetConfig")
                return json{{"id", "t1"}, {"name", "Site"},  {"protocol", "sftp"}, {"host", "example.test"},
                            {"port", 22}, {"username", "u"}, {"remotePath", "/"}};
            if (a.record == "ExportRequest")
                return json{{"directory", "/x"}, {"fileName", "index.html"}, {"title", ""}, {"html", ""}, {"css", ""},
                            {"js", ""},          {"mode", "single-file"}};
            // An empty object serves the remaining records. If a command gains a record with
            // required fields ahead of another key, that record needs a whole value above;
            // otherwise the refusal would name the record instead of the key under test.
            return json::object();
        case ArgType::RecordList: return json::array();
        case ArgType::RecordListOrNull: return nullptr;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new type is not handled.
    return nullptr;
}

// A value no reader of the type accepts.
json wrong_value(const ArgSpec& a) {
    switch (a.type) {
        case ArgType::Text: return 5;
        case ArgType::TextOrNull: return 5;
        case ArgType::Boolean: return "yes";
        // Digits in a string are still a string: the reader does not convert them.
        case ArgType::Integer: return "50";
        // The right JSON type but out of range, since a u16 ends at 65535.
        case ArgType::Port: return 70000;
        case ArgType::UnsignedOrNull: return -1;
        case ArgType::Texts: return "x";
        // The container is right and its element is wrong, so this fails only if the reader looks
        // at the elements too.
        case ArgType::TextsOrNull: return json::array({1});
        case ArgType::Record: return a.record == "ProviderKind" ? json(5) : json("x");
        case ArgType::RecordList: return json::object();
        case ArgType::RecordListOrNull: return "x";
    }
    return nullptr;
}

// Turns a camelCase key into snake_case by putting an underscore before each capital and lowering
// it: pageId becomes page_id. A key without capitals comes back unchanged, which the argument test
// uses to skip it.
std::string snake(std::string_view key) {
    std::string out;
    for (char c : key) {
        // The cast is needed because isupper and tolower are undefined for negative values, which
        // a plain char can hold.
        if (std::isupper(static_cast<unsigned char>(c))) {
            out += '_';
            out += char(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

// What one call produced. handled is the dispatcher's return value and answered is set by the
// callback, so a name the dispatcher does not know leaves both false and answer at its default.
struct Outcome {
    bool handled = false;
    bool answered = false;
    Answer answer;
    std::string stderr_text;
};

// Runs one command to its end on the calling thread. The callback writes into this frame through
// slot, so the loop has to deliver the answer before out is returned.
Outcome call(TestContext& ctx, std::string_view name, const json& args) {
    Outcome out;
    auto* slot = &out;
    testing::internal::CaptureStderr();
    out.handled = dispatch_command(ctx, name, args, [slot](Answer a) {
        slot->answer = std::move(a);
        slot->answered = true;
    });
    // A command that is not handled gets no answer, so there would be nothing to wait for. The
    // capture ends after the wait, so it includes what a worker reports before its answer arrives.
    if (out.handled) ctx.run_main_until([&] { return out.answered; });
    out.stderr_text = testing::internal::GetCapturedStderr();
    return out;
}

// Adding or removing a command means changing the total and the count of its kind together: 31 + 4
// + 24 + 4 = 63. The length bounds are inclusive; app_info has exactly 8 characters.
TEST(DispatcherTable, HoldsTheSixtyThreeCommandsWithTheirKinds) {
    const auto& table = command_table();
    ASSERT_EQ(table.size(), 63u);
    int sync = 0, worker = 0, blocking = 0, library = 0;
    for (const auto& c : table) {
        (c.kind == CommandKind::S   ? sync
         : c.kind == CommandKind::A ? worker
         : c.kind == CommandKind::B ? blocking
                                    : library)++;
        EXPECT_GE(c.name.size(), 8u) << c.name;
        EXPECT_LE(c.name.size(), 24u) << c.name;
    }
    EXPECT_EQ(sync, 31);
    EXPECT_EQ(worker, 4);
    EXPECT_EQ(blocking, 24);
    EXPECT_EQ(library, 4);
}

// Every key of every command: missing, mistyped, and sent in snake_case; the refusal names the key and the
// command, the body never runs, and nothing reaches standard error.
TEST(DispatcherArguments, EveryKeyOfEveryCommandIsCheckedBeforeTheBody) {
    TestContext ctx;
    for (const auto& cmd : command_table()) {
        // Holds valid values for the keys already checked. When the third key is tested, the first
        // two are in place, so the first refusal the reader can meet is about the third. This
        // relies on keys being read in table order.
        json before = json::object();
        for (const auto& arg : cmd.args) {
            const std::string key(arg.key);
            const std::string prefix = "invalid args `" + key + "` for command `" + std::string(cmd.name) + "`: ";
            if (required(arg.type)) {
                auto missing = call(ctx, cmd.name, before);
                ASSERT_TRUE(missing.handled) << cmd.name;
                EXPECT_FALSE(missing.answer.ok) << cmd.name << " " << key;
                EXPECT_EQ(missing.answer.value,
                          json(prefix + "command " + std::string(cmd.name) + " missing required key " + key));
                EXPECT_EQ(missing.stderr_text, "") << cmd.name << " " << key;

                // A key without capitals is its own snake_case form, so sending it would be a
                // valid argument and not a misspelled one.
                if (snake(key) != key) {
                    json snaked = before;
                    snaked[snake(key)] = valid_value(arg);
                    auto s = call(ctx, cmd.name, snaked);
                    // The snake_case key is ignored rather than accepted as an alias, so the
                    // answer is the same as for a missing key.
                    EXPECT_EQ(s.answer.value, missing.answer.value) << cmd.name << " " << key << " in snake_case";
                }
            }
            // Works on a copy, so the wrong value does not stay behind for the next key.
            json mistyped = before;
            mistyped[key] = wrong_value(arg);
            auto wrong = call(ctx, cmd.name, mistyped);
            ASSERT_TRUE(wrong.answered) << cmd.name;
            EXPECT_FALSE(wrong.answer.ok) << cmd.name << " " << key;
            ASSERT_TRUE(wrong.answer.value.is_string()) << cmd.name;
            // Only the prefix is compared, because the rest of the sentence depends on the type
            // and the value.
            EXPECT_TRUE(wrong.answer.value.get<std::string>().starts_with(prefix))
                << cmd.name << " " << key << ": " << wrong.answer.value;
            EXPECT_EQ(wrong.stderr_text, "") << cmd.name << " " << key;
            // The key is filled only after its own checks. After the last key no further call is
            // made, so the complete set of arguments is never sent and no body runs.
            before[key] = valid_value(arg);
        }
    }
}

// Pins the full wording of refusals that the table-driven test compares only by prefix, and shows
// that an optional key may be absent or null: save_version is taken without description and with a
// null one, and db_provision with a null port.
TEST(DispatcherArguments, ReaderSentencesAndOptionalKeys) {
    TestContext ctx;
    struct Row {
        const char* name;
        json args;
        const char* refusal;  // nullptr: the arguments are taken (the body answers)
    };
    const Row rows[] = {
        {"search_library",
         {{"query", "hero"}, {"filtersJson", "{}"}, {"limit", "50"}},
         "invalid args `limit` for command `search_library`: invalid type: string \"50\", expected i64"},
        {"db_provision",
         {{"projectId", "default"},
          {"driver", "mysql"},
          {"host", "h"},
          {"port", 70000},
          {"database", "d"},
          {"user", "u"},
          {"statements", json::array()}},
         "invalid args `port` for command `db_provision`: invalid value: integer `70000`, expected u16"},
        {"handler_test",
         {{"files", json::array()},
          {"entryRoute", "/"},
          {"entryMethod", "POST"},
          {"payloadJson", "{}"},
          {"sqlitePath", "x"},
          {"timeoutMs", -1}},
         "invalid args `timeoutMs` for command `handler_test`: invalid value: integer `-1`, expected u64"},
        {"save_page",
         {{"id", "default"}, {"page_id", "home"}, {"treeJson", "{}"}},
         "invalid args `pageId` for command `save_page`: command save_page missing required key pageId"},
        {"llm_list_models",
         {{"kind", "acme"}, {"baseUrl", ""}},
         "invalid args `kind` for command `llm_list_models`: unknown variant `acme`, expected one of `anthropic`, "
         "`gemini`, `openai`, `openrouter`, `openai_compatible`"},
        {"save_version",
         {{"id", "default"},
          {"pageId", "home"},
          {"canonicalJson", "{}"},
          {"kind", "manual"},
          {"sessionId", "s"},
          {"isSessionFirst", true},
          {"createdAt", 1}},
         nullptr},
        {"save_version",
         {{"id", "default"},
          {"pageId", "home"},
          {"canonicalJson", "{}"},
          {"kind", "manual"},
          {"description", nullptr},
          {"sessionId", "s"},
          {"isSessionFirst", true},
          {"createdAt", 1}},
         nullptr},
        {"db_provision",
         {{"projectId", "default"},
          {"driver", "mysql"},
          {"host", "h"},
          {"port", nullptr},
          {"database", "d"},
          {"user", "u"},
          {"statements", json::array()}},
         nullptr},
        {"search_library", {{"query", "hero"}, {"filtersJson", "{}"}, {"limit", 50}}, nullptr},
    };
    for (const auto& row : rows) {
        auto out = call(ctx, row.name, row.args);
        ASSERT_TRUE(out.answered) << row.name;
        if (row.refusal) {
            EXPECT_EQ(out.answer.value, json(row.refusal)) << row.name;
        } else {
            // Taken: whatever the body answers, it is not an argument refusal.
            const bool refused = !out.answer.ok && out.answer.value.is_string() &&
                                 out.answer.value.get<std::string>().starts_with("invalid args ");
            EXPECT_FALSE(refused) << row.name << ": " << out.answer.value;
        }
    }
}

// Near misses of real names: one letter short, one too many, other case, a trailing space, and the
// empty string. Matching is exact, with no trimming or case folding.
TEST(DispatcherNames, OnlyExactNamesOfTheTableAreHandled) {
    TestContext ctx;
    // Set by the test so that webkitVersion in the app_info answer below is a known value.
    ctx.web_engine_version = "2.44.3";
    for (std::string_view name : {"app_inf", "import_install_dembrandtx", "App_info", "APP_INFO", "unknown_cmd", "",
                                  "save_page ", "delete_everything"}) {
        auto out = call(ctx, name, json::object());
        EXPECT_FALSE(out.handled) << "'" << name << "'";
    }
    auto info = call(ctx, "app_info", json::object());
    ASSERT_TRUE(info.handled && info.answer.ok);
    EXPECT_EQ(info.answer.value, (json{{"name", "Marlix!"},
                                       {"version", "0.9.0"},
                                       {"minimumWebview2", "120.0.0.0"},
                                       {"release", true},
                                       {"webkitVersion", "2.44.3"},
                                       {"webkitMinimum", "2.40"}}));
}

TEST(DispatcherBodies, ABodysErrorIsReportedOnceAndAnsweredAsItsDisplayText) {
    TestContext ctx;
    // A body that is not built yet answers a whole sentence, through report_error.
    auto out = call(ctx, "chat_list", {{"id", "default"}});
    ASSERT_TRUE(out.answered);
    if (!out.answer.ok) {
        const std::string text = out.answer.value.get<std::string>();
        // The report may carry more than the answer, such as a cause, so only its beginning is
        // compared; the single newline shows that it was written once.
        EXPECT_EQ(out.stderr_text.substr(0, text.size()), text);
        EXPECT_EQ(std::count(out.stderr_text.begin(), out.stderr_text.end(), '\n'), 1);
    }
}

TEST(DispatcherThreads, AsynchronousAnswersComeBackOnTheMainLoop) {
    TestContext ctx;
    std::atomic<int> answered{0};
    // Asynchronous commands are answered through the main loop, never inside dispatch_command.
    ASSERT_TRUE(dispatch_command(ctx, "web_reference_search", json{{"query", "q"}}, [&](Answer) { ++answered; }));
    ASSERT_TRUE(dispatch_command(ctx, "php_lint", json{{"source", "<?php"}}, [&](Answer) { ++answered; }));
    // Still zero even if a worker has already finished, because the main loop that delivers
    // answers has not run yet.
    EXPECT_EQ(answered.load(), 0);
    // Waiting for both answers also keeps answered alive for as long as the callbacks refer to it.
    ASSERT_TRUE(ctx.run_main_until([&] { return answered == 2; }));
}

// A body that throws, on the main loop or on either pool, is answered once with a sentence naming the command,
// reported once with its cause, and the pool goes on taking work.
TEST(DispatcherBodies, ABodyThatThrowsIsAnsweredWithASentence) {
    TestContext ctx;
    // cause is the text expected on standard error only; the answer must not contain it.
    struct Thrower {
        const char* what;
        std::function<Answer()> body;
        const char* cause;
    };
    const Thrower throwers[] = {
        {"a standard exception", []() -> Answer { throw std::runtime_error("the body broke"); }, "the body broke"},
        {"a JSON reader's exception",
         []() -> Answer {
             // Reading a number from a JSON string makes the library throw its own exception type,
             // with the message given below.
             return Answer{true, json(json("x").get<int>())};
         },
         "[json.exception.type_error.302] type must be number, but is string"},
        {"something that is not an exception class", []() -> Answer { throw 42; }, "an exception of an unknown type"},
    };
    const std::string sentence =
        "The command probe_body failed on an unexpected fault in the application; try "
        "again, and restart the application if it keeps failing.";
    for (CommandKind kind : {CommandKind::S, CommandKind::A, CommandKind::B, CommandKind::L}) {
        for (const auto& t : throwers) {
            SCOPED_TRACE(std::string(t.what) + " kind " + std::to_string(int(kind)));
            int answers = 0;
            Answer got;
            testing::internal::CaptureStderr();
            // run_command takes the body directly, so probe_body needs no entry in the table.
            run_command(ctx, kind, "probe_body", t.body, [&](Answer a) {
                ++answers;
                got = std::move(a);
            });
            // Waits for at least one answer rather than exactly one, so that a second answer
            // delivered in the same run shows up in the count below.
            ASSERT_TRUE(ctx.run_main_until([&] { return answers > 0; }));
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(answers, 1);
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.value, json(sentence));
            // The whole captured text is compared, so the report has to be complete by the time
            // the answer is delivered.
            EXPECT_EQ(err, sentence + ": " + t.cause + "\n");
        }
    }
    // The pools still run the next call.
    int answers = 0;
    run_command(
        ctx, CommandKind::A, "probe_body",
        [] {
            return Answer{true, json(7)};
        },
        [&](Answer a) {
            EXPECT_EQ(a.value, json(7));
            ++answers;
        });
    ASSERT_TRUE(ctx.run_main_until([&] { return answers == 1; }));
}

TEST(DispatcherThreads, APoolTaskThatThrowsIsReportedAndTheWorkerGoesOn) {
    std::atomic<int> ran{0};
    testing::internal::CaptureStderr();
    {
        // With a single worker, the second task can run only on the thread that met the exception;
        // had that thread ended, ran would stay 0.
        ThreadPool pool(1);
        ASSERT_TRUE(pool.submit([] { throw std::logic_error("a task gave up"); }));
        ASSERT_TRUE(pool.submit([&] { ++ran; }));
    }  // the pool drains its queue before it joins
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(err, "A background task failed on an unexpected fault in the application.: a task gave up\n");
}

}  // namespace
}  // namespace marlix
