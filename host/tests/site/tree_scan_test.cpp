// The single pass over a page tree vouches only for trees the whole-document check accepts, and it does vouch
// for the trees an editor writes; every tree it is unsure of gets the whole check's own sentence.
#include "site/tree_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "site/record_checks.hpp"
#include "support/page_trees.hpp"

namespace marlix {
namespace {

// Gives the answer as a word, so a failed comparison prints something readable. Whatever is not a
// pass reads as unsure.
const char* verdict(TreeScan s) { return s == TreeScan::passes ? "passes" : "unsure"; }

// The one invariant, for one text and both grammars: a pass is never given to a tree the whole check refuses,
// and validate_page_tree answers exactly what the whole check answers.
void expect_agreement(const std::string& text, const std::string& what) {
    // Each grammar gets its own scan and its own whole check, since an id may fit one and not the
    // other. Only a pass is tested against the whole check: unsure promises nothing about the
    // tree, so it is right for a good tree as well as a bad one.
    for (auto grammar : {is_element_id, is_legacy_element_id}) {
        const TreeScan scan = scan_page_tree(text, grammar);
        const auto whole = validate_page_tree_whole(text, grammar);
        if (scan == TreeScan::passes) {
            EXPECT_TRUE(whole.ok()) << what << ": vouched for a refused tree: " << text;
        }
        // The public entry must not show which path it took: same outcome as the whole check, and
        // on a refusal the same sentence. The sentences are compared only when both refused,
        // because otherwise one side has no error to read.
        const auto answered = validate_page_tree(text, grammar);
        EXPECT_EQ(answered.ok(), whole.ok()) << what;
        if (!answered.ok() && !whole.ok()) {
            EXPECT_EQ(answered.error().display(), whole.error().display()) << what;
        }
    }
}

TEST(TreeScanTest, VouchesForEditorTreesOfEverySize) {
    // The second argument grows with the element count, 300 for each: 12 elements ask for 3600,
    // 2000 ask for 600000. The pass therefore has to vouch for tiny and large trees alike, or the
    // fast path would be lost on real pages.
    for (std::size_t elements : {1u, 2u, 12u, 300u, 2000u}) {
        const std::string tree = testing_support::page_tree_of_size(elements, elements * 300);
        EXPECT_EQ(verdict(scan_page_tree(tree, is_element_id)), std::string("passes")) << elements;
        expect_agreement(tree, std::to_string(elements) + " elements");
    }
}

TEST(TreeScanTest, TableOfTreesEachJudgedAsTheWholeCheckJudgesIt) {
    // Starts with a comma because it is glued behind an opening that holds only the root member,
    // and its last three braces close the child, the elements and the whole tree.
    const std::string ok_tail =
        R"(,"version":1,"elements":{"D-1":{"children":["D-1-T-1"]},"D-1-T-1":{"parent":"D-1","children":[]}}})";
    struct Row {
        const char* what;
        std::string text;
        const char* scan;  // what the single pass answers
    };
    // Many rows spoil the smallest tree in one place, so the named detail decides the answer. An
    // unsure row does not say the tree is refused, only that the single pass will not vouch for
    // it. In the two nesting rows the brackets sit inside three objects: 125 brackets make a depth
    // of 128 and pass, 130 make 133 and do not.
    const Row rows[] = {
        {"the smallest tree", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})", "passes"},
        {"a child and its parent", R"({"root":"D-1")" + ok_tail, "passes"},
        {"values of every kind beside the members that matter",
         R"({"root":"D-1","x":[1,-0.5,2e3,true,false,null,{"a":"\n\u00e9\"é😀"}],"version":1,"elements":{"D-1":{"props":{"n":1E-2,"s":"\/"},"children":[],"parent":null}}})",
         "unsure"},  // the root declares a parent, even a null one
        {"null parent off the root",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":["D-1-T-1"]},"D-1-T-1":{"parent":null,"children":[],"p":[1e2,{"q":[]}]}}})",
         "passes"},
        {"white space everywhere",
         " \n{ \"root\" : \"D-1\" ,\t\"version\" : 1 , \"elements\" : { \"D-1\" : { \"children\" : [ ] } } }\r\n",
         "passes"},
        {"a byte order mark",
         "\xEF\xBB\xBF"
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})",
         "unsure"},
        {"trailing text", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}} x)", "unsure"},
        {"truncated", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[])", "unsure"},
        {"version 2", R"({"root":"D-1","version":2,"elements":{"D-1":{"children":[]}}})", "unsure"},
        {"version 1.0", R"({"root":"D-1","version":1.0,"elements":{"D-1":{"children":[]}}})", "unsure"},
        {"version as text", R"({"root":"D-1","version":"1","elements":{"D-1":{"children":[]}}})", "unsure"},
        {"a repeated version, the last one wrong",
         R"({"root":"D-1","version":1,"version":2,"elements":{"D-1":{"children":[]}}})", "unsure"},
        {"a repeated root", R"({"root":"D-9","root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})", "unsure"},
        {"an escaped key spelling root", R"({"r\u006fot":"D-1","version":1,"elements":{"D-1":{"children":[]}}})",
         "unsure"},
        {"an escaped element id", R"({"root":"D-1","version":1,"elements":{"D\u002d1":{"children":[]}}})", "unsure"},
        {"a repeated element", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":5},"D-1":{"children":[]}}})",
         "unsure"},
        {"a repeated children list", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"children":3}}})",
         "unsure"},
        {"no root member", R"({"version":1,"elements":{"D-1":{"children":[]}}})", "unsure"},
        {"root not among the elements", R"({"root":"D-2","version":1,"elements":{"D-1":{"children":[]}}})", "unsure"},
        {"an id outside the grammar",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"BTN-1":{"children":[]}}})", "unsure"},
        {"a missing child", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":["D-1-T-9"]}}})", "unsure"},
        {"a child naming another parent",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":["D-1-T-1"]},"D-1-T-1":{"parent":"D-2","children":[]},"D-2":{"children":[]}}})",
         "unsure"},
        {"a parent that is not there",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"D-2":{"parent":"D-7","children":[]}}})",
         "unsure"},
        {"a child that is not text", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[7]}}})", "unsure"},
        {"an element that is not an object",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]},"D-2":[]}})", "unsure"},
        {"no children list", R"({"root":"D-1","version":1,"elements":{"D-1":{}}})", "unsure"},
        {"a number too large", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"n":1e400}}})", "unsure"},
        {"a number too small", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"n":1e-400}}})", "unsure"},
        {"a leading zero", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"n":01}}})", "unsure"},
        {"a control character in text",
         "{\"root\":\"D-1\",\"version\":1,\"elements\":{\"D-1\":{\"children\":[],\"t\":\"a\tb\"}}}", "unsure"},
        {"an overlong UTF-8 form",
         "{\"root\":\"D-1\",\"version\":1,\"elements\":{\"D-1\":{\"children\":[],\"t\":\"\xC0\xAF\"}}}", "unsure"},
        {"an encoded surrogate",
         "{\"root\":\"D-1\",\"version\":1,\"elements\":{\"D-1\":{\"children\":[],\"t\":\"\xED\xA0\x80\"}}}", "unsure"},
        {"an escaped surrogate pair",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"t":"\ud83d\ude00"}}})", "unsure"},
        {"a lone escaped surrogate", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"t":"\ud83d"}}})",
         "unsure"},
        {"a bad escape", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"t":"\x"}}})", "unsure"},
        {"a trailing comma", R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],}}})", "unsure"},
        {"not an object", R"(["root","D-1"])", "unsure"},
        {"empty", "", "unsure"},
        {"nesting beyond what the reader takes",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"deep":)" + std::string(130, '[') +
             std::string(130, ']') + "}}}",
         "unsure"},
        {"nesting just within it",
         R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"deep":)" + std::string(125, '[') +
             std::string(125, ']') + "}}}",
         "passes"},
    };
    for (const auto& row : rows) {
        // The expected word holds for the current id grammar only; the call after it covers the
        // legacy grammar too, but asks only for agreement with the whole check.
        EXPECT_EQ(verdict(scan_page_tree(row.text, is_element_id)), std::string(row.scan)) << row.what;
        expect_agreement(row.text, row.what);
    }
}

// Seeded byte edits of an editor tree: whatever the edit breaks, the pass never vouches for a refused tree.
TEST(TreeScanTest, RandomEditsNeverEarnAPassTheWholeCheckRefuses) {
    const std::string base = testing_support::page_tree_of_size(40, 4000);
    // Single bytes are drawn from JSON punctuation, from characters found in numbers, literals and
    // ids, and from pieces of multi-byte sequences and a control character. Edits thus tend to
    // land near valid JSON, where a wrong pass is likelier than with random noise.
    const std::string alphabet = "{}[]\",:\\ 01-.eE+tfnulD-SEC1T\xC3\xA9\xED\xA0\x80\x1F";
    // A fresh generator per seed makes each case independent, so the seed printed by a failure is
    // enough to rebuild that one text.
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        std::string text = base;
        // One to three edits, as the remainder is 0, 1 or 2.
        const int edits = 1 + int(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // The remainder needs a text that is not empty. Two earlier edits can remove at most 8
            // bytes, so the base tree only has to be longer than that.
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                // Removes one to four bytes. Near the end erase stops at the last byte, so a cut
                // of 4 at the final position takes just one.
                default: text.erase(at, 1 + rng() % 4); break;
            }
        }
        for (auto grammar : {is_element_id, is_legacy_element_id}) {
            // Only passes are worth the whole check here, since an unsure answer cannot break the
            // invariant. The assertion ends the test at the first bad seed, which keeps the report
            // to one text.
            if (scan_page_tree(text, grammar) == TreeScan::passes) {
                ASSERT_TRUE(validate_page_tree_whole(text, grammar).ok()) << "seed " << seed << ": " << text;
            }
        }
    }
}

}  // namespace
}  // namespace marlix
