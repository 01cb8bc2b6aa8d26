/*
 * Checks and words the names of an export without touching the disk. The file name and folder
 * checks trim their input and return the trimmed text, so a caller should go on with the result
 * and not with what was typed. export_stem expects a name that has already passed
 * check_export_file_name. The quoting functions share append_escaped and build the fragments that
 * the refusal sentences show.
 */
#include "export/file_names.hpp"

#include <cstdio>

#include "site/text_rules.hpp"

namespace marlix::exporting {

namespace {

void append_escaped(std::string& out, char c, char quote) {
    // Bytes from 0x80 up are copied unchanged, which keeps UTF-8 sequences whole; as a signed char
    // they would be negative and pass the < 0x20 test.
    const auto u = static_cast<unsigned char>(c);
    // Of the two quote marks just the enclosing one is escaped, so a double quote between single
    // quotes stays bare.
    if (c == '\\' || c == quote) {
        out += '\\';
        out += c;
    } else if (c == '\t') {
        out += "\\t";
    } else if (c == '\r') {
        out += "\\r";
    } else if (c == '\n') {
        out += "\\n";
    } else if (u < 0x20 || u == 0x7f) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", u);
        out += buf;
    } else {
        out += c;
    }
}

}  // namespace

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) append_escaped(out, c, '"');
    return out + "\"";
}

std::string quote_char(char c) {
    std::string out = "'";
    append_escaped(out, c, '\'');
    return out + "'";
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

Result<std::string> check_export_file_name(const std::string& name) {
    const std::string t = trimmed(name);
    // The messages quote the name as typed, outer blanks included, while the rules look at the
    // trimmed t.
    const std::string q = quote_text(name);
    if (t.empty())
        return invalid_error("The export file name must not be empty. Type a name for the file, such as index.html.");
    // Looks for two dots anywhere, so "a..b" is refused along with "../a".
    if (t.find("..") != std::string::npos)
        return invalid_error("the export file name " + q + " must not contain a parent directory reference");
    if (t.find('\\') != std::string::npos)
        return invalid_error("the export file name " + q +
                             " must not contain a backslash; separate folders with forward slashes");
    // front and back rely on the empty test above.
    if (t.front() == '/' || t.back() == '/')
        return invalid_error("the export file name " + q + " must not begin or end with a separator");
    size_t start = 0;
    for (;;) {
        const size_t slash = t.find('/', start);
        const std::string_view segment =
            std::string_view(t).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Outer slashes are already refused, so an empty segment means a doubled slash, as in
        // "a//b"; "./a" fails on its "." segment.
        if (segment.empty() || segment == ".")
            return invalid_error("the export file name " + q + " must not hold an empty folder segment");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A null would cut the name short wherever it is passed on as a C string.
    if (t.find(':') != std::string::npos || t.find('\0') != std::string::npos)
        return invalid_error("the export file name " + q + " must not contain a colon or a null character");
    return t;
}

Result<std::string> export_stem(const std::string& checked_name) {
    std::string lower = checked_name;
    // Lowering ASCII letters alone keeps lower as long as checked_name, so a suffix length found
    // here fits the original too: "Index.HTML" gives "Index", with its case kept.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::string stem = checked_name;
    for (std::string_view suffix : {".html", ".css", ".js"}) {
        if (lower.ends_with(suffix)) {
            stem = checked_name.substr(0, checked_name.size() - suffix.size());
            // At most one suffix goes: "a.css.html" gives "a.css".
            break;
        }
    }
    if (stem.empty())
        return invalid_error(
            "The export file name must not be an extension alone. Type a name for the file, such as index.html.");
    return stem;
}

Result<std::string> check_export_directory(const std::string& directory) {
    const std::string t = trimmed(directory);
    if (t.empty())
        return invalid_error("the export directory must not be empty; choose a folder in the export panel first");
    if (t.front() != '/')
        return invalid_error("the export directory " + quote_text(t) +
                             " is relative, so it cannot be used: the app would write beside its own files, not where "
                             "you chose. Choose an absolute folder with the Choose folder button.");
    return t;
}

std::string export_path_text(const std::string& directory, const std::string& name) {
    // back is undefined on an empty string, hence the test before it.
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace marlix::exporting
