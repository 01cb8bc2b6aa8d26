// Runs against a real Secret Service: gnome-keyring inside its own D-Bus session (see CMakeLists), or, for the
// NoService suite, against a bus address where nothing listens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/secrets.hpp"

namespace marlix {
namespace {

std::string unique_account(const char* stem) {
    return std::string(stem) + "-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(KeyringStore, StoreReadReplaceAndDelete) {
    const std::string account = unique_account("deploy-target");
    ASSERT_FALSE(has_secret(account));
    ASSERT_TRUE(store_secret(account, "first").ok());
    EXPECT_TRUE(has_secret(account));
    auto got = read_secret(account);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(*got, "first");
    ASSERT_TRUE(store_secret(account, "second").ok());
    EXPECT_EQ(*read_secret(account), "second");
    ASSERT_TRUE(delete_secret(account).ok());
    EXPECT_FALSE(has_secret(account));
}

TEST(KeyringStore, ServicesAreSeparate) {
    const std::string account = unique_account("openai");
    ASSERT_TRUE(store_secret_in(kLlmService, account, "sk-test").ok());
    EXPECT_FALSE(has_secret(account));  // the deploy service holds nothing under that account
    EXPECT_EQ(*read_secret_in(kLlmService, account), "sk-test");
    ASSERT_TRUE(delete_secret_in(kLlmService, account).ok());
}

TEST(KeyringStore, EdgeCasesOfTheRules) {
    const std::string account = unique_account("mysql");
    // An empty value is refused without touching the store; one space is a value.
    auto empty = store_secret(account, "");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().display(),
              "The secret for " + account + " is empty, so there is nothing to store. Paste the value first.");
    EXPECT_FALSE(has_secret(account));
    ASSERT_TRUE(store_secret(account, " ").ok());
    EXPECT_EQ(*read_secret(account), " ");
    ASSERT_TRUE(delete_secret(account).ok());

    // Never stored: delete succeeds, has answers false, read names the account.
    const std::string never = unique_account("never");
    EXPECT_TRUE(delete_secret(never).ok());
    EXPECT_FALSE(has_secret(never));
    auto read = read_secret(never);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().display(),
              "No secret is stored for " + never + ". Save it first from the form that asked for it.");
}

TEST(KeyringNoService, EveryOperationFailsWithASentenceAndNothingFallsBackToAFile) {
    const std::string account = "deploy-target-x";
    EXPECT_FALSE(has_secret(account));
    auto stored = store_secret(account, "pw");
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(
        stored.error().display().starts_with("Could not store the secret for deploy-target-x in the OS keychain: "))
        << stored.error().display();
    EXPECT_TRUE(stored.error().display().ends_with(". The secret never leaves the keychain; try again."));
    auto read = read_secret(account);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(
        read.error().display().starts_with("Could not read the secret for deploy-target-x in the OS keychain: "));
    // A removal that cannot reach the store is not reported as done: the secret would stay behind.
    auto removed = delete_secret(account);
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(
        removed.error().display().starts_with("Could not remove the secret for deploy-target-x in the OS keychain: "));
}

}  // namespace
}  // namespace marlix
