// A temporary application-data folder and corpus for the library tests, with the environment pointed at them.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace marlix::library::testing {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Sets or clears one environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The text from getenv lies in the environment, which setenv may overwrite, so it is
        // copied before the change.
        if (const char* old = std::getenv(name)) old_ = std::string(old);
        // An empty string sets the variable to empty text; only nullopt removes it.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Puts back what the constructor found. Two objects for the same variable must be destroyed in
    // reverse order of creation, or the variable is left with the value the first one set.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The pointer is kept, not the text, so the name has to outlive the object, as a string
    // literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// A small valid record; tests change members on the copy they get.
inline json make_record(const std::string& id, const std::string& name = "Sample snippet") {
    // Leaves out origin, validation and renders_no_visible_text, so the record reads as curated
    // and unverified until a test adds them.
    return json{
        {"id", id},
        {"name", name},
        {"category", "Content"},
        {"subcategory", "Cards"},
        {"description", "A sample snippet used by the library tests."},
        {"tags", json::array({"sample"})},
        {"code_blocks",
         {{"html_code", "<p>{{text}}</p>"},
          {"css_code", nullptr},
          {"javascript_code", nullptr},
          {"php_code", nullptr},
          {"sql_code", nullptr}}},
        {"dependencies", json::array()},
        {"required_scripts", json::array()},
        {"hooks", json::array({json{{"name", "css.layout"}, {"weight", 110}}})},
        {"parameters", json::array({json{{"name", "text"},
                                         {"label", "Text"},
                                         {"type", "string"},
                                         {"default", "Hello"},
                                         {"description", "The paragraph text."},
                                         {"group", "Content"},
                                         {"min", nullptr},
                                         {"max", nullptr},
                                         {"step", nullptr},
                                         {"options", json::array()},
                                         {"required", true},
                                         {"mobile_override", nullptr}}})},
        {"mobile", {{"state", "assumed"}, {"reason", nullptr}, {"fallback", nullptr}}},
        {"provides", json::array()},
        {"requires", json::array()},
        {"substitutable_for", json::array()},
        {"archetypes", json::array({"portfolio"})},
        {"provenance",
         {{"source", "hand-written"}, {"attribution", nullptr}, {"disposition", "not-applicable"}, {"notes", ""}}},
        {"review", {{"verdict", "pass"}, {"reason", "Reviewed for the tests."}, {"clean_room", true}}},
        {"source_file", "tests"},
        {"schema_version", 2},
    };
}

// Creates missing parent folders, which put_user relies on because SetUp does not make the user
// folder. Earlier content of the file is replaced.
inline void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns 0 when stat fails. A file replaced by a rename shows another inode, while one rewritten
// in place keeps its own.
inline ino_t inode_of(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every test gets its own folders; the environment names them for the host's own lookups.
class LibraryFixture : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it first, because put_corpus and put_user
    // build their paths from the members set here.
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/marlix-library-XXXXXX";
        root_ = fs::path(::mkdtemp(pattern));
        data_home_ = root_ / "data";
        corpus_root_ = root_ / "corpus-root";
        fs::create_directories(data_home_);
        fs::create_directories(corpus_v2());
        // Cleared so that a value inherited from the machine running the tests cannot be seen.
        local_.emplace("LOCALAPPDATA", std::nullopt);
        xdg_.emplace("XDG_DATA_HOME", data_home_.string());
        corpus_env_.emplace("TOLVANE_CORPUS", corpus_root_.string());
    }
    void TearDown() override {
        corpus_env_.reset();
        xdg_.reset();
        local_.reset();
        std::error_code ec;
        // Gives the owner full rights on the root again, in case a test took them away, since
        // remove_all needs them. The error code keeps both calls from throwing during teardown.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    fs::path corpus_v2() const { return corpus_root_ / "v2"; }
    fs::path app_data() const { return data_home_ / "Tolvane"; }
    fs::path user_folder() const { return app_data() / "user-snippets"; }
    fs::path database() const { return app_data() / "library.db"; }

    // The default name is the id plus .json, so a second record with the same id replaces the
    // first unless file_name differs. The argument of value_or is evaluated even when file_name is
    // given, so the record needs a text id in both cases.
    void put_corpus(const json& record, const std::optional<std::string>& file_name = std::nullopt) {
        write_text(corpus_v2() / file_name.value_or(record["id"].get<std::string>() + ".json"), record.dump(2));
    }
    void put_user(const json& record) {
        write_text(user_folder() / (record["id"].get<std::string>() + ".json"), record.dump());
    }
    // Sets a file's modification time to a fixed number of milliseconds after 2020-01-01.
    static void set_mtime_ms(const fs::path& file, long long ms_after_2020) {
        // The constant is 2020-01-01 UTC in milliseconds. For 1500 the sum is 1577836801500, which
        // splits into 1577836801 seconds and 500000000 nanoseconds.
        const long long ms = 1577836800000LL + ms_after_2020;
        struct timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time as it is, and tv_sec is then ignored.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(ms / 1000);
        times[1].tv_nsec = long((ms % 1000) * 1000000);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    fs::path root_;
    fs::path data_home_;
    fs::path corpus_root_;
    // Optional, so that the variables change in SetUp and are restored in TearDown, before the
    // folders are deleted.
    std::optional<ScopedEnv> local_;
    std::optional<ScopedEnv> xdg_;
    std::optional<ScopedEnv> corpus_env_;
};

}  // namespace marlix::library::testing
