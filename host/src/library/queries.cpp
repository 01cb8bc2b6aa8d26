/*
 * Turns a search text and a JSON filter document into one parameterised SQL statement over
 * library.db, runs it and shapes the rows into JSON hits. Filters are parsed first, then building
 * yields the SQL text together with its values in placeholder order, and reading binds them and
 * picks the columns by position, so the SELECT lists and the reader must change together. The same
 * statement helper serves the filter choices and the loading of one stored record. Functions that
 * take a cache borrow the statement from it, and with a null cache prepare one that ends with the
 * call.
 */
#include "library/queries.hpp"
#include "base/utf8.hpp"
#include "base/leaving_text.hpp"

#include <sqlite3.h>

#include <memory>
#include <set>

#include "library/snippet_row.hpp"

namespace marlix::library {

namespace {

constexpr const char* kBadFilters = "library filters are not a valid filter document";

// Every refused filter document gets the same sentence; what exactly was wrong travels in the
// cause.
AppError bad_filters(std::string cause) { return AppError::invalid(kBadFilters, Cause{std::move(cause), nullptr}); }

// The filter sentences name the member after the reader's description.
void read_text_member(const JsonReader& r, const char* key, std::optional<std::string>& out) {
    // An absent member leaves `out` empty, which later means no restriction on that column.
    const JsonReader member = r.field(key);
    if (!member.present()) return;
    const json& v = *member.value();
    if (!v.is_string()) {
        // The failure is recorded on the reader rather than returned, so parse_library_filters can
        // read all its members and test the reader once at the end.
        r.fail(invalid_type(v, "a string") + " at `" + key + "`");
        return;
    }
    out = v.get<std::string>();
}

void read_list_member(const JsonReader& r, const char* key, std::optional<std::vector<std::string>>& out) {
    const JsonReader member = r.field(key);
    if (!member.present()) return;
    const json& v = *member.value();
    if (!v.is_array()) {
        r.fail(invalid_type(v, "a sequence") + " at `" + key + "`");
        return;
    }
    // Collected apart from `out`, so a list with one bad item, such as ["a", 3], leaves the filter
    // unset instead of half filled.
    std::vector<std::string> values;
    for (const auto& item : v) {
        if (!item.is_string()) {
            r.fail(invalid_type(item, "a string") + " at `" + key + "`");
            return;
        }
        values.push_back(item.get<std::string>());
    }
    out = std::move(values);
}

// Decodes the code point at `i` (advancing `i`); an invalid byte decodes as itself so it is never white space.
char32_t next_code_point(const std::string& s, size_t& i) {
    // Length 0 marks bytes that do not decode. One byte is still consumed then, because the loops
    // in is_blank and split_query_words end only if every call advances `i`.
    const auto read = utf8_scalar_at(s, i);
    if (read.length == 0) return static_cast<unsigned char>(s[i++]);
    i += read.length;
    return read.value;
}

// Blank in the sense of Unicode white space, as the query's word split reads it.
bool is_blank(const std::string& s) {
    size_t i = 0;
    while (i < s.size())
        if (!is_unicode_space(next_code_point(s, i))) return false;
    // Reached for the empty string too, which therefore counts as blank.
    return true;
}

// Adds a condition that the column equals one of the values: three origins give " AND s.origin IN
// (?, ?, ?)" and three entries in `params`. The column name goes into the SQL as it stands, so it
// must be a constant of this code and never text from a request.
void append_any_of(std::string& sql, std::vector<std::string>& params, const char* column,
                   const std::optional<std::vector<std::string>>& values) {
    // An empty list restricts nothing, just like an absent one; without this test it would become
    // "IN ()", which matches no row.
    if (!values || values->empty()) return;
    sql += " AND ";
    sql += column;
    sql += " IN (";
    for (size_t i = 0; i < values->size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    // The values are appended in the order their placeholders were written. Both grow together,
    // since binding goes purely by position.
    params.insert(params.end(), values->begin(), values->end());
}

// The counterpart of append_any_of for columns that hold a JSON array. json_each unfolds the
// array, and the row qualifies as soon as one element is among the values: hooks ["a","b"] pass a
// filter of ["b","c"] through "b". EXISTS keeps a row with several matching elements from
// appearing more than once.
void append_list_any_of(std::string& sql, std::vector<std::string>& params, const char* column,
                        const std::optional<std::vector<std::string>>& values) {
    if (!values || values->empty()) return;
    sql += " AND EXISTS (SELECT 1 FROM json_each(";
    sql += column;
    sql += ") WHERE json_each.value IN (";
    for (size_t i = 0; i < values->size(); ++i) sql += i ? ", ?" : "?";
    sql += "))";
    params.insert(params.end(), values->begin(), values->end());
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using RawStatement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// A statement from the kept connection's cache, or prepared for this call alone.
class QueryStatement {
public:
    // Exactly one of the two members is filled, depending on the constructor used, and get()
    // relies on that. The pointer it returns is valid only while this object lives, so callers
    // hold the QueryStatement until their last column is read.
    explicit QueryStatement(RawStatement owned) : owned_(std::move(owned)) {}
    explicit QueryStatement(CachedStatement borrowed) : borrowed_(std::move(borrowed)) {}
    sqlite3_stmt* get() const { return borrowed_ ? borrowed_->get() : owned_.get(); }

private:
    RawStatement owned_;
    std::optional<CachedStatement> borrowed_;
};

Result<QueryStatement> statement_for(Database& db, StatementCache* cache, const std::string& sql) {
    if (cache) {
        auto kept = cache->get(db, sql);
        if (!kept) return kept.error();
        return QueryStatement(std::move(kept.value()));
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        // A failed prepare leaves the pointer null, for which sqlite3_finalize does nothing.
        sqlite3_finalize(st);
        return db.error();
    }
    return QueryStatement(RawStatement(st));
}

std::string column_string(sqlite3_stmt* st, int col) {
    // The text is fetched before its length, so that the byte count describes the UTF-8 form just
    // produced. Taking the length from SQLite also keeps text with an embedded zero byte whole.
    // NULL becomes an empty string.
    const unsigned char* t = sqlite3_column_text(st, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, col))) : std::string();
}

json string_array(const std::vector<std::string>& items) {
    // Started as an array so that an empty list is written as [] and not as null.
    json a = json::array();
    for (const auto& s : items) a.push_back(s);
    return a;
}

}  // namespace

// Blank text means no filters. Otherwise the document must parse, repeat no key within an object,
// and be an object, checked in that order, before its members are read.
Result<LibraryFilters> parse_library_filters(const std::string& text) {
    LibraryFilters filters;
    if (is_blank(text)) return filters;

    // Keys are tracked per object so a key given twice is refused rather than silently taking the last value.
    std::vector<std::set<std::string>> seen;
    std::optional<std::string> duplicate;
    // Called by the parser for each event. `seen` works as a stack with one key set per open
    // object, so the same key in a nested object is no duplicate, while
    // {"origin":["a"],"origin":["b"]} is one. Returning true keeps every value in the document.
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: seen.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case json::parse_event_t::key:
                // Only the first repeated key is remembered. It is reported after parsing, so a
                // syntax error further on takes precedence.
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second && !duplicate)
                    duplicate = parsed.get<std::string>();
                break;
            default: break;
        }
        return true;
    };
    json doc;
    try {
        doc = json::parse(text, watch);
    } catch (const json::exception& e) {
        return bad_filters(e.what());
    }
    if (duplicate) return bad_filters("duplicate field `" + *duplicate + "`");
    if (!doc.is_object()) return bad_filters(invalid_type(doc, "struct LibraryFilters"));

    JsonReader r(doc);
    read_text_member(r, "category", filters.category);
    read_text_member(r, "subcategory", filters.subcategory);
    read_list_member(r, "mobileStates", filters.mobile_states);
    read_list_member(r, "validationStates", filters.validation_states);
    read_list_member(r, "origin", filters.origin);
    read_list_member(r, "parameterTypes", filters.parameter_types);
    read_list_member(r, "hooks", filters.hooks);
    read_list_member(r, "dependencies", filters.dependencies);
    // One test covers all the member reads above, so filters with a wrongly typed member are never
    // handed out.
    if (!r) return bad_filters(r.why());
    return filters;
}

// Doubles each quote, the escape inside an FTS string: a"b becomes a""b. The enclosing quotes are
// added by build_search_statement.
std::string quote_fts_term(const std::string& word) {
    std::string out;
    out.reserve(word.size());
    for (char c : word) {
        out += c;
        if (c == '"') out += '"';
    }
    return out;
}

// Runs of white space, also at either end, yield no empty words: "  red  box " gives "red" and
// "box". A blank query gives no words, which makes build_search_statement list records instead of
// matching.
std::vector<std::string> split_query_words(const std::string& query) {
    std::vector<std::string> words;
    std::string current;
    size_t i = 0;
    while (i < query.size()) {
        size_t start = i;
        char32_t cp = next_code_point(query, i);
        if (is_unicode_space(cp)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // begins.
            current.clear();
        } else {
            // The original bytes are copied rather than the decoded code point, so a word reaches
            // the index query exactly as typed.
            current.append(query, start, i - start);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// Holds the limit within 1 to 1000: 0 and -5 become 1, and 5000 becomes 1000.
std::int64_t clamp_limit(std::int64_t limit) { return limit < 1 ? 1 : limit > 1000 ? 1000 : limit; }

// Chooses among three statements: ranked with a rowid join, ranked with an id join, and a plain
// listing when the query has no words. `rowids_aligned` must hold for the file as this connection
// now sees it, because the rowid join would otherwise pair a match with another record's columns.
SearchStatement build_search_statement(const std::string& query, const LibraryFilters& filters, std::int64_t limit,
                                       bool rowids_aligned) {
    SearchStatement out;
    std::string clauses;
    std::vector<std::string> values;
    // An empty string is treated like an absent filter, not as a search for an empty category.
    if (filters.category && !filters.category->empty()) {
        clauses += " AND s.category = ?";
        values.push_back(*filters.category);
    }
    if (filters.subcategory && !filters.subcategory->empty()) {
        clauses += " AND s.subcategory = ?";
        values.push_back(*filters.subcategory);
    }
    append_any_of(clauses, values, "s.mobile_state", filters.mobile_states);
    append_any_of(clauses, values, "s.validation_state", filters.validation_states);
    append_any_of(clauses, values, "s.origin", filters.origin);
    append_list_any_of(clauses, values, "s.parameter_types", filters.parameter_types);
    append_list_any_of(clauses, values, "s.hooks", filters.hooks);
    append_list_any_of(clauses, values, "s.dependencies", filters.dependencies);

    // The limit is written into the SQL as digits, which leaves only text among the placeholders;
    // read_library_hits binds every parameter as text.
    const std::string limit_text = std::to_string(clamp_limit(limit));
    const auto words = split_query_words(query);
    if (!words.empty()) {
        std::string match;
        for (const auto& w : words) {
            if (!match.empty()) match += ' ';
            // Each word becomes a quoted FTS string, so OR, * or a colon in it is searched for and
            // not read as query syntax. Strings separated by a space must all match. The input red
            // "box yields "red" """box".
            match += '"' + quote_fts_term(w) + '"';
        }
        out.ranked = true;
        if (rowids_aligned) {
            // Only the rowid and rank of every match are sorted; the columns are read for the hits kept.
            // Unfiltered, no match needs its row at all until then.
            const std::string join = clauses.empty() ? "" : " JOIN snippets s ON s.rowid = snippets_fts.rowid";
            // The filters and the limit belong in the inner query: a filter applied after the
            // limit could discard kept hits and return too few. The outer join then finds one row
            // per hit, and the order is stated again outside because a join need not preserve the
            // order of its subquery.
            out.sql =
                "SELECT s.id, s.name, s.category, s.subcategory, s.description, s.mobile_state, s.parameter_count, "
                "s.tags, s.dependencies, s.hooks, s.parameter_types, s.verdict, s.validation_state, s.origin, "
                "f.rank AS rank, s.renders_no_visible_text FROM (SELECT snippets_fts.rowid AS hit, "
                "bm25(snippets_fts) AS rank FROM snippets_fts" +
                join + " WHERE snippets_fts MATCH ?1" + clauses + " ORDER BY rank LIMIT " + limit_text +
                ") AS f JOIN snippets s ON s.rowid = f.hit ORDER BY f.rank";
        } else {
            // Joins on the id, which stays correct when the rowids of the two tables differ, at
            // the price of looking up the record for each match.
            out.sql =
                "SELECT s.id, s.name, s.category, s.subcategory, s.description, s.mobile_state, s.parameter_count, "
                "s.tags, s.dependencies, s.hooks, s.parameter_types, s.verdict, s.validation_state, s.origin, "
                "bm25(snippets_fts) AS rank, s.renders_no_visible_text FROM snippets_fts JOIN snippets s ON s.id = "
                "snippets_fts.id WHERE snippets_fts MATCH ?1" +
                clauses + " ORDER BY rank LIMIT " + limit_text;
        }
        // The match text goes first because it is ?1. SQLite numbers each bare ? one above the
        // highest number so far, so the filter values follow from 2.
        out.params.push_back(std::move(match));
    } else {
        // Without a match there is no rank column, so renders_no_visible_text moves from position
        // 15 to 14. The first fourteen columns stay the same in all three statements.
        out.sql =
            "SELECT s.id, s.name, s.category, s.subcategory, s.description, s.mobile_state, s.parameter_count, "
            "s.tags, s.dependencies, s.hooks, s.parameter_types, s.verdict, s.validation_state, s.origin, "
            "s.renders_no_visible_text FROM snippets s WHERE 1 = 1" +
            clauses + " ORDER BY s.id LIMIT " + limit_text;
    }
    out.params.insert(out.params.end(), values.begin(), values.end());
    return out;
}

// Expects the column order of build_search_statement. `ranked` must agree with the SQL, since it
// decides whether column 14 is read as the rank.
Result<std::vector<json>> read_library_hits(Database& db, const std::string& sql,
                                            const std::vector<std::string>& params, bool ranked,
                                            StatementCache* cache) {
    auto prepared = statement_for(db, cache, sql);
    if (!prepared) return prepared.error();
    sqlite3_stmt* st = prepared->get();
    // SQLite counts parameters from 1. SQLITE_TRANSIENT makes it copy the text, so a cached
    // statement keeps no pointer into `params` after this call.
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(st, int(i + 1), params[i].data(), int(params[i].size()), SQLITE_TRANSIENT);

    // Found by name because its position depends on whether a rank precedes it; -1 stands for a
    // statement without the column.
    int blank_col = -1;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const char* name = sqlite3_column_name(st, c);
        if (name && std::string_view(name) == "renders_no_visible_text") blank_col = c;
    }

    std::vector<json> hits;
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        // An error midway fails the whole call, and the hits gathered so far are dropped.
        if (rc != SQLITE_ROW) return db.error();
        json hit = json::object();
        hit["id"] = column_string(st, 0);
        hit["name"] = column_string(st, 1);
        hit["category"] = column_string(st, 2);
        hit["subcategory"] = column_string(st, 3);
        hit["description"] = column_string(st, 4);
        hit["mobileState"] = column_string(st, 5);
        hit["parameterCount"] = std::int64_t(sqlite3_column_int64(st, 6));
        double score = 0;
        if (ranked) {
            double rank = sqlite3_column_type(st, 14) == SQLITE_INTEGER ? double(sqlite3_column_int64(st, 14))
                                                                        : sqlite3_column_double(st, 14);
            // bm25 gives better matches lower, usually negative, numbers. Negating makes a higher
            // score better: a rank of -2.5 becomes 2.5. Listings without a query keep 0.
            score = -rank;
        }
        hit["score"] = score;
        hit["tags"] = string_array(parse_string_list(column_string(st, 7)));
        // The positions follow the SELECT list, where dependencies (8) come before hooks (9), not
        // the order of the members here.
        hit["hooks"] = string_array(parse_string_list(column_string(st, 9)));
        hit["dependencies"] = string_array(parse_string_list(column_string(st, 8)));
        hit["parameterTypes"] = string_array(parse_string_list(column_string(st, 10)));
        hit["verdict"] = column_string(st, 11);
        hit["validationState"] = column_string(st, 12);
        hit["origin"] = column_string(st, 13);
        // A NULL leaves the member out altogether, so a reader can tell "not known" from false.
        if (blank_col >= 0 && sqlite3_column_type(st, blank_col) != SQLITE_NULL)
            hit["rendersNoVisibleText"] = sqlite3_column_int64(st, blank_col) != 0;
        hits.push_back(std::move(hit));
    }
    return hits;
}

// Reads only the first column. Removing duplicates and sorting are left to the SQL passed in.
Result<std::vector<std::string>> distinct_column_values(Database& db, const std::string& sql, StatementCache* cache) {
    auto prepared = statement_for(db, cache, sql);
    if (!prepared) return prepared.error();
    sqlite3_stmt* st = prepared->get();
    std::vector<std::string> out;
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return db.error();
        out.push_back(column_string(st, 0));
    }
    return out;
}

// Merges the JSON lists of all rows into one sorted list without duplicates: ["b","a"] and
// ["b","c"] give a, b, c.
Result<std::vector<std::string>> union_of_list_documents(Database& db, const std::string& sql, StatementCache* cache) {
    auto prepared = statement_for(db, cache, sql);
    if (!prepared) return prepared.error();
    sqlite3_stmt* st = prepared->get();
    std::set<std::string> all;  // byte order of UTF-8 is code-point order
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return db.error();
        // A list that does not parse is passed over, so one such row does not empty the filter
        // choices.
        if (auto list = try_parse_string_list(column_string(st, 0))) all.insert(list->begin(), list->end());
    }
    return std::vector<std::string>(all.begin(), all.end());
}

// Builds and runs the search in one step; the hits keep the order the SQL gave them, by rank or by
// id.
Result<json> search_in(Database& db, const std::string& query, const LibraryFilters& filters, std::int64_t limit,
                       StatementCache* cache, bool rowids_aligned) {
    const auto statement = build_search_statement(query, filters, limit, rowids_aligned);
    auto hits = read_library_hits(db, statement.sql, statement.params, statement.ranked, cache);
    if (!hits) return hits.error();
    json out = json::array();
    for (auto& h : *hits) out.push_back(std::move(h));
    return out;
}

Result<json> filter_options_in(Database& db, StatementCache* cache) {
    struct Query {
        const char* member;
        const char* sql;
        bool list_documents;
    };
    // Plain columns let SQL do the sorting and deduplicating. The list columns hold whole JSON
    // arrays, where DISTINCT would compare arrays rather than their elements, so those are read
    // row by row and merged.
    const Query queries[] = {
        {"categories", "SELECT DISTINCT category AS value FROM snippets ORDER BY category", false},
        {"subcategories", "SELECT DISTINCT subcategory AS value FROM snippets ORDER BY subcategory", false},
        {"mobileStates", "SELECT DISTINCT mobile_state AS value FROM snippets ORDER BY mobile_state", false},
        {"validationStates", "SELECT DISTINCT validation_state AS value FROM snippets ORDER BY validation_state",
         false},
        {"parameterTypes", "SELECT parameter_types AS document FROM snippets", true},
        {"hooks", "SELECT hooks AS document FROM snippets", true},
        {"dependencies", "SELECT dependencies AS document FROM snippets", true},
        {"origin", "SELECT DISTINCT origin AS value FROM snippets ORDER BY origin", false},
    };
    json out = json::object();
    for (const auto& q : queries) {
        auto values =
            q.list_documents ? union_of_list_documents(db, q.sql, cache) : distinct_column_values(db, q.sql, cache);
        // The first failing query ends the call; a partial set of options is never returned.
        if (!values) return values.error();
        out[q.member] = string_array(*values);
    }
    return out;
}

// Returns the record as parsed from its stored payload, not rebuilt from the columns.
Result<json> load_snippet_in(Database& db, const std::string& id, StatementCache* cache) {
    auto prepared = statement_for(db, cache, "SELECT payload FROM snippets WHERE id = ?1");
    if (!prepared) return prepared.error();
    sqlite3_stmt* st = prepared->get();
    sqlite3_bind_text(st, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    // Database errors are separated out first, so that "no such id" is said only when the query
    // ran and found no row.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db.error();
    if (rc == SQLITE_DONE)
        return invalid_error("No snippet in the library has the id " + echo_text(id) +
                             ". It may have been removed from the library, or the page may be referring to a "
                             "snippet that was never saved.");
    auto record = parse_json_text(column_string(st, 0));
    if (!record)
        return AppError::invalid("snippet " + echo_text(id) + " is stored as unreadable JSON",
                                 Cause{failure_text(record.error()), nullptr});
    return record;
}

}  // namespace marlix::library
