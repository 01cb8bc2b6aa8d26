// The web reference search's text functions and parsers, as tables over pages of the shapes the three
// services answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webref/parse.hpp"

namespace marlix::webref {
namespace {

using Results = std::vector<WebSearchResult>;

TEST(WebRefText, EncodingEntitiesAndTags) {
    // Encoding works byte by byte, so é becomes two escapes. A space turns into %20 and not a
    // plus, and the marks - . _ ~ stay as they are.
    const std::vector<std::pair<std::string, std::string>> encoded = {
        {"a b&c", "a%20b%26c"}, {"-._~AZaz09", "-._~AZaz09"}, {"\xC3\xA9", "%C3%A9"}, {"/?#+", "%2F%3F%23%2B"}};
    for (const auto& [in, out] : encoded) EXPECT_EQ(percent_encode_query(in), out) << in;

    // Decoding makes a single pass: &amp;lt; becomes &lt; and is not decoded again to a bracket.
    // Entities outside the small known set, such as &copy; and &#60;, are left as written, though
    // &#39; is decoded.
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;p&gt;", "<p>"},
        {"&quot;x&quot; &#39;y&#39; &apos;z&apos;", "\"x\" 'y' 'z'"},
        {"a&nbsp;b", "a b"},
        {"&amp;lt;", "&lt;"},
        {"&copy; &#60;", "&copy; &#60;"},
        {"&amp;amp;", "&amp;"}};
    for (const auto& [in, out] : entities) EXPECT_EQ(decode_html_entities(in), out) << in;

    // Tags must be removed before entities are decoded; the other way round, &lt;div&gt; would
    // turn into a tag and vanish. Runs of white space, the em space and no-break space included,
    // shrink to one space and are trimmed at the ends. A removed tag leaves no space, so b and c
    // join.
    const std::vector<std::pair<std::string, std::string>> stripped = {
        {"<b>Flex</b>  box", "Flex box"},
        {"&lt;div&gt;  and  more", "<div> and more"},
        {"  lead\xE2\x80\x83 and\xC2\xA0trail \n", "lead and trail"},
        {"a <span class='x'>b</span>c", "a bc"},
        {"<<b>>x", "x"},
        {"", ""}};
    for (const auto& [in, out] : stripped) EXPECT_EQ(strip_html_tags(in), out) << in;

    // The ideographic and no-break spaces take several bytes in UTF-8, so trimming has to know
    // whole characters and not just ASCII blanks.
    EXPECT_EQ(trim_unicode_space("\xE3\x80\x80 q \xC2\xA0"), "q");
    EXPECT_EQ(trim_unicode_space(" \t\n"), "");
}

TEST(WebRefParsers, DocumentationSearch) {
    // At most three results are kept, and skipped entries do not use up a place: the one without a
    // url and the one with an empty title are passed over, so Third still fits and Fourth is
    // dropped. A path with a leading slash gets the site's origin, while other urls stay as
    // written. Markup in a summary is kept, and a missing summary is an empty snippet.
    const std::vector<std::pair<std::string, Results>> cases = {
        {R"({"documents":[{"title":"flex","url":"/en-US/docs/Web/CSS/flex","summary":"The <b>flex</b> shorthand"},
                          {"title":"Elsewhere","url":"https://example.test/x","summary":"s"},
                          {"title":"No url"},
                          {"title":"","url":"/empty-title"},
                          {"title":"Third","url":"/third"},
                          {"title":"Fourth","url":"/fourth"}]})",
         {{"mdn", "flex", "https://developer.mozilla.org/en-US/docs/Web/CSS/flex", "The <b>flex</b> shorthand"},
          {"mdn", "Elsewhere", "https://example.test/x", "s"},
          {"mdn", "Third", "https://developer.mozilla.org/third", ""}}},
        {R"({"documents":{}})", {}},
        {R"({"documents":[1,"x",null]})", {}},
        {R"([{"title":"a","url":"/a"}])", {}},
        {"<html>not json</html>", {}},
        {R"({"documents":[{"title":3,"url":"/a"},{"title":"t","url":"httpish"}]})", {{"mdn", "t", "httpish", ""}}},
    };
    // A body that is not JSON, or has another shape, must give an empty list and not an exception.
    for (const auto& [body, expected] : cases) EXPECT_EQ(parse_mdn_results(body), expected) << body;
}

TEST(WebRefParsers, QuestionSearch) {
    // Titles and excerpts have their entities decoded once, but tags in an excerpt stay. Without
    // an excerpt the snippet is made from the tags that are strings: ["a",5,"b"] gives "Tagged a,
    // b." and [1,2] gives nothing. Here too the list stops after three, counting only entries with
    // a link.
    const std::vector<std::pair<std::string, Results>> cases = {
        {R"({"items":[{"title":"Center a &lt;div&gt; &amp;lt;","link":"https://so.test/q/1","excerpt":"Use &quot;flex&quot; <span>now</span>"},
                      {"title":"Tags only","link":"https://so.test/q/2","excerpt":"","tags":["css","flexbox"]},
                      {"title":"No link","excerpt":"x"},
                      {"title":"Nothing","link":"https://so.test/q/3","tags":[1,2]},
                      {"title":"Fourth","link":"https://so.test/q/4"}],"has_more":true})",
         {{"stackoverflow", "Center a <div> &lt;", "https://so.test/q/1", "Use \"flex\" <span>now</span>"},
          {"stackoverflow", "Tags only", "https://so.test/q/2", "Tagged css, flexbox."},
          {"stackoverflow", "Nothing", "https://so.test/q/3", ""}}},
        {R"({"items":[{"title":"Mixed tags","link":"l","tags":["a",5,"b"]}]})",
         {{"stackoverflow", "Mixed tags", "l", "Tagged a, b."}}},
        {R"({"error_id":502,"error_message":"throttled"})", {}},
        {"", {}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(parse_stack_exchange_results(body), expected) << body;
}

// A page of the plain-HTML search's shape: each result a link row and a snippet row.
std::string lite_row(const std::string& href, const std::string& title, const std::string& snippet) {
    // The href stands before the class because the parser expects it ahead of the result-link
    // marker. The arguments go in unescaped, so callers write any entities themselves.
    return "<tr><td>1.&nbsp;</td><td><a rel=\"nofollow\" href=\"" + href + "\" class='result-link'>" + title +
           "</a></td></tr>\n<tr><td>&nbsp;</td><td class='result-snippet'>" + snippet + "</td></tr>\n";
}

TEST(WebRefParsers, PlainHtmlSearch) {
    // The real address is percent-encoded inside uddg. Its own ampersand is %26 and stays part of
    // it, while the bare one before rut ends the value.
    const std::string wrapped =
        "//duckduckgo.com/l/?uddg=https%3A%2F%2Fcss-tricks.test%2Fflex%3Fa%3D1%26b%3D%C3%A9&rut=abc123";
    // The first page has four rows and keeps three. An address that starts with two slashes gains
    // https:, and a relative one without uddg is left alone. In a uddg value a plus becomes a
    // space, %41 becomes A and the malformed %zz stays; bytes that are not UTF-8 are each replaced
    // by U+FFFD.
    const std::vector<std::pair<std::string, Results>> cases = {
        {"<table>" + lite_row(wrapped, "A <b>Guide</b>  to Flexbox", "All about <b>flex</b>.&nbsp;Really") +
             lite_row("//example.test/path", "&lt;div&gt;  centring", "") +
             lite_row("/relative?x=1", "Relative", "snip") + lite_row("https://fourth.test", "Fourth", "") + "</table>",
         {{"duckduckgo", "A Guide to Flexbox", "https://css-tricks.test/flex?a=1&b=\xC3\xA9", "All about flex. Really"},
          {"duckduckgo", "<div> centring", "https://example.test/path", ""},
          {"duckduckgo", "Relative", "/relative?x=1", "snip"}}},
        // A link without a snippet takes the next result's snippet, as the scan reads the page.
        {"<a href=\"https://a.test\" class='result-link'>A</a>" + lite_row("https://b.test", "B", "b's text"),
         {{"duckduckgo", "A", "https://a.test", "b's text"}, {"duckduckgo", "B", "https://b.test", "b's text"}}},
        // No href before the marker, an empty title, a title without its closing tag.
        {"<a class='result-link'>No href</a><a href=\"https://e.test\" class='result-link'><b></b></a>"
         "<a href=\"https://t.test\" class='result-link'>Unclosed",
         {}},
        // The quote of the href must close before the marker.
        {"<a href=\"https://x.test class='result-link'>X</a>\"", {}},
        // A snippet that runs to the end of the page; uddg with a plus and a stray percent.
        {"<a href=\"/l/?uddg=a+b%zz%41\" class='result-link'>T</a><td class='result-snippet'>to the end",
         {{"duckduckgo", "T", "a b%zzA", "to the end"}}},
        {"<a href=\"/l/?uddg=%FF%FE\" class='result-link'>Bad bytes</a>",
         {{"duckduckgo", "Bad bytes", "\xEF\xBF\xBD\xEF\xBF\xBD", ""}}},
        {"", {}},
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(parse_duckduckgo_lite(page), expected) << page;

    // uddg is found even when it is not the first parameter, and a link without it comes back
    // unchanged.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"//h.test/l/?kh=1&uddg=https%3A%2F%2Fx.test&rut=1", "https://x.test"},
        {"//h.test/l/?uddg=", ""},
        {"", ""},
        {"mailto:x", "mailto:x"}};
    for (const auto& [raw, out] : links) EXPECT_EQ(unwrap_duckduckgo_link(raw), out) << raw;
}

}  // namespace
}  // namespace marlix::webref
