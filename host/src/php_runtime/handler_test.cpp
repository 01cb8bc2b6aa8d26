/*
 * Runs one generated form handler in a PHP child process and describes what came of it. The
 * request is checked and decoded first, then its files, the harness script and a job document are
 * laid into a claimed job folder, and the child runs there under a clamped deadline. Trouble up to
 * that point is returned as an error, while a child that fails or answers badly still yields a
 * report object. A scope guard removes the folder on every return after the claim, so a database
 * created inside it lasts for one run.
 */
#include "php_runtime/handler_test.hpp"

#include <cerrno>
#include <fstream>

#include "deploy/run.hpp"
#include "php_runtime/harness_scripts.hpp"
#include "php_runtime/php_jobs.hpp"

namespace marlix {

namespace fs = std::filesystem;

std::chrono::milliseconds handler_test_deadline(std::optional<std::uint64_t> timeout_ms) {
    if (!timeout_ms) return std::chrono::milliseconds(30000);
    // The clamp also covers zero, so 0 does not mean "no limit": 0 and 100 both become 250, and
    // 500000 becomes 120000.
    return std::chrono::milliseconds(std::min<std::uint64_t>(std::max<std::uint64_t>(*timeout_ms, 250), 120000));
}

namespace {

json report(bool ok, std::string detail, std::optional<std::string> response = std::nullopt) {
    // All three keys are present in every report; a missing response is written as null instead of
    // being left out.
    return json{{"ok", ok}, {"detail", std::move(detail)}, {"response", response ? json(*response) : json(nullptr)}};
}

// What the harness says about the tables: created fresh only when none of them was there before.
std::string database_clause(const json& outcome) {
    // A count that is missing or not an integer reads as 0, so the clause is shortened or dropped
    // and the report is still made.
    auto count = [&](const char* key) -> std::int64_t {
        auto it = outcome.find(key);
        return it != outcome.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    const std::int64_t created = count("dbCreated"), existing = count("dbExisting");
    if (created > 0 && existing == 0)
        return " The test database was created fresh with " + std::to_string(created) + " table(s).";
    // With three CREATE TABLE statements and one of those tables already there, the harness
    // answers dbCreated 2 and dbExisting 1, which lands here.
    if (created > 0)
        return " The test database gained " + std::to_string(created) + " table(s); " + std::to_string(existing) +
               " already existed and were left as they were.";
    if (existing > 0) return " The test database already held its " + std::to_string(existing) + " table(s).";
    return "";
}

}  // namespace

Result<json> run_handler_test(const PhpRuntime& php, const HandlerTestRequest& request) {
    json payload = json::object();
    // A blank payload skips the parse and leaves the empty object, so a handler can be tested
    // without form fields.
    if (!trim_blank(request.payload_json).empty()) {
        payload = json::parse(request.payload_json, nullptr, false);
        if (payload.is_discarded()) {
            // The parse above does not throw and so gives no reason; the text is parsed a second
            // time, with exceptions on, to get the parser's message.
            std::string why;
            try {
                json parsed = json::parse(request.payload_json);
                (void)parsed;
            } catch (const json::exception& e) {
                why = e.what();
            }
            return invalid_error("The request payload is not valid JSON: " + why + ".");
        }
    }
    const auto deadline = handler_test_deadline(request.timeout_ms);
    const std::vector<std::string> statements = request.statements.value_or(std::vector<std::string>{});
    if (auto sized = check_migration_size(statements); !sized) return sized.error();

    std::vector<JobFile> files;
    std::uint64_t total = 0;
    for (const auto& file : request.files) {
        if (auto named = check_upload_name(file.path); !named)
            return invalid_error("The handler test job could not be prepared: " + named.error().display());
        auto bytes = decode_upload_base64(file);
        if (!bytes) return bytes.error();
        total += bytes->size();
        // The total counts decoded bytes and is tested after each file, so the loop stops at the
        // file that crosses the limit; exactly 33554432 bytes still pass.
        if (total > kHandlerFilesCap)
            return invalid_error("The handler test job carries " + std::to_string(total) +
                                 " bytes of files, above the 33554432 byte limit; trim the job and retry.");
        files.push_back({file.path, std::move(*bytes)});
    }
    // Added after the loop, so the harness does not count towards the caller's byte limit.
    files.push_back({"mx-test-harness.php", std::string(handler_test_harness_script())});
    auto folder = claim_php_job_dir(files);
    if (!folder)
        return invalid_error("The handler test job could not be prepared: " + error_clause(folder.error()) + ".");
    // Declared after the claim succeeded and before anything else can return, so the early returns
    // below clean up as well.
    struct Drop {
        fs::path folder;
        ~Drop() { remove_dir_quietly(folder); }
    } drop{*folder};

    fs::path database;
    if (trim_blank(request.sqlite_path).empty()) {
        database = *folder / "site.sqlite";
    } else {
        auto resolved = resolve_sqlite_path(request.sqlite_path);
        if (!resolved) return resolved.error();
        database = *resolved;
    }
    // These keys are the ones mx_main in the handler harness reads. It takes a payload that is not
    // an object or array, such as 5, as an empty one.
    json job{{"method", request.entry_method},
             {"payload", payload},
             {"route", request.entry_route},
             {"sqlitePath", database.string()},
             {"statements", statements}};
    const fs::path job_path = *folder / "job.json";
    {
        std::ofstream out(job_path, std::ios::binary | std::ios::trunc);
        if (out) out << job.dump();
        // Flushed before the stream is tested, because a full disk may show only when the buffered
        // text is written out.
        out.flush();
        if (!out)
            return invalid_error("The handler test could not be prepared: " +
                                 error_clause(AppError::io("job document's write", job_path.string(),
                                                           os_error_text(errno ? errno : EIO))) +
                                 ".");
    }

    auto ran =
        run_php_child(php, {(*folder / "mx-test-harness.php").string(), job_path.string()}, {}, *folder, deadline);
    if (!ran) return report(false, "The handler test did not complete. " + report_error(ran.error()));
    auto outcome = first_json_object_line(ran->stdout_text);
    // Indexing a missing "ok" gives null, which is not a boolean, so an object without that key is
    // reported as unreadable too.
    if (!outcome || !(*outcome)["ok"].is_boolean())
        return report(false, "The handler test produced no readable result. " + output_tail(ran->stderr_text, 5));
    std::optional<std::string> response = json_string_value(outcome->value("response", json()));
    // True means that the entry was included without an uncaught exception; whether the response
    // is the wanted one is left to the caller.
    if ((*outcome)["ok"].get<bool>())
        return report(true, "The handler ran to completion." + database_clause(*outcome), response);
    if (auto error = json_string_value(outcome->value("error", json())))
        return report(false, "The handler failed: " + *error, response);
    return report(false, "The handler failed without naming a cause.", response);
}

}  // namespace marlix
