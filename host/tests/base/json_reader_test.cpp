/*
 * Checks the typed reads of JsonReader and the exact sentence each kind of bad input leaves
 * behind. Readers obtained with field share their failure with the reader they came from, so the
 * tests read through the child and then ask the parent why it failed. The first failure sticks:
 * later reads are refused and leave their outputs alone. The last test carries these rules over to
 * records and lists of records, using a small type with its own read function.
 */
#include "base/json_reader.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace marlix {
namespace {

// One read of field "f" of {"f": value} (or of {} when value is absent), and the sentence it leaves ("" on success).
struct Row {
    const char* what;
    std::optional<json> value;
    std::function<bool(const JsonReader&)> read;
    std::string why;
};

// The variables are just places for the reads to write to and are shared between rows. This test
// compares the outcome and the sentence, not the values stored.
TEST(JsonReader, EachReadAnswersItsSentence) {
    std::string s;
    std::optional<std::string> os;
    bool b = false;
    std::optional<bool> ob;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    std::optional<std::uint64_t> ou;
    std::uint32_t u32 = 0;
    std::uint16_t u16 = 0;
    float f = 0;
    std::vector<std::string> list;
    auto text = [&](const JsonReader& r) { return r.text(s); };
    // Optional reads accept both null and a missing field, while required ones refuse each with a
    // different sentence. A value of the wrong kind is an "invalid type", and a number of the
    // right kind that does not fit is an "invalid value". The large integers sit one past the
    // limit: 65536 for u16, whose maximum is 65535, 2^32 for u32 and 2^63 for i64.
    const Row rows[] = {
        {"text", json("a"), text, ""},
        {"text missing", std::nullopt, text, "missing field `f`"},
        {"text null", json(nullptr), text, "invalid type: null, expected a string"},
        {"text number", json(5), text, "invalid type: integer `5`, expected a string"},
        {"optional text null", json(nullptr), [&](const JsonReader& r) { return r.optional_text(os); }, ""},
        {"optional text missing", std::nullopt, [&](const JsonReader& r) { return r.optional_text(os); }, ""},
        {"optional text map", json::object(), [&](const JsonReader& r) { return r.optional_text(os); },
         "invalid type: map, expected a string"},
        {"boolean string", json("true"), [&](const JsonReader& r) { return r.boolean(b); },
         "invalid type: string \"true\", expected a boolean"},
        {"optional boolean list", json::array(), [&](const JsonReader& r) { return r.optional_boolean(ob); },
         "invalid type: sequence, expected a boolean"},
        {"i64 float", json(1.5), [&](const JsonReader& r) { return r.i64(i); },
         "invalid type: floating point `1.5`, expected i64"},
        {"i64 too big", json(std::uint64_t(1) << 63), [&](const JsonReader& r) { return r.i64(i); },
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"u64 negative", json(-1), [&](const JsonReader& r) { return r.u64(u); },
         "invalid value: integer `-1`, expected u64"},
        {"optional u64 null", json(nullptr), [&](const JsonReader& r) { return r.optional_u64(ou); }, ""},
        {"optional u64 text", json("1"), [&](const JsonReader& r) { return r.optional_u64(ou); },
         "invalid type: string \"1\", expected u64"},
        {"u32 too big", json(std::uint64_t(1) << 32), [&](const JsonReader& r) { return r.u32(u32); },
         "invalid value: integer `4294967296`, expected u32"},
        {"u16 too big", json(65536), [&](const JsonReader& r) { return r.u16(u16); },
         "invalid value: integer `65536`, expected u16"},
        {"u16 negative", json(-1), [&](const JsonReader& r) { return r.u16(u16); },
         "invalid value: integer `-1`, expected u16"},
        {"f32 too big", json(1e300), [&](const JsonReader& r) { return r.f32(f); },
         "invalid value: floating point `1e+300`, expected f32"},
        {"texts with a number", json{"a", 1}, [&](const JsonReader& r) { return r.texts(list); },
         "invalid type: integer `1`, expected a string"},
        {"texts a map", json::object(), [&](const JsonReader& r) { return r.texts(list); },
         "invalid type: map, expected a sequence"},
        {"object a list", json::array(), [&](const JsonReader& r) { return r.object("Thing"); },
         "invalid type: sequence, expected struct Thing"},
    };
    for (const auto& row : rows) {
        json doc = json::object();
        // With no value the key is left out altogether, which must stay distinct from a key
        // holding null: the first gives "missing field `f`", the second an invalid type.
        if (row.value) doc["f"] = *row.value;
        JsonReader r(doc);
        EXPECT_EQ(row.read(r.field("f")), row.why.empty()) << row.what;
        // The read went through the temporary reader from field, yet the sentence is taken from r,
        // so this also proves that a child's failure reaches its parent.
        EXPECT_EQ(r.why(), row.why) << row.what;
        EXPECT_EQ(bool(r), row.why.empty()) << row.what;
    }
}

struct Pair {
    std::string name;
    std::int64_t n = 0;
    // The results of the reads can be ignored because the reader remembers the first failure and
    // refuses what follows. The object check comes first, so an element that is not an object is
    // reported as such and not as a missing name.
    static void read(const JsonReader& r, Pair& out) {
        r.object("Pair");
        r.text("name", out.name);
        r.i64("n", out.n);
    }
};

TEST(JsonReader, TheFirstFailureIsKeptAndLaterReadsLeaveTheirOutputs) {
    const json doc = {{"a", 1}, {"b", "two"}, {"c", "three"}};
    JsonReader r(doc);
    std::string a = "unchanged", b = "unchanged", c = "unchanged";
    EXPECT_FALSE(r.text("a", a));
    EXPECT_FALSE(r.text("b", b));  // would succeed on its own
    // This field really is absent, but the earlier failure must win, so the sentence checked next
    // is still the one about field "a".
    EXPECT_FALSE(r.text("missing", c));
    EXPECT_EQ(r.why(), "invalid type: integer `1`, expected a string");
    EXPECT_EQ(a, "unchanged");
    EXPECT_EQ(b, "unchanged");
    // After a failure the reader hands out no JSON value either, so code that looks at value
    // directly must be ready for null.
    EXPECT_EQ(r.value(), nullptr);
    EXPECT_FALSE(r.fail("another sentence"));
    EXPECT_EQ(r.why(), "invalid type: integer `1`, expected a string");
    // The sentence travels as the cause of the resulting error, not as its display text.
    EXPECT_EQ(r.error().cause()->text, r.why());
}

TEST(JsonReader, ListsOfRecordsShareTheFailureAndKeepTheOutputOnRefusal) {
    const json good = {{"items", {{{"name", "x"}, {"n", 1}}, {{"name", "y"}, {"n", 2}}}}};
    JsonReader ok(good);
    std::vector<Pair> pairs;
    EXPECT_TRUE(ok.field("items").records(pairs));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].name, "y");

    // Two elements are bad: the second lacks n and the third is a plain number. Elements are read
    // in order, so the missing n is what gets reported.
    const json bad = {{"items", {{{"name", "x"}, {"n", 1}}, {{"name", "y"}}, 5}}};
    JsonReader r(bad);
    // One default element marks the list as untouched. The first item of the bad list reads well,
    // yet the size must still be 1 afterwards, so a refused list delivers no partial result.
    std::vector<Pair> kept(1);
    EXPECT_FALSE(r.field("items").records(kept));
    EXPECT_EQ(r.why(), "missing field `n`");
    EXPECT_EQ(kept.size(), 1u);

    const json not_list = {{"items", "x"}};
    JsonReader n(not_list);
    EXPECT_FALSE(n.field("items").records(kept));
    EXPECT_EQ(n.why(), "invalid type: string \"x\", expected a sequence");

    const json absent = json::object();
    JsonReader m(absent);
    Pair p;
    // The sentence names the field that was asked for, "pair", and not name, the first field Pair
    // would read.
    EXPECT_FALSE(m.field("pair").record(p));
    EXPECT_EQ(m.why(), "missing field `pair`");
}

}  // namespace
}  // namespace marlix
