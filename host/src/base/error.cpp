/*
 * Builds the error values, renders them for the user and for logs, and writes failures to standard
 * error. The factories set the kind and the fields that the two plain_ functions later switch on;
 * display and debug pass that text through redaction before it leaves. Causes form a chain of
 * shared, constant links, so copying or wrapping an error shares the chain instead of duplicating
 * it.
 */
#include "base/error.hpp"

#include <cstring>
#include <exception>
#include <unistd.h>

#include "base/leaving_text.hpp"

namespace marlix {

namespace {
std::shared_ptr<const Cause> wrap(std::optional<Cause> c) {
    if (!c) return nullptr;
    return std::make_shared<const Cause>(std::move(*c));
}
}  // namespace

AppError AppError::database(std::string sqlite_text) {
    AppError e;
    e.kind_ = Kind::Database;
    e.cause_ = std::make_shared<const Cause>(Cause{std::move(sqlite_text), nullptr});
    return e;
}

AppError AppError::json(std::string json_text) {
    AppError e;
    e.kind_ = Kind::Json;
    e.cause_ = std::make_shared<const Cause>(Cause{std::move(json_text), nullptr});
    return e;
}

// The operation is a noun phrase and os_text has no closing stop, because display puts "The "
// before the one and "." after the other: "app data directory's creation" becomes "The app data
// directory's creation could not be completed for <path>: <text>."
AppError AppError::io(std::string operation, std::string path, std::string os_text) {
    AppError e;
    e.kind_ = Kind::Io;
    e.operation_ = std::move(operation);
    e.path_ = std::move(path);
    e.cause_ = std::make_shared<const Cause>(Cause{std::move(os_text), nullptr});
    return e;
}

AppError AppError::invalid(std::string message, std::optional<Cause> cause) {
    AppError e;
    e.kind_ = Kind::Invalid;
    e.message_ = std::move(message);
    e.cause_ = wrap(std::move(cause));
    return e;
}

// Differs from invalid only in the flag. report_error does not test it, so the caller has to ask
// logged() first.
AppError AppError::unlogged(std::string message) {
    AppError e = invalid(std::move(message));
    e.logged_ = false;
    return e;
}

AppError AppError::storage(std::string message, std::optional<Cause> cause) {
    AppError e;
    e.kind_ = Kind::Storage;
    e.message_ = std::move(message);
    e.cause_ = wrap(std::move(cause));
    return e;
}

// The display of a Json error is a fixed sentence without the parser's words, so those are taken
// from the cause.
std::string failure_text(const AppError& error) {
    if (error.kind() == AppError::Kind::Json && error.cause()) return error.cause()->text;
    return error.display();
}

std::string AppError::display() const { return redact_secrets(plain_display()); }

namespace {
// The longest path the system opens (PATH_MAX): past it the path holds a caller's text rather than a file.
constexpr std::size_t kMaxShownPathBytes = 4096;
}  // namespace

// The Database and Json sentences leave their cause out; it shows only in the debug form and in
// the line of report_error. An Io sentence carries the system's text itself.
std::string AppError::plain_display() const {
    switch (kind_) {
        case Kind::Database:
            return "The app could not read or write the data it stores. Check that the folder holding the project "
                   "still exists and is writable, then try again.";
        case Kind::Json:
            return "The app could not read or write one of its data files. The file may be damaged or edited "
                   "outside the app; try again, and restore the project from a version if it keeps failing.";
        case Kind::Io:
            // A path can carry a caller's text (a page id, a name): one longer than any the system takes is
            // quoted as an excerpt with its size.
            return "The " + operation_ + " could not be completed for " +
                   (path_.size() <= kMaxShownPathBytes ? path_ : quoted_text(path_)) + ": " +
                   (cause_ ? cause_->text : "") + ".";
        case Kind::Invalid:
        case Kind::Storage: return message_;
    }
    // Reached only if kind_ holds none of the listed values. The switch has no default, so a
    // compiler that checks enum switches can point out a Kind added later.
    return message_;
}

std::string AppError::debug() const { return redact_secrets(plain_debug()); }

std::string AppError::plain_debug() const {
    auto chain = [this] {
        std::string s;
        // Outermost cause first: "a" caused by "b" gives "Some(a <- b)", and no cause gives
        // "None".
        for (const Cause* c = cause_.get(); c; c = c->next.get()) s += (s.empty() ? "" : " <- ") + c->text;
        return s.empty() ? std::string("None") : "Some(" + s + ")";
    };
    switch (kind_) {
        case Kind::Database: return "Database(" + (cause_ ? cause_->text : "") + ")";
        case Kind::Json: return "Json(" + (cause_ ? cause_->text : "") + ")";
        case Kind::Io:
            return "Io { operation: \"" + operation_ +
                   "\", path: " + (path_.size() <= kMaxShownPathBytes ? "\"" + path_ + "\"" : quoted_text(path_)) +
                   ", source: " + chain() + " }";
        case Kind::Invalid: return "Invalid { message: \"" + message_ + "\", source: " + chain() + " }";
        case Kind::Storage: return "Storage { message: \"" + message_ + "\", source: " + chain() + " }";
    }
    return "AppError";
}

// The sentence becomes a new first link and the existing chain hangs behind it, so the wrapping
// error still reaches the system's or parser's own text.
Cause AppError::as_cause() const { return Cause{display(), cause_}; }

AppError invalid_error(std::string message) { return AppError::invalid(std::move(message)); }

const char* current_exception_text() {
    try {
        // Rethrows the exception being handled so that its type can be matched here. With none
        // being handled, a bare throw ends the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

std::string report_error(const AppError& error) {
    const std::string display = error.display();
    std::string whole = display;
    for (const Cause* c = error.cause(); c; c = c->next.get()) whole += ": " + c->text;
    // A cause may be the outside world's own text (a server's answer): it is redacted like the sentence.
    const std::string line = leaving_text(std::move(whole)) + "\n";
    // One write, so lines of concurrent failures never interleave.
    const char* p = line.data();
    size_t left = line.size();
    // Usually one pass. A partial write moves p on and sends the rest; a result of zero or below
    // drops what is left, and the caller still gets its sentence.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
    return leaving_text(display);
}

std::string os_error_text(int errnum) {
    char buf[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // The GNU form answers a pointer that need not be buf, so only s is read. On Linux, errno 2
    // gives "No such file or directory (os error 2)".
    const char* s = strerror_r(errnum, buf, sizeof buf);
    return s ? std::string(s) + " (os error " + std::to_string(errnum) + ")" : "unknown error";
#else
    // The POSIX form answers a status and puts the text in buf, which is read only after a zero
    // status.
    if (strerror_r(errnum, buf, sizeof buf) != 0) return "unknown error";
    return std::string(buf);
#endif
}

}  // namespace marlix
