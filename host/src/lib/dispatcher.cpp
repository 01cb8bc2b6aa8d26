/*
 * Looks up a command by name, reads its arguments from JSON, runs its body and delivers one answer
 * through the caller's reply. dispatch_command finds the row in kTable and passes run_entry to
 * run_command, which picks the thread by kind: S runs on the calling thread before the call
 * returns, A goes to the worker pool and B to the blocking pool, with their replies posted to the
 * main thread. Args keeps the first bad argument, and run_entry turns that, or the body's error,
 * into a sentence for the page. command_table describes the same commands from a second list that
 * must stay in step with kTable.
 */
#include "lib/dispatcher.hpp"

#include <array>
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
#include "lib/config.hpp"
#include "lib/leaving_text.hpp"
#include "lib/thread_pool.hpp"
#include "platform/shell.hpp"

namespace marlix {

namespace {

using Kind = CommandKind;
using Body = Result<json> (*)(Args&, HostContext&);

// One command. The body is a plain function pointer, so its lambda cannot capture; what it needs
// must come from the arguments or the HostContext.
struct Entry {
    // Views a string literal, so the name may be handed to run_command and Args without a copy.
    std::string_view name;
    // Decides where the body runs, and thereby whether it may wait: an S body holds up the thread
    // that dispatched it until it is done.
    Kind kind;
    Body run;
};

// Arguments are taken in the order written here; the order is part of the contract (the first bad key is
// the one a refusal names). Every command that calls the credential store is B: a locked, stopped or absent
// Secret Service may take a long while to answer, and the main loop must never wait for it.
const Entry kTable[] = {
    {"app_info", Kind::S, [](Args&, HostContext&) -> Result<json> { return app_info(); }},
    {"ensure_site", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         // The pattern of every row with arguments: read them all, then test failed() once. After
         // the first refusal the remaining readers return placeholders without looking, so the
         // test must stay between the last read and the call. If id is missing, name and now_iso
         // come back empty, the refusal names id, and the command is not called.
         auto id = a.text("id"); auto name = a.text("name"); auto now_iso = a.text("nowIso"); if (a.failed()) return a.refusal();
         return commands::ensure_site(id, name, now_iso); }},
    {"save_site", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto site_json = a.text("siteJson"); if (a.failed()) return a.refusal();
         return commands::save_site(id, site_json); }},
    {"save_page", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto page_id = a.text("pageId"); auto tree_json = a.text("treeJson"); if (a.failed()) return a.refusal();
         return commands::save_page(id, page_id, tree_json); }},
    {"load_page", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto page_id = a.text("pageId"); if (a.failed()) return a.refusal();
         return commands::load_page(id, page_id); }},
    {"delete_page", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto page_id = a.text("pageId"); if (a.failed()) return a.refusal();
         return commands::delete_page(id, page_id); }},
    {"search_library", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         // The limit must be a JSON integer; the text "10" or the number 10.0 is refused.
         auto query = a.text("query"); auto filters_json = a.text("filtersJson"); auto limit = a.integer("limit"); if (a.failed()) return a.refusal();
         return commands::search_library(query, filters_json, limit); }},
    {"library_filters", Kind::S, [](Args& , HostContext& ) -> Result<json> {
         
         // Nothing is read from the arguments here, so there is no refusal to test for.
         return commands::library_filters(); }},
    {"load_snippet", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); if (a.failed()) return a.refusal();
         return commands::load_snippet(id); }},
    {"sync_user_snippets", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto records_json = a.text("recordsJson"); if (a.failed()) return a.refusal();
         return commands::sync_user_snippets(records_json); }},
    {"icon_catalogue", Kind::S, [](Args& , HostContext& app) -> Result<json> {
         
         return commands::icon_catalogue(app); }},
    {"icon_svg", Kind::S, [](Args& a, HostContext& app) -> Result<json> {
         auto name = a.text("name"); auto variant = a.text("variant"); if (a.failed()) return a.refusal();
         return commands::icon_svg(app, name, variant); }},
    {"asset_import", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         // The licence may be absent or null, and both reach the command as nullopt. A value of
         // another type, such as a number, is still refused.
         auto project_id = a.text("projectId"); auto kind = a.text("kind"); auto source_path = a.text("sourcePath"); auto licence = a.text_or_null("licence"); if (a.failed()) return a.refusal();
         return commands::asset_import(project_id, kind, source_path, licence); }},
    {"asset_list", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); auto kind = a.text("kind"); if (a.failed()) return a.refusal();
         return commands::asset_list(project_id, kind); }},
    {"asset_delete", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); auto kind = a.text("kind"); auto name = a.text("name"); if (a.failed()) return a.refusal();
         return commands::asset_delete(project_id, kind, name); }},
    {"asset_read", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); auto path = a.text("path"); if (a.failed()) return a.refusal();
         return commands::asset_read(project_id, path); }},
    {"export_page", Kind::B, [](Args& a, HostContext& app) -> Result<json> {
         auto request = a.record<ExportRequest>("request"); if (a.failed()) return a.refusal();
         return commands::export_page(app, request); }},
    {"open_in_browser", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto path = a.text("path"); if (a.failed()) return a.refusal();
         return commands::open_in_browser(path); }},
    {"toolchain_status", Kind::S, [](Args& , HostContext& ) -> Result<json> {
         
         return commands::toolchain_status(); }},
    {"import_toolchain_status", Kind::S, [](Args& , HostContext& ) -> Result<json> {
         
         return commands::import_toolchain_status(); }},
    {"import_install_dembrandt", Kind::B, [](Args& , HostContext& app) -> Result<json> {
         
         // The browser install and the PHP runtime install are handed this same app.installs
         // object, so the three commands share its state.
         return commands::import_install_dembrandt(app.installs); }},
    {"import_install_browser", Kind::B, [](Args& , HostContext& app) -> Result<json> {
         
         return commands::import_install_browser(app.installs); }},
    {"import_extract_start", Kind::B, [](Args& a, HostContext& app) -> Result<json> {
         // The whole extraction runs inside this call, which is why it is B: it occupies one
         // blocking-pool thread until the job ends. app.jobs is the registry that admits one
         // extraction at a time.
         auto request = a.record<ImportStartRequest>("request"); if (a.failed()) return a.refusal();
         return commands::import_extract_start(app, app.jobs, request); }},
    {"import_extract_cancel", Kind::S, [](Args& , HostContext& app) -> Result<json> {
         
         // Being S, this does not queue behind the extraction it is meant to end, and it gets the
         // same app.jobs that the start command was given.
         return commands::import_extract_cancel(app.jobs); }},
    {"render_snippet", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto request = a.record<RenderSnippetRequest>("request"); if (a.failed()) return a.refusal();
         return commands::render_snippet(request); }},
    {"preview_register", Kind::S, [](Args& a, HostContext& app) -> Result<json> {
         auto html = a.text("html"); if (a.failed()) return a.refusal();
         // Registering and evicting work on the one app.previews object, and both are S, so they
         // run on the dispatching thread in the order they are dispatched.
         return commands::preview_register(html, app.previews); }},
    {"preview_evict", Kind::S, [](Args& a, HostContext& app) -> Result<json> {
         auto id = a.text("id"); if (a.failed()) return a.refusal();
         return commands::preview_evict(id, app.previews); }},
    {"attribution", Kind::S, [](Args& , HostContext& ) -> Result<json> {
         
         return commands::attribution(); }},
    {"list_versions", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto page_id = a.text("pageId"); if (a.failed()) return a.refusal();
         return commands::list_versions(id, page_id); }},
    {"save_version", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         // With eight arguments the reading order shows: if kind and createdAt are both wrong, the
         // refusal names kind. Of the eight, description alone may be absent or null.
         auto id = a.text("id"); auto page_id = a.text("pageId"); auto canonical_json = a.text("canonicalJson"); auto kind = a.text("kind"); auto description = a.text_or_null("description"); auto session_id = a.text("sessionId"); auto is_session_first = a.boolean("isSessionFirst"); auto created_at = a.integer("createdAt"); if (a.failed()) return a.refusal();
         return commands::save_version(id, page_id, canonical_json, kind, description, session_id, is_session_first, created_at); }},
    {"load_version", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto page_id = a.text("pageId"); auto hash = a.text("hash"); if (a.failed()) return a.refusal();
         return commands::load_version(id, page_id, hash); }},
    {"delete_version", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         // The creation time must arrive as a JSON integer that fits 64 signed bits; a fractional
         // number is refused before the command runs.
         auto id = a.text("id"); auto page_id = a.text("pageId"); auto hash = a.text("hash"); auto created_at = a.integer("createdAt"); if (a.failed()) return a.refusal();
         return commands::delete_version(id, page_id, hash, created_at); }},
    {"rename_version", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto page_id = a.text("pageId"); auto hash = a.text("hash"); auto created_at = a.integer("createdAt"); auto description = a.text_or_null("description"); if (a.failed()) return a.refusal();
         return commands::rename_version(id, page_id, hash, created_at, description); }},
    {"php_lint", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto source = a.text("source"); if (a.failed()) return a.refusal();
         return commands::php_lint(source); }},
    {"web_reference_search", Kind::A, [](Args& a, HostContext& ) -> Result<json> {
         auto query = a.text("query"); if (a.failed()) return a.refusal();
         return commands::web_reference_search(query); }},
    {"chat_list", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); if (a.failed()) return a.refusal();
         return commands::chat_list(id); }},
    {"chat_save", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto conversation = a.record<ConversationDocument>("conversation"); if (a.failed()) return a.refusal();
         return commands::chat_save(id, conversation); }},
    {"chat_load", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto conversation_id = a.text("conversationId"); if (a.failed()) return a.refusal();
         return commands::chat_load(id, conversation_id); }},
    {"chat_delete", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto id = a.text("id"); auto conversation_id = a.text("conversationId"); if (a.failed()) return a.refusal();
         return commands::chat_delete(id, conversation_id); }},
    {"php_runtime_status", Kind::B, [](Args& , HostContext& ) -> Result<json> {
         
         return commands::php_runtime_status(); }},
    {"php_runtime_install", Kind::B, [](Args& , HostContext& app) -> Result<json> {
         
         return commands::php_runtime_install(app.installs); }},
    {"llm_complete", Kind::A, [](Args& a, HostContext& ) -> Result<json> {
         auto request = a.record<LlmCompleteRequest>("request"); if (a.failed()) return a.refusal();
         return commands::llm_complete(request); }},
    {"llm_stream", Kind::A, [](Args& a, HostContext& app) -> Result<json> {
         // The streaming form is given the HostContext besides the request, while llm_complete
         // takes the request alone.
         auto request = a.record<LlmCompleteRequest>("request"); if (a.failed()) return a.refusal();
         return commands::llm_stream(app, request); }},
    {"llm_stream_stop", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         // S on purpose in effect: the stream occupies a worker thread, and a stop queued in that
         // same pool could wait behind it.
         auto call_id = a.text("callId"); if (a.failed()) return a.refusal();
         return commands::llm_stream_stop(call_id); }},
    {"llm_save_key", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto provider_id = a.text("providerId"); auto key = a.text("key"); if (a.failed()) return a.refusal();
         return commands::llm_save_key(provider_id, key); }},
    {"llm_delete_key", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto provider_id = a.text("providerId"); if (a.failed()) return a.refusal();
         return commands::llm_delete_key(provider_id); }},
    {"llm_key_status", Kind::B, [](Args& , HostContext& ) -> Result<json> {
         
         return commands::llm_key_status(); }},
    {"llm_list_models", Kind::A, [](Args& a, HostContext& ) -> Result<json> {
         // The kind is read as a record type although it stands beside plain text; a bad kind is
         // refused before baseUrl is looked at.
         auto kind = a.record<ProviderKind>("kind"); auto base_url = a.text("baseUrl"); if (a.failed()) return a.refusal();
         return commands::llm_list_models(kind, base_url); }},
    {"backend_secret_set", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto account = a.text("account"); auto value = a.text("value"); if (a.failed()) return a.refusal();
         return commands::backend_secret_set(account, value); }},
    {"backend_secret_delete", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto account = a.text("account"); if (a.failed()) return a.refusal();
         return commands::backend_secret_delete(account); }},
    {"backend_secret_has", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto account = a.text("account"); if (a.failed()) return a.refusal();
         return commands::backend_secret_has(account); }},
    {"deploy_targets_list", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); if (a.failed()) return a.refusal();
         return commands::deploy_targets_list(project_id); }},
    {"deploy_targets_save", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         // An absent password and a null one both become nullopt, so the command cannot tell them
         // apart; an empty string still arrives as a string.
         auto project_id = a.text("projectId"); auto target = a.record<DeployTargetConfig>("target"); auto password = a.text_or_null("password"); if (a.failed()) return a.refusal();
         return commands::deploy_targets_save(project_id, target, password); }},
    {"deploy_targets_delete", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); auto target_id = a.text("targetId"); if (a.failed()) return a.refusal();
         return commands::deploy_targets_delete(project_id, target_id); }},
    {"deploy_test_connection", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); auto target_id = a.text("targetId"); if (a.failed()) return a.refusal();
         return commands::deploy_test_connection(project_id, target_id); }},
    {"deploy_run", Kind::B, [](Args& a, HostContext& app) -> Result<json> {
         // The fontFiles list keeps "not given" apart from "given but empty": absent or null
         // yields nullopt, while [] yields an empty vector. The files list is read with the
         // required form.
         auto project_id = a.text("projectId"); auto target_id = a.text("targetId"); auto files = a.records<DeployFile>("files"); auto font_files = a.texts_or_null("fontFiles"); auto project_assets = a.records_or_null<ProjectAssetRef>("projectAssets"); auto job_id = a.text("jobId"); if (a.failed()) return a.refusal();
         return commands::deploy_run(app, project_id, target_id, files, font_files, project_assets, job_id); }},
    {"deploy_host_key_update", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); auto target_id = a.text("targetId"); auto fingerprint = a.text("fingerprint"); if (a.failed()) return a.refusal();
         return commands::deploy_host_key_update(project_id, target_id, fingerprint); }},
    {"deploy_history_list", Kind::S, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); if (a.failed()) return a.refusal();
         return commands::deploy_history_list(project_id); }},
    {"db_provision", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         // The port may be absent or null although its reader's name does not say so; the command
         // then receives nullopt. The other six arguments are required.
         auto project_id = a.text("projectId"); auto driver = a.text("driver"); auto host = a.text("host"); auto port = a.port("port"); auto database = a.text("database"); auto user = a.text("user"); auto statements = a.texts("statements"); if (a.failed()) return a.refusal();
         return commands::db_provision(project_id, driver, host, port, database, user, statements); }},
    {"db_migrate_local", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         auto project_id = a.text("projectId"); auto statements = a.texts("statements"); if (a.failed()) return a.refusal();
         return commands::db_migrate_local(project_id, statements); }},
    {"handler_test", Kind::B, [](Args& a, HostContext& ) -> Result<json> {
         // The time limit and the statements are optional here, whereas db_provision and
         // db_migrate_local insist on their statements.
         auto files = a.records<DeployFile>("files"); auto entry_route = a.text("entryRoute"); auto entry_method = a.text("entryMethod"); auto payload_json = a.text("payloadJson"); auto sqlite_path = a.text("sqlitePath"); auto timeout_ms = a.unsigned_or_null("timeoutMs"); auto statements = a.texts_or_null("statements"); if (a.failed()) return a.refusal();
         return commands::handler_test(files, entry_route, entry_method, payload_json, sqlite_path, timeout_ms, statements); }},
};

// Makes adding or removing a row a deliberate act: the build stops until this number is changed.
// Change the list in command_table at the same position too, because the two are matched by index.
static_assert(std::size(kTable) == 61);

// Finds a row by exact, case-sensitive name with a linear scan; nullptr means there is no such
// command.
const Entry* find_entry(std::string_view name) {
    // The bounds are those of the table itself: app_info has 8 characters and
    // import_install_dembrandt has 24. A new command with a shorter or longer name would never be
    // found until these numbers are widened.
    if (name.size() < 8 || name.size() > 24) return nullptr;
    for (const auto& e : kTable)
        if (e.name.size() == name.size() && e.name == name) return &e;
    return nullptr;
}

// Runs one body and shapes its result as an Answer. The reader is asked before the result, because
// a body that stopped on a bad argument has also returned an error, and the sentence is taken from
// the reader's own text instead.
Answer run_entry(const Entry& e, const json& args, HostContext& ctx) {
    Args reader(args, e.name);
    Result<json> result = e.run(reader, ctx);
    // Every rejection leaves in its leaving form; report_error already gives it.
    if (reader.failed()) return Answer{false, json(leaving_text(*reader.refusal_text()))};
    // A logged error goes through report_error, which writes it out and gives the sentence for the
    // page; an unlogged one is just turned into its leaving form.
    if (!result) {
        const AppError& e = result.error();
        return Answer{false, json(e.logged() ? report_error(e) : leaving_text(e.display()))};
    }
    return Answer{true, std::move(result.value())};
}

}  // namespace

// What each command takes, for callers that describe the contract (tests, the fuzz target).
struct ArgsOf {
    // A label for whoever edits the list: the loop below takes the name from kTable and the
    // arguments from here by position, without comparing the two names.
    std::string_view name;
    std::vector<ArgSpec> args;
};

// Builds the description once, on the first call, and returns the same vector from then on.
// Initialisation of a local static is thread-safe in C++, and the reference stays valid until the
// program exits.
const std::vector<CommandInfo>& command_table() {
    static const std::vector<CommandInfo> table = [] {
        // Rows must follow the order of kTable, and within a row the arguments follow the order in
        // which the body reads them. The last field names the record type for the Record and
        // RecordList kinds and is empty for the rest.
        const ArgsOf specs[] = {
    {"app_info", {}},
    {"ensure_site", {{"id", ArgType::Text, ""}, {"name", ArgType::Text, ""}, {"nowIso", ArgType::Text, ""}}},
    {"save_site", {{"id", ArgType::Text, ""}, {"siteJson", ArgType::Text, ""}}},
    {"save_page", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}, {"treeJson", ArgType::Text, ""}}},
    {"load_page", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}}},
    {"delete_page", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}}},
    {"search_library", {{"query", ArgType::Text, ""}, {"filtersJson", ArgType::Text, ""}, {"limit", ArgType::Integer, ""}}},
    {"library_filters", {}},
    {"load_snippet", {{"id", ArgType::Text, ""}}},
    {"sync_user_snippets", {{"recordsJson", ArgType::Text, ""}}},
    {"icon_catalogue", {}},
    {"icon_svg", {{"name", ArgType::Text, ""}, {"variant", ArgType::Text, ""}}},
    {"asset_import", {{"projectId", ArgType::Text, ""}, {"kind", ArgType::Text, ""}, {"sourcePath", ArgType::Text, ""}, {"licence", ArgType::TextOrNull, ""}}},
    {"asset_list", {{"projectId", ArgType::Text, ""}, {"kind", ArgType::Text, ""}}},
    {"asset_delete", {{"projectId", ArgType::Text, ""}, {"kind", ArgType::Text, ""}, {"name", ArgType::Text, ""}}},
    {"asset_read", {{"projectId", ArgType::Text, ""}, {"path", ArgType::Text, ""}}},
    {"export_page", {{"request", ArgType::Record, "ExportRequest"}}},
    {"open_in_browser", {{"path", ArgType::Text, ""}}},
    {"toolchain_status", {}},
    {"import_toolchain_status", {}},
    {"import_install_dembrandt", {}},
    {"import_install_browser", {}},
    {"import_extract_start", {{"request", ArgType::Record, "ImportStartRequest"}}},
    {"import_extract_cancel", {}},
    {"render_snippet", {{"request", ArgType::Record, "RenderSnippetRequest"}}},
    {"preview_register", {{"html", ArgType::Text, ""}}},
    {"preview_evict", {{"id", ArgType::Text, ""}}},
    {"attribution", {}},
    {"list_versions", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}}},
    {"save_version", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}, {"canonicalJson", ArgType::Text, ""}, {"kind", ArgType::Text, ""}, {"description", ArgType::TextOrNull, ""}, {"sessionId", ArgType::Text, ""}, {"isSessionFirst", ArgType::Boolean, ""}, {"createdAt", ArgType::Integer, ""}}},
    {"load_version", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}, {"hash", ArgType::Text, ""}}},
    {"delete_version", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}, {"hash", ArgType::Text, ""}, {"createdAt", ArgType::Integer, ""}}},
    {"rename_version", {{"id", ArgType::Text, ""}, {"pageId", ArgType::Text, ""}, {"hash", ArgType::Text, ""}, {"createdAt", ArgType::Integer, ""}, {"description", ArgType::TextOrNull, ""}}},
    {"php_lint", {{"source", ArgType::Text, ""}}},
    {"web_reference_search", {{"query", ArgType::Text, ""}}},
    {"chat_list", {{"id", ArgType::Text, ""}}},
    {"chat_save", {{"id", ArgType::Text, ""}, {"conversation", ArgType::Record, "ConversationDocument"}}},
    {"chat_load", {{"id", ArgType::Text, ""}, {"conversationId", ArgType::Text, ""}}},
    {"chat_delete", {{"id", ArgType::Text, ""}, {"conversationId", ArgType::Text, ""}}},
    {"php_runtime_status", {}},
    {"php_runtime_install", {}},
    {"llm_complete", {{"request", ArgType::Record, "LlmCompleteRequest"}}},
    {"llm_stream", {{"request", ArgType::Record, "LlmCompleteRequest"}}},
    {"llm_stream_stop", {{"callId", ArgType::Text, ""}}},
    {"llm_save_key", {{"providerId", ArgType::Text, ""}, {"key", ArgType::Text, ""}}},
    {"llm_delete_key", {{"providerId", ArgType::Text, ""}}},
    {"llm_key_status", {}},
    {"llm_list_models", {{"kind", ArgType::Record, "ProviderKind"}, {"baseUrl", ArgType::Text, ""}}},
    {"backend_secret_set", {{"account", ArgType::Text, ""}, {"value", ArgType::Text, ""}}},
    {"backend_secret_delete", {{"account", ArgType::Text, ""}}},
    {"backend_secret_has", {{"account", ArgType::Text, ""}}},
    {"deploy_targets_list", {{"projectId", ArgType::Text, ""}}},
    {"deploy_targets_save", {{"projectId", ArgType::Text, ""}, {"target", ArgType::Record, "DeployTargetConfig"}, {"password", ArgType::TextOrNull, ""}}},
    {"deploy_targets_delete", {{"projectId", ArgType::Text, ""}, {"targetId", ArgType::Text, ""}}},
    {"deploy_test_connection", {{"projectId", ArgType::Text, ""}, {"targetId", ArgType::Text, ""}}},
    {"deploy_run", {{"projectId", ArgType::Text, ""}, {"targetId", ArgType::Text, ""}, {"files", ArgType::RecordList, "DeployFile"}, {"fontFiles", ArgType::TextsOrNull, ""}, {"projectAssets", ArgType::RecordListOrNull, "ProjectAssetRef"}, {"jobId", ArgType::Text, ""}}},
    {"deploy_host_key_update", {{"projectId", ArgType::Text, ""}, {"targetId", ArgType::Text, ""}, {"fingerprint", ArgType::Text, ""}}},
    {"deploy_history_list", {{"projectId", ArgType::Text, ""}}},
    {"db_provision", {{"projectId", ArgType::Text, ""}, {"driver", ArgType::Text, ""}, {"host", ArgType::Text, ""}, {"port", ArgType::Port, ""}, {"database", ArgType::Text, ""}, {"user", ArgType::Text, ""}, {"statements", ArgType::Texts, ""}}},
    {"db_migrate_local", {{"projectId", ArgType::Text, ""}, {"statements", ArgType::Texts, ""}}},
    {"handler_test", {{"files", ArgType::RecordList, "DeployFile"}, {"entryRoute", ArgType::Text, ""}, {"entryMethod", ArgType::Text, ""}, {"payloadJson", ArgType::Text, ""}, {"sqlitePath", ArgType::Text, ""}, {"timeoutMs", ArgType::UnsignedOrNull, ""}, {"statements", ArgType::TextsOrNull, ""}}},
        };
        std::vector<CommandInfo> t;
        size_t i = 0;
        // Pairs by index: row 0 gives app_info its empty list, row 1 gives ensure_site id, name
        // and nowIso. A row inserted in one list alone would shift every later command onto its
        // neighbour's arguments, and a shorter specs would be read past its end.
        for (const auto& e : kTable) t.push_back({e.name, e.kind, specs[i++].args});
        return t;
    }();
    return table;
}

// The body behind the app_info row. It takes neither arguments nor context, and asks for the
// running web engine's version on each call, while the minimum is a constant.
json app_info() {
    const auto& facts = product_facts();
    // On Linux the web engine is the system's WebKitGTK: its running and minimum versions stand in for the
    // WebView2 runtime, whose field stays for the answer's shape.
    return json{{"name", facts.name},
                {"version", facts.version},
                {"minimumWebview2", "120.0.0.0"},
                {"release", kReleaseBuild},
                {"webkitVersion", web_engine_version()},
                {"webkitMinimum", kWebEngineMinimum}};
}

namespace {

// The answer to a body that threw: one line on standard error with the cause, and a sentence for the page.
Answer unexpected_fault(std::string_view name, const char* what) {
    // A null cause is replaced by empty text, since building a std::string from a null pointer is
    // undefined.
    AppError e = AppError::storage("The command " + std::string(name) +
                                       " failed on an unexpected fault in the application; try again, and restart "
                                       "the application if it keeps failing.",
                                   Cause{what ? what : "", nullptr});
    return Answer{false, json(report_error(e))};
}

// Turns anything the body throws into a failed Answer, including objects not derived from
// std::exception. On a pool thread this keeps the exception inside the task, so the reply is still
// posted. The text must be fetched inside the handler, while the exception is current.
Answer guarded(std::string_view name, const std::function<Answer()>& body) {
    try {
        return body();
    } catch (...) {
        return unexpected_fault(name, current_exception_text());
    }
}

}  // namespace

// Sees to it that a command gets one reply: from the body's answer, from a pool that refuses the
// task, or from a fault before the hand-over. For S the reply is called before this returns; for A
// and B it normally comes later, on the main thread. ctx is held by reference, so it must outlive
// every queued task.
void run_command(HostContext& ctx, CommandKind kind, std::string_view name, std::function<Answer()> body, Reply reply) {
    // Shared because two parties may need it: the queued task, and this function if the pool does
    // not take the task or submitting throws.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    bool handed_over = false;  // once the reply is called or the task queued, the answer is on its way
    try {
        if (kind == Kind::S) {
            Answer answer = guarded(name, body);
            // Set before the reply is called, so that an exception from the reply itself is not
            // answered with a second reply.
            handed_over = true;
            (*shared_reply)(std::move(answer));
            return;
        }
        // The task owns everything it needs; the dispatcher keeps nothing.
        ThreadPool& pool = kind == Kind::A ? ctx.worker_pool() : ctx.blocking_pool();
        // The name is copied into a string because the view may not live as long as the task. The
        // body is moved in, so it must not be used here afterwards.
        bool taken = pool.submit([task_name = std::string(name), body = std::move(body), &ctx, shared_reply] {
            Answer answer = guarded(task_name, body);
            // The pool thread computes the answer but does not call the reply; that happens on the
            // main thread. The lambda is mutable so that the answer can be moved out of its
            // capture.
            ctx.post_to_main([shared_reply, answer = std::move(answer)]() mutable { (*shared_reply)(std::move(answer)); });
        });
        // Set after submit returns: if submit throws, the flag is still false and the handler
        // below sends the answer.
        handed_over = true;
        // A refused task will never run, so the refusal is delivered here, on the calling thread,
        // instead of through post_to_main.
        if (!taken) {
            (*shared_reply)(Answer{false, json("The " + std::string(name) +
                                               " task could not be scheduled because the application is shutting down.")});
        }
    } catch (...) {
        // Past the hand-over a reply has been called or is on its way, and answering again would
        // give one request two answers.
        if (handed_over) throw;  // the reply itself failed: the caller's own guard reports it
        (*shared_reply)(unexpected_fault(name, current_exception_text()));
    }
}

// Returns false for an unknown name without calling reply, so the caller has to answer that case
// itself. True says the command was recognised, not that it succeeded.
bool dispatch_command(HostContext& ctx, std::string_view name, const json& args, Reply reply) {
    const Entry* e = find_entry(name);
    if (!e) return false;
    // An S body finishes before this function returns, so it may borrow args by reference. The
    // other kinds may run after the caller's document is gone, hence the copy in the second
    // lambda. The row pointer needs no such care, as kTable lives as long as the program.
    if (e->kind == Kind::S)
        run_command(ctx, e->kind, e->name, [e, &args, &ctx] { return run_entry(*e, args, ctx); }, std::move(reply));
    else
        run_command(ctx, e->kind, e->name, [e, args, &ctx] { return run_entry(*e, args, ctx); }, std::move(reply));
    return true;
}

// ---------------------------------------------------------------------------------------------- Args

AppError Args::refusal() const { return invalid_error(refusal_.value_or("")); }

// Keeps the first refusal and ignores later ones, which makes the reading order decide what the
// page is told. A load_page call without id gives: invalid args `id` for command `load_page`:
// command load_page missing required key id.
void Args::refuse(const char* key, const std::string& cause) {
    if (refusal_) return;
    refusal_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + cause;
}

// The common first step of the readers below. A null pointer means either that an optional key is
// absent or that a refusal stands; in both cases the reader returns its placeholder. The pointer
// leads into the caller's document and is valid as long as that document is.
const json* Args::find(const char* key, bool required) {
    if (refusal_) return nullptr;
    // Arguments that are not an object are treated as having no keys: a required key is refused as
    // missing, and an optional one is simply absent.
    if (args_.is_object()) {
        auto it = args_.find(key);
        if (it != args_.end()) return &*it;  // a null under a required key is refused by its type reader
    }
    if (required) refuse(key, "command " + std::string(command_) + " missing required key " + key);
    return nullptr;
}

// The empty string returned on failure looks like a real empty argument, so failed() is what tells
// them apart.
std::string Args::text(const char* key) {
    const json* v = find(key, true);
    if (!v) return {};
    if (!v->is_string()) {
        refuse(key, invalid_type(*v, "a string"));
        return {};
    }
    return v->get<std::string>();
}

// Absent, null and refused all return nullopt; the refusal shows in failed(). An empty string is a
// value and is kept.
std::optional<std::string> Args::text_or_null(const char* key) {
    const json* v = find(key, false);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        refuse(key, invalid_type(*v, "a string"));
        return std::nullopt;
    }
    return v->get<std::string>();
}

// Accepts true and false alone; 0, 1 and "true" are refused. The false returned on failure is a
// placeholder.
bool Args::boolean(const char* key) {
    const json* v = find(key, true);
    if (!v) return false;
    if (!v->is_boolean()) {
        refuse(key, invalid_type(*v, "a boolean"));
        return false;
    }
    return v->get<bool>();
}

// Takes a JSON integer within the signed 64-bit range. A wrong type and a number out of range are
// refused with different causes, and 0 is returned in both cases.
std::int64_t Args::integer(const char* key) {
    const json* v = find(key, true);
    if (!v) return 0;
    if (!v->is_number_integer()) {
        refuse(key, invalid_type(*v, "i64"));
        return 0;
    }
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 would turn
    // negative when read as signed. Checking it as unsigned first catches it; 9223372036854775807
    // still passes.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
        refuse(key, invalid_value(*v, "i64"));
        return 0;
    }
    return v->get<std::int64_t>();
}

// An optional port from 0 to 65535. Absent or null is no port, and 0 is let through as a value.
std::optional<std::uint16_t> Args::port(const char* key) {
    const json* v = find(key, false);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number_integer()) {
        refuse(key, invalid_type(*v, "u16"));
        return std::nullopt;
    }
    // The comparison is made in the type the number is stored in. Read as signed, a huge unsigned
    // value could wrap into the range; read as unsigned, -1 would become a huge number. So 65535
    // fits, while 65536 and -1 do not.
    const bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= 65535
                                              : (v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= 65535);
    if (!fits) {
        refuse(key, invalid_value(*v, "u16"));
        return std::nullopt;
    }
    // The value is known to lie within 0 to 65535 here, so neither the signed read nor the
    // narrowing changes it.
    return std::uint16_t(v->get<std::int64_t>());
}

// Absent or null gives nullopt, which differs from an explicit 0.
std::optional<std::uint64_t> Args::unsigned_or_null(const char* key) {
    const json* v = find(key, false);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number_integer()) {
        refuse(key, invalid_type(*v, "u64"));
        return std::nullopt;
    }
    // A number held as signed may still be non-negative, so the sign is tested and not just the
    // storage type: -5 is refused, and the full unsigned range is accepted.
    if (!v->is_number_unsigned() && v->get<std::int64_t>() < 0) {
        refuse(key, invalid_value(*v, "u64"));
        return std::nullopt;
    }
    return v->get<std::uint64_t>();
}

namespace {
// Appends the items to out and stops at the first that is not a string, with the cause in why. On
// failure out keeps what came before: ["a", 3] leaves "a" in it, so callers must discard the list.
// It does not call refuse itself, because it does not know the key.
bool read_text_list(const json& v, std::vector<std::string>& out, std::string& why) {
    if (!v.is_array()) {
        why = invalid_type(v, "a sequence");
        return false;
    }
    for (const auto& item : v) {
        if (!item.is_string()) {
            why = invalid_type(item, "a string");
            return false;
        }
        out.push_back(item.get<std::string>());
    }
    return true;
}
}  // namespace

// A required list; an empty array is accepted and gives an empty vector, the same value a refusal
// returns.
std::vector<std::string> Args::texts(const char* key) {
    std::vector<std::string> out;
    const json* v = find(key, true);
    if (!v) return out;
    std::string why;
    if (!read_text_list(*v, out, why)) {
        refuse(key, why);
        // Drops the items read before the bad one, so no partial list is returned.
        out.clear();
    }
    return out;
}

// The optional form: absent or null gives nullopt and [] gives an empty list. One bad item refuses
// the whole argument, and the items already read are dropped with the local vector.
std::optional<std::vector<std::string>> Args::texts_or_null(const char* key) {
    const json* v = find(key, false);
    if (!v || v->is_null()) return std::nullopt;
    std::vector<std::string> out;
    std::string why;
    if (!read_text_list(*v, out, why)) {
        refuse(key, why);
        return std::nullopt;
    }
    return out;
}

}  // namespace marlix
