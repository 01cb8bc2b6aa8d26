// Tests that need a real service (sshd, vsftpd, MariaDB, Apache with PHP, gnome-keyring, Chromium, the web
// driver) call MARLIX_NEEDS_SERVICE when it cannot start. Under CI=true that is a failure naming the service
// and why, since a skipped test there would read as a pass; elsewhere the test is skipped with the same words.
// Skips that are not about a service (root only, no namespace of our own) stay plain GTEST_SKIP, and CI
// accepts only those listed in scripts/expected-skips.txt.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace marlix::testing_support {

inline bool under_ci() {
    const char* v = std::getenv("CI");
    return v != nullptr && std::string_view(v) == "true";
}

inline std::string service_missing_text(std::string_view service, std::string_view why) {
    std::string text = std::string(service) + " is needed but could not be used: " + std::string(why);
    if (under_ci()) text += " (under CI=true a test that needs a real service fails rather than skips)";
    return text;
}

}  // namespace marlix::testing_support

// A statement: fails the test under CI=true, skips it elsewhere. Usable in a test body and in SetUp.
#define MARLIX_NEEDS_SERVICE(service, why)                                                                     \
    do {                                                                                                       \
        const std::string marlix_missing_ = ::marlix::testing_support::service_missing_text((service), (why)); \
        if (::marlix::testing_support::under_ci()) {                                                           \
            FAIL() << marlix_missing_;                                                                         \
        }                                                                                                      \
        GTEST_SKIP() << marlix_missing_;                                                                       \
    } while (false)
