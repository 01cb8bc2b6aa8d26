// The shipped corpus through the host: every record file indexes, passes the host's record checks and loads
// back whole; the attribution document is the one beside the corpus.
#include <gtest/gtest.h>

#include "source_root.hpp"

#include <set>

#include "commands/library.hpp"
#include "library/attribution.hpp"
#include "library/snippet_row.hpp"
#include "library/user_snippets.hpp"
#include "library_fixture.hpp"

namespace marlix::library {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_text;
using testing::ScopedEnv;

const fs::path kCorpusRoot = fs::path(MARLIX_SOURCE_ROOT) / "resources" / "corpus";

class ShippedCorpusTest : public testing::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        shipped_.emplace("TOLVANE_CORPUS", kCorpusRoot.string());
        for (const auto& entry : fs::directory_iterator(kCorpusRoot / "v2"))
            if (entry.path().extension() == ".json") files_.push_back(entry.path());
        std::sort(files_.begin(), files_.end());
    }
    void TearDown() override {
        shipped_.reset();
        LibraryFixture::TearDown();
    }
    std::vector<std::string> ids(const json& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h["id"].get<std::string>());
        return out;
    }

    std::optional<ScopedEnv> shipped_;
    std::vector<fs::path> files_;
};

TEST_F(ShippedCorpusTest, EveryRecordIndexesPassesTheRecordCheckAndLoadsBack) {
    ASSERT_GE(files_.size(), 60u);
    auto listing = commands::search_library("", "", 1000);
    ASSERT_TRUE(listing.ok()) << listing.error().display();
    EXPECT_EQ(listing->size(), files_.size()) << "every file is one record with its own id";

    for (const auto& file : files_) {
        json record = json::parse(read_text(file));
        const std::string id = record["id"].get<std::string>();
        EXPECT_EQ(file.filename().string(), id + ".json");
        auto checked = check_captured_record(record);
        EXPECT_TRUE(checked.ok()) << id << ": " << (checked ? "" : checked.error().display());
        auto loaded = commands::load_snippet(id);
        ASSERT_TRUE(loaded.ok()) << id << ": " << loaded.error().display();
        EXPECT_EQ(*loaded, record) << id;
    }
}

TEST_F(ShippedCorpusTest, FacetsAndSearchOverTheRealCorpus) {
    auto facets = commands::library_filters();
    ASSERT_TRUE(facets.ok()) << facets.error().display();
    const json& f = *facets;
    EXPECT_EQ(f["parameterTypes"],
              json::array({"asset", "boolean", "color", "enum", "number", "range", "string", "textarea", "url"}));
    EXPECT_EQ(f["validationStates"], json::array({"quarantined", "unverified", "validated"}));
    EXPECT_EQ(f["mobileStates"], json::array({"assumed", "fixed", "verified"}));
    EXPECT_EQ(f["origin"], json::array({"curated"}));
    EXPECT_EQ(f["dependencies"], json::array({"PDO", "chart.js", "php-session", "tom-select"}));
    for (const char* category : {"Navigation", "Hero", "Pricing", "FAQ", "Forms", "Footer", "Privacy"})
        EXPECT_NE(std::find(f["categories"].begin(), f["categories"].end(), category), f["categories"].end())
            << category;

    // A contact question finds the contact form and its handler ahead of everything else.
    auto contact = commands::search_library("contact form", "", 5);
    ASSERT_TRUE(contact.ok());
    ASSERT_GE(contact->size(), 2u);
    const std::set<std::string> top{(*contact)[0]["id"].get<std::string>(), (*contact)[1]["id"].get<std::string>()};
    EXPECT_EQ(top, (std::set<std::string>{"contact-form", "contact-form-handler"}));

    // The library panel's "linked actions" question: records whose hooks name a linked role.
    auto linked = commands::search_library("", R"({"hooks": ["linked.trigger", "linked.target"]})", 60);
    ASSERT_TRUE(linked.ok());
    EXPECT_GE(linked->size(), 6u);
    auto quarantined = commands::search_library("", R"({"validationStates": ["quarantined"]})", 60);
    ASSERT_TRUE(quarantined.ok());
    EXPECT_EQ(ids(*quarantined), std::vector<std::string>{"exit-intent-popup"});
}

TEST(AttributionTest, AnswersTheDocumentBesideTheCorpusVerbatim) {
    const std::string on_disk = read_text(kCorpusRoot / "ATTRIBUTION.md");
    EXPECT_EQ(std::string(attribution_document()), on_disk);
    auto answered = commands::attribution();
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered->get<std::string>(), on_disk);
    EXPECT_TRUE(on_disk.starts_with("# Attribution\n"));
}

}  // namespace
}  // namespace marlix::library
