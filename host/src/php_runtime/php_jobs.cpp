/*
 * Runs schema migrations in a PHP child process and vets what goes into them.
 * run_migration_harness checks the job's size, has claim_php_job_dir write the script and its JSON
 * input into a new folder, runs the child there and turns the first JSON object line of its output
 * into a MigrationResult. resolve_sqlite_path, check_connection_value and mysql_dsn stand apart
 * from that path: the harness does not call them, so a caller has to apply them before passing a
 * DSN in.
 */
#include "php_runtime/php_jobs.hpp"
#include "base/leaving_text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "php_runtime/harness_scripts.hpp"
#include "site/registry.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

Result<void> check_job_file_name(const std::string& name, const fs::path& folder) {
    // The length 3 keeps the NUL byte in the set; a plain literal would end before it, and a name
    // with an embedded NUL would pass this test.
    if (trim_blank(name).empty() || name.find_first_of(std::string("\\:\0", 3)) != std::string::npos ||
        name.front() == '/')
        return invalid_error("The job file name " + echo_text(name) +
                             " is not a plain relative path, so the job cannot run.");
    std::size_t at = 0;
    // The bound is <= so that a trailing slash is noticed: for "a/" the second pass starts at 2,
    // equal to the size, and finds an empty segment, which is refused.
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        std::string_view part(name.data() + at, end - at);
        if (part.empty() || part == "." || part == "..")
            return invalid_error("The job file name " + echo_text(name) +
                                 " must not contain empty, ., or .. segments, so the job cannot run.");
        at = end + 1;
    }
    fs::path joined = (folder / name).lexically_normal();
    auto rel = joined.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..")
        return invalid_error(joined.string() + " is not inside the job directory, so it cannot be a job file");
    return {};
}

}  // namespace

void remove_dir_quietly(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

Result<fs::path> claim_php_job_dir(const std::vector<JobFile>& files) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return AppError::io("temporary directory's lookup", "", ec.message());
    fs::path folder;
    // mkdir tests and creates in one step, so a folder that already has the candidate's name is
    // skipped, not reused, and the next counter value is tried. Other errors end the attempts at
    // once.
    for (int attempt = 0; attempt < 8 && folder.empty(); ++attempt) {
        fs::path candidate =
            temp / ("quindel-php-job-" + std::to_string(::getpid()) + "-" + std::to_string(next_php_job_counter()));
        // Private to this user: the job carries the site's files and its database.
        if (::mkdir(candidate.c_str(), 0700) == 0)
            folder = candidate;
        else if (errno != EEXIST)
            return AppError::io("job directory's creation", candidate.string(), os_error_text(errno));
    }
    if (folder.empty()) return invalid_error("no unique temporary directory could be claimed for the job");
    for (const auto& file : files) {
        if (auto checked = check_job_file_name(file.name, folder); !checked) return checked.error();
        fs::path target = folder / file.name;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return AppError::io("job file's write", target.parent_path().string(), ec.message());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (out) out.write(file.bytes.data(), std::streamsize(file.bytes.size()));
        // Flushing before the test brings a failure on buffered bytes, such as a full disk, into
        // the stream state; the destructor would swallow it.
        out.flush();
        if (!out) return AppError::io("job file's write", target.string(), os_error_text(errno ? errno : EIO));
    }
    return folder;
}

// Finds the answer among other output: with "Notice: x" on line one and {"ok":true} on line two,
// the second is returned. The object has to fit on one line, and later objects are ignored.
std::optional<json> first_json_object_line(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_blank(line);
        if (!line.empty() && line.front() == '{') {
            json parsed = json::parse(line, nullptr, false);
            if (parsed.is_object()) return parsed;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> json_string_items(const json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const auto& item : value)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

std::optional<std::string> json_string_value(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

// Counts the statements alone, not the JSON they are wrapped in later. A total of 4194304 passes,
// 4194305 is refused.
Result<void> check_migration_size(const std::vector<std::string>& statements) {
    std::uint64_t total = 0;
    for (const auto& s : statements) total += s.size();
    if (total > kMigrationBytesCap)
        return invalid_error("The migration job carries " + std::to_string(total) +
                             " bytes of SQL, above the 4194304 byte limit; split the schema into smaller jobs.");
    return {};
}

json write_db_outcome(const MigrationResult& result) {
    return json{
        {"ok", result.ok}, {"detail", result.detail}, {"created", result.created}, {"existing", result.existing}};
}

// An error means the job was refused before the child was attempted. From run_php_child on,
// failures come back as a MigrationResult with ok false and a detail, so callers have to check
// both.
Result<MigrationResult> run_migration_harness(const PhpRuntime& php, const std::string& dsn, const std::string& user,
                                              const std::string& password, const std::vector<std::string>& statements,
                                              std::chrono::nanoseconds deadline) {
    if (auto sized = check_migration_size(statements); !sized) return sized.error();
    json job{{"dsn", dsn}, {"statements", statements}};
    auto folder =
        claim_php_job_dir({{"harness.php", std::string(migration_harness_script())}, {"job.json", job.dump()}});
    if (!folder)
        return AppError::unlogged("The migration job could not be prepared: " + error_clause(folder.error()) + ".");
    auto ran = run_php_child(php, {(*folder / "harness.php").string(), (*folder / "job.json").string()},
                             {{"QUINDEL_DB_USER", user}, {"QUINDEL_DB_PASSWORD", password}}, *folder, deadline);
    // Stands before the first return that follows the claim, so this one call covers a failed run
    // and an unreadable answer too.
    remove_dir_quietly(*folder);
    MigrationResult result;
    if (!ran) {
        result.detail = "The migration harness did not complete. " + report_error(ran.error()) +
                        " Re-run it: the statements are idempotent, so a re-run finishes what this one left half done.";
        return result;
    }
    auto outcome = first_json_object_line(ran->stdout_text);
    // Indexing a missing key on a non-const json object inserts null, so an answer without "ok"
    // fails here like one of the wrong type. get<bool>() below would throw on either.
    if (!outcome || !(*outcome)["ok"].is_boolean()) {
        result.detail = "The migration harness produced no readable result. " + output_tail(ran->stderr_text, 5);
        return result;
    }
    result.ok = (*outcome)["ok"].get<bool>();
    auto errors = json_string_items(outcome->value("errors", json()));
    result.created = json_string_items(outcome->value("created", json()));
    result.existing = json_string_items(outcome->value("existing", json()));
    if (result.ok) {
        result.detail = "The migration ran to completion: " + std::to_string(result.created.size()) +
                        " table(s) created, " + std::to_string(result.existing.size()) +
                        " already existed and were left exactly as they were.";
    } else if (!errors.empty()) {
        std::string joined;
        for (const auto& e : errors) joined += (joined.empty() ? "" : "; ") + e;
        result.detail = "The migration failed: " + joined;
    } else {
        result.detail = "The migration reported failure without naming a cause.";
    }
    return result;
}

// Accepts a database that does not exist yet. The deepest part of the path that resolves on disk
// decides whether the location is allowed; the names below it are set aside and put back at the
// end.
Result<fs::path> resolve_sqlite_path(const std::string& raw) {
    const std::string text(trim_blank(raw));
    if (text.empty())
        return invalid_error("The local migration needs the path of the site's SQLite database; the path was empty.");
    fs::path path(text);
    // The names set aside below are appended as plain text, so a ".." among them would lead out of
    // the folder that was checked.
    for (const auto& part : path)
        if (part == "..")
            return invalid_error("The SQLite path " + text +
                                 " must not contain .. segments; give the database's real path.");
    std::vector<fs::path> set_aside;
    fs::path existing = path;
    std::error_code ec;
    fs::path canonical;
    // Climbs one level per failed lookup. For /tmp/app/new.db with only /tmp/app present, the
    // first pass sets new.db aside and the second resolves /tmp/app.
    for (;;) {
        canonical = fs::canonical(existing, ec);
        if (!ec) break;
        if (existing.filename().empty() || existing == existing.parent_path()) {
            if (set_aside.empty() && existing.filename().empty())
                return invalid_error("The SQLite path " + text +
                                     " has no name that can be resolved to a real directory.");
            return invalid_error("The SQLite path " + text + " could not be resolved to a real directory.");
        }
        set_aside.push_back(existing.filename());
        existing = existing.parent_path();
        if (existing.empty())
            return invalid_error("The SQLite path " + text + " could not be resolved to a real directory.");
    }
    auto projects = projects_dir();
    if (!projects) return projects.error();
    fs::path projects_real = fs::canonical(*projects, ec);
    if (ec) return AppError::io("resolution of the projects directory", projects->string(), ec.message());
    fs::path temp = fs::temp_directory_path(ec);
    fs::path temp_real = ec ? fs::path() : fs::canonical(temp, ec);
    if (ec) return AppError::io("resolution of the temporary directory", temp.string(), ec.message());
    // Compares whole path components, not characters, so /tmp/appendix does not count as inside
    // /tmp/app. The root itself does count as inside.
    auto inside = [&](const fs::path& root) {
        auto a = canonical.begin();
        for (auto b = root.begin(); b != root.end(); ++b, ++a)
            if (a == canonical.end() || *a != *b) return false;
        return true;
    };
    if (!inside(projects_real) && !inside(temp_real))
        return invalid_error(text +
                             " is outside the projects directory and the temporary directory, so it cannot be used "
                             "as a migration or test database. Only a database inside the app's own directories "
                             "may be used.");
    // The names were collected from the deepest upwards, so they are appended in reverse to
    // restore their order.
    for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) canonical /= *it;
    return canonical;
}

Result<void> check_connection_value(const std::string& label, const std::string& value) {
    // The length 5 keeps the NUL and the line breaks after it in the set; a plain literal would
    // test only ; and =.
    bool forged = trim_blank(value).empty() || value.find_first_of(std::string(";=\0\n\r", 5)) != std::string::npos;
    if (forged)
        return invalid_error("The " + label +
                             " must not be empty and must not contain ; = or control characters, "
                             "because they would forge the database connection string.");
    return {};
}

// Joins the values without escaping, so host and database have to pass check_connection_value
// first: a host of "db;port=1" would add a second port key to the string.
std::string mysql_dsn(const std::string& host, std::uint16_t port, const std::string& database) {
    return "mysql:host=" + host + ";port=" + std::to_string(port) + ";dbname=" + database + ";charset=utf8mb4";
}

std::string mysql_secret_account(const std::string& project_id) { return "mysql-" + project_id; }

}  // namespace marlix
