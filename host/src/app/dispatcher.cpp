/*
 * Runs the page's commands by name and turns each outcome into one Answer for the caller's Reply.
 * dispatch_command finds the entry in a table expanded from the contract, run_command chooses the
 * thread by the command's kind, and run_body fills the command's struct through Args before
 * calling its body. Args remembers the first bad argument instead of throwing, so readers can run
 * in sequence and be checked once. Queued work refers to the HostContext, which must outlive it,
 * and sends its answer back through post_to_main.
 */
#include "app/dispatcher.hpp"

#include <array>
#include <atomic>
#include <cassert>
#include <memory>

#include "commands/assets.hpp"
#include "commands/backend.hpp"
#include "commands/chat.hpp"
#include "commands/deploy.hpp"
#include "commands/export.hpp"
#include "commands/import.hpp"
#include "commands/library.hpp"
#include "commands/llm.hpp"
#include "commands/preview.hpp"
#include "commands/render.hpp"
#include "commands/site.hpp"
#include "commands/toolchain.hpp"
#include "commands/webref.hpp"
#include "app/config.hpp"
#include "base/leaving_text.hpp"
#include "base/thread_pool.hpp"

// After every header that declares a record type the contract names.
#include "command_contract.hpp"

namespace marlix {

namespace {

using Kind = CommandKind;
using Body = Result<json> (*)(Args&, HostContext&);

// One row of the table. `run` hides the command's struct behind a common signature, so commands
// with different arguments fit in one array.
struct Entry {
    std::string_view name;
    Kind kind;
    Body run;
};

// The names, kinds and argument keys come from contract/commands.json (generated into command_contract.hpp);
// here each command's struct meets its body. A command of the contract without a body does not compile.
Result<json> body(cmd::AppInfo&, HostContext& app) { return app_info(app.web_engine_version); }
Result<json> body(cmd::EnsureSite& c, HostContext&) { return commands::ensure_site(c.id, c.name, c.now_iso); }
Result<json> body(cmd::SaveSite& c, HostContext&) { return commands::save_site(c.id, c.site_json); }
Result<json> body(cmd::SavePage& c, HostContext&) { return commands::save_page(c.id, c.page_id, c.tree_json); }
Result<json> body(cmd::LoadPage& c, HostContext&) { return commands::load_page(c.id, c.page_id); }
Result<json> body(cmd::DeletePage& c, HostContext&) { return commands::delete_page(c.id, c.page_id); }
Result<json> body(cmd::SearchLibrary& c, HostContext&) {
    return commands::search_library(c.query, c.filters_json, c.limit);
}
Result<json> body(cmd::LibraryFilters&, HostContext&) { return commands::library_filters(); }
Result<json> body(cmd::LoadSnippet& c, HostContext&) { return commands::load_snippet(c.id); }
Result<json> body(cmd::SyncUserSnippets& c, HostContext&) { return commands::sync_user_snippets(c.records_json); }
Result<json> body(cmd::IconCatalogue&, HostContext& app) { return commands::icon_catalogue(app); }
Result<json> body(cmd::IconSvg& c, HostContext& app) { return commands::icon_svg(app, c.name, c.variant); }
Result<json> body(cmd::AssetImport& c, HostContext&) {
    return commands::asset_import(c.project_id, c.kind, c.source_path, c.licence);
}
Result<json> body(cmd::AssetList& c, HostContext&) { return commands::asset_list(c.project_id, c.kind); }
Result<json> body(cmd::AssetDelete& c, HostContext&) { return commands::asset_delete(c.project_id, c.kind, c.name); }
Result<json> body(cmd::AssetRead& c, HostContext&) { return commands::asset_read(c.project_id, c.path); }
// A document under its own key replaces the one inside the request; without it the request's own
// stays. Both are moved, which is fine because run_body's struct is not read again after the body.
Result<json> body(cmd::ExportPage& c, HostContext& app) {
    // The document may travel beside the request, where the bridge neither escapes nor parses it.
    if (c.document) c.request.document = std::move(c.document);
    return commands::export_page(app, std::move(c.request));
}
Result<json> body(cmd::ExportAppend& c, HostContext& app) {
    return commands::export_append(app, c.upload, c.slice, std::move(c.text));
}
Result<json> body(cmd::OpenInBrowser& c, HostContext&) { return commands::open_in_browser(c.path); }
Result<json> body(cmd::ToolchainStatus&, HostContext&) { return commands::toolchain_status(); }
Result<json> body(cmd::ImportToolchainStatus&, HostContext&) { return commands::import_toolchain_status(); }
Result<json> body(cmd::ImportInstallDembrandt&, HostContext& app) {
    return commands::import_install_dembrandt(app.state<ProvisionRegistry>());
}
Result<json> body(cmd::ImportInstallBrowser&, HostContext& app) {
    return commands::import_install_browser(app.state<ProvisionRegistry>());
}
Result<json> body(cmd::ImportExtractStart& c, HostContext& app) {
    return commands::import_extract_start(app, app.state<JobRegistry>(), c.request);
}
Result<json> body(cmd::ImportExtractCancel&, HostContext& app) {
    return commands::import_extract_cancel(app.state<JobRegistry>());
}
Result<json> body(cmd::RenderSnippet& c, HostContext&) { return commands::render_snippet(c.request); }
Result<json> body(cmd::PreviewRegister& c, HostContext& app) {
    return commands::preview_register(c.html, app.state<PreviewStore>());
}
Result<json> body(cmd::PreviewEvict& c, HostContext& app) {
    return commands::preview_evict(c.id, app.state<PreviewStore>());
}
Result<json> body(cmd::Attribution&, HostContext&) { return commands::attribution(); }
Result<json> body(cmd::ListVersions& c, HostContext&) { return commands::list_versions(c.id, c.page_id); }
Result<json> body(cmd::SaveVersion& c, HostContext&) {
    return commands::save_version(c.id, c.page_id, c.canonical_json, c.kind, c.description, c.session_id,
                                  c.is_session_first, c.created_at);
}
Result<json> body(cmd::LoadVersion& c, HostContext&) { return commands::load_version(c.id, c.page_id, c.hash); }
Result<json> body(cmd::DeleteVersion& c, HostContext&) {
    return commands::delete_version(c.id, c.page_id, c.hash, c.created_at);
}
Result<json> body(cmd::RenameVersion& c, HostContext&) {
    return commands::rename_version(c.id, c.page_id, c.hash, c.created_at, c.description);
}
Result<json> body(cmd::PhpLint& c, HostContext&) { return commands::php_lint(c.source); }
Result<json> body(cmd::WebReferenceSearch& c, HostContext&) { return commands::web_reference_search(c.query); }
Result<json> body(cmd::ChatList& c, HostContext&) { return commands::chat_list(c.id); }
Result<json> body(cmd::ChatSave& c, HostContext&) { return commands::chat_save(c.id, c.conversation); }
Result<json> body(cmd::ChatLoad& c, HostContext&) { return commands::chat_load(c.id, c.conversation_id); }
Result<json> body(cmd::ChatDelete& c, HostContext&) { return commands::chat_delete(c.id, c.conversation_id); }
Result<json> body(cmd::PhpRuntimeStatus&, HostContext&) { return commands::php_runtime_status(); }
Result<json> body(cmd::PhpRuntimeInstall&, HostContext& app) {
    return commands::php_runtime_install(app.state<ProvisionRegistry>());
}
Result<json> body(cmd::LlmComplete& c, HostContext&) { return commands::llm_complete(c.request); }
Result<json> body(cmd::LlmStream& c, HostContext& app) { return commands::llm_stream(app, c.request); }
Result<json> body(cmd::LlmStreamStop& c, HostContext&) { return commands::llm_stream_stop(c.call_id); }
Result<json> body(cmd::LlmSaveKey& c, HostContext&) { return commands::llm_save_key(c.provider_id, c.key); }
Result<json> body(cmd::LlmDeleteKey& c, HostContext&) { return commands::llm_delete_key(c.provider_id); }
Result<json> body(cmd::LlmKeyStatus&, HostContext&) { return commands::llm_key_status(); }
Result<json> body(cmd::LlmListModels& c, HostContext&) {
    return commands::llm_list_models(c.kind, c.base_url, c.provider_id);
}
Result<json> body(cmd::BackendSecretSet& c, HostContext&) { return commands::backend_secret_set(c.account, c.value); }
Result<json> body(cmd::BackendSecretDelete& c, HostContext&) { return commands::backend_secret_delete(c.account); }
Result<json> body(cmd::BackendSecretHas& c, HostContext&) { return commands::backend_secret_has(c.account); }
Result<json> body(cmd::DeployTargetsList& c, HostContext&) { return commands::deploy_targets_list(c.project_id); }
Result<json> body(cmd::DeployTargetsSave& c, HostContext&) {
    return commands::deploy_targets_save(c.project_id, c.target, c.password);
}
Result<json> body(cmd::DeployTargetsDelete& c, HostContext&) {
    return commands::deploy_targets_delete(c.project_id, c.target_id);
}
Result<json> body(cmd::DeployTestConnection& c, HostContext&) {
    return commands::deploy_test_connection(c.project_id, c.target_id);
}
Result<json> body(cmd::DeployRun& c, HostContext& app) {
    return commands::deploy_run(app, c.project_id, c.target_id, c.files, c.font_files, c.project_assets, c.job_id);
}
Result<json> body(cmd::DeployHostKeyUpdate& c, HostContext&) {
    return commands::deploy_host_key_update(c.project_id, c.target_id, c.fingerprint);
}
Result<json> body(cmd::DeployHistoryList& c, HostContext&) { return commands::deploy_history_list(c.project_id); }
Result<json> body(cmd::DeployPasswordState& c, HostContext&) {
    return commands::deploy_password_state(c.project_id, c.target_id);
}
Result<json> body(cmd::DbProvision& c, HostContext&) {
    return commands::db_provision(c.project_id, c.driver, c.host, c.port, c.database, c.user, c.statements);
}
Result<json> body(cmd::DbMigrateLocal& c, HostContext&) {
    return commands::db_migrate_local(c.project_id, c.statements);
}
Result<json> body(cmd::HandlerTest& c, HostContext&) {
    return commands::handler_test(c.files, c.entry_route, c.entry_method, c.payload_json, c.sqlite_path, c.timeout_ms,
                                  c.statements);
}

// Reads the arguments in contract order (the first bad key is the one a refusal names), then runs the body.
template <typename C>
Result<json> run_body(Args& a, HostContext& app) {
    C c;
    c.read(a);
    // Readers return defaults such as 0 or an empty text after a refusal. This check keeps the
    // body from running on them.
    if (a.failed()) return a.refusal();
    return body(c, app);
}

// Each row pairs a command's name and kind with its own instance of run_body, where overload
// resolution on the struct picks the matching body.
const Entry kTable[] = {
#define MARLIX_ENTRY(C) {cmd::C::kName, cmd::C::kKind, &run_body<cmd::C>},
    MARLIX_COMMANDS(MARLIX_ENTRY)
#undef MARLIX_ENTRY
};

// Stops the build if the number of rows and the contract's count drift apart.
static_assert(std::size(kTable) == MARLIX_COMMAND_COUNT);

const Entry* find_entry(std::string_view name) {
    // Turns away names of impossible length before the scan. A contract name shorter than 8 or
    // longer than 24 bytes would sit in the table and still not be found, so the range must be
    // widened along with such a name.
    if (name.size() < 8 || name.size() > 24) return nullptr;
    for (const auto& e : kTable)
        if (e.name.size() == name.size() && e.name == name) return &e;
    return nullptr;
}

// Runs one entry and shapes its outcome. A refused argument also comes back as an error in
// `result`, so the reader is asked first and its sentence leaves without passing through
// report_error.
Answer run_entry(const Entry& e, json& args, HostContext& ctx) {
    Args reader(args, e.name);
    Result<json> result = e.run(reader, ctx);
    // Every rejection leaves in its leaving form; report_error already gives it.
    if (reader.failed()) return Answer{false, json(leaving_text(*reader.refusal_text()))};
    if (!result) {
        // Within this block `e` is the error and hides the table entry of the same name. A logged
        // error leaves as what report_error returns, an unlogged one as its display text.
        const AppError& e = result.error();
        return Answer{false, json(e.logged() ? report_error(e) : leaving_text(e.display()))};
    }
    return Answer{true, std::move(result.value())};
}

}  // namespace

// Built on the first call and kept for the life of the program; initialisation of a local static
// is thread-safe, so callers need no lock. It lists names, kinds and argument keys but not the
// functions behind them.
const std::vector<CommandInfo>& command_table() {
    static const std::vector<CommandInfo> table = [] {
        std::vector<CommandInfo> t;
#define MARLIX_INFO(C) t.push_back({cmd::C::kName, cmd::C::kKind, {cmd::C::kArgs.begin(), cmd::C::kArgs.end()}});
        MARLIX_COMMANDS(MARLIX_INFO)
#undef MARLIX_INFO
        return t;
    }();
    return table;
}

json app_info(const std::string& web_engine_version) {
    const auto& facts = product_facts();
    // On Linux the web engine is the system's WebKitGTK: its running and minimum versions stand in for the
    // WebView2 runtime, whose field stays for the answer's shape.
    return json{{"name", facts.name},
                {"version", facts.version},
                {"minimumWebview2", "120.0.0.0"},
                {"release", kReleaseBuild},
                {"webkitVersion", web_engine_version},
                {"webkitMinimum", kWebEngineMinimum}};
}

namespace {

// The answer to a body that threw: one line on standard error with the cause, and a sentence for the page.
Answer unexpected_fault(std::string_view name, const char* what) {
    // The page's sentence names the command, while the exception's own text goes into the cause. A
    // null `what` becomes an empty text, because building a std::string from a null pointer is
    // undefined.
    AppError e = AppError::storage("The command " + std::string(name) +
                                       " failed on an unexpected fault in the application; try again, and restart "
                                       "the application if it keeps failing.",
                                   Cause{what ? what : "", nullptr});
    return Answer{false, json(report_error(e))};
}

// A second answer to one call is a fault of ours: asserted in debug builds. (That every call is answered at
// least once is the catch-all's work in run_command and in the pool task.)
Reply answered_once(Reply reply) {
#ifdef NDEBUG
    return reply;
#else
    // Copies of the returned Reply share this flag; a bool held by value would be counted
    // separately in each copy, and a second answer through another copy would go unnoticed.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [reply = std::move(reply), answered](Answer a) {
        // Reads and sets in one step, so of two threads answering at the same moment just one sees
        // false.
        const bool second = answered->exchange(true);
        assert(!second && "a command call was answered twice");
        (void)second;
        reply(std::move(a));
    };
#endif
}

// Turns whatever the body throws into an ordinary failed Answer, so run_command can pass on the
// result the same way in both cases. The exception's text is fetched inside the handler, while
// that exception is still the current one.
Answer guarded(std::string_view name, const std::function<Answer()>& body) {
    try {
        return body();
    } catch (...) {
        return unexpected_fault(name, current_exception_text());
    }
}

}  // namespace

// Kind S runs the body and the reply on the calling thread before returning. The others queue the
// body on a pool, A on the worker pool, L on the library lane and the rest on the blocking pool,
// and the reply follows later through post_to_main. `ctx` is kept by reference in the queued task.
void run_command(HostContext& ctx, CommandKind kind, std::string_view name, std::function<Answer()> body, Reply reply) {
    // Shared because the reply is needed in two places: inside the queued task, and here if the
    // pool refuses the task or submitting it throws. Moving it into the task would leave nothing
    // to answer with.
    auto shared_reply = std::make_shared<Reply>(answered_once(std::move(reply)));
    bool handed_over = false;  // once the reply is called or the task queued, the answer is on its way
    try {
        if (kind == Kind::S) {
            Answer answer = guarded(name, body);
            // Set before the reply is called. If the reply itself throws, the handler below then
            // rethrows instead of calling it a second time.
            handed_over = true;
            (*shared_reply)(std::move(answer));
            return;
        }
        // The task owns everything it needs; the dispatcher keeps nothing.
        ThreadPool& pool = kind == Kind::A   ? ctx.worker_pool()
                           : kind == Kind::L ? ctx.library_lane()
                                             : ctx.blocking_pool();
        // The name is copied into a string because the view may end before the task runs.
        bool taken = pool.submit([task_name = std::string(name), body = std::move(body), &ctx, shared_reply] {
            Answer answer = guarded(task_name, body);
            // The pool thread computes the answer but does not call the reply; that happens in the
            // posted function. It is `mutable` so that the answer can be moved out of the capture
            // rather than copied.
            ctx.post_to_main(
                [shared_reply, answer = std::move(answer)]() mutable { (*shared_reply)(std::move(answer)); });
        });
        // Set once submit has returned. If submit throws, the flag is still false and the handler
        // below answers the call.
        handed_over = true;
        // A refused task will not run, so the reply is called here, on the calling thread.
        if (!taken) {
            (*shared_reply)(
                Answer{false, json("The " + std::string(name) +
                                   " task could not be scheduled because the application is shutting down.")});
        }
    } catch (...) {
        if (handed_over) throw;  // the reply itself failed: the caller's own guard reports it
        (*shared_reply)(unexpected_fault(name, current_exception_text()));
    }
}

// False means the name is unknown and the reply was not called, so the caller has to answer. True
// means the call was taken on and its answer is given or on its way. The reply is taken by value:
// a caller that moves it in cannot use it again after a false.
bool dispatch_command(HostContext& ctx, std::string_view name, json args, Reply reply) {
    const Entry* e = find_entry(name);
    if (!e) return false;
    // For kind S the body finishes before run_command returns, so it can refer to `args` in this
    // frame. A queued body runs after this frame may be gone and must own them. The entry pointer
    // serves both, as the table is static.
    if (e->kind == Kind::S)
        run_command(
            ctx, e->kind, e->name, [e, &args, &ctx] { return run_entry(*e, args, ctx); }, std::move(reply));
    else
        run_command(
            ctx, e->kind, e->name, [e, args = std::move(args), &ctx]() mutable { return run_entry(*e, args, ctx); },
            std::move(reply));
    return true;
}

// ---------------------------------------------------------------------------------------------- Args

AppError Args::refusal() const { return invalid_error(refusal_.value_or("")); }

// Keeps the first refusal and drops later ones, so the sentence names the first bad key in reading
// order. For command `x` without `id` it reads: invalid args `id` for command `x`: command x
// missing required key id.
void Args::refuse(const char* key, const std::string& cause) {
    if (refusal_) return;
    refusal_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + cause;
}

// Returns a pointer into the arguments, so a reader can move the value out. Null means an earlier
// refusal, or an absent key, which is itself refused when required. Arguments that are not an
// object act like an empty one: optional keys are absent and required ones are refused.
json* Args::find(const char* key, bool required) {
    if (refusal_) return nullptr;
    if (args_.is_object()) {
        auto it = args_.find(key);
        if (it != args_.end()) return &*it;  // a null under a required key is refused by its type reader
    }
    if (required) refuse(key, "command " + std::string(command_) + " missing required key " + key);
    return nullptr;
}

// A string is moved out rather than copied, which matters for long documents. The argument is left
// in a moved-from state, so a key should be read once. Other types take the slower path through
// JsonReader.
std::string Args::text(const char* key) {
    std::string out;
    json* v = find(key, true);
    if (v && v->is_string()) return std::move(v->get_ref<std::string&>());
    if (v) read_at(key, *v, [&](const JsonReader& r) { r.text(out); });  // the refusal's sentence
    return out;
}

// As in text, a string is moved out. An absent key gives nullopt without a refusal, and a null or
// another type is left to optional_text.
std::optional<std::string> Args::text_or_null(const char* key) {
    std::optional<std::string> out;
    json* v = find(key, false);
    if (v && v->is_string()) return std::move(v->get_ref<std::string&>());
    if (v) read_at(key, *v, [&](const JsonReader& r) { r.optional_text(out); });
    return out;
}

// False is also the result after a refusal, so the value means nothing until failed() has been
// checked.
bool Args::boolean(const char* key) {
    bool out = false;
    if (const json* v = find(key, true)) read_at(key, *v, [&](const JsonReader& r) { r.boolean(out); });
    return out;
}

std::int64_t Args::integer(const char* key) {
    std::int64_t out = 0;
    if (const json* v = find(key, true)) read_at(key, *v, [&](const JsonReader& r) { r.i64(out); });
    return out;
}

// Absent and null both give nullopt. A value that fails to read does too, so the placeholder 0 is
// not mistaken for a port.
std::optional<std::uint16_t> Args::port(const char* key) {
    const json* v = find(key, false);
    if (!v || v->is_null()) return std::nullopt;
    std::uint16_t out = 0;
    if (!read_at(key, *v, [&](const JsonReader& r) { r.u16(out); })) return std::nullopt;
    return out;
}

std::optional<std::uint64_t> Args::unsigned_or_null(const char* key) {
    std::optional<std::uint64_t> out;
    if (const json* v = find(key, false)) read_at(key, *v, [&](const JsonReader& r) { r.optional_u64(out); });
    return out;
}

std::vector<std::string> Args::texts(const char* key) {
    std::vector<std::string> out;
    if (const json* v = find(key, true)) read_at(key, *v, [&](const JsonReader& r) { r.texts(out); });
    return out;
}

// Null is sorted out here, before the list reader sees it. The list is returned just when the
// whole read succeeds, so a partly filled one is dropped.
std::optional<std::vector<std::string>> Args::texts_or_null(const char* key) {
    const json* v = find(key, false);
    if (!v || v->is_null()) return std::nullopt;
    std::vector<std::string> out;
    if (!read_at(key, *v, [&](const JsonReader& r) { r.texts(out); })) return std::nullopt;
    return out;
}

}  // namespace marlix
