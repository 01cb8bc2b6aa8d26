// The PHP scripts the host writes into a job folder: the migration harness and the handler-test harness.
#pragma once

#include <string_view>

namespace marlix {

// "harness.php": lays down create-only statements through PDO and prints one outcome line.
std::string_view migration_harness_script();
// "mx-test-harness.php": prepares the test database, fakes the request and includes the site's entry.
std::string_view handler_test_harness_script();

}  // namespace marlix
