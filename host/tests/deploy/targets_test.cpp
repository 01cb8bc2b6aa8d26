// Saved targets, their secrets, the host-key confirmation records and the deploy history, through the
// command bodies against real files and the credential store.
#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "commands/deploy.hpp"
#include "deploy/records.hpp"
#include "deploy/target_password.hpp"
#include "deploy/targets.hpp"
#include "support/deploy_fixture.hpp"
#include "support/read_record.hpp"
#include "platform/secrets.hpp"
#include "site/atomic_write.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using deploy_test::ProjectScope;
using deploy_test::read_text;
using deploy_test::SecretScope;
using deploy_test::write_text;

// Builds a target that passes the save checks as it stands, so a test can change a single field
// and know that field caused the answer. The default name matters: several expected sentences
// quote "Main host".
DeployTargetConfig target(const std::string& id, const std::string& name = "Main host") {
    DeployTargetConfig t;
    t.id = id;
    t.name = name;
    t.protocol = DeployProtocol::Sftp;
    t.host = "sftp.example.org";
    t.port = 22;
    t.username = "me";
    t.remote_path = "site";
    return t;
}

// Success becomes "(accepted)", so one string comparison covers both outcomes and an unexpected
// success shows up readably in the test output.
std::string failure_of(const Result<json>& r) { return r.ok() ? "(accepted)" : r.error().display(); }

// Gives each test its own secret scope and its own project. Tests take target ids from id() before
// storing anything, because that call also registers the keychain accounts belonging to the id.
class DeployTargetsTest : public ::testing::Test {
protected:
    // The secret scope is set up before the project and, in TearDown, released after it, so it
    // covers the project's whole life. id() needs both objects.
    void SetUp() override {
        secrets_ = std::make_unique<SecretScope>();
        project_ = std::make_unique<ProjectScope>();
    }
    void TearDown() override {
        project_.reset();
        secrets_.reset();
    }
    // Ids are unique per test so a real keyring never sees two tests' entries.
    std::string id(const std::string& base) {
        std::string full = base + "-" + deploy_test::random_suffix();
        // The password and the pinned host key sit under separate accounts, both derived from
        // project id and target id. Both are registered here, before a test can write to either of
        // them.
        secrets_->track(target_password_account(project_->id(), full));
        secrets_->track(target_hostkey_account(project_->id(), full));
        return full;
    }
    // Only joins the path and creates nothing, so a test can also use it to check that a file is
    // absent.
    fs::path file(const char* name) const { return project_->folder() / name; }

    std::unique_ptr<SecretScope> secrets_;
    // Declared after secrets_, so plain member destruction would release the two in the same order
    // as TearDown does.
    std::unique_ptr<ProjectScope> project_;
};

TEST_F(DeployTargetsTest, SaveReplacesInPlaceAppendsNewAndKeepsPasswordsOutOfTheProject) {
    const std::string a = id("a"), b = id("b");
    // The third argument is optional: a text is stored as the password, while std::nullopt and, as
    // shown further down, an empty string leave the keychain entry untouched.
    auto saved = commands::deploy_targets_save(project_->id(), target(a), std::string("s3cret-pass"));
    ASSERT_TRUE(saved.ok()) << failure_of(saved);
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(b, "Second"), std::nullopt).ok());
    auto renamed = target(a, "Renamed");
    renamed.port = 2222;
    // Same id as the first save, so this is an edit and not a third target. The empty string
    // stands for a password field left blank.
    auto list = commands::deploy_targets_save(project_->id(), renamed, std::string(""));
    ASSERT_TRUE(list.ok());

    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]["id"], a);  // replaced in place, order kept
    EXPECT_EQ((*list)[0]["name"], "Renamed");
    EXPECT_EQ((*list)[0]["port"], 2222);
    EXPECT_EQ((*list)[1]["id"], b);
    // The list answered by a save must equal what a separate list call returns, so a caller can
    // use the answer without asking again.
    EXPECT_EQ(*list, *commands::deploy_targets_list(project_->id()));

    // The file: pretty, keys in record order, no password anywhere; the password in the keychain only.
    const std::string text = read_text(file("deploy.json"));
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(list->dump().find("s3cret-pass"), std::string::npos);
    // The expected piece begins at the top of the file and ends in "},", which proves that the
    // edited target comes first and that another entry follows it.
    EXPECT_NE(text.find("{\n  \"targets\": [\n    {\n      \"id\": \"" + a +
                        "\",\n      \"name\": \"Renamed\",\n      "
                        "\"protocol\": \"sftp\",\n      \"host\": \"sftp.example.org\",\n      \"port\": 2222,\n      "
                        "\"username\": \"me\",\n      \"remotePath\": \"site\"\n    },"),
              std::string::npos)
        << text;
    EXPECT_NE(text.back(), '\n');
    // An empty password left the stored one alone.
    EXPECT_EQ(*read_secret(target_password_account(project_->id(), a)), "s3cret-pass");
    // This target was saved with std::nullopt, so no entry may exist for it, not even an empty
    // one.
    EXPECT_FALSE(has_secret(target_password_account(project_->id(), b)));
}

TEST_F(DeployTargetsTest, SaveRefusesABadTargetWithItsSentenceAndWritesNothing) {
    // These are the shared endings of the path sentences. Each row puts the quoted path in front,
    // and the ending tells which check refused it.
    const std::string relative = " must be relative to the login directory, not absolute. Drop the leading slash.";
    const std::string slashes = " must use forward slashes only, without drive letters.";
    const std::string plain = " must be a plain path of folders, without empty, ., or .. segments.";
    // One refused edit: change spoils a single field of a good target, and answer is the complete
    // sentence expected for it.
    struct Row {
        std::function<void(DeployTargetConfig&)> change;
        std::string answer;
    };
    // Where two checks could apply, the row fixes which one answers: the path \www is reported as
    // absolute, not as using a backslash. Paths are quoted with escapes, so that single backslash
    // appears doubled in the sentence. A name made of one no-break space counts as empty, just as
    // blanks and tabs do for the id.
    const Row rows[] = {
        {[](auto& t) { t.id = " \t"; }, "The target id must not be empty."},
        {[](auto& t) { t.name = "\u00a0"; },
         "The target name must not be empty. Give the target a name you will recognise later."},
        {[](auto& t) { t.host = ""; },
         "The host for Main host must not be empty. Type the host your hoster gave you, e.g. sftp.example-host.com."},
        {[](auto& t) { t.port = 0; }, "The port for Main host must be between 1 and 65535."},
        {[](auto& t) { t.port = 65536; }, "The port for Main host must be between 1 and 65535."},
        {[](auto& t) { t.port = -1; }, "The port for Main host must be between 1 and 65535."},
        {[](auto& t) { t.remote_path = "  "; },
         "The remote path must not be empty. Use e.g. my-site for a folder beside the login directory."},
        {[](auto& t) { t.remote_path = "/var/www"; }, "The remote path \"/var/www\"" + relative},
        {[](auto& t) { t.remote_path = "\\www"; }, "The remote path \"\\\\www\"" + relative},
        {[](auto& t) { t.remote_path = "C:www"; }, "The remote path \"C:www\"" + slashes},
        {[](auto& t) { t.remote_path = "www\\site"; }, "The remote path \"www\\\\site\"" + slashes},
        {[](auto& t) { t.remote_path = "site/"; }, "The remote path \"site/\"" + plain},
        {[](auto& t) { t.remote_path = "a//b"; }, "The remote path \"a//b\"" + plain},
        {[](auto& t) { t.remote_path = "a/./b"; }, "The remote path \"a/./b\"" + plain},
        {[](auto& t) { t.remote_path = "a/../b"; }, "The remote path \"a/../b\"" + plain},
    };
    for (const auto& row : rows) {
        // Each row starts from a fresh valid target, so one row's change can't carry over into the
        // next and hide the check under test.
        auto t = target(id("bad"));
        row.change(t);
        EXPECT_EQ(failure_of(commands::deploy_targets_save(project_->id(), t, std::string("pw"))), row.answer);
    }
    // Checked once after all the rows: a single refused save that wrote the file, even with an
    // empty list, would fail here.
    EXPECT_FALSE(fs::exists(file("deploy.json")));

    // The accepted edges: a port of 65535, two folders, a folder with a leading blank (stored as sent).
    auto t = target(id("edge"));
    // 65535 is the last valid port; the row with 65536 above shows the first refused value on that
    // side.
    t.port = 65535;
    // Blankness is judged on the whole path, so "  " is refused above while " public/html" passes,
    // and the blank isn't trimmed away.
    t.remote_path = " public/html";
    auto list = commands::deploy_targets_save(project_->id(), t, std::nullopt);
    ASSERT_TRUE(list.ok()) << failure_of(list);
    EXPECT_EQ((*list)[0]["remotePath"], " public/html");
}

TEST_F(DeployTargetsTest, TargetRecordReaderNamesTheFault) {
    // The unknown key "extra" must be ignored, so a file carrying additional fields still loads.
    json good = json::parse(R"({"id":"x","name":"n","protocol":"ftp","host":"h","port":21,"username":"u",
                                "remotePath":"r","extra":true})");
    DeployTargetConfig t;
    // read_why answers with an empty string when the record was read, and otherwise with the
    // reason it was not.
    ASSERT_EQ(testing_support::read_why(good, t), "");
    EXPECT_EQ(t.protocol, DeployProtocol::Ftp);

    // Copies the good record, alters one key and returns the reader's complaint. A discarded JSON
    // value serves as the marker for "remove this key", since null would be a value of its own
    // that a record can hold.
    auto bad = [&](const char* key, json value) {
        json j = good;
        if (value.is_discarded())
            j.erase(key);
        else
            j[key] = value;
        DeployTargetConfig out;
        return testing_support::read_why(j, out);
    };
    EXPECT_EQ(bad("protocol", "scp"), "unknown variant `scp`, expected `ftp` or `sftp`");
    // A fraction is refused, not cut down to 21.
    EXPECT_EQ(bad("port", 21.5), "invalid type: floating point `21.5`, expected i64");
    // This is 2^64 - 1, which the JSON library holds as an unsigned number. It doesn't fit a
    // signed 64-bit integer and has to be refused; a plain conversion would turn it into -1.
    EXPECT_EQ(bad("port", json(18446744073709551615ull)),
              "invalid value: integer `18446744073709551615`, expected i64");
    EXPECT_EQ(bad("remotePath", json(json::value_t::discarded)), "missing field `remotePath`");
}

TEST_F(DeployTargetsTest, PasswordStoreFailureKeepsTheTargetAndSaysSo) {
    const std::string a = id("a");
    // Declared outside the block so the answer outlives the refusing store. The checks that follow
    // run with the usual store back in place.
    Result<json> answer = json();
    {
        deploy_test::RefusingSecrets refusing;
        answer = commands::deploy_targets_save(project_->id(), target(a, "Shop"), std::string("pw"));
    }
    ASSERT_FALSE(answer.ok());
    // The sentence has to tell the user both halves: the target is kept, the password is not. The
    // cause from the keychain is embedded between them.
    EXPECT_EQ(answer.error().display(),
              "The deploy target \"Shop\" was saved, but its password did not reach the keychain: Could not store the "
              "secret for " +
                  target_password_account(project_->id(), a) +
                  " in the OS keychain: the keyring is locked. The secret never leaves "
                  "the keychain; try again. Type the password again and save once more.");
    auto list = commands::deploy_targets_list(project_->id());
    ASSERT_TRUE(list.ok());
    // The target is in the list although the command answered with an error, so an error from a
    // save doesn't mean that nothing changed.
    ASSERT_EQ(list->size(), 1u);
    // Its first connection is refused for the missing password.
    auto resolved = resolve_deploy_target(project_->id(), a);
    ASSERT_FALSE(resolved.ok());
    // With no password in the keychain at all, the sentence names just the target. A password that
    // is present but not bound to the destination gets a longer sentence, checked in the
    // destination test below.
    EXPECT_EQ(resolved.error().display(),
              "No password is stored for the deploy target Shop. Edit the target in the "
              "Deploy panel and save it with its password again.");
}

// Wraps the store in use and fails the reads or writes of one service and account.
class FaultySecrets {
public:
    // The flags choose whether reads, writes or both fail for the given account. The wrapper's
    // ownership moves to the secret store, so raw_ is taken first and stays as a borrowed pointer
    // for reaching inner later.
    FaultySecrets(std::string service, std::string account, bool reads, bool writes) {
        auto wrapper = std::make_unique<Faulty>();
        raw_ = wrapper.get();
        raw_->service = std::move(service);
        raw_->account = std::move(account);
        raw_->reads = reads;
        raw_->writes = writes;
        // Until this assignment completes, the installed wrapper has no inner store to forward to,
        // so no other thread may use secrets while the object is being built.
        raw_->inner = replace_secret_backend(std::move(wrapper));
        // A null answer means no store had been set explicitly. The system one is created then,
        // because the wrapper forwards every call it doesn't fail.
        if (!raw_->inner) raw_->inner = make_system_secret_backend();
    }
    // Moves the earlier store out of the wrapper and puts it back. The wrapper is dropped along
    // with the returned pointer, so raw_ must not be used afterwards. Nested instances have to end
    // in reverse order, as block scope ensures.
    ~FaultySecrets() { replace_secret_backend(std::move(raw_->inner)); }

private:
    // Forwards to inner apart from the chosen failures. A failing call returns before inner is
    // reached, so the stored values stay exactly as they were.
    struct Faulty final : SecretBackend {
        std::unique_ptr<SecretBackend> inner;
        std::string service, account;
        bool reads = false, writes = false;
        // Both parts must match. A password and its destination record share one account name and
        // differ only in the service, so comparing the account alone would fail both.
        bool hit(const std::string& s, const std::string& a) const { return s == service && a == account; }
        Result<std::optional<std::string>> read(const std::string& s, const std::string& a) override {
            if (reads && hit(s, a)) return store_failure("the keyring is locked");
            return inner->read(s, a);
        }
        Result<void> write(const std::string& s, const std::string& a, const std::string& v) override {
            if (writes && hit(s, a)) return store_failure("the keyring is locked");
            return inner->write(s, a, v);
        }
        // Removal is forwarded even for the chosen account, so code that reacts to a failed write
        // by deleting an entry still can.
        Result<void> remove(const std::string& s, const std::string& a) override { return inner->remove(s, a); }
    };
    // Not owned; valid for as long as the wrapper is the installed store.
    Faulty* raw_ = nullptr;
};

TEST_F(DeployTargetsTest, PasswordIsHandedOutOnlyForTheDestinationItWasSavedFor) {
    const std::string ask_again =
        "No password is stored for the deploy target Main host at sftp://me@sftp.example.org:22; a saved password is "
        "only sent to the server and project it was saved for. Edit the target in the Deploy panel and save it with "
        "its password again.";
    // The "password " prefix keeps a password that was handed out apart from an error sentence, so
    // a single comparison checks which of the two came back.
    auto resolved_password = [&](const std::string& target_id) {
        auto r = resolve_deploy_target(project_->id(), target_id);
        return r.ok() ? "password " + r->password : r.error().display();
    };

    // Edits that keep the destination keep the password.
    const std::string a = id("a");
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(a), std::string("pw-a")).ok());
    auto renamed = target(a, "Shop");
    // Name and remote path aren't part of the destination. Protocol, user, host and port are, as
    // the address in the sentence above shows, together with the project.
    renamed.remote_path = "public/shop";
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), renamed, std::nullopt).ok());
    EXPECT_EQ(resolved_password(a), "password pw-a");
    // Puts the name back to "Main host", which the expected sentence quotes in the rows below.
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(a), std::nullopt).ok());

    // A password whose record is missing, damaged, or made for another password is not handed out.
    const std::string account = target_password_account(project_->id(), a);
    // One way for password and record to stop agreeing. The assertions inside apply leave just the
    // lambda when they fail, so the loop still goes on to its final check.
    struct Tamper {
        const char* what;
        std::function<void()> apply;
    };
    // In the second row the record still names the right destination but was made for "pw-a" while
    // the store holds "pw-b". The last row has every destination field correct and lacks only the
    // digest. Together they show that a matching address isn't enough: the record must also belong
    // to the stored password.
    const std::vector<Tamper> rows = {
        {"stored before records existed",
         [&] { ASSERT_TRUE(delete_secret_in(kDeployDestinationService, account).ok()); }},
        {"replaced without its record", [&] { ASSERT_TRUE(store_secret(account, "pw-b").ok()); }},
        {"record damaged", [&] { ASSERT_TRUE(store_secret_in(kDeployDestinationService, account, "{oops").ok()); }},
        {"record without its digest",
         [&] {
             ASSERT_TRUE(store_secret_in(kDeployDestinationService, account,
                                         R"({"destination": {"project": ")" + project_->id() +
                                             R"(", "protocol": "sftp", "host": "sftp.example.org", "port": 22, )"
                                             R"("username": "me"}})")
                             .ok());
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Saving with a password writes the password and its record anew, which undoes the
        // previous row's damage. The next line confirms that before the new damage is applied.
        ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(a), std::string("pw-a")).ok());
        ASSERT_EQ(resolved_password(a), "password pw-a");
        row.apply();
        EXPECT_EQ(resolved_password(a), ask_again);
    }

    // A record that does not reach the store leaves the new password unusable, never bound to the old place.
    const std::string b = id("b");
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(b), std::string("pw-old")).ok());
    // Keeps the id, so the moved target uses the same keychain accounts as before and could
    // otherwise pick up what was stored for the old host.
    auto moved = target(b);
    moved.host = "attacker.example";
    {
        // Fails writes of the destination record alone. The password lives under another service
        // and can still be written, which produces the half-finished state this case is about.
        FaultySecrets refusing(kDeployDestinationService, target_password_account(project_->id(), b), false, true);
        EXPECT_EQ(failure_of(commands::deploy_targets_save(project_->id(), moved, std::string("pw-new"))),
                  "The deploy target \"Main host\" was saved, but its password did not reach the keychain: Could not "
                  "store the secret for " +
                      target_password_account(project_->id(), b) +
                      " in the OS keychain: the keyring is locked. The secret "
                      "never leaves the keychain; try again. Type the password again and save once more.");
    }
    // The new host is already in the targets file, so the sentence names it. Neither "pw-old" nor
    // "pw-new" may come back.
    EXPECT_EQ(resolved_password(b),
              "No password is stored for the deploy target Main host at sftp://me@attacker.example:22; a saved "
              "password is only sent to the server and project it was saved for. Edit the target in the Deploy panel "
              "and save it with its password again.");

    // A pin that cannot be read fails the connection instead of counting as no pin.
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), moved, std::string("pw-new")).ok());
    {
        // Here password and record are both in order and only the pin's read fails. Treating that
        // as "no pin" would let a changed server key pass as a first contact.
        FaultySecrets unreadable(kDeployService, target_hostkey_account(project_->id(), b), true, false);
        EXPECT_EQ(resolved_password(b), "Could not read the secret for " + target_hostkey_account(project_->id(), b) +
                                            " in the OS keychain: the keyring is locked. The secret never leaves the "
                                            "keychain; try again.");
    }

    // Deleting the target removes the record with the password.
    ASSERT_TRUE(commands::deploy_targets_delete(project_->id(), b).ok());
    // Success with std::nullopt means the entry is absent. A store that couldn't be read would
    // give an error, so the two checks together prove the removal.
    auto record = find_secret_in(kDeployDestinationService, target_password_account(project_->id(), b));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(*record, std::nullopt);
}

TEST_F(DeployTargetsTest, AHostKeyRecordThatCannotBeReadIsNotOverwritten) {
    // A link to itself cannot be read (ELOOP) but could be replaced by the atomic write's rename.
    const auto path = file("deploy-hostkeys.json");
    std::filesystem::create_symlink("deploy-hostkeys.json", path);
    auto r = set_host_key_state(project_->folder(), id("a"), PinState::pending("SHA256:new"));
    ASSERT_FALSE(r.ok());
    // is_symlink looks at the link itself without following it, so this fails if a regular file
    // has been renamed over it.
    EXPECT_TRUE(std::filesystem::is_symlink(path));

    // A damaged record is still replaced.
    std::filesystem::remove(path);
    write_text(path, "{not json");
    // Unparsable content differs from an unreadable file: nothing in it can be used, so a new
    // record may take its place.
    ASSERT_TRUE(set_host_key_state(project_->folder(), id("a"), PinState::pending("SHA256:new")).ok());
    EXPECT_NE(read_text(path).find("SHA256:new"), std::string::npos);
}

TEST_F(DeployTargetsTest, DeleteRemovesTargetSecretsAndItsHostKeyRecord) {
    const std::string a = id("a"), b = id("b");
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(a), std::string("pw-a")).ok());
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(b), std::string("pw-b")).ok());
    // The first target gets all three traces, a password, a pin and a pending record, so the
    // delete has each of them to remove. The second keeps a pinned record that must survive.
    ASSERT_TRUE(store_secret(target_hostkey_account(project_->id(), a), "SHA256:aaaa").ok());
    ASSERT_TRUE(set_host_key_state(project_->folder(), a, PinState::pending("SHA256:new")).ok());
    ASSERT_TRUE(set_host_key_state(project_->folder(), b, PinState::pinned("SHA256:bbb")).ok());

    auto list = commands::deploy_targets_delete(project_->id(), a);
    ASSERT_TRUE(list.ok()) << failure_of(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]["id"], b);
    EXPECT_FALSE(has_secret(target_password_account(project_->id(), a)));
    EXPECT_FALSE(has_secret(target_hostkey_account(project_->id(), a)));
    EXPECT_TRUE(has_secret(target_password_account(project_->id(), b)));
    // Comparing the whole file shows that the first target's entry is gone without a leftover key
    // and that the other one is unchanged.
    EXPECT_EQ(read_text(file("deploy-hostkeys.json")),
              "{\n  \"targets\": {\n    \"" + b +
                  "\": {\n      \"Pinned\": {\n        \"fingerprint\": \"SHA256:bbb\"\n"
                  "      }\n    }\n  }\n}");

    // A target without an entry leaves the record byte for byte; an unknown id still rewrites the list.
    const std::string before = read_text(file("deploy-hostkeys.json"));
    // Deleting an unknown id succeeds, so repeating a delete does no harm.
    ASSERT_TRUE(commands::deploy_targets_delete(project_->id(), "not-saved").ok());
    EXPECT_EQ(read_text(file("deploy-hostkeys.json")), before);

    // The last entry's deletion removes the record file; the targets file stays with an empty list.
    ASSERT_TRUE(commands::deploy_targets_delete(project_->id(), b).ok());
    EXPECT_FALSE(fs::exists(file("deploy-hostkeys.json")));
    // The two files end differently: the host-key record disappears with its last entry, while the
    // target list remains as an empty array.
    EXPECT_EQ(read_text(file("deploy.json")), "{\n  \"targets\": []\n}");
    EXPECT_FALSE(has_secret(target_password_account(project_->id(), b)));
}

TEST_F(DeployTargetsTest, DamagedFilesFailTheTargetCommandsButNotTheHistory) {
    // Valid JSON whose id is a number, so it is the record reader that refuses it, not the parser.
    write_text(file("deploy.json"), "{\"targets\": [ {\"id\": 1} ]}");
    auto list = commands::deploy_targets_list(project_->id());
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().kind(), AppError::Kind::Json);
    // A save has to read the existing list first. Going ahead with a damaged one would replace the
    // user's other targets with this single entry.
    EXPECT_FALSE(commands::deploy_targets_save(project_->id(), target(id("x")), std::nullopt).ok());

    write_text(file("deploy-history.json"), "[not json");
    auto history = commands::deploy_history_list(project_->id());
    ASSERT_TRUE(history.ok());
    // Damaged history counts as empty, whereas a damaged target list is an error: the history is a
    // log, and connecting doesn't depend on it.
    EXPECT_EQ(*history, json::array());

    auto unknown = commands::deploy_targets_list("no-such-project");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(), "no project with the identifier no-such-project is registered");
}

TEST_F(DeployTargetsTest, HostKeyUpdateAcceptsOnlyThePendingKey) {
    const std::string a = id("a");
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(a), std::string("pw")).ok());
    // Puts a pin straight into the keychain, so every refusal below can be checked against a known
    // old value.
    ASSERT_TRUE(store_secret(target_hostkey_account(project_->id(), a), "SHA256:old").ok());
    const std::string none_pending =
        "No changed host key is pending confirmation for this target. Connect to the server once, then confirm the "
        "changed key in the Deploy panel; a pin cannot be replaced without that confirmation.";

    // Nothing pending: refused, and the pin stays.
    EXPECT_EQ(failure_of(commands::deploy_host_key_update(project_->id(), a, "SHA256:new")), none_pending);
    // Nothing is pending at this point either, yet the answer is about the format, so the
    // fingerprint's shape is checked before the pending state.
    EXPECT_EQ(failure_of(commands::deploy_host_key_update(project_->id(), a, "SHA256:")),
              "The host key fingerprint must look like SHA256: followed by its base64 text, exactly as the refusal "
              "named it.");
    // An unknown target is likewise named as such and not reported as having nothing pending.
    EXPECT_EQ(failure_of(commands::deploy_host_key_update(project_->id(), "ghost", "SHA256:new")),
              "No deploy target with the id ghost is saved on this project. Add the target in the Deploy panel first.");

    ASSERT_TRUE(set_host_key_state(project_->folder(), a, PinState::pending("SHA256:new")).ok());
    EXPECT_EQ(failure_of(commands::deploy_host_key_update(project_->id(), a, "SHA256:other")),
              "The fingerprint does not match the changed key that is pending confirmation for this target. Copy the "
              "fingerprint exactly as the connection refusal named it, then try the update again.");
    // A wrong fingerprint must leave the old pin in force; only the exact pending one may replace
    // it.
    EXPECT_EQ(*read_secret(target_hostkey_account(project_->id(), a)), "SHA256:old");

    // The presented key, with blanks around it, is accepted once.
    auto ok = commands::deploy_host_key_update(project_->id(), a, "  SHA256:new\n");
    ASSERT_TRUE(ok.ok()) << failure_of(ok);
    EXPECT_TRUE(ok->is_null());
    EXPECT_EQ(*read_secret(target_hostkey_account(project_->id(), a)), "SHA256:new");
    EXPECT_NE(read_text(file("deploy-hostkeys.json")).find("\"Pinned\""), std::string::npos);
    // The confirmation turned the pending state into a pinned one, so the same fingerprint can't
    // be confirmed again.
    EXPECT_EQ(failure_of(commands::deploy_host_key_update(project_->id(), a, "SHA256:new")), none_pending);

    // An "Unpinned" state, and a damaged record, count as nothing pending.
    write_text(file("deploy-hostkeys.json"), "{\"targets\": {\"" + a + "\": \"Unpinned\"}}");
    EXPECT_EQ(failure_of(commands::deploy_host_key_update(project_->id(), a, "SHA256:new")), none_pending);
    write_text(file("deploy-hostkeys.json"), "{oops");
    EXPECT_EQ(failure_of(commands::deploy_host_key_update(project_->id(), a, "SHA256:new")), none_pending);
}

TEST_F(DeployTargetsTest, PinStoredWithoutItsConfirmationRecordIsReported) {
    const std::string a = id("a");
    ASSERT_TRUE(commands::deploy_targets_save(project_->id(), target(a), std::string("pw")).ok());
    ASSERT_TRUE(set_host_key_state(project_->folder(), a, PinState::pending("SHA256:new")).ok());
    // Set after the preparing calls, which write files themselves, and cleared before the first
    // ASSERT. A failed ASSERT leaves the test at once and would otherwise keep the fault switched
    // on for later tests.
    set_atomic_write_fault_for_tests(4);
    auto answer = commands::deploy_host_key_update(project_->id(), a, "SHA256:new");
    set_atomic_write_fault_for_tests(0);
    ASSERT_FALSE(answer.ok());
    const std::string text = answer.error().display();
    // rfind with position 0 tests for a prefix. Only the beginning and the end are compared,
    // because the middle carries a path and details that vary.
    EXPECT_EQ(text.rfind("The host-key pin was stored, but its confirmation record could not be updated: The file's "
                         "replacement could not be completed for ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(text.ends_with(" The pin works and the next connection compares against it.")) << text;
    // The pin goes to the keychain before the record file is written, so a failing file write
    // leaves the new pin in force. The error therefore reports a partial success.
    EXPECT_EQ(*read_secret(target_hostkey_account(project_->id(), a)), "SHA256:new");
}

TEST_F(DeployTargetsTest, HistoryKeepsTheNewestFiftyOldestFirst) {
    // Runs 0 to 50 make 51 entries, one over the limit, so exactly "Run 0" must drop out and index
    // k holds "Run k+1".
    for (int i = 0; i < 51; ++i) {
        DeployHistoryEntry e;
        e.target_name = "Run " + std::to_string(i);
        e.protocol = i % 2 ? DeployProtocol::Ftp : DeployProtocol::Sftp;
        e.timestamp_iso = "2024-01-01T00:00:00Z";
        e.file_count = std::uint64_t(i);
        // Runs divisible by three fail and carry a file name. Index 2 is "Run 3", which is why the
        // failures are checked there.
        e.ok = i % 3 != 0;
        if (!e.ok) e.failures = {"index.html"};
        ASSERT_TRUE(append_deploy_history(project_->folder(), e).ok());
    }
    auto history = commands::deploy_history_list(project_->id());
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), 50u);
    EXPECT_EQ((*history)[0]["targetName"], "Run 1");
    EXPECT_EQ((*history)[49]["targetName"], "Run 50");
    EXPECT_EQ((*history)[49]["protocol"], "sftp");
    EXPECT_EQ((*history)[2]["failures"], json::array({"index.html"}));
    EXPECT_TRUE(read_text(file("deploy-history.json"))
                    .rfind("[\n  {\n    \"targetName\": \"Run 1\",\n    \"protocol\": "
                           "\"ftp\",\n    \"timestampIso\"",
                           0) == 0);

    // A damaged history is replaced by one holding only the next run.
    write_text(file("deploy-history.json"), "{\"not\": \"a list\"}");
    ASSERT_TRUE(
        append_deploy_history(project_->folder(), DeployHistoryEntry{"Fresh", DeployProtocol::Sftp, "t", 0, true, {}})
            .ok());
    history = commands::deploy_history_list(project_->id());
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ((*history)[0]["targetName"], "Fresh");
}

// Runs that end together each append their line: no run is lost to a later write of the same file.
TEST_F(DeployTargetsTest, RunsEndingTogetherAllReachTheHistory) {
    // 4 times 10 gives 40 runs, below the limit of fifty, so no entry is trimmed and any missing
    // name is a lost write.
    constexpr int kThreads = 4, kRuns = 10;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // The thread number is captured by value, since the loop variable changes while earlier
    // threads are already running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRuns; ++i) {
                const DeployHistoryEntry e{"Run " + std::to_string(t) + "-" + std::to_string(i),
                                           DeployProtocol::Sftp,
                                           "2024-01-01T00:00:00Z",
                                           1,
                                           true,
                                           {}};
                if (!append_deploy_history(project_->folder(), e).ok()) ++failures;
            }
        });
    // Every thread must have finished before the counter and the file are read, or the checks
    // would see a partial history.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    auto history = read_deploy_history(project_->folder());
    ASSERT_TRUE(history.ok());
    std::set<std::string> names;
    // The set drops duplicates, so reaching 40 proves that each run is present, not merely that 40
    // lines exist.
    for (const auto& e : *history) names.insert(e.target_name);
    EXPECT_EQ(names.size(), std::size_t(kThreads * kRuns));
    // Each thread's own runs keep their order.
    for (int t = 0; t < kThreads; ++t) {
        // Starts below zero so that run 0 passes the strict comparison. Entries of different
        // threads may interleave freely; only the order within one thread is checked.
        int last = -1;
        for (const auto& e : *history) {
            const std::string prefix = "Run " + std::to_string(t) + "-";
            if (e.target_name.rfind(prefix, 0) != 0) continue;
            // The prefix ends in the dash, so the rest is just the run number: "Run 2-7" gives 7.
            const int i = std::stoi(e.target_name.substr(prefix.size()));
            EXPECT_GT(i, last) << e.target_name;
            last = i;
        }
    }
}

// A history that could not be read (refused, not damaged) is never taken for "no history": the list says so,
// and an append leaves the file as it is instead of replacing it with one entry. A write that fails is
// answered, not dropped.
TEST_F(DeployTargetsTest, AHistoryThatCannotBeReadIsLeftAsItIs) {
    const DeployHistoryEntry run{"Next", DeployProtocol::Sftp, "t", 1, true, {}};
    // A link to /proc/self/mem, whose read would fail with EIO: project files are never read through a link.
    const fs::path history = file("deploy-history.json");
    fs::create_symlink("/proc/self/mem", history);
    // The same sentence is expected from the direct read, from the list command and as the cause
    // of the refused append.
    const std::string io = "The project file " + history.string() +
                           " is a link, and the app reads and writes project files only as plain files inside the "
                           "project folder, so it was not used. Put the file itself in place of the link, then open "
                           "the project again.";

    auto read = read_deploy_history(project_->folder());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().display(), io);
    auto listed = commands::deploy_history_list(project_->id());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().display(), io);

    auto refused = append_deploy_history(project_->folder(), run);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "This deploy run was not added to the deploy history because the history file could not be read; the "
              "file was left as it is.");
    // The outer sentence says what happened to this run; the reason for it travels separately as
    // the cause and must not be lost.
    ASSERT_NE(refused.error().cause(), nullptr);
    EXPECT_EQ(refused.error().cause()->text, io);
    EXPECT_TRUE(fs::is_symlink(history)) << "the unreadable history was replaced";

    // The write itself failing: answered, and the old history is still whole.
    fs::remove(history);
    ASSERT_TRUE(append_deploy_history(project_->folder(), run).ok());
    // One entry is already stored. A second append under the fault must answer with an error, and
    // the count of 1 at the end shows that the earlier file was neither extended nor cut short.
    set_atomic_write_fault_for_tests(4);
    auto failed = append_deploy_history(project_->folder(), run);
    set_atomic_write_fault_for_tests(0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(read_deploy_history(project_->folder())->size(), 1u);
}

}  // namespace
}  // namespace marlix
