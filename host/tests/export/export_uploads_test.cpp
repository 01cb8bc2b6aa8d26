// Documents sent ahead of export_page in slices (export_append), through the dispatcher as the window sends
// them: the page written from the slices is the page written from the whole document, byte for byte; slices
// lost or out of order never make a document; nothing of a document that failed reaches the folder; and the
// host lets go of what it holds.
#include <gtest/gtest.h>

#include <optional>

#include "export/uploads.hpp"
#include "site/atomic_write.hpp"
#include "support/site_fixture.hpp"

namespace marlix::exporting {
namespace {

namespace fs = std::filesystem;
using testing_support::leftover_temps;
using testing_support::read_file;

class ExportUploadsTest : public testing_support::SiteFixture {
protected:
    void SetUp() override {
        SiteFixture::SetUp();
        out_ = base_ / "out";
    }

    json request(const std::string& file_name, const std::optional<std::string>& upload) {
        json r = {{"directory", out_.string()},
                  {"fileName", file_name},
                  {"title", "Home"},
                  {"html", ""},
                  {"css", ""},
                  {"js", ""},
                  {"mode", "single-file"},
                  {"overwrite", true}};
        if (upload) r["documentUpload"] = *upload;
        return r;
    }

    Answer append(const std::string& upload, std::int64_t slice, const std::string& text) {
        return call("export_append", {{"upload", upload}, {"slice", slice}, {"text", text}});
    }

    // export_page runs on the blocking pool: its answer comes through the main loop.
    Answer export_page(const json& args) {
        Answer answer;
        bool answered = false;
        EXPECT_TRUE(dispatch_command(ctx_, "export_page", args, [&](Answer a) {
            answer = std::move(a);
            answered = true;
        }));
        EXPECT_TRUE(ctx_.run_main_until([&] { return answered; }));
        return answer;
    }

    std::size_t held() { return held_upload_bytes(ctx_.state<ExportUploads>()); }

    fs::path out_;
};

// A page with text of one to four bytes a character, as the window's compile makes them.
std::string page_text() {
    std::string text = "<!doctype html><html lang=\"en\"><title>Harbour</title><body>";
    for (int i = 0; i < 400; ++i) text += "<p data-el-id=\"D-" + std::to_string(i) + "\">tide é ✓ 🌊 𝄞</p>";
    return text + "</body></html>";
}

TEST_F(ExportUploadsTest, APageWrittenFromSlicesIsThePageWrittenWhole) {
    const std::string whole = page_text();
    ASSERT_TRUE(export_page({{"request", request("whole.html", std::nullopt)}, {"document", whole}}).ok);
    const std::optional<std::string> written = read_file(out_ / "whole.html");
    ASSERT_EQ(written, whole);
    // Cut at code-point boundaries, as the window cuts: one slice, a few, and many small ones.
    for (const std::size_t size : {whole.size(), std::size_t(4096), std::size_t(37)}) {
        const std::string name = "page-" + std::to_string(size);
        std::int64_t slice = 0;
        for (std::size_t at = 0; at < whole.size();) {
            std::size_t end = std::min(whole.size(), at + size);
            while (end < whole.size() && (static_cast<unsigned char>(whole[end]) & 0xC0) == 0x80) ++end;
            ASSERT_TRUE(append(name, slice++, whole.substr(at, end - at)).ok) << name;
            at = end;
        }
        const Answer a = export_page({{"request", request(name + ".html", name)}});
        ASSERT_TRUE(a.ok) << name << a.value;
        EXPECT_EQ(read_file(out_ / (name + ".html")), written) << name;
        EXPECT_EQ(held(), 0u) << name;
    }
    EXPECT_TRUE(leftover_temps(out_).empty());
}

TEST_F(ExportUploadsTest, NothingIsWrittenFromADocumentThatDidNotArriveWhole) {
    const std::string refused = "the export request names the document sent ahead as ";
    struct Case {
        const char* label;
        std::vector<std::pair<std::int64_t, bool>> slices;  // each slice sent, and whether the host keeps it
    };
    const Case cases[] = {
        {"a slice skipped", {{0, true}, {2, false}}},
        {"a slice sent twice", {{0, true}, {1, true}, {1, false}}},
        {"a document never started", {{1, false}}},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("u-") + c.label;
        for (const auto& [slice, kept] : c.slices) {
            const Answer a = append(name, slice, "<p>part</p>");
            EXPECT_EQ(a.ok, kept) << c.label << " " << slice << a.value;
            if (!kept) {
                EXPECT_TRUE(a.value.get<std::string>().starts_with("slice " + std::to_string(slice))) << a.value;
            }
        }
        const Answer a = export_page({{"request", request("page.html", name)}});
        ASSERT_FALSE(a.ok) << c.label;
        EXPECT_EQ(a.value.get<std::string>().substr(0, refused.size()), refused) << c.label;
        EXPECT_FALSE(fs::exists(out_ / "page.html")) << c.label;
        EXPECT_EQ(held(), 0u) << c.label;
    }

    // A document is taken once: asked for again, it is no longer held, and the page written stays as it was.
    ASSERT_TRUE(append("once", 0, "<p>first</p>").ok);
    ASSERT_TRUE(export_page({{"request", request("page.html", "once")}}).ok);
    EXPECT_FALSE(export_page({{"request", request("page.html", "once")}}).ok);
    EXPECT_EQ(read_file(out_ / "page.html"), "<p>first</p>");

    // A write that fails leaves the page as it was, no temporary file, and nothing held.
    ASSERT_TRUE(append("failing", 0, "<p>new").ok);
    ASSERT_TRUE(append("failing", 1, "er</p>").ok);
    set_atomic_write_fault_for_tests(2);
    const Answer failed = export_page({{"request", request("page.html", "failing")}});
    set_atomic_write_fault_for_tests(0);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(read_file(out_ / "page.html"), "<p>first</p>");
    EXPECT_TRUE(leftover_temps(out_).empty());
    EXPECT_EQ(held(), 0u);

    // A slice is named by 1 to 64 characters.
    EXPECT_FALSE(append("", 0, "x").ok);
    EXPECT_FALSE(append(std::string(65, 'u'), 0, "x").ok);
    EXPECT_EQ(held(), 0u);
}

TEST_F(ExportUploadsTest, ADocumentStartedAgainOrLeftBehindIsLetGoOf) {
    // Slice 0 starts a document anew under its name: what a window loaded before left there is dropped.
    ASSERT_TRUE(append("page", 0, "<p>left behind").ok);
    ASSERT_TRUE(append("page", 0, "<p>fresh</p>").ok);
    ASSERT_TRUE(export_page({{"request", request("fresh.html", "page")}}).ok);
    EXPECT_EQ(read_file(out_ / "fresh.html"), "<p>fresh</p>");

    // Documents abandoned half way are let go of, oldest first, once more are started than the host holds.
    for (std::size_t i = 0; i <= kHeldUploads; ++i) ASSERT_TRUE(append("u" + std::to_string(i), 0, "0123456789").ok);
    EXPECT_EQ(held(), kHeldUploads * 10);
    EXPECT_FALSE(export_page({{"request", request("old.html", "u0")}}).ok);
    EXPECT_TRUE(export_page({{"request", request("new.html", "u" + std::to_string(kHeldUploads))}}).ok);
    EXPECT_EQ(read_file(out_ / "new.html"), "0123456789");
    EXPECT_FALSE(fs::exists(out_ / "old.html"));
}

}  // namespace
}  // namespace marlix::exporting
