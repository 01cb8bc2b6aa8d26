/*
 * Runs the search, filter-option and load commands against an index built from JSON records on
 * disk, and checks hits, order, scores and error sentences. The fixtures write their records
 * first; the commands then find them through the environment that the base fixture sets. Statement
 * building and query splitting are also called directly, for results that five records cannot
 * show. Some tests open the index themselves and spoil a stored column, then run a command to see
 * how it reads the damage.
 */
#include "library/queries.hpp"

#include <gtest/gtest.h>

#include "commands/library.hpp"
#include "library/index.hpp"
#include "library/snippet_row.hpp"
#include "library_fixture.hpp"

namespace marlix::library {
namespace {

using testing::make_record;

// Starts from the sample record's parameter so that the other members stay filled in; param("gap",
// "range") still has the label "Text" and the default "Hello".
json param(const std::string& name, const std::string& type) {
    json p = make_record("x")["parameters"][0];
    p["name"] = name;
    p["type"] = type;
    return p;
}

json hook(const std::string& name, int weight) { return json{{"name", name}, {"weight", weight}}; }

// A small library with one record per facet value worth telling apart.
class LibraryQueriesTest : public testing::LibraryFixture {
protected:
    // The base SetUp has to run first, since it creates the corpus folder and points the
    // environment at it. Members not set below keep the values of make_record, and some tests
    // count on that: exit-popup and my-hero both stay in the subcategory Cards.
    void SetUp() override {
        LibraryFixture::SetUp();
        json a = make_record("accordion-faq", "FAQ accordion");
        a["category"] = "FAQ";
        a["subcategory"] = "Accordions";
        a["description"] = "Questions and answers that open one at a time.";
        a["tags"] = json::array({"faq", "questions", "accordion"});
        a["hooks"] = json::array({hook("dom.event", 230), hook("a11y.role", 900)});
        a["parameters"] = json::array({param("open_first", "boolean"), param("accent", "color")});
        a["mobile"]["state"] = "verified";
        // The state together with a viewport list that is not empty is what makes this record read
        // as validated.
        a["validation"] = {{"state", "validated"}, {"verifiedAt", "2026-01-01"}, {"viewports", {"375x667"}}};
        // Written out as false so that a hit can show the difference between false and absent.
        a["renders_no_visible_text"] = false;
        put_corpus(a);

        json b = make_record("pricing-tiers", "Pricing tiers");
        b["category"] = "Pricing";
        b["subcategory"] = "Tables";
        // Holds the word "questions" once, so that a search for it has a second, weaker hit after
        // the FAQ record.
        b["description"] = "Three pricing cards; answers the usual billing questions in a footnote.";
        b["tags"] = json::array({"pricing", "plans"});
        b["hooks"] = json::array({hook("css.layout", 110)});
        b["parameters"] = json::array({param("gap", "range"), param("currency", "string")});
        b["mobile"]["state"] = "fixed";
        put_corpus(b);

        json c = make_record("stats-chart", "Statistics chart");
        c["category"] = "Statistics";
        c["subcategory"] = "Charts";
        c["description"] = "A bar chart drawn on a canvas.";
        c["tags"] = json::array({"chart", "statistics"});
        c["dependencies"] = json::array({"chart.js"});
        c["hooks"] = json::array({hook("dom.canvas", 260)});
        c["parameters"] = json::array({param("bar_colour", "color")});
        c["renders_no_visible_text"] = true;
        put_corpus(c);

        json d = make_record("exit-popup", "Exit popup");
        d["category"] = "Overlays";
        d["description"] = "Asks leaving visitors to join the newsletter.";
        // The tag "OR" gives a search something to find when the operator's name is taken as a
        // plain word.
        d["tags"] = json::array({"popup", "OR"});
        // This verdict alone turns the validation state into quarantined.
        d["review"]["verdict"] = "quarantine";
        d["parameters"] = json::array();
        put_corpus(d);

        json e = make_record("my-hero", "My hero");
        e["origin"] = "user";
        e["category"] = "FAQ";
        e["description"] = "Captured from the about page, with \"quoted\" words.";
        e["tags"] = json::array();
        e["hooks"] = json::array({hook("a11y.role", 900)});
        // The second parameter has a numeric type: it counts towards parameterCount but adds
        // nothing to parameterTypes.
        e["parameters"] = json::array({param("title", "string"), json{{"type", 4}}});
        put_user(e);
    }

    // Records a failure and returns an empty array instead of stopping the test, because an ASSERT
    // cannot be used in a function that returns a value.
    json search(const std::string& query, const std::string& filters = "", std::int64_t limit = 50) {
        auto r = commands::search_library(query, filters, limit);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        return r.ok() ? *r : json::array();
    }
    std::vector<std::string> ids(const json& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h["id"].get<std::string>());
        return out;
    }
    // Gives the error sentence, or the marker "<answered>" when the filters were accepted, so one
    // string comparison covers both outcomes.
    std::string refusal(const std::string& filters) {
        auto r = commands::search_library("", filters, 10);
        return r.ok() ? std::string("<answered>") : r.error().display();
    }
};

TEST_F(LibraryQueriesTest, ListingWithoutWordsIsOrderedByIdWithScoreZero) {
    // None of these holds a word: the last one ends in an ideographic space, which must count as
    // white space like the tab and the newline.
    for (const char* query : {"", "   ", "\t\n\u3000"}) {
        json hits = search(query);
        EXPECT_EQ(ids(hits),
                  (std::vector<std::string>{"accordion-faq", "exit-popup", "my-hero", "pricing-tiers", "stats-chart"}))
            << "query [" << query << "]";
        for (const auto& h : hits) EXPECT_EQ(h["score"], 0.0);
    }
}

TEST_F(LibraryQueriesTest, HitCarriesEveryMember) {
    // Two records are in this category and arrive in id order, so accordion-faq is hit 0 and
    // my-hero is hit 1.
    json hits = search("", R"({"category": "FAQ"})");
    ASSERT_EQ(hits.size(), 2u);
    const json& faq = hits[0];
    EXPECT_EQ(faq["id"], "accordion-faq");
    EXPECT_EQ(faq["name"], "FAQ accordion");
    EXPECT_EQ(faq["category"], "FAQ");
    EXPECT_EQ(faq["subcategory"], "Accordions");
    EXPECT_EQ(faq["mobileState"], "verified");
    EXPECT_EQ(faq["parameterCount"], 2);
    EXPECT_EQ(faq["tags"], json::array({"faq", "questions", "accordion"}));
    // Hook names keep the order of the record and lose their weights, whereas parameterTypes is a
    // sorted set.
    EXPECT_EQ(faq["hooks"], json::array({"dom.event", "a11y.role"}));
    EXPECT_EQ(faq["dependencies"], json::array());
    EXPECT_EQ(faq["parameterTypes"], json::array({"boolean", "color"}));
    EXPECT_EQ(faq["verdict"], "pass");
    EXPECT_EQ(faq["validationState"], "validated");
    EXPECT_EQ(faq["origin"], "curated");
    EXPECT_EQ(faq["rendersNoVisibleText"], false);
    // Fixes the number of members, so that adding or dropping one fails here even if no line above
    // names it.
    EXPECT_EQ(faq.size(), 16u);

    const json& mine = hits[1];
    EXPECT_EQ(mine["origin"], "user");
    EXPECT_EQ(mine["parameterCount"], 2);
    EXPECT_EQ(mine["parameterTypes"], json::array({"string"}));
    EXPECT_FALSE(mine.contains("rendersNoVisibleText")) << "absent in the record, absent in the hit";
}

TEST_F(LibraryQueriesTest, RankedSearchUsesBm25AndEveryWord) {
    // "questions" is in the FAQ record's name-free text twice (description and tags) and once in pricing's
    // description: bm25 puts the FAQ first, and a higher score is better.
    json hits = search("questions");
    ASSERT_EQ(ids(hits), (std::vector<std::string>{"accordion-faq", "pricing-tiers"}));
    // Strictly greater, so two equal scores that merely fall in the right order do not pass.
    EXPECT_GT(hits[0]["score"].get<double>(), hits[1]["score"].get<double>());
    EXPECT_GT(hits[1]["score"].get<double>(), 0.0);

    // Every word must match; stemming reads "charts" as "chart".
    EXPECT_EQ(ids(search("bar charts")), std::vector<std::string>{"stats-chart"});
    // "bar" occurs in stats-chart and "pricing" in pricing-tiers, but no record holds both words.
    EXPECT_TRUE(search("bar pricing").empty());
    // The id column is carried but not searched.
    EXPECT_TRUE(search("popup-exit").empty());
}

TEST_F(LibraryQueriesTest, QueryWordsAreNeverFullTextSyntax) {
    // OR is a phrase, found in the popup's tags, not an operator joining two words.
    EXPECT_EQ(ids(search("popup OR")), std::vector<std::string>{"exit-popup"});
    // As an operator, OR would bring back both pricing-tiers and stats-chart. As a third required
    // word it leaves nothing.
    EXPECT_TRUE(search("pricing OR chart").empty());
    // Quotes, stars, colons and parentheses are searched as text.
    EXPECT_EQ(ids(search("\"quoted\"")), std::vector<std::string>{"my-hero"});
    // An opening quote without its partner must not end in a syntax error.
    EXPECT_EQ(ids(search("\"quoted")), std::vector<std::string>{"my-hero"});
    // Passed on raw, these would be read as column filters, prefixes, groups and other full-text
    // operators. The loop asks only that the command answers without an error, not what it finds.
    for (const char* odd : {"name:faq", "faq*", "(faq", "NEAR(faq", "-faq", "^faq"}) {
        auto r = commands::search_library(odd, "", 10);
        EXPECT_TRUE(r.ok()) << odd << ": " << (r.ok() ? "" : r.error().display());
    }
    // Each quote inside the term is doubled, three becoming six. The quotes around the term are
    // not added here; they show up in the bound parameter that StatementBindsEveryValue checks.
    EXPECT_EQ(quote_fts_term("a\"b\"\""), "a\"\"b\"\"\"\"");
    // The no-break space and the em space divide words like plain blanks, and white space at
    // either end yields no empty word.
    EXPECT_EQ(split_query_words("  two\u00a0words\u2003here \n"), (std::vector<std::string>{"two", "words", "here"}));
}

TEST_F(LibraryQueriesTest, EachFacetNarrowsAndListsAskForAnyOf) {
    struct Row {
        const char* filters;
        std::vector<std::string> ids;
    };
    // An empty object, an empty string, an empty list, a null and an unknown key all leave the
    // search unfiltered. An empty list therefore means no restriction, while a list whose values
    // occur in no record, such as ["enum"], gives no hits. Within a list one match is enough:
    // ["color", "range"] finds two records by color and one by range.
    const Row rows[] = {
        {"{}", {"accordion-faq", "exit-popup", "my-hero", "pricing-tiers", "stats-chart"}},
        {R"({"category": ""})", {"accordion-faq", "exit-popup", "my-hero", "pricing-tiers", "stats-chart"}},
        {R"({"mobileStates": []})", {"accordion-faq", "exit-popup", "my-hero", "pricing-tiers", "stats-chart"}},
        {R"({"category": null, "unknownKey": [1, 2]})",
         {"accordion-faq", "exit-popup", "my-hero", "pricing-tiers", "stats-chart"}},
        {R"({"category": "FAQ"})", {"accordion-faq", "my-hero"}},
        {R"({"subcategory": "Charts"})", {"stats-chart"}},
        {R"({"mobileStates": ["verified", "fixed"]})", {"accordion-faq", "pricing-tiers"}},
        {R"({"validationStates": ["quarantined"]})", {"exit-popup"}},
        {R"({"validationStates": ["validated", "quarantined"]})", {"accordion-faq", "exit-popup"}},
        {R"({"origin": ["user"]})", {"my-hero"}},
        {R"({"parameterTypes": ["color", "range"]})", {"accordion-faq", "pricing-tiers", "stats-chart"}},
        {R"({"parameterTypes": ["enum"]})", {}},
        {R"({"hooks": ["a11y.role"]})", {"accordion-faq", "my-hero"}},
        {R"({"dependencies": ["chart.js", "tom-select"]})", {"stats-chart"}},
        // Facets combine with AND.
        {R"({"category": "FAQ", "origin": ["curated"]})", {"accordion-faq"}},
        {R"({"hooks": ["a11y.role"], "parameterTypes": ["color"]})", {"accordion-faq"}},
        {R"({"category": "FAQ", "parameterTypes": ["range"]})", {}},
    };
    // The blank query keeps the hits in id order, so the expected lists can be compared as they
    // stand.
    for (const auto& row : rows) EXPECT_EQ(ids(search("", row.filters)), row.ids) << row.filters;

    // Filters apply to a ranked search too.
    EXPECT_EQ(ids(search("questions", R"({"category": "Pricing"})")), std::vector<std::string>{"pricing-tiers"});
}

TEST_F(LibraryQueriesTest, FilterDocumentRefusals) {
    const std::string sentence = "library filters are not a valid filter document";
    // Null is refused as the whole document, though it is accepted as the value of a key. A
    // repeated key is refused too, rather than letting one of the two values win unnoticed.
    for (const char* bad : {"[]", "null", "\"FAQ\"", "{", R"({"category": 5})", R"({"hooks": "a11y.role"})",
                            R"({"origin": ["user", 1]})", R"({"category": "FAQ", "category": "Pricing"})"}) {
        EXPECT_EQ(refusal(bad), sentence) << bad;
    }
    // Blank text counts as no filters at all, not as a malformed document.
    EXPECT_EQ(refusal("   "), "<answered>");
    // The document is judged before the index is opened: a broken corpus does not hide the refusal.
    testing::write_text(corpus_v2() / "zzz.json", "broken");
    EXPECT_EQ(refusal("[]"), sentence);
}

TEST_F(LibraryQueriesTest, LimitIsClampedToOneThroughAThousand) {
    EXPECT_EQ(search("", "", 0).size(), 1u);
    EXPECT_EQ(search("", "", -40).size(), 1u);
    EXPECT_EQ(search("", "", 2).size(), 2u);
    EXPECT_EQ(search("", "", 5000).size(), 5u);
    // With five records the upper bound cannot be seen in the hits, so it is read from the SQL.
    // INT64_MIN checks the lower bound at the far end of the type.
    auto statement = build_search_statement("", LibraryFilters{}, 5000);
    EXPECT_TRUE(statement.sql.ends_with(" LIMIT 1000")) << statement.sql;
    statement = build_search_statement("faq", LibraryFilters{}, INT64_MIN);
    EXPECT_TRUE(statement.sql.ends_with(" ORDER BY rank LIMIT 1")) << statement.sql;

    // The ids run from bulk-1000 to bulk-2004, which makes 1010 records with the five from SetUp,
    // more than the limit lets through. The files are written after earlier searches, so the next
    // search also has to pick up new user files.
    for (int i = 0; i < 1005; ++i) put_user(make_record("bulk-" + std::to_string(1000 + i)));
    EXPECT_EQ(search("", "", 5000).size(), 1000u);
}

TEST_F(LibraryQueriesTest, StatementBindsEveryValue) {
    LibraryFilters f;
    f.category = "A'B";
    f.mobile_states = std::vector<std::string>{"x", "y"};
    f.dependencies = std::vector<std::string>{"d"};
    // The values hold a single and a double quote, which would show up in the SQL if text were
    // pasted in instead of bound.
    auto st = build_search_statement("w1 w\"2", f, 10);
    EXPECT_EQ(st.sql.find("A'B"), std::string::npos);
    EXPECT_NE(st.sql.find("WHERE snippets_fts MATCH ?1 AND s.category = ? AND s.mobile_state IN (?, ?) AND EXISTS "
                          "(SELECT 1 FROM json_each(s.dependencies) WHERE json_each.value IN (?)) ORDER BY rank"),
              std::string::npos)
        << st.sql;
    // SQLite numbers each plain ? one above the highest number so far, so after ?1 the parameters
    // must stand in the order of the placeholders: query, category, mobile states, dependencies.
    // The two words become quoted phrases, w"2 with its quote doubled.
    EXPECT_EQ(st.params, (std::vector<std::string>{"\"w1\" \"w\"\"2\"", "A'B", "x", "y", "d"}));
}

TEST_F(LibraryQueriesTest, FilterOptionsListEveryValue) {
    auto r = commands::library_filters();
    ASSERT_TRUE(r.ok()) << r.error().display();
    const json& o = *r;
    // Two records are in FAQ, yet it is listed once; the values come distinct and sorted.
    EXPECT_EQ(o["categories"], json::array({"FAQ", "Overlays", "Pricing", "Statistics"}));
    EXPECT_EQ(o["subcategories"], json::array({"Accordions", "Cards", "Charts", "Tables"}));
    EXPECT_EQ(o["mobileStates"], json::array({"assumed", "fixed", "verified"}));
    EXPECT_EQ(o["validationStates"], json::array({"quarantined", "unverified", "validated"}));
    // The numeric type in my-hero adds no entry here.
    EXPECT_EQ(o["parameterTypes"], json::array({"boolean", "color", "range", "string"}));
    EXPECT_EQ(o["hooks"], json::array({"a11y.role", "css.layout", "dom.canvas", "dom.event"}));
    EXPECT_EQ(o["dependencies"], json::array({"chart.js"}));
    EXPECT_EQ(o["origin"], json::array({"curated", "user"}));
    EXPECT_EQ(o.size(), 8u);

    // A list column that does not parse adds nothing.
    {
        // Spoils two stored columns behind the commands' back. The block ends the handle's life
        // before the next command opens the index, and the source files are unchanged, so the
        // expected results depend on that opening leaving the edited rows alone.
        auto db = open_library_index();
        ASSERT_TRUE(db->exec("UPDATE snippets SET hooks = 'broken' WHERE id = 'stats-chart'").ok());
        // This is valid JSON but not a list of strings, which is treated like text that does not
        // parse.
        ASSERT_TRUE(db->exec("UPDATE snippets SET tags = '[1]' WHERE id = 'pricing-tiers'").ok());
    }
    r = commands::library_filters();
    ASSERT_TRUE(r.ok());
    // dom.canvas goes because stats-chart was its one source; css.layout stays, as other records
    // have it.
    EXPECT_EQ((*r)["hooks"], json::array({"a11y.role", "css.layout", "dom.event"}));
    json hits = search("", R"({"category": "Pricing"})");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["tags"], json::array()) << "a list column that does not parse reads as empty";
}

TEST_F(LibraryQueriesTest, LoadSnippetAnswersTheStoredRecord) {
    auto r = commands::load_snippet("accordion-faq");
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ((*r)["id"], "accordion-faq");
    EXPECT_EQ((*r)["name"], "FAQ accordion");
    EXPECT_EQ((*r)["validation"]["viewports"], json::array({"375x667"}));
    // Dumping the answer gives the same text as compact_payload, so both write the same compact
    // form.
    EXPECT_EQ(r->dump(), compact_payload(*r));

    auto missing = commands::load_snippet("no-such-id");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "No snippet in the library has the id no-such-id. It may have been removed from the library, or the page "
              "may be referring to a snippet that was never saved.");

    {
        auto db = open_library_index();
        // Damages the payload alone; the row is still found by its id, which makes this a
        // different error from the missing id above.
        ASSERT_TRUE(db->exec("UPDATE snippets SET payload = '{broken' WHERE id = 'pricing-tiers'").ok());
    }
    auto unreadable = commands::load_snippet("pricing-tiers");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().display(), "snippet pricing-tiers is stored as unreadable JSON");
    // The parse failure has to stay attached as the cause, since the sentence shown does not say
    // what was wrong with the text.
    ASSERT_NE(unreadable.error().cause(), nullptr);
}

TEST_F(LibraryQueriesTest, CommandsReportAnUnopenableIndex) {
    // One unreadable corpus file is enough to fail all three commands with the same sentence, even
    // when the snippet asked for is a good one.
    testing::write_text(corpus_v2() / "zzz.json", "broken");
    const std::string sentence = (corpus_v2() / "zzz.json").string() + " is not a snippet record";
    EXPECT_EQ(commands::search_library("", "", 5).error().display(), sentence);
    EXPECT_EQ(commands::library_filters().error().display(), sentence);
    EXPECT_EQ(commands::load_snippet("accordion-faq").error().display(), sentence);
}

// Ranking on a library where each searched word is in fewer than half of the records: bm25 weighs a word that
// is in most records close to nothing, so a fixture of common words would show no order at all. The best hit
// of every row sorts last by id and by file, so an order by id or by insertion cannot pass for the ranking.
class LibraryRankingTest : public testing::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Sets just the members that differ; the rest come from make_record and are the same in
        // each record, so they do not favour one over another.
        auto put = [&](const char* id, const char* name, const char* description, json tags, const char* category) {
            json r = make_record(id, name);
            r["description"] = description;
            r["tags"] = std::move(tags);
            r["category"] = category;
            put_corpus(r);
        };
        // Mentions "gallery" and "team" once each, deep in a long description, and sorts first by
        // id. It has to come last in both rankings.
        put("about-text", "About us",
            "Tells visitors who we are, what we make, where the workshop is and how to reach the team; a link at the "
            "end opens the gallery page.",
            json::array({"about"}), "Content");
        put("contact-block", "Contact details", "Address, telephone and opening hours.", json::array({"contact"}),
            "Content");
        put("footer-simple", "Simple footer", "Copyright line and a few links.", json::array({"footer"}), "Footer");
        put("gallery-grid", "Photo gallery", "A grid of photos in rows.", json::array({"gallery", "photos"}),
            "Gallery");
        put("hero-banner", "Hero banner", "A headline over a wide picture.", json::array({"hero"}), "Hero");
        put("pricing-cards", "Pricing cards", "Three plans side by side.", json::array({"pricing"}), "Pricing");
        put("team-grid", "Team grid", "Portraits of the team in rows.", json::array({"team"}), "Content");
        // Has "gallery" four times: once in the name, twice in the description and once in the
        // tags. Three of the eight records hold the word, which stays under half.
        put("zz-lightbox", "Lightbox gallery", "Gallery photos open in a lightbox gallery view.",
            json::array({"gallery", "lightbox"}), "Gallery");
    }
};

TEST_F(LibraryRankingTest, BestMatchComesFirstWhateverItsId) {
    struct Row {
        const char* query;
        const char* filters;
        std::int64_t limit;
        std::vector<std::string> ids;
    };
    // The capitalised query expects the same list as the lower-case one, so matching ignores case.
    // The rows with limits 1 and 2 would return about-text first if the limit were applied before
    // the ranking.
    const Row rows[] = {
        // Four mentions beat two in short fields, which beat one in a long description.
        {"gallery", "", 50, {"zz-lightbox", "gallery-grid", "about-text"}},
        {"Gallery", "", 50, {"zz-lightbox", "gallery-grid", "about-text"}},
        // The limit keeps the best, not the first by id.
        {"gallery", "", 1, {"zz-lightbox"}},
        {"gallery", "", 2, {"zz-lightbox", "gallery-grid"}},
        // A filter removes records without disturbing the order of the rest.
        {"gallery", R"({"category": "Gallery"})", 50, {"zz-lightbox", "gallery-grid"}},
        {"gallery", R"({"category": "Content"})", 50, {"about-text"}},
        // Name, tags and a short description outrank one word deep in a long description.
        {"team", "", 50, {"team-grid", "about-text"}},
    };
    for (const auto& row : rows) {
        auto r = commands::search_library(row.query, row.filters, row.limit);
        // Has to be an ASSERT, because the result is dereferenced just below.
        ASSERT_TRUE(r.ok()) << row.query << ": " << r.error().display();
        std::vector<std::string> got;
        for (const auto& h : *r) got.push_back(h["id"].get<std::string>());
        EXPECT_EQ(got, row.ids) << row.query << " " << row.filters << " limit " << row.limit;
        // Starts at 1 to compare each hit with the one before it, so a single hit compares
        // nothing. Equal neighbours are allowed here; the order itself is fixed by the id list.
        for (size_t i = 1; i < r->size(); ++i)
            EXPECT_GE((*r)[i - 1]["score"].get<double>(), (*r)[i]["score"].get<double>()) << row.query;
    }
}

}  // namespace
}  // namespace marlix::library
