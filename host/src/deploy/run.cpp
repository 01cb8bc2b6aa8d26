/*
 * Carries a deploy out over one transport session and reports an outcome for each requested file.
 * run_deploy_job loads the target, opens the transport, connects, prepares the remote folder, then
 * checks, decodes and places the sent files, followed by the fonts read from the bundled library.
 * A file that fails is noted in the report and the run goes on; a lost connection or a passed
 * deadline fails whatever is left. Once the session is closed, the entries decide the overall
 * result and the history line. test_connection_job uses the same target lookup and transport but
 * stops after connecting.
 */
#include "deploy/run.hpp"

#include <algorithm>
#include <set>

#include "fonts/library.hpp"
#include "deploy/targets.hpp"
#include "deploy/text.hpp"
#include "site/registry.hpp"

namespace marlix {

namespace {

DeployFileReport failed_entry(const std::string& path, std::string error) {
    return DeployFileReport{path, false, std::move(error)};
}

std::string connect_failure(const DeployTargetConfig& target, const AppError& cause) {
    return "Could not connect to " + target.host + ": " + std::to_string(target.port) + ": " + failure_text(cause);
}

std::string now_iso() {
    auto now = unix_now();
    return iso_utc_from_unix(now ? *now : 0);  // a clock before 1970 records the first second of 1970
}

}  // namespace

// Walks the name segment by segment, so what passes is a relative path that stays below the folder
// it is joined to. "img/a.png" passes; "/a", "a/" and "a/../b" do not.
Result<void> check_upload_name(const std::string& name) {
    if (deploy::is_blank(name)) return invalid_error("A file to upload has an empty name and cannot be placed.");
    // The explicit length 3 makes the zero byte part of the set; built from the bare literal, the
    // string would end before it and such names would pass.
    if (name.find_first_of(std::string("\\:\0", 3)) != std::string::npos)
        return invalid_error("The file name " + deploy::quoted(name) +
                             " must be a plain name with forward slashes only.");
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        // For "a//b" the first piece is "a" and the second, starting at 2, is empty and refused.
        // For "a/" the start equals the length, where substr still gives an empty piece.
        const std::string piece = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..")
            return invalid_error("The file name " + deploy::quoted(name) +
                                 " must not contain empty, ., or .. segments.");
        // Tested after the piece, so the last segment is checked like the others.
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return {};
}

// The decoder's own error does not say which file it belongs to, so it is wrapped in a sentence
// with the path.
Result<std::string> decode_upload_base64(const DeployFile& file) {
    auto decoded = deploy::base64_decode(file.content_base64);
    if (!decoded)
        return invalid_error("The contents of " + file.path + " are not valid base64 (" +
                             failure_text(decoded.error()) + ") and the file cannot be uploaded.");
    return decoded;
}

// An empty folder must not add a slash: "" and "a.css" give "a.css", where "/a.css" would point at
// the server's root.
std::string join_remote_path(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// "css/site.css" gives "css"; "index.html" gives nothing, which tells the caller that no folder
// below the target's own is needed.
std::optional<std::string> remote_parent(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return path.substr(0, slash);
}

// Failures before the session exists (font library, target, transport) are returned as errors and
// leave no history line. From connect onwards they become report entries, so the caller gets a
// report even when no file arrived.
Result<DeployReport> run_deploy_job(const DeployJobRequest& request, const DeployJobEnv& env) {
    std::optional<std::filesystem::path> font_dir;
    // The library is looked up only when fonts were asked for, so a deploy without fonts does not
    // fail over a missing one.
    if (!request.font_files.empty()) {
        auto dir = env.font_library ? env.font_library() : fonts::font_library_dir();
        if (!dir)
            return invalid_error(
                "the bundled font library could not be located, so the font files cannot be uploaded (" +
                dir.error().display() + ")");
        font_dir = *dir;
    }
    auto resolved = resolve_deploy_target(request.project_id, request.target_id);
    if (!resolved) return resolved.error();
    const DeployTargetConfig& target = resolved->target;
    // The deadline is checked between files only, so a server that keeps one wait going must meet a bound inside it.
    TransportTimings timings = env.timings;
    // With a whole wait of 90 s and a deadline of 60 s, the transport gets 60 s.
    timings.whole_wait = std::min(timings.whole_wait, env.deadline);
    auto transport =
        open_transport(target, resolved->password,
                       host_key_policy(resolved->project, request.project_id, target.id, resolved->pin), timings);
    if (!transport) return transport.error();

    // Taken before connect, so time spent connecting and preparing the remote folder counts
    // against the deadline.
    const auto deadline = env.clock() + env.deadline;
    const std::size_t total = request.files.size() + request.font_files.size();
    const std::string where = target.host + ":" + std::to_string(target.port);
    std::uint64_t uploaded = 0;
    DeployReport report;
    report.entries.reserve(total);

    // Gives everything not yet handled its own entry, keeping one entry per requested file. With 5
    // files and 2 fonts, stopping at file index 3 adds 2 + 2 = 4 entries.
    auto fail_all_from = [&](std::size_t file_index, std::size_t font_index, const std::string& sentence) {
        for (std::size_t i = file_index; i < request.files.size(); ++i)
            report.entries.push_back(failed_entry(request.files[i].path, sentence));
        for (std::size_t i = font_index; i < request.font_files.size(); ++i)
            report.entries.push_back(failed_entry(request.font_files[i], sentence));
    };
    const std::string deadline_sentence = "The deploy to " + where + " ran past its deadline of " +
                                          describe_duration(env.deadline) + ", so this file was not uploaded.";

    // Folders this run already prepared: a site's files share few folders, and asking the server again for each
    // file cost more round trips than small files' uploads. A folder removed on the server during the run fails its
    // next file's upload with a sentence that says so.
    std::set<std::string> prepared;
    const std::string lost_sentence = "The connection to " + where +
                                      " was lost during the deploy, so this file was not uploaded. Deploy again to "
                                      "send the files that did not arrive.";

    // Folders, upload and progress of one file whose bytes are in hand.
    auto place = [&](const std::string& path, std::string_view bytes) {
        // With remote path "www" and file "css/site.css", the folder is "www/css" and the upload
        // goes to "www/css/site.css".
        const auto parent = remote_parent(path);
        const std::string folder = parent ? join_remote_path(target.remote_path, *parent) : target.remote_path;
        // On failure this records the file's entry itself, so callers just return; a second entry
        // would count the file twice. It reads *parent, so both calls stand behind a test of
        // parent.
        auto prepare = [&]() -> bool {
            if (auto e = (*transport)->ensure_dirs(folder); !e) {
                report.entries.push_back(failed_entry(path, "The folders for " + target.remote_path + "/" + *parent +
                                                                " could not be prepared: " + failure_text(e.error())));
                return false;
            }
            prepared.insert(folder);
            return true;
        };
        // Read before prepare runs: a folder made for this very file counts as not known, so a
        // refused upload does not make it a second time.
        const bool known = prepared.contains(folder);
        if (parent && !known && !prepare()) return;
        const std::string remote = join_remote_path(target.remote_path, path);
        auto sent = (*transport)->upload(remote, bytes);
        // A folder prepared earlier in the run may have been renamed or removed on the server since: it is made
        // again once, and the file sent once more.
        if (!sent && parent && known && (*transport)->connected()) {
            // Forgotten first, so that if making it fails again the next file in this folder tries
            // afresh instead of trusting the old entry.
            prepared.erase(folder);
            if (!prepare()) return;
            sent = (*transport)->upload(remote, bytes);
        }
        // After a retry this judges the second attempt; the first refusal is dropped.
        if (!sent) {
            report.entries.push_back(
                failed_entry(path, "The server refused " + remote + ": " + failure_text(sent.error())));
            return;
        }
        // Counted before the progress event, so the first event says 1. Failed files send no
        // event, and a run with failures ends below total.
        ++uploaded;
        if (env.emit_progress) env.emit_progress(json{{"path", remote}, {"uploaded", uploaded}, {"total", total}});
        report.entries.push_back(DeployFileReport{path, true, std::nullopt});
    };

    // Called on the spot, so that each early return inside still leads to close, the totals and
    // the history line below.
    [&] {
        if (auto e = (*transport)->connect(); !e) {
            fail_all_from(0, 0, connect_failure(target, e.error()));
            return;
        }
        if (auto e = (*transport)->ensure_dirs(target.remote_path); !e) {
            fail_all_from(
                0, 0,
                "The remote directory " + target.remote_path + " could not be prepared: " + failure_text(e.error()));
            return;
        }
        prepared.insert(target.remote_path);
        for (std::size_t i = 0; i < request.files.size(); ++i) {
            const DeployFile& file = request.files[i];
            // File i itself has not been started, so it is among those failed here, together with
            // all the fonts.
            if (env.clock() >= deadline) {
                fail_all_from(i, 0, deadline_sentence);
                return;
            }
            // A connection that broke is told once, on the file it broke on; the rest share one sentence.
            if (!(*transport)->connected()) {
                fail_all_from(i, 0, lost_sentence);
                return;
            }
            // A bad name or bad contents cost this file alone; the loop goes on with the next.
            if (auto r = check_upload_name(file.path); !r) {
                report.entries.push_back(failed_entry(file.path, report_error(r.error())));
                continue;
            }
            auto bytes = decode_upload_base64(file);  // decoded just before its upload
            if (!bytes) {
                report.entries.push_back(failed_entry(file.path, report_error(bytes.error())));
                continue;
            }
            place(file.path, *bytes);
        }
        // Continues where the loop above returns: the remaining fonts meet the same test and each
        // get their own entry.
        for (const auto& name : request.font_files) {
            if (env.clock() >= deadline) {
                report.entries.push_back(failed_entry(name, deadline_sentence));
                continue;
            }
            if (!(*transport)->connected()) {
                report.entries.push_back(failed_entry(name, lost_sentence));
                continue;
            }
            // Must come before the library lookup, since the name becomes part of a path there and
            // a ".." segment could lead out of the fonts folder.
            if (auto r = check_upload_name(name); !r) {
                report.entries.push_back(failed_entry(name, report_error(r.error())));
                continue;
            }
            auto font = fonts::read_bundled_font(*font_dir, "fonts/" + name);
            if (!font) {
                report.entries.push_back(failed_entry(
                    name, "The font file " + name + " is not in the bundled font library, so it was not uploaded."));
                continue;
            }
            place(name, font->bytes);  // beside the pages, not in a fonts folder
        }
    }();
    (*transport)->close();

    report.uploaded_count = uploaded;
    report.ok = true;
    DeployHistoryEntry entry;
    entry.target_name = target.name;
    entry.protocol = target.protocol;
    entry.timestamp_iso = now_iso();
    // Counts what was requested, failed files included; uploaded_count holds what arrived.
    entry.file_count = total;
    // One failed entry makes the whole run not ok. A request without files has no entries and
    // stays ok if the connection and the folder worked, and also if they did not.
    for (const auto& e : report.entries)
        if (!e.ok) {
            report.ok = false;
            entry.failures.push_back(e.path);
        }
    entry.ok = report.ok;
    // The run's answer never depends on its history line; a history left unwritten is reported.
    if (auto r = append_deploy_history(resolved->project, entry); !r) (void)report_error(r.error());
    return report;
}

// Only a target that cannot be loaded is an error here; a transport that does not open or connect
// is an answer with ok false and the reason in detail. No folder is made and no file is sent.
Result<json> test_connection_job(const std::string& project_id, const std::string& target_id,
                                 TransportTimings timings) {
    auto resolved = resolve_deploy_target(project_id, target_id);
    if (!resolved) return resolved.error();
    const DeployTargetConfig& target = resolved->target;
    auto transport = open_transport(target, resolved->password,
                                    host_key_policy(resolved->project, project_id, target.id, resolved->pin), timings);
    if (!transport) return json{{"ok", false}, {"detail", report_error(transport.error())}};
    if (auto e = (*transport)->connect(); !e)
        return json{{"ok", false}, {"detail", connect_failure(target, e.error())}};
    (*transport)->close();
    std::string detail = "Connected to " + target.host + ":" + std::to_string(target.port) + " and logged in as " +
                         target.username + ".";
    if (target.protocol == DeployProtocol::Ftp)
        detail +=
            " Note: FTP sends the password in cleartext by the protocol's own design; prefer SFTP when your "
            "host supports it.";
    return json{{"ok", true}, {"detail", detail}};
}

}  // namespace marlix
