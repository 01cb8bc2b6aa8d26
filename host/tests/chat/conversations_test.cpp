// Conversation files through the four commands, as the shell calls them: the strict reader's refusals, the
// exact pretty text, list order and skips, ids that share a file name, the row memory of the list, and saves
// torn by a kill.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "chat/records.hpp"
#include "chat/store.hpp"
#include "support/site_fixture.hpp"
#include "support/read_record.hpp"

namespace marlix {
namespace {

using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

json message(const std::string& id, std::int64_t at = 1, const std::string& content = "Hello") {
    return json{{"id", id}, {"role", "user"}, {"content", content}, {"createdAt", at}};
}

json conversation(const std::string& id, std::int64_t updated, json messages = json::array()) {
    return json{{"id", id}, {"title", "About " + id}, {"messages", std::move(messages)}, {"updatedAt", updated}};
}

json with(json j, const std::string& key, json value) {
    j[key] = std::move(value);
    return j;
}

class ChatFiles : public testing_support::SiteFixture {
protected:
    void SetUp() override {
        SiteFixture::SetUp();
        forget_conversation_rows_for_tests();
        project_ = make_project("default");
    }
    fs::path chat() const { return project_ / ".chat"; }

    Answer save(const json& doc) { return call("chat_save", {{"id", "default"}, {"conversation", doc}}); }
    Answer load(const std::string& id) { return call("chat_load", {{"id", "default"}, {"conversationId", id}}); }
    Answer remove(const std::string& id) { return call("chat_delete", {{"id", "default"}, {"conversationId", id}}); }
    json list() {
        Answer a = call("chat_list", {{"id", "default"}});
        EXPECT_TRUE(a.ok) << a.value.dump();
        return a.value;
    }
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& row : list()) ids.push_back(row["id"]);
        return ids;
    }

    fs::path project_;
};

// A stored text the reader refuses (the load names the fault, the list leaves the file out), or takes.
struct StoredCase {
    const char* label;
    std::string text;
    const char* fault;  // null: the file reads
};

TEST_F(ChatFiles, TheStrictReaderRefusesWhatTheRecordDoesNotAllow) {
    auto doc = [](const std::string& top, const std::string& msg = "") {
        return R"({"id":"c","title":"T",)" + top +
               R"("messages":[{"id":"m","role":"user","content":"x","createdAt":1)" + msg + R"(}]})";
    };
    const std::vector<StoredCase> cases = {
        {"plain", doc(R"("updatedAt":5,)"), nullptr},
        {"smallest and largest i64", doc(R"("updatedAt":-9223372036854775808,)", R"(,"notice":"n")"), nullptr},
        {"largest i64", doc(R"("updatedAt":9223372036854775807,)"), nullptr},
        {"largest u32", doc(R"("updatedAt":1,)", R"(,"inputTokens":4294967295,"outputTokens":0)"), nullptr},
        {"repeated key inside slices", doc(R"("updatedAt":1,)", R"(,"slices":{"a":1,"a":2})"), nullptr},
        {"repeated unknown key", doc(R"("updatedAt":1,"x":1,"x":2,)"), nullptr},
        {"nulls count as absent", doc(R"("updatedAt":1,)", R"(,"notice":null,"inputTokens":null,"codeBlocks":null)"),
         nullptr},
        {"document names id twice", R"({"id":"c","id":"d","title":"T","messages":[],"updatedAt":1})",
         "duplicate field `id`"},
        {"message names content twice", doc(R"("updatedAt":1,)", R"(,"content":"again")"),
         "duplicate field `content` in message 1"},
        {"a null named twice is still twice", doc(R"("updatedAt":1,)", R"(,"notice":null,"notice":null)"),
         "duplicate field `notice`"},
        {"fraction in updatedAt", doc(R"("updatedAt":1.5,)"), "invalid value: floating point `1.5`, expected i64"},
        {"exponent in createdAt",
         R"({"id":"c","title":"T","messages":[{"id":"m","role":"u","content":"x","createdAt":1e3}],"updatedAt":1})",
         "expected i64 at `createdAt` in message 1"},
        {"updatedAt past i64", doc(R"("updatedAt":9223372036854775808,)"), "expected i64 at `updatedAt`"},
        {"updatedAt past u64", doc(R"("updatedAt":18446744073709551616,)"), "expected i64 at `updatedAt`"},
        {"inputTokens past u32", doc(R"("updatedAt":1,)", R"(,"inputTokens":4294967296)"),
         "expected u32 at `inputTokens`"},
        {"negative outputTokens", doc(R"("updatedAt":1,)", R"(,"outputTokens":-1)"), "expected u32 at `outputTokens`"},
        {"updatedAt as text", doc(R"("updatedAt":"5",)"), "invalid type: string \"5\", expected i64"},
        {"title missing", R"({"id":"c","messages":[],"updatedAt":1})", "missing field `title`"},
        {"message without role",
         R"({"id":"c","title":"T","messages":[{"id":"m","content":"x","createdAt":1}],"updatedAt":1})",
         "missing field `role` in message 1"},
        {"notice as number", doc(R"("updatedAt":1,)", R"(,"notice":3)"), "expected a string at `notice`"},
        {"messages as object", R"({"id":"c","title":"T","messages":{},"updatedAt":1})", "expected a sequence"},
        {"a list at the top", R"([1])", "expected struct ConversationDocument"},
        {"broken text names line and column", "{\n  \"id\": \"c\",\n  \"title\": tru\n}",
         "parse error at line 4, column"},
        {"trailing text", doc(R"("updatedAt":1,)") + " x", "line 1"},
    };
    fs::create_directories(chat());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(chat() / "c.json", c.text);
        Answer loaded = load("c");
        std::vector<std::string> ids = listed_ids();
        if (!c.fault) {
            EXPECT_TRUE(loaded.ok) << loaded.value.dump();
            EXPECT_EQ(ids, std::vector<std::string>{"c"});
            continue;
        }
        EXPECT_FALSE(loaded.ok);
        const std::string sentence = loaded.value.get<std::string>();
        EXPECT_EQ(sentence.rfind("The conversation is not readable: ", 0), 0u) << sentence;
        EXPECT_NE(sentence.find(c.fault), std::string::npos) << sentence;
        EXPECT_EQ(sentence.back(), '.');
        EXPECT_TRUE(ids.empty());
    }
}

TEST_F(ChatFiles, ASaveArgumentIsReadByTheSameRulesBeforeTheBodyRuns) {
    const std::vector<std::pair<json, std::string>> refused = {
        {with(conversation("c", 1, json::array({message("m", 1)})), "updatedAt", 1.5), "expected i64"},
        {conversation("c", 1, json::array({with(message("m", 1), "inputTokens", 4294967296ULL)})),
         "expected u32 at `inputTokens`"},
        {with(conversation("c", 1), "updatedAt", "5"), "invalid type: string \"5\", expected i64"},
        {json{{"id", "c"}, {"messages", json::array()}, {"updatedAt", 1}}, "missing field `title`"},
        {json("text"), "expected struct ConversationDocument"},
    };
    for (const auto& [doc, fault] : refused) {
        SCOPED_TRACE(doc.dump());
        Answer a = save(doc);
        ASSERT_FALSE(a.ok);
        EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `conversation` for command `chat_save`: ", 0), 0u)
            << a.value.dump();
        EXPECT_NE(a.value.get<std::string>().find(fault), std::string::npos) << a.value.dump();
    }
    EXPECT_FALSE(fs::exists(chat()));
}

TEST_F(ChatFiles, ASavedConversationIsWrittenPrettyAndReadBackWithoutTheMembersTheHostDoesNotKeep) {
    json first = message("m1", 10, "Grüße");
    first["pending"] = true;
    first["toolRounds"] = json::array({1});
    first["deliveryProposals"] = json::array();
    first["codeBlocks"] = nullptr;
    first["slices"] = json::parse(R"([{"b":1,"a":{"d":[],"c":"é"}}])");
    first["inputTokens"] = 7;
    first["notice"] = "Cut short.";
    json doc = conversation("chat-1", 99, json::array({first}));
    doc["extra"] = "dropped";
    ASSERT_TRUE(save(doc).ok);

    const std::string expected = R"({
  "id": "chat-1",
  "title": "About chat-1",
  "messages": [
    {
      "id": "m1",
      "role": "user",
      "content": "Grüße",
      "createdAt": 10,
      "slices": [
        {
          "a": {
            "c": "é",
            "d": []
          },
          "b": 1
        }
      ],
      "inputTokens": 7,
      "notice": "Cut short."
    }
  ],
  "updatedAt": 99
})";
    EXPECT_EQ(read_file(chat() / "chat-1.json"), expected);

    Answer loaded = load("chat-1");
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, json::parse(expected));
    EXPECT_EQ(list(), json::parse(R"([{"id":"chat-1","title":"About chat-1","messageCount":1,"updatedAt":99}])"));
}

TEST_F(ChatFiles, TheListIsNewestFirstKeepsListingOrderForEqualTimesAndSkipsWhatIsNotAConversation) {
    EXPECT_EQ(list(), json::array());
    EXPECT_FALSE(fs::exists(chat())) << "a list never creates the folder";

    for (const char* id : {"p", "q", "r", "s"}) ASSERT_TRUE(save(conversation(id, 5)).ok);
    ASSERT_TRUE(save(conversation("newest", 50)).ok);
    ASSERT_TRUE(save(conversation("oldest", -3)).ok);
    write_file(chat() / "upper.JSON", conversation("upper", 60).dump());
    write_file(chat() / "notes.txt", conversation("notes", 60).dump());
    write_file(chat() / "broken.json", "{\"id\":");
    write_file(chat() / ".json", conversation("", 60).dump());
    write_file(chat() / "bad-utf8.json", "{\"id\":\"\xff\",\"title\":\"t\",\"messages\":[],\"updatedAt\":60}");
    fs::create_directories(chat() / "folder.json");
    // A 100 MB file costs nothing to make sparse, and is never read into memory.
    int fd = ::open((chat() / "huge.json").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100LL * 1024 * 1024), 0);
    ::close(fd);

    // The equal times keep the order in which the folder lists their files.
    std::vector<std::string> equal;
    DIR* dir = ::opendir(chat().c_str());
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() == 6 && name.substr(1) == ".json" && std::string("pqrs").find(name[0]) != std::string::npos)
            equal.push_back(name.substr(0, 1));
    }
    ::closedir(dir);
    std::vector<std::string> expected = {"newest"};
    expected.insert(expected.end(), equal.begin(), equal.end());
    expected.push_back("oldest");
    EXPECT_EQ(listed_ids(), expected);

    Answer huge = load("huge");
    ASSERT_FALSE(huge.ok);
    EXPECT_EQ(huge.value,
              "The conversation could not be read: the file is larger than the 67108864-byte limit of a "
              "conversation file.");
    // The empty id reaches ".json", which the list never shows.
    Answer empty = load("");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value["id"], "");
    EXPECT_TRUE(remove("").ok);
    EXPECT_FALSE(fs::exists(chat() / ".json"));
    // Nothing stored under an id: null, no error; a folder at the path is left alone.
    EXPECT_EQ(load("missing").value, nullptr);
    EXPECT_EQ(remove("missing").value, nullptr);
    EXPECT_EQ(load("folder").value, nullptr);
    EXPECT_TRUE(remove("folder").ok);
    EXPECT_TRUE(fs::is_directory(chat() / "folder.json"));
}

TEST_F(ChatFiles, ALinkInTheFolderIsNeverFollowedAndNoByteOfItsTargetIsQuoted) {
    ASSERT_TRUE(save(conversation("kept", 5)).ok);
    // Targets outside the folder: a secret that is not a conversation, and a conversation of someone else.
    const fs::path outside = project_.parent_path() / "outside";
    fs::create_directories(outside);
    write_file(outside / "secret.txt", "Zsecret-token-value");
    write_file(outside / "other.json", conversation("elsewhere", 90).dump());
    fs::create_symlink(outside / "secret.txt", chat() / "leak.json");
    fs::create_symlink(outside / "other.json", chat() / "elsewhere.json");
    fs::create_symlink(outside / "missing.json", chat() / "dangling.json");

    for (const char* id : {"leak", "elsewhere", "dangling"}) {
        Answer a = load(id);
        ASSERT_FALSE(a.ok) << id << ": " << a.value.dump();
        EXPECT_EQ(a.value, "The conversation could not be read: its file is a link, and links are never followed.")
            << id;
    }
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"kept"});
    // A remove takes the link away, never what it points at.
    EXPECT_TRUE(remove("elsewhere").ok);
    EXPECT_FALSE(fs::is_symlink(chat() / "elsewhere.json"));
    EXPECT_TRUE(fs::exists(outside / "other.json"));
}

TEST_F(ChatFiles, IdsThatShareAFileNameNeverOverwriteEachOther) {
    EXPECT_EQ(conversation_file_name("a.b"), "a_b.json");
    EXPECT_EQ(conversation_file_name("a b"), "a_b.json");
    EXPECT_EQ(conversation_file_name("\xC3\xA9."), "__.json");
    EXPECT_EQ(conversation_file_name("\xF0\x9F\x98\x80-x"), "_-x.json");

    ASSERT_TRUE(save(conversation("a_b", 1, json::array({message("m", 1, "first")}))).ok);
    ASSERT_TRUE(save(conversation("a.b", 2, json::array({message("m", 1, "second")}))).ok);
    ASSERT_TRUE(save(conversation("a b", 3, json::array({message("m", 1, "third")}))).ok);
    EXPECT_TRUE(fs::exists(chat() / conversation_second_name("a.b")));
    EXPECT_NE(conversation_second_name("a.b"), conversation_second_name("a b"));

    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"a b", "a.b", "a_b"}));
    EXPECT_EQ(load("a b").value["messages"][0]["content"], "third");
    EXPECT_EQ(load("a_b").value["messages"][0]["content"], "first");
    EXPECT_EQ(load("a.b").value["messages"][0]["content"], "second");
    // A later save of either lands in its own file.
    ASSERT_TRUE(save(conversation("a.b", 4, json::array({message("m", 1, "second again")}))).ok);
    ASSERT_TRUE(save(conversation("a_b", 5, json::array({message("m", 1, "first again")}))).ok);
    EXPECT_EQ(load("a.b").value["messages"][0]["content"], "second again");
    EXPECT_EQ(load("a_b").value["messages"][0]["content"], "first again");

    // Deleting one leaves the others; deleting an id that holds no file removes nothing.
    ASSERT_TRUE(remove("a b").ok);
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"a_b", "a.b"}));
    ASSERT_TRUE(remove("a-b").ok);
    ASSERT_TRUE(remove("a=b").ok);
    EXPECT_EQ(listed_ids().size(), 2u);
    ASSERT_TRUE(remove("a.b").ok);
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"a_b"});
    // A file that holds another id (a file renamed by hand) is answered with its own id.
    fs::rename(chat() / "a_b.json", chat() / "other.json");
    EXPECT_EQ(load("other").value["id"], "a_b");
}

TEST_F(ChatFiles, TheListSeesEveryChangeToAFileItRemembers) {
    ASSERT_TRUE(save(conversation("one", 1)).ok);
    ASSERT_TRUE(save(conversation("two", 2)).ok);
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"two", "one"}));

    // Rewritten in place with the same size and the old modification time: the change time still moves.
    struct stat before {};
    ASSERT_EQ(::stat((chat() / "one.json").c_str(), &before), 0);
    std::string text = *read_file(chat() / "one.json");
    auto at = text.find("\"updatedAt\": 1");
    ASSERT_NE(at, std::string::npos);
    text[at + 13] = '9';
    {
        int fd = ::open((chat() / "one.json").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"one", "two"}));
    // Damaged, then removed, then back.
    write_file(chat() / "two.json", "{");
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"one"});
    fs::remove(chat() / "one.json");
    EXPECT_TRUE(listed_ids().empty());
    ASSERT_TRUE(save(conversation("two", 2)).ok);
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"two"});
}

TEST_F(ChatFiles, ASaveKilledAtAnyStepLeavesTheOldConversationOrTheNewOne) {
    ASSERT_TRUE(save(conversation("c", 1, json::array({message("m", 1, "old")}))).ok);
    const std::string old_text = *read_file(chat() / "c.json");
    const json newer = conversation("c", 2, json::array({message("m", 1, "new"), message("n", 2, "more")}));
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            set_atomic_write_fault_for_tests(-step);
            ConversationDocument doc;
            if (!testing_support::read_why(newer, doc).empty()) ::_exit(3);
            (void)save_conversation(chat(), doc);
            ::_exit(4);  // the fault should have killed the child
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        std::string now = *read_file(chat() / "c.json");
        if (step <= 3)
            EXPECT_EQ(now, old_text);
        else if (step == 5)
            EXPECT_EQ(json::parse(now)["updatedAt"], 2);
        else
            EXPECT_TRUE(now == old_text || json::parse(now)["updatedAt"] == 2);
        // A leftover temporary file is no conversation: the list still shows one row.
        json rows = list();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["id"], "c");
        ASSERT_TRUE(save(conversation("c", 1, json::array({message("m", 1, "old")}))).ok);
    }
}

}  // namespace
}  // namespace marlix
