// The one error type of the host and the Result that carries it.
//
// Failures travel as values: a function that can fail answers Result<T>, and the caller passes the error
// on or wraps it. Nothing crosses a module boundary by unwinding.
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace marlix {

// An underlying cause kept for the log line: its display text and, optionally, its own cause.
struct Cause {
    std::string text;
    std::shared_ptr<const Cause> next;
};

class AppError {
public:
    enum class Kind { Database, Json, Io, Invalid, Storage };

    static AppError database(std::string sqlite_text);
    static AppError json(std::string json_text);
    static AppError io(std::string operation, std::string path, std::string os_text);
    static AppError invalid(std::string message, std::optional<Cause> cause = std::nullopt);
    static AppError storage(std::string message, std::optional<Cause> cause = std::nullopt);
    // Invalid whose sentence a command answers as it stands, without the standard-error line of
    // report_error (the few refusals a body gives in its own words).
    static AppError unlogged(std::string message);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool logged() const { return logged_; }
    // The text the user sees, with every remembered secret redacted.
    [[nodiscard]] std::string display() const;
    // The first cause in the chain, or null.
    [[nodiscard]] const Cause* cause() const { return cause_.get(); }
    // Debug form, for logs only (secrets redacted too).
    [[nodiscard]] std::string debug() const;
    // This error as a cause of another one.
    [[nodiscard]] Cause as_cause() const;

    // Io fields (empty for the other kinds).
    [[nodiscard]] const std::string& operation() const { return operation_; }
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    [[nodiscard]] std::string plain_display() const;
    [[nodiscard]] std::string plain_debug() const;

    Kind kind_ = Kind::Invalid;
    std::string message_;    // Invalid, Storage
    std::string operation_;  // Io
    std::string path_;       // Io
    std::shared_ptr<const Cause> cause_;
    bool logged_ = true;
};

// Invalid with a message and no cause.
[[nodiscard]] AppError invalid_error(std::string message);

// The sentence a reader, parser or library gave for a failure, to be set inside a sentence of the caller's: the
// cause of a Json error (JsonReader::error(), a parser's AppError::json), the display text of any other.
[[nodiscard]] std::string failure_text(const AppError& error);

// Writes one line to standard error (display text, then ": " and each cause) and answers the display text;
// both in their leaving form (secrets redacted, length bounded).
std::string report_error(const AppError& error);

// Value or AppError.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Reading the value of a failure, or the error of a success, is a fault of ours: asserted in debug builds.
    T& value() & { return assert(ok()), std::get<0>(v_); }
    const T& value() const& { return assert(ok()), std::get<0>(v_); }
    T&& value() && { return assert(ok()), std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const AppError& error() const { return assert(!ok()), std::get<1>(v_); }

private:
    std::variant<T, AppError> v_;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(AppError error) : e_(std::move(error)) {}
    [[nodiscard]] bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const AppError& error() const { return assert(!ok()), *e_; }

private:
    std::optional<AppError> e_;
};

// The early return of a failure, inside a function that answers a Result of any type:
//     MARLIX_TRY(write_file(path, bytes));           // a Result<void>, or a Result<T> whose value is not needed
//     MARLIX_TRY_SET(auto text, read_file(path));    // declares, or assigns to, the value of a Result<T>
//     MARLIX_TRY_SET(row.id, read_id(record));
// Each passes the error on unchanged; a caller that adds a sentence of its own writes the `if` out.
#define MARLIX_TRY(expr)                                               \
    do {                                                               \
        if (auto marlix_try_ = (expr); !marlix_try_.ok()) [[unlikely]] \
            return marlix_try_.error();                                \
    } while (0)
#define MARLIX_TRY_CAT_(a, b) a##b
#define MARLIX_TRY_NAME_(line) MARLIX_TRY_CAT_(marlix_try_, line)
#define MARLIX_TRY_SET(target, expr) MARLIX_TRY_SET_(target, expr, MARLIX_TRY_NAME_(__LINE__))
#define MARLIX_TRY_SET_(target, expr, tmp) \
    auto tmp = (expr);                     \
    if (!tmp.ok()) [[unlikely]]            \
        return tmp.error();                \
    target = std::move(tmp).value()

// Inside a catch block: the caught exception's what(), or a phrase for one that is not a std::exception.
// Valid until the handler ends.
const char* current_exception_text();

// The operating system's text for an errno value.
std::string os_error_text(int errnum);

}  // namespace marlix
