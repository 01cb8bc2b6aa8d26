/*
 * Drives the version commands of a project and checks both their answers and the files they leave
 * behind. A page's folder holds a history with one JSON line per record and gzip snapshots named
 * by the hash of their text, so several records can share one snapshot. The tests either save
 * through the command or write history and snapshot files by hand, then call a command and compare
 * the files byte for byte. The fixture makes a project before each test, and its helpers fill in
 * the fixed project and page. Two helpers above it build a huge compressed snapshot and measure
 * memory, to show that reading is bounded.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "site/snapshots.hpp"
#include "site/version_records.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::kTree;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

// A second tree, so that two contents give two snapshots.
const std::string kOtherTree = R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})";

// One gzip member of `size` zero bytes, made a piece at a time: about a thousandth of `size` on disk.
std::string zero_bomb(std::size_t size) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // One block of 1 MiB is fed again and again, so the full size is never held in memory here.
    const std::string zeros(1u << 20, '\0');
    std::string out;
    char buf[1 << 16];
    for (std::size_t fed = 0; fed < size;) {
        const std::size_t take = std::min(zeros.size(), size - fed);
        fed += take;
        // zlib moves this pointer as it reads, so it is set back to the start of the block on each
        // turn. The cast is only for zlib's signature; deflate does not write to its input.
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = uInt(take);
        // Finishing is asked for with the last piece alone, as it ends the member and writes the
        // trailer. A size of 0 never enters the loop and gives an empty text.
        const int flush = fed == size ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means zlib may hold more, so it is called again with the same flush
        // until some room is left over.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

// The resident-set peak of this process, in bytes, from /proc; "5" to clear_refs starts it again from now.
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kib = 0;
    // Reads the first word of each line; the skip below drops the rest, so the next word read is
    // again a key.
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kib;
            // The kernel reports this figure in units of 1024 bytes.
            return kib * 1024;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Wraps the version commands for one project and one page, so a test names only the values it is
// about. The path helpers point at the files those commands write.
class VersionsTest : public testing_support::SiteFixture {
protected:
    void SetUp() override {
        SiteFixture::SetUp();
        folder_ = make_project();
    }

    // Every page has its own folder under .versions, holding both its history and its snapshots.
    fs::path page_dir(const std::string& page = "home") const { return folder_ / ".versions" / page; }
    fs::path history(const std::string& page = "home") const { return page_dir(page) / "history.jsonl"; }

    // The defaults describe an automatic version without a description in session s1. The
    // description is JSON rather than text so that null can be sent.
    Answer save(const std::string& text, std::int64_t created_at, const std::string& kind = "auto",
                const json& description = nullptr, const std::string& session = "s1", bool first = false) {
        return call("save_version", {{"id", "my-site"},
                                     {"pageId", "home"},
                                     {"canonicalJson", text},
                                     {"kind", kind},
                                     {"description", description},
                                     {"sessionId", session},
                                     {"isSessionFirst", first},
                                     {"createdAt", created_at}});
    }
    Answer list(const std::string& page = "home") {
        return call("list_versions", {{"id", "my-site"}, {"pageId", page}});
    }
    Answer load(const std::string& hash) {
        return call("load_version", {{"id", "my-site"}, {"pageId", "home"}, {"hash", hash}});
    }
    Answer remove(const std::string& hash, std::int64_t created_at) {
        // A record is addressed by hash and time together, because the hash alone is shared by all
        // records of the same text.
        return call("delete_version",
                    {{"id", "my-site"}, {"pageId", "home"}, {"hash", hash}, {"createdAt", created_at}});
    }
    Answer rename(const std::string& hash, std::int64_t created_at, const json& description) {
        return call("rename_version", {{"id", "my-site"},
                                       {"pageId", "home"},
                                       {"hash", hash},
                                       {"createdAt", created_at},
                                       {"description", description}});
    }
    // (createdAt, hash) of the listed records, in answer order.
    std::vector<std::pair<std::int64_t, std::string>> listed() {
        std::vector<std::pair<std::int64_t, std::string>> out;
        // The loop's range is a member of the temporary answer, and binding to it keeps the whole
        // answer alive until the loop ends.
        for (const auto& r : list().value) out.emplace_back(r.at("createdAt").get<std::int64_t>(), r.at("hash"));
        return out;
    }
    static std::string line(const std::string& hash, std::int64_t created_at, const std::string& session = "s",
                            bool first = false, const std::string& description = "null") {
        // Builds a record in the exact key order the app writes, without a line feed. The
        // description is pasted in as raw JSON, so a text must arrive with its quotes, while the
        // default becomes a bare null.
        return R"({"hash":")" + hash + R"(","createdAt":)" + std::to_string(created_at) +
               R"(,"kind":"auto","description":)" + description + R"(,"sessionId":")" + session +
               R"(","isSessionFirst":)" + (first ? "true" : "false") + "}";
    }

    fs::path folder_;
};

TEST_F(VersionsTest, SameTextTwiceSharesOneSnapshotUntilItsLastRecordGoes) {
    Answer first = save(kTree, 100);
    Answer second = save(kTree, 200);
    ASSERT_TRUE(first.ok && second.ok) << first.value << second.value;
    // The address is the hash of the page text itself, not of the compressed bytes.
    const std::string hash = sha256_hex(kTree);
    EXPECT_EQ(first.value, json({{"hash", hash}, {"created", true}}));
    // The second save adds a record but reports false, since the snapshot was already there.
    EXPECT_EQ(second.value, json({{"hash", hash}, {"created", false}}));
    EXPECT_EQ(listed(), (std::vector<std::pair<std::int64_t, std::string>>{{200, hash}, {100, hash}}));
    const fs::path snapshot = page_dir() / (hash + ".json.gz");

    ASSERT_TRUE(remove(hash, 100).ok);
    // The record taken at 200 still points at this snapshot, so deleting the one at 100 must leave
    // it readable.
    EXPECT_TRUE(fs::exists(snapshot));
    EXPECT_EQ(load(hash).value, kTree);
    ASSERT_TRUE(remove(hash, 200).ok);
    EXPECT_FALSE(fs::exists(snapshot));
    // The emptied history stays as an empty file; an absent file would not compare equal to an
    // empty text.
    EXPECT_EQ(read_file(history()), "");
    EXPECT_EQ(load(hash).value,
              "no snapshot at " + snapshot.string() + "; that version's content is no longer on disk");
}

TEST_F(VersionsTest, SnapshotIsOneGzipMemberWithTheFixedHeader) {
    ASSERT_TRUE(save(kTree, 1).ok);
    auto bytes = read_file(page_dir() / (sha256_hex(kTree) + ".json.gz"));
    // A gzip member has a header of 10 bytes and a trailer of 8, so anything with content is
    // longer than 18. The offsets below rely on this.
    ASSERT_TRUE(bytes && bytes->size() > 18);
    // The length is given because the literal contains zero bytes; without it the string would end
    // after three bytes. A fixed header keeps the time of saving out of the file.
    EXPECT_EQ(bytes->substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(kTree.data()), uInt(kTree.size()));
    auto le32 = [&](size_t at) {
        uLong v = 0;
        // Goes from the highest byte down, as the trailer is little-endian: bytes 01 02 00 00 give
        // 0x0201, which is 513.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*bytes)[at + size_t(i)]);
        return v;
    };
    // The trailer holds the checksum and then the length, both of the uncompressed text.
    EXPECT_EQ(le32(bytes->size() - 8), crc);
    EXPECT_EQ(le32(bytes->size() - 4), kTree.size());
    // The record line has the fixed key order.
    EXPECT_EQ(read_file(history()), line(sha256_hex(kTree), 1, "s1") + "\n");
}

TEST_F(VersionsTest, KindIsNormalisedOrRefusedBeforeAnythingIsWritten) {
    // Surrounding white space and capitals in the kind are accepted, and the record stores the
    // plain form.
    Answer ok = save(kTree, 1, " Manual\t", "Launch", "s1", true);
    ASSERT_TRUE(ok.ok) << ok.value;
    auto record = list().value.at(0);
    EXPECT_EQ(record.at("kind"), "manual");
    EXPECT_EQ(record.at("description"), "Launch");
    EXPECT_EQ(record.at("isSessionFirst"), true);

    const std::string before = *read_file(history());
    Answer refused = save(kOtherTree, 2, "draft");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "draft is not a version kind: a version is either manual or auto");
    EXPECT_EQ(read_file(history()), before);
    // A refused kind must leave no snapshot either, or a file would remain that no record refers
    // to.
    EXPECT_FALSE(fs::exists(page_dir() / (sha256_hex(kOtherTree) + ".json.gz")));

    // The tree is checked before writing as well, and the answer carries the tree check's own
    // sentence.
    Answer bad_tree = save(R"({"root":"X-1","version":1,"elements":{}})", 3);
    EXPECT_EQ(bad_tree.value, "the page tree's root X-1 is not an element id");
    EXPECT_EQ(read_file(history()), before);
}

TEST_F(VersionsTest, SessionFirstsAndNewestFirstOrder) {
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    // The lines are out of order on purpose, and none of the hashes has a snapshot: listing needs
    // the history alone.
    write_file(history(), line(b, 5, "s") + "\n" + line(c, 3, "s") + "\n" + line(a, 3, "s") + "\n" +
                              line(b, 10, "t", true) + "\n" + line(a, 10, "t") + "\n" + line(c, 20, "t") + "\n");
    Answer answer = list();
    ASSERT_TRUE(answer.ok);
    std::vector<std::tuple<std::int64_t, std::string, bool>> got;
    for (const auto& r : answer.value) got.emplace_back(r.at("createdAt"), r.at("hash"), r.at("isSessionFirst"));
    // Session s: (3, a) is its first. Session t: (10, a) is first by hash, and (10, b) keeps its stored flag.
    EXPECT_EQ(got, (std::vector<std::tuple<std::int64_t, std::string, bool>>{
                       {20, c, false}, {10, a, true}, {10, b, true}, {5, b, false}, {3, a, true}, {3, c, false}}));
    // Listing never changes the file.
    EXPECT_EQ(read_file(history())->find("\"isSessionFirst\":true"),
              read_file(history())->rfind("\"isSessionFirst\":true"));
}

TEST_F(VersionsTest, TwinRecordsAreBothDeletedButOnlyTheFirstIsRenamed) {
    const std::string h = sha256_hex(kTree);
    ASSERT_TRUE(save(kTree, 7).ok);
    // The same text at the same time still adds a second record, so hash and time together need
    // not be unique.
    ASSERT_TRUE(save(kTree, 7).ok);
    ASSERT_TRUE(rename(h, 7, "Named").ok);
    auto lines = split_history_lines(*read_file(history()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], line(h, 7, "s1", false, "\"Named\""));
    EXPECT_EQ(lines[1], line(h, 7, "s1"));
    // A null description takes the name away and gives back the line exactly as it was first
    // saved.
    ASSERT_TRUE(rename(h, 7, nullptr).ok);
    EXPECT_EQ(split_history_lines(*read_file(history()))[0], line(h, 7, "s1"));
    // One delete removes both twins. With no record left for the hash, the snapshot goes too.
    ASSERT_TRUE(remove(h, 7).ok);
    EXPECT_EQ(read_file(history()), "");
    EXPECT_FALSE(fs::exists(page_dir() / (h + ".json.gz")));
}

TEST_F(VersionsTest, BlankAndUnreadableLinesSurviveEveryRewrite) {
    const std::string a(64, 'a'), b(64, 'b');
    const std::string garbage = "{\"hash\": not json";
    // Valid JSON, but its time is text, so it is no record. It is kept on rewrites like the line
    // that does not parse.
    const std::string foreign = R"({"hash":")" + b + R"(","createdAt":"soon"})";
    write_file(history(), line(a, 1) + "\r\n   \r\n" + garbage + "\n" + foreign + "\n" + line(b, 2) + "\r\n" +
                              line(a, 3, "s", false, "\"x\"") + ",\"extra\":1}");
    // Only the two well-formed records are listed; the last line (no line feed, a stray brace) is not JSON.
    EXPECT_EQ(listed(), (std::vector<std::pair<std::int64_t, std::string>>{{2, b}, {1, a}}));
    ASSERT_TRUE(rename(a, 1, "first").ok);
    // A rewrite changes only the line ends and the renamed record: each CRLF becomes a line feed
    // and the last line gains one. The blank line keeps its three spaces.
    EXPECT_EQ(*read_file(history()), line(a, 1, "s", false, "\"first\"") + "\n   \n" + garbage + "\n" + foreign + "\n" +
                                         line(b, 2) + "\n" + line(a, 3, "s", false, "\"x\"") + ",\"extra\":1}\n");
    // Only the matching record's line leaves the file; the blank and unreadable lines around it
    // keep their text and order.
    ASSERT_TRUE(remove(b, 2).ok);
    EXPECT_EQ(*read_file(history()), line(a, 1, "s", false, "\"first\"") + "\n   \n" + garbage + "\n" + foreign + "\n" +
                                         line(a, 3, "s", false, "\"x\"") + ",\"extra\":1}\n");
}

TEST_F(VersionsTest, RecordsWithUnknownKeysInAnyOrderAreReadAndRenameWritesTheStandardForm) {
    const std::string a(64, 'a');
    write_file(
        history(),
        R"({"isSessionFirst":false,"extra":[1],"sessionId":"s","kind":"Auto","createdAt":4,"hash":")" + a + "\"}");
    auto records = list().value;
    ASSERT_EQ(records.size(), 1u);
    // The kind is normalised when saving, not when reading, so a stored capital is answered as it
    // stands.
    EXPECT_EQ(records[0].at("kind"), "Auto");
    EXPECT_EQ(records[0].at("isSessionFirst"), true);  // raised in the answer, never in the file
    EXPECT_EQ(records[0].at("description"), nullptr);
    // Renaming writes the record anew from the known fields: the extra key is dropped, the missing
    // description appears in its place, and the stored session flag stays false although the list
    // answered true.
    ASSERT_TRUE(rename(a, 4, "n").ok);
    EXPECT_EQ(*read_file(history()),
              R"({"hash":")" + a +
                  R"(","createdAt":4,"kind":"Auto","description":"n","sessionId":"s","isSessionFirst":false})"
                  "\n");
}

TEST_F(VersionsTest, AddressesArePrecheckedAndMissingRecordsAreNoError) {
    const std::string sentence = " is not a valid snapshot address, so it cannot name a snapshot file";
    // Three different faults: capitals, one character short, and a path that climbs out of the
    // folder. The last is 3 + 61 = 64 characters long, so a length check alone would let it
    // through.
    const std::string upper(64, 'A'), short_hash(63, 'a'), dotted = "../" + std::string(61, 'a');
    for (const auto& bad : {upper, short_hash, dotted}) {
        EXPECT_EQ(load(bad).value, bad + sentence);
        EXPECT_EQ(remove(bad, 1).value, bad + sentence);
        EXPECT_EQ(rename(bad, 1, nullptr).value, bad + sentence);
    }
    const std::string h = sha256_hex(kTree);
    // A history without entries has its own sentence; further down, a hash that exists at another
    // time gets one that names the time.
    EXPECT_EQ(rename(h, 1, "x").value, "no version record for " + h + " to rename; the history has no entries");
    // No history: deleting answers null and removes an orphaned snapshot of that hash.
    write_file(page_dir() / (h + ".json.gz"), "orphan");
    Answer d = remove(h, 1);
    EXPECT_TRUE(d.ok);
    // Deleting what is not there succeeds with a null answer, so repeating a delete is harmless.
    EXPECT_EQ(d.value, nullptr);
    EXPECT_FALSE(fs::exists(page_dir() / (h + ".json.gz")));

    ASSERT_TRUE(save(kTree, 1).ok);
    EXPECT_EQ(rename(h, 2, "x").value, "no version record for " + h + " taken at 2 to rename");
    const std::string before = *read_file(history());
    // No record was taken at 2, but the one at 1 still uses this hash, so the snapshot may not be
    // treated as an orphan.
    Answer none = remove(h, 2);
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(read_file(history()), before);
    EXPECT_TRUE(fs::exists(page_dir() / (h + ".json.gz")));
}

TEST_F(VersionsTest, InvalidPageIdIsRefusedUnloggedBeforeTheProjectIsLookedUp) {
    // Each row has an unknown project as well as a bad page id, and three also have a malformed
    // hash. The answer about the page id therefore proves that this check runs first.
    const std::pair<const char*, json> rows[] = {
        {"list_versions", {{"id", "ghost"}, {"pageId", "Home"}}},
        {"load_version", {{"id", "ghost"}, {"pageId", "Home"}, {"hash", "x"}}},
        {"delete_version", {{"id", "ghost"}, {"pageId", "Home"}, {"hash", "x"}, {"createdAt", 1}}},
        {"rename_version",
         {{"id", "ghost"}, {"pageId", "Home"}, {"hash", "x"}, {"createdAt", 1}, {"description", nullptr}}},
        {"save_version",
         {{"id", "ghost"},
          {"pageId", "Home"},
          {"canonicalJson", kTree},
          {"kind", "auto"},
          {"description", nullptr},
          {"sessionId", "s"},
          {"isSessionFirst", false},
          {"createdAt", 1}}},
    };
    for (const auto& [command, args] : rows) {
        std::string err;
        Answer a = call_capturing(command, args, err);
        EXPECT_EQ(a.value, "Home is not a valid page id") << command;
        EXPECT_EQ(err, "") << command;
    }
    std::string err;
    // With a valid page id the same unknown project is now reported, and this time the sentence
    // also reaches the error output, ending in a line feed.
    Answer a = call_capturing("list_versions", {{"id", "ghost"}, {"pageId", "home"}}, err);
    EXPECT_EQ(a.value, "no project with the identifier ghost is registered");
    EXPECT_EQ(err, "no project with the identifier ghost is registered\n");
}

TEST_F(VersionsTest, DamagedSnapshotsAreReportedOnLoad) {
    ASSERT_TRUE(save(kTree, 1).ok);
    const std::string h = sha256_hex(kTree);
    const fs::path snapshot = page_dir() / (h + ".json.gz");
    const std::string good = *read_file(snapshot);
    const std::string prefix = "The version snapshot could not be read back: ";
    const std::string suffix =
        ". Restore the project from another version, or take a fresh version before changing this page again.";
    std::string flipped = good;
    // The last 8 bytes are checksum and length, 4 each, so the sixth byte from the end lies in the
    // checksum. One changed bit there leaves the compressed data whole but makes the sums differ.
    flipped[flipped.size() - 6] ^= 0x01;  // the CRC
    // A cut trailer, a wrong checksum, plain text, an empty file, and a good member with bytes
    // after it: the last shows that nothing may follow the single member.
    for (const std::string& damaged :
         {good.substr(0, good.size() - 3), flipped, std::string("not gzip"), std::string(), good + "junk"}) {
        write_file(snapshot, damaged);
        Answer a = load(h);
        ASSERT_FALSE(a.ok);
        const std::string text = a.value;
        // Only the start and end of the sentence are compared, as the reason in the middle may
        // differ with the damage.
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    }
    // Compressing accepts any bytes. The UTF-8 check comes on loading, after a successful inflate,
    // and has a sentence of its own.
    auto not_utf8 = gzip_snapshot("\xff\xfe");
    ASSERT_TRUE(not_utf8.ok());
    write_file(snapshot, *not_utf8);
    EXPECT_EQ(load(h).value, "snapshot " + snapshot.string() + " is not valid UTF-8");
}

TEST_F(VersionsTest, ASnapshotThatInflatesPastTheBoundIsRefusedWithoutHoldingIt) {
    // About a megabyte on disk that inflates to a gigabyte: a read used to hold all of it.
    const std::size_t inflated = std::size_t(1) << 30;
    const std::string bomb = zero_bomb(inflated);
    ASSERT_LT(bomb.size(), std::size_t(2) << 20);
    // This address is not the hash of the zeros, yet the answer expected below is the one about
    // size.
    const std::string h(64, 'b');
    write_file(page_dir() / (h + ".json.gz"), bomb);
    write_file(history(), line(h, 1) + "\n");

    {
        // The inner scope closes the stream, which pushes the reset out to the kernel before the
        // peak is read.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const std::size_t before = peak_resident_bytes();
    Answer a = load(h);
    const std::size_t grew = peak_resident_bytes() - before;
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value,
              "The version snapshot could not be read back: it inflates to more than 64 MiB, more than any snapshot "
              "the app writes. Restore the project from another version, or take a fresh version before changing this "
              "page again.");
    // The bound plus the buffers of one growing text; nowhere near the gigabyte.
    EXPECT_LT(grew, std::size_t(400) << 20) << "peak grew by " << (grew >> 20) << " MiB";
}

TEST_F(VersionsTest, TheInflateBoundHoldsAtExactlyItsLimit) {
    const std::string text(100000, 'x');
    auto member = gzip_snapshot(text);
    ASSERT_TRUE(member.ok());
    // The bound is inclusive: 100000 bytes fit a bound of 100000, and a bound of 99999 refuses
    // them.
    auto whole = gunzip_snapshot(*member, text.size());
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole, text);
    auto over = gunzip_snapshot(*member, text.size() - 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().display(),
              "The version snapshot could not be read back: it inflates to more than 99999 bytes, more than any "
              "snapshot the app writes. Restore the project from another version, or take a fresh version before "
              "changing this page again.");
}

TEST_F(VersionsTest, APageLargerThanASnapshotMayHoldIsNotSaved) {
    // A version that could be written but never read back is refused before anything is written.
    const std::string big = R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[],"pad":")" +
                            std::string(kMaxSnapshotBytes, 'p') + R"("}}})";
    // The padding alone has the full permitted size, so the JSON around it takes the text over the
    // bound while the tree stays valid.
    Answer a = save(big, 1);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value,
              "The page is larger than the 64 MiB a version snapshot may hold, so this version was not saved.");
    // Not even the page's folder may exist, which shows that the size is checked before anything
    // is created.
    EXPECT_FALSE(fs::exists(page_dir()));
}

TEST_F(VersionsTest, SavingOverADamagedSnapshotWritesItAgain) {
    const std::string h = sha256_hex(kTree);
    ASSERT_TRUE(save(kTree, 1).ok);
    write_file(page_dir() / (h + ".json.gz"), "");  // as a power cut after an unsynced write leaves it
    Answer again = save(kTree, 2);
    ASSERT_TRUE(again.ok);
    // The file already existed, though empty, so this reports false even as its content is written
    // again. The load below proves the repair.
    EXPECT_EQ(again.value.at("created"), false);
    EXPECT_EQ(load(h).value, kTree);
}

TEST_F(VersionsTest, AnAppendNeverJoinsAnUnterminatedLastLine) {
    const std::string a(64, 'a');
    write_file(history(), line(a, 1));  // no final line feed
    ASSERT_TRUE(save(kTree, 2).ok);
    EXPECT_EQ(listed(), (std::vector<std::pair<std::int64_t, std::string>>{{2, sha256_hex(kTree)}, {1, a}}));
    // A line feed goes in before the new record. Without it both records would share one line,
    // which would no longer parse, and both would be lost from the list.
    EXPECT_EQ(read_file(history()), line(a, 1) + "\n" + line(sha256_hex(kTree), 2, "s1") + "\n");
}

TEST_F(VersionsTest, AHistoryThatIsNotUtf8FailsTheReadingCommands) {
    ASSERT_TRUE(save(kTree, 1).ok);
    // The first byte announces a two-byte character, but the second cannot continue one.
    write_file(history(), "\xc3\x28\n");
    const std::string h = sha256_hex(kTree);
    // All three commands run while the list is built, before the first check in the loop.
    for (const Answer& a : {list(), remove(h, 1), rename(h, 1, nullptr)}) {
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.get<std::string>().rfind("The version history's read could not be completed for ", 0), 0u)
            << a.value;
    }
    // The failed delete must leave the snapshot alone, since an unreadable history cannot show
    // whether other records still need it.
    EXPECT_TRUE(fs::exists(page_dir() / (h + ".json.gz")));
}

}  // namespace
}  // namespace marlix
