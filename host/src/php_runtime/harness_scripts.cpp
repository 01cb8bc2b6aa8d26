/*
 * Holds the PHP source of two harnesses as text and joins each one from three pieces: a head with
 * the opening tag and error settings, the helpers both share, and a body whose mx_main does the
 * work. Each script takes its job from the first argument, either as JSON text or as the path of a
 * file, opens the database through PDO and runs the statements that pass the shared check. A
 * refused or failed statement adds an error text and the loop goes on with the next. The result is
 * echoed as one JSON object, so PHP's own messages are sent to stderr.
 */
#include "php_runtime/harness_scripts.hpp"

#include <string>

namespace marlix {

namespace {

// The statement rule both harnesses share. A statement runs only when it is one table or index definition
// with nothing after it but blanks and one closing ";". Quotes are followed, so a ";" or a comment marker
// inside a literal or a quoted name is no second statement; a backslash is refused outright, because the
// two engines read it differently inside a literal and could disagree on where a literal ends.
constexpr const char* kStatementRule = R"PHP(
function mx_single_statement(string $sql): bool
{
    if (strpos($sql, '\\') !== false || strpos($sql, "\0") !== false) {
        return false;
    }
    $closing = ["'" => "'", '"' => '"', '`' => '`', '[' => ']'];
    $length = strlen($sql);
    for ($i = 0; $i < $length; $i++) {
        $c = $sql[$i];
        if (isset($closing[$c])) {
            $end = strpos($sql, $closing[$c], $i + 1);
            if ($end === false) {
                return false;
            }
            $i = $end;
            continue;
        }
        $pair = substr($sql, $i, 2);
        if ($c === '#' || $pair === '--' || $pair === '/*') {
            return false;
        }
        if ($c === ';') {
            return trim(substr($sql, $i + 1)) === '';
        }
    }
    return true;
}

function mx_statement_allowed(string $sql): bool
{
    $name = '[`"\[]?[A-Za-z0-9_]+[`"\]]?';
    $table = '/^\s*CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?' . $name . '\s*\(/i';
    $index = '/^\s*CREATE\s+(?:UNIQUE\s+)?INDEX\s+(?:IF\s+NOT\s+EXISTS\s+)?' . $name . '\s+ON\s+' . $name . '\s*\(/i';
    return (preg_match($table, $sql) === 1 || preg_match($index, $sql) === 1) && mx_single_statement($sql);
}

function mx_table_name_of(string $sql): string
{
    if (preg_match('/CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?[`"\[]?([A-Za-z0-9_]+)/i', $sql, $found) === 1) {
        return $found[1];
    }
    return '(unnamed)';
}

// MySQL has no "IF NOT EXISTS" on CREATE INDEX (MariaDB and SQLite do). On MySQL-family servers the
// index statement runs without it, and the server's "duplicate key name" (1061) means the index is
// already there, which is what the clause would have said.
function mx_index_statement(string $sql): bool
{
    return preg_match('/^\s*CREATE\s+(?:UNIQUE\s+)?INDEX\s/i', $sql) === 1;
}

function mx_exec_create(PDO $pdo, string $driver, string $sql): void
{
    if ($driver !== 'mysql' || !mx_index_statement($sql)) {
        $pdo->exec($sql);
        return;
    }
    $plain = preg_replace('/^(\s*CREATE\s+(?:UNIQUE\s+)?INDEX\s+)IF\s+NOT\s+EXISTS\s+/i', '$1', $sql, 1);
    try {
        $pdo->exec(is_string($plain) ? $plain : $sql);
    } catch (PDOException $failure) {
        $info = $failure->errorInfo;
        if (!is_array($info) || (int) ($info[1] ?? 0) !== 1061) {
            throw $failure;
        }
    }
}

function mx_read_job(array $argv)
{
    $argument = isset($argv[1]) ? (string) $argv[1] : '';
    $text = ($argument !== '' && $argument[0] === '{') ? $argument : ($argument === '' ? '' : @file_get_contents($argument));
    $job = is_string($text) ? json_decode($text, true) : null;
    return is_array($job) ? $job : null;
}

function mx_list_tables(PDO $pdo, string $driver): array
{
    $names = [];
    $sql = $driver === 'sqlite'
        ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
        : 'SHOW TABLES';
    foreach ($pdo->query($sql)->fetchAll(PDO::FETCH_NUM) as $row) {
        $names[] = (string) $row[0];
    }
    return $names;
}

function mx_connect(string $dsn, string $driver, string $user, string $password): PDO
{
    $options = [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION];
    if ($driver === 'mysql' && defined('PDO::MYSQL_ATTR_MULTI_STATEMENTS')) {
        $options[PDO::MYSQL_ATTR_MULTI_STATEMENTS] = false;
    }
    return new PDO($dsn, $user, $password, $options);
}
)PHP";

// This piece has to come first, with the opening tag as its very first bytes: PHP prints whatever
// stands before the tag, and that would reach stdout ahead of the outcome. The raw string
// therefore begins on the delimiter's line, and the two pieces after it carry no tag.
constexpr const char* kMigrationHead = R"PHP(<?php
// Marlix! migration harness: runs create-only statements through PDO and prints one JSON outcome line.
ini_set('display_errors', 'stderr');
error_reporting(E_ALL);
)PHP";

// The outcome rests on table lists taken before and after the run: `created` is what only the
// second list holds, `existing` the requested names found in the first. With table a present and
// IF NOT EXISTS statements for a and b, the answer is created [b] and existing [a]. An index
// statement is entered as "(unnamed)" and so shows up in neither, but its failure still lands in
// `errors`, and one error is enough to make `ok` false. A DSN that does not start with "sqlite:"
// is treated as mysql. The user and password come from the environment, not from the job.
constexpr const char* kMigrationBody = R"PHP(
function mx_main(array $argv): array
{
    $job = mx_read_job($argv);
    if ($job === null) {
        return ['ok' => false, 'created' => [], 'existing' => [], 'errors' => ['(job): the job document could not be read']];
    }
    $dsn = isset($job['dsn']) && is_scalar($job['dsn']) ? (string) $job['dsn'] : '';
    $user = (string) getenv('QUINDEL_DB_USER');
    $password = (string) getenv('QUINDEL_DB_PASSWORD');
    $statements = isset($job['statements']) && is_array($job['statements']) ? $job['statements'] : [];
    $driver = strncmp($dsn, 'sqlite:', 7) === 0 ? 'sqlite' : 'mysql';
    try {
        $pdo = mx_connect($dsn, $driver, $user, $password);
    } catch (Throwable $failure) {
        return ['ok' => false, 'created' => [], 'existing' => [], 'errors' => ['(connect): ' . $driver . ': ' . $failure->getMessage()]];
    }
    $before = mx_list_tables($pdo, $driver);
    $requested = [];
    $errors = [];
    foreach ($statements as $statement) {
        $sql = is_scalar($statement) ? (string) $statement : '';
        $name = mx_table_name_of($sql);
        $requested[] = $name;
        if (!mx_statement_allowed($sql)) {
            $errors[] = $name . ': ' . $driver . ': refused: only CREATE TABLE statements are permitted in a migration job';
            continue;
        }
        try {
            mx_exec_create($pdo, $driver, $sql);
        } catch (Throwable $failure) {
            $errors[] = $name . ': ' . $driver . ': ' . $failure->getMessage();
        }
    }
    $after = mx_list_tables($pdo, $driver);
    $created = array_values(array_diff($after, $before));
    $existing = [];
    foreach ($requested as $name) {
        if (in_array($name, $before, true)) {
            $existing[] = $name;
        }
    }
    return ['ok' => $errors === [], 'created' => $created, 'existing' => $existing, 'errors' => $errors];
}

echo json_encode(mx_main($argv), JSON_INVALID_UTF8_SUBSTITUTE);)PHP";

// The stderr setting matters more here than in the migration head: the site's code runs inside
// this process under an output buffer, and warnings shown on stdout would be captured as part of
// the handler's response.
constexpr const char* kHandlerHead = R"PHP(<?php
// Marlix! handler-test harness: lays the schema down, fakes the request and captures what the entry echoes.
ini_set('display_errors', 'stderr');
error_reporting(E_ALL);
)PHP";

// Any database error ends the run before the handler is included. The query is cut off the route,
// so "/send?x=1" gives $_GET x=1 and REQUEST_URI "/send"; the payload reaches $_POST for POST and
// PUT alone. The entry is included inside a static closure, so its variables cannot overwrite the
// harness's locals. Buffers the handler left open are emptied from the innermost outwards, each
// text placed in front of what was gathered, which keeps the output in order; after an exception
// they are discarded. Statements go straight to exec, since SQLite accepts IF NOT EXISTS on an
// index.
constexpr const char* kHandlerBody = R"PHP(
// The errors, the tables the statements created and the requested tables that were there already.
function mx_prepare_database(string $path, array $statements): array
{
    if ($path === '' || $statements === []) {
        return [[], 0, 0];
    }
    try {
        $pdo = mx_connect('sqlite:' . $path, 'sqlite', '', '');
    } catch (Throwable $failure) {
        return [['(connect): sqlite: ' . $failure->getMessage()], 0, 0];
    }
    $before = mx_list_tables($pdo, 'sqlite');
    $errors = [];
    $existing = 0;
    foreach ($statements as $statement) {
        $sql = is_scalar($statement) ? (string) $statement : '';
        if (!mx_statement_allowed($sql)) {
            $errors[] = 'refused: only CREATE TABLE statements are permitted in a handler test';
            continue;
        }
        $name = mx_table_name_of($sql);
        if ($name !== '(unnamed)' && in_array($name, $before, true)) {
            $existing++;
        }
        try {
            $pdo->exec($sql);
        } catch (Throwable $failure) {
            $errors[] = $failure->getMessage();
        }
    }
    $created = count(array_diff(mx_list_tables($pdo, 'sqlite'), $before));
    $pdo = null;
    return [$errors, $created, $existing];
}

function mx_main(array $argv): array
{
    $job = mx_read_job($argv);
    if ($job === null) {
        return ['ok' => false, 'response' => '', 'error' => 'the job document could not be read'];
    }
    $route = isset($job['route']) && is_string($job['route']) ? $job['route'] : '/';
    $method = strtoupper(isset($job['method']) && is_string($job['method']) ? $job['method'] : 'GET');
    $payload = isset($job['payload']) && is_array($job['payload']) ? $job['payload'] : [];
    $path = isset($job['sqlitePath']) && is_string($job['sqlitePath']) ? $job['sqlitePath'] : '';
    $statements = isset($job['statements']) && is_array($job['statements']) ? $job['statements'] : [];
    [$errors, $created, $existing] = mx_prepare_database($path, $statements);
    if ($errors !== []) {
        return ['ok' => false, 'response' => '', 'error' => 'the test database could not be prepared: ' . implode('; ', $errors), 'dbCreated' => 0, 'dbExisting' => $existing];
    }
    $get = [];
    $cut = strpos($route, '?');
    if ($cut !== false) {
        parse_str(substr($route, $cut + 1), $get);
        $route = substr($route, 0, $cut);
    }
    $_GET = $get;
    $_SERVER['REQUEST_METHOD'] = $method;
    $_SERVER['REQUEST_URI'] = $route;
    $_SERVER['SCRIPT_NAME'] = '/mx-routes.php';
    $_POST = ($method === 'POST' || $method === 'PUT') ? $payload : [];
    if ($path !== '') {
        putenv('QUINDEL_SQLITE_PATH=' . $path);
        $_ENV['QUINDEL_SQLITE_PATH'] = $path;
    }
    $folder = __DIR__;
    chdir($folder);
    $entry = is_file($folder . '/mx-test-entry.php') ? $folder . '/mx-test-entry.php' : $folder . '/mx-routes.php';
    $level = ob_get_level();
    ob_start();
    try {
        (static function (string $mx_entry): void {
            include $mx_entry;
        })($entry);
    } catch (Throwable $failure) {
        while (ob_get_level() > $level) {
            ob_end_clean();
        }
        $where = $failure->getMessage() . ' in ' . basename($failure->getFile()) . ' on line ' . $failure->getLine();
        return ['ok' => false, 'response' => '', 'error' => $where, 'dbCreated' => $created, 'dbExisting' => $existing];
    }
    $response = '';
    while (ob_get_level() > $level) {
        $response = (string) ob_get_clean() . $response;
    }
    return ['ok' => true, 'response' => $response, 'dbCreated' => $created, 'dbExisting' => $existing];
}

echo json_encode(mx_main($argv), JSON_INVALID_UTF8_SUBSTITUTE);)PHP";

}  // namespace

std::string_view migration_harness_script() {
    // Sharing the rule text makes both harnesses accept and refuse the same statements. In "CREATE
    // TABLE t (a TEXT DEFAULT ';');" the scan jumps from quote to quote, meets the last ";" with
    // nothing behind it and accepts. "CREATE TABLE t (a INT); DROP TABLE t" is refused for the
    // text after its first ";". A doubled quote, as in 'a''b', is read as two literals side by
    // side, which ends at the same place.
    static const std::string script = std::string(kMigrationHead) + kStatementRule + kMigrationBody;
    // The static string owns the text behind the returned view, so the view stays valid after the
    // return. It is built on the first call, once even if several threads arrive together.
    return script;
}

// The script finds the site through its own __DIR__, so it has to be written into the same folder
// as the site's files, as run_handler_test does. There it includes mx-test-entry.php when that
// file exists, otherwise mx-routes.php.
std::string_view handler_test_harness_script() {
    static const std::string script = std::string(kHandlerHead) + kStatementRule + kHandlerBody;
    return script;
}

}  // namespace marlix
