/*
 * Checks an export request from end to end, then changes the folder. run_export resolves the
 * source folders, validates names, reads fonts and assets into memory, tests for files already
 * there and for links, and only then opens the ExportFolder to remove and write. A dry run leaves
 * after the last check. A failure returns at once as the error, so the lists of written and
 * removed paths reach the caller only when every step succeeded.
 */
#include "export/writer.hpp"

#include <algorithm>
#include <optional>

#include "assets/project_assets.hpp"
#include "export/file_names.hpp"
#include "export/folder.hpp"
#include "fonts/library.hpp"

namespace marlix::exporting {

namespace {

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

struct LoadedFile {
    std::string name;
    std::string bytes;
};

}  // namespace

// Describes success only: ok is fixed at true and opened at null, since a failed run_export yields
// an error and no ExportResult. A dry run gives two empty lists.
json export_result_json(const ExportResult& result) {
    return json{{"written", result.written}, {"removed", result.removed}, {"opened", nullptr}, {"ok", true}};
}

std::vector<std::string> existing_export_files(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names)
        if (export_entry_exists(folder, name)) out.push_back(name);
    return out;
}

// Checks each entry before looking whether it was written before, so one bad name refuses the
// request even if it would have been skipped. With previous files a.html and b.css, the removals
// b.css, c.js, b.css give just b.css.
Result<std::vector<std::string>> select_stale_removals(const ExportRequest& request) {
    std::vector<std::string> keep;
    for (const auto& entry : request.remove_files) {
        auto checked = check_export_file_name(entry);
        if (!checked) return checked.error();
        const std::string& name = *checked;
        const bool named_before = std::find(request.previous_files.begin(), request.previous_files.end(), name) !=
                                  request.previous_files.end();
        if (named_before && std::find(keep.begin(), keep.end(), name) == keep.end()) keep.push_back(name);
    }
    return keep;
}

Result<ExportResult> run_export(const ExportRequest& request, const ExportSources& sources) {
    // 2, 3: the folders fonts and assets are read from.
    std::optional<std::filesystem::path> font_dir;
    // A failed lookup is not an error yet: it matters only when the request names a font, and the
    // font loop refuses it then.
    if (auto dir = sources.font_dir()) font_dir = *dir;
    std::optional<std::filesystem::path> project;
    // Looked up only when there is an asset to read, so an id alone cannot fail the export; assets
    // without an id are refused in the asset loop.
    if (request.project_id && !request.project_assets.empty()) {
        auto folder = sources.project_folder(*request.project_id);
        if (!folder) return folder.error();
        project = *folder;
    }

    // 4, 5: a plan that is not resolved, a request without its document (a dry run checks names only, so it
    // needs none: the window need not send a megabyte to ask whether the folder is free).
    if (request.plan_resolved == false) {
        // Reached only for an explicit false; an absent flag compares unequal to it and passes.
        if (request.unresolved.empty()) return invalid_error("the scaling plan is unresolved, so nothing was exported");
        return invalid_error("the scaling plan is unresolved for " + joined(request.unresolved, ", "));
    }
    if (!request.document && request.dry_run != true)
        return invalid_error(
            "the export request carried no document, so there was nothing to write: the document is built by the "
            "compiler and sent with the request");

    // 6-8: the page's name, its stem, the folder.
    auto file_name = check_export_file_name(request.file_name);
    if (!file_name) return file_name.error();
    auto stem = export_stem(*file_name);
    if (!stem) return stem.error();
    auto directory = check_export_directory(request.directory);
    if (!directory) return directory.error();
    const std::string& folder = *directory;

    // 9: every further name, extras, then fonts, then assets.
    std::vector<std::string> extra_names, font_names, asset_names;
    for (const auto& f : request.extra_files) {
        auto n = check_export_file_name(f.file_name);
        if (!n) return n.error();
        extra_names.push_back(*n);
    }
    for (const auto& f : request.font_files) {
        auto n = check_export_file_name(f);
        if (!n) return n.error();
        font_names.push_back(*n);
    }
    for (const auto& a : request.project_assets) {
        auto n = check_export_file_name(a.file_name);
        if (!n) return n.error();
        asset_names.push_back(*n);
    }

    // 10-12: the page's artefacts, clashes with them, duplicates.
    const bool multi = request.mode == ExportMode::MultiFile;
    // Index 0 is the page, 1 the stylesheet, 2 the script, and the writes below rely on it. For
    // the stem "about", multi-file gives about.html, about.css and about.js; single-file gives
    // about.html alone, so an extra file about.css is no clash there.
    std::vector<std::string> artefacts = {*stem + ".html"};
    if (multi) {
        artefacts.push_back(*stem + ".css");
        artefacts.push_back(*stem + ".js");
    }
    std::vector<std::string> others = extra_names;
    others.insert(others.end(), font_names.begin(), font_names.end());
    others.insert(others.end(), asset_names.begin(), asset_names.end());
    for (const auto& name : others)
        if (std::find(artefacts.begin(), artefacts.end(), name) != artefacts.end())
            return invalid_error("the file " + quote_text(name) +
                                 " names the page's own artefact and would overwrite it; nothing was written");
    // Compares each name with those after it across all three kinds, so an extra file and an asset
    // of the same name are caught too.
    for (size_t i = 0; i < others.size(); ++i)
        if (std::find(others.begin() + std::ptrdiff_t(i) + 1, others.end(), others[i]) != others.end())
            return invalid_error("two files are named " + quote_text(others[i]) +
                                 " and one would overwrite the other; nothing was written");

    // 13, 14: fonts and assets read whole before anything is written.
    std::vector<LoadedFile> fonts;
    for (const auto& name : font_names) {
        if (!font_dir)
            return invalid_error("the font file " + quote_text(name) +
                                 " cannot be written: the bundled font library could not be located");
        // The library accepts one bare file name after "fonts/", so a name with a folder part,
        // such as a/b.woff2, ends in the refusal below.
        auto font = fonts::read_bundled_font(*font_dir, "fonts/" + name);
        if (!font)
            return invalid_error("the font file " + quote_text(name) +
                                 " is not in the bundled font library, so nothing was written");
        // A library font sits beside the page under its bare file name.
        fonts.push_back(
            {name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1), std::move(font->bytes)});
    }
    std::vector<LoadedFile> assets;
    // Index i pairs each asset with its checked name, as asset_names was filled from the same list
    // without skipping.
    for (size_t i = 0; i < request.project_assets.size(); ++i) {
        const auto& ref = request.project_assets[i];
        if (!project)
            return invalid_error("the project asset " + quote_text(asset_names[i]) +
                                 " cannot be written: the request named no project to read it from");
        auto bytes = assets::read_project_asset(*project, ref.asset_path);
        if (!bytes) {
            const std::string text = report_error(bytes.error());
            return invalid_error("the project asset " + quote_text(ref.asset_path) + " cannot be written to " +
                                 quote_text(asset_names[i]) + ": " + text);
        }
        assets.push_back({asset_names[i], std::move(*bytes)});
    }

    // The further names a site export will write, checked like every other name.
    std::vector<std::string> guarded;
    for (const auto& g : request.guard_files) {
        auto n = check_export_file_name(g);
        if (!n) return n.error();
        // A repeated guard is merely dropped, and one that equals an artefact or another file is
        // accepted: guards are names to test, not files written here.
        if (std::find(guarded.begin(), guarded.end(), *n) == guarded.end()) guarded.push_back(*n);
    }

    // 15: the page's own artefacts, and the guarded names, are never replaced unasked. A dry run tests only the
    // names it was given: its caller knows which of the page's files it wrote itself.
    if (request.overwrite != true) {
        // Extras, fonts and assets are not tested for existing files unless guard_files names them
        // too.
        std::vector<std::string> tested = request.dry_run == true ? std::vector<std::string>{} : artefacts;
        for (const auto& g : guarded)
            if (std::find(tested.begin(), tested.end(), g) == tested.end()) tested.push_back(g);
        const auto existing = existing_export_files(folder, tested);
        if (!existing.empty())
            return invalid_error("the destination already holds " + joined(existing, ", ") +
                                 ", so nothing was written: " + std::to_string(existing.size()) +
                                 " existing file(s) would be replaced. Re-run the export with the overwrite confirmed "
                                 "to replace them.");
    }

    // 16: the removals' names, then a link on the way to any name, both before anything changes.
    auto removals = select_stale_removals(request);
    if (!removals) return removals.error();
    // Gathers the names to be written, removed or guarded; a repeat only costs a second look.
    std::vector<std::string> touched = artefacts;
    touched.insert(touched.end(), extra_names.begin(), extra_names.end());
    for (const auto& f : fonts) touched.push_back(f.name);
    touched.insert(touched.end(), asset_names.begin(), asset_names.end());
    touched.insert(touched.end(), removals->begin(), removals->end());
    touched.insert(touched.end(), guarded.begin(), guarded.end());
    for (const auto& name : touched) MARLIX_TRY(no_link_on_the_way(folder, name));
    // Must stay ahead of opening the ExportFolder and of the writes, which a dry run may reach
    // without a document.
    if (request.dry_run == true) return ExportResult{};

    ExportFolder out;
    if (auto opened = out.open(folder); !opened) return opened.error();
    ExportResult result;
    // Removals run before the writes, so a name that is in both ends up holding the new file.
    for (const auto& name : *removals) {
        if (auto r = out.remove(name); !r) return r.error();
        result.removed.push_back(export_path_text(folder, name));
    }

    // 17: the page's files; the stylesheet and script go first so the page never names files not yet there.
    if (multi) {
        if (auto r = out.write(artefacts[1], request.css); !r) return r.error();
        if (auto r = out.write(artefacts[2], request.js); !r) return r.error();
    }
    // The document is certain to be set: without one only a dry run gets past the check above, and
    // that has returned. In single-file mode request.css and request.js are not written at all.
    if (auto r = out.write(artefacts[0], *request.document); !r) return r.error();
    // The page was written last but is listed first, in the order of artefacts.
    for (const auto& a : artefacts) result.written.push_back(export_path_text(folder, a));

    // 18: extras, fonts, assets.
    for (size_t i = 0; i < request.extra_files.size(); ++i) {
        // extra_names[i] is the checked name of extra_files[i]; the content goes under that one,
        // not under the raw name.
        if (auto r = out.write(extra_names[i], request.extra_files[i].content); !r) return r.error();
        result.written.push_back(export_path_text(folder, extra_names[i]));
    }
    for (const auto& f : fonts) {
        if (auto r = out.write(f.name, f.bytes); !r) return r.error();
        result.written.push_back(export_path_text(folder, f.name));
    }
    for (const auto& a : assets) {
        if (auto r = out.write(a.name, a.bytes); !r) return r.error();
        result.written.push_back(export_path_text(folder, a.name));
    }
    return result;
}

}  // namespace marlix::exporting
