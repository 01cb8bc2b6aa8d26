#include "export/records.hpp"

#include <array>

namespace marlix {

namespace {

constexpr std::array<const char*, 17> kFields = {
    "directory", "fileName", "title",      "html",           "css",       "js",
    "document",  "mode",     "planResolved", "unresolved",   "extraFiles", "fontFiles",
    "projectAssets", "projectId", "overwrite", "previousFiles", "removeFiles"};

bool read_text(const json* v, const char* key, std::string& out, std::string& why) {
    if (!v) {
        why = missing_field(key);
        return false;
    }
    if (!v->is_string()) {
        why = invalid_type(*v, "a string");
        return false;
    }
    out = v->get<std::string>();
    return true;
}

bool read_optional_text(const json* v, std::optional<std::string>& out, std::string& why) {
    if (!v || v->is_null()) return true;
    if (!v->is_string()) {
        why = invalid_type(*v, "a string");
        return false;
    }
    out = v->get<std::string>();
    return true;
}

bool read_optional_flag(const json* v, std::optional<bool>& out, std::string& why) {
    if (!v || v->is_null()) return true;
    if (!v->is_boolean()) {
        why = invalid_type(*v, "a boolean");
        return false;
    }
    out = v->get<bool>();
    return true;
}

bool read_texts(const json* v, std::vector<std::string>& out, std::string& why) {
    if (!v || v->is_null()) return true;
    if (!v->is_array()) {
        why = invalid_type(*v, "a sequence");
        return false;
    }
    for (const auto& item : *v) {
        if (!item.is_string()) {
            why = invalid_type(item, "a string");
            return false;
        }
        out.push_back(item.get<std::string>());
    }
    return true;
}

template <typename R>
bool read_list(const json* v, std::vector<R>& out, std::string& why) {
    if (!v || v->is_null()) return true;
    if (!v->is_array()) {
        why = invalid_type(*v, "a sequence");
        return false;
    }
    for (const auto& item : *v) {
        R r{};
        if (!R::read(item, r, why)) return false;
        out.push_back(std::move(r));
    }
    return true;
}

bool read_mode(const json* v, ExportMode& out, std::string& why) {
    if (!v) {
        why = missing_field("mode");
        return false;
    }
    if (!v->is_string()) {
        why = invalid_type(*v, "string or map");
        return false;
    }
    const auto& s = v->get_ref<const std::string&>();
    if (s == "single-file") out = ExportMode::SingleFile;
    else if (s == "multi-file") out = ExportMode::MultiFile;
    else {
        why = "unknown variant `" + s + "`, expected `single-file` or `multi-file`";
        return false;
    }
    return true;
}

}  // namespace

bool ExtraFile::read(const json& value, ExtraFile& out, std::string& why) {
    if (!expect_object(value, "ExtraFile", why)) return false;
    return read_string_field(value, "fileName", out.file_name, why) &&
           read_string_field(value, "content", out.content, why);
}

bool ExportRequest::read(const json& value, ExportRequest& out, std::string& why) {
    std::array<const json*, 17> field{};
    if (value.is_array()) {
        if (value.size() != kFields.size()) {
            why = "invalid length " + std::to_string(value.size()) + ", expected struct ExportRequest with 17 elements";
            return false;
        }
        for (size_t i = 0; i < kFields.size(); ++i) field[i] = &value[i];
    } else if (value.is_object()) {
        for (size_t i = 0; i < kFields.size(); ++i) {
            auto it = value.find(kFields[i]);
            field[i] = it == value.end() ? nullptr : &*it;
        }
    } else {
        why = invalid_type(value, "struct ExportRequest");
        return false;
    }
    return read_text(field[0], kFields[0], out.directory, why) && read_text(field[1], kFields[1], out.file_name, why) &&
           read_text(field[2], kFields[2], out.title, why) && read_text(field[3], kFields[3], out.html, why) &&
           read_text(field[4], kFields[4], out.css, why) && read_text(field[5], kFields[5], out.js, why) &&
           read_optional_text(field[6], out.document, why) && read_mode(field[7], out.mode, why) &&
           read_optional_flag(field[8], out.plan_resolved, why) && read_texts(field[9], out.unresolved, why) &&
           read_list(field[10], out.extra_files, why) && read_texts(field[11], out.font_files, why) &&
           read_list(field[12], out.project_assets, why) && read_optional_text(field[13], out.project_id, why) &&
           read_optional_flag(field[14], out.overwrite, why) && read_texts(field[15], out.previous_files, why) &&
           read_texts(field[16], out.remove_files, why);
}

}  // namespace marlix
