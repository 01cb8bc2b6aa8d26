/*
 * Turns the JSON argument of an export command into an ExportRequest, accepting either a map or a
 * positional list. ExportRequest::read settles the outer shape, read_request makes one cursor per
 * shared field in either form, and read_fields then fills the record without knowing which form
 * came. Errors are reported through the JsonReader rather than returned.
 */
#include "export/records.hpp"

#include <array>
#include <utility>

namespace marlix {

namespace {

// A field's index here is both its place in the list form and its f[i] in read_fields, so
// inserting or moving a name shifts both: "mode" stands at index 7 and is read by read_mode(f[7]).
constexpr std::array<const char*, 17> kFields = {
    "directory",     "fileName",  "title",        "html",          "css",        "js",
    "document",      "mode",      "planResolved", "unresolved",    "extraFiles", "fontFiles",
    "projectAssets", "projectId", "overwrite",    "previousFiles", "removeFiles"};

// The lists of the request may be absent or null: they read as empty.
void read_texts(const JsonReader& r, std::vector<std::string>& out) {
    if (r.present()) r.texts(out);
}

template <typename R>
void read_list(const JsonReader& r, std::vector<R>& out) {
    if (r.present()) r.records(out);
}

// Matches the two names byte for byte, so "Single-File" is refused; on failure `out` keeps the
// value it had.
void read_mode(const JsonReader& r, ExportMode& out) {
    const json* v = r.required();
    if (!v) return;
    if (!v->is_string()) {
        r.fail(invalid_type(*v, "string or map"));
        return;
    }
    const auto& s = v->get_ref<const std::string&>();
    if (s == "single-file")
        out = ExportMode::SingleFile;
    else if (s == "multi-file")
        out = ExportMode::MultiFile;
    else
        r.fail("unknown variant `" + s + "`, expected `single-file` or `multi-file`");
}

void read_fields(const std::array<JsonReader, 17>& f, ExportRequest& out) {
    f[0].text(out.directory);
    f[1].text(out.file_name);
    f[2].text(out.title);
    f[3].text(out.html);
    f[4].text(out.css);
    f[5].text(out.js);
    f[6].optional_text(out.document);
    read_mode(f[7], out.mode);
    f[8].optional_boolean(out.plan_resolved);
    read_texts(f[9], out.unresolved);
    read_list(f[10], out.extra_files);
    read_texts(f[11], out.font_files);
    read_list(f[12], out.project_assets);
    f[13].optional_text(out.project_id);
    f[14].optional_boolean(out.overwrite);
    read_texts(f[15], out.previous_files);
    read_texts(f[16], out.remove_files);
}

// The 17 cursors of a request: by position in a list, by name in a map.
template <std::size_t... I>
void read_request(const JsonReader& r, ExportRequest& out, std::index_sequence<I...>) {
    // Neither the pointer nor, for a list, v[I] is checked here: ExportRequest::read must already
    // have found a map, or a list of exactly 17.
    const json& v = *r.value();
    if (v.is_array())
        read_fields({r.at(&v[I], kFields[I])...}, out);
    else
        read_fields({r.field(kFields[I])...}, out);
}

}  // namespace

void ExtraFile::read(const JsonReader& r, ExtraFile& out) {
    r.object("ExtraFile");
    r.text("fileName", out.file_name);
    r.text("content", out.content);
}

void ExportRequest::read(const JsonReader& r, ExportRequest& out) {
    const json* v = r.required();
    if (!v) return;
    if (v->is_array() && v->size() != kFields.size()) {
        r.fail("invalid length " + std::to_string(v->size()) + ", expected struct ExportRequest with 17 elements");
        return;
    }
    if (!v->is_array() && !v->is_object()) {
        r.fail(invalid_type(*v, "struct ExportRequest"));
        return;
    }
    read_request(r, out, std::make_index_sequence<kFields.size()>{});
    // A list cannot carry these three, so reading one leaves guard_files, dry_run and
    // document_upload as they were.
    if (v->is_object()) {
        read_texts(r.field("guardFiles"), out.guard_files);
        r.field("dryRun").optional_boolean(out.dry_run);
        r.field("documentUpload").optional_text(out.document_upload);
    }
}

}  // namespace marlix
