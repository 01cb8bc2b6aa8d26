// The one reader for JSON records: a cursor whose failure is sticky.
//
// Contract:
// - A JsonReader stands on one value, or on nothing (a field that is absent). Cursors made from it with
//   field() and at() share its failure: the first sentence recorded anywhere is the one kept.
// - Once a failure is recorded every read does nothing: it answers false (or null) and leaves its output as it
//   was. A record reader is therefore a straight list of reads with one check where it matters, and the sentence
//   the caller sees is the one of the first read that failed, in read order.
// - A required read on nothing fails with "missing field `<key>`"; an optional read on nothing or on null
//   answers none. Wrong types and values use the sentences of base/json_read.hpp.
// - Reads never throw and never look past the value they stand on.
// - The root owns the failure and must outlive its cursors; cursors are made where they are used.
//
// A record type T offers `static void read(const JsonReader& r, T& out)`; callers check the root afterwards:
//     JsonReader r(value);
//     T::read(r, out);
//     if (!r) return r.error();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix {

class JsonReader {
public:
    explicit JsonReader(const json& value) : value_(&value), failure_(&own_) {}
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // A cursor on the member `key` of this value (on nothing when it is absent or this is not an object).
    [[nodiscard]] JsonReader field(const char* key) const;
    // A cursor on another value (an item of a list); `key` names it if a required read finds it missing.
    [[nodiscard]] JsonReader at(const json* value, const char* key = "") const { return {value, key, failure_}; }

    [[nodiscard]] bool ok() const { return !failure_->has_value(); }
    explicit operator bool() const { return ok(); }
    // The first failure's sentence; empty while ok.
    [[nodiscard]] const std::string& why() const;
    // Records `why` unless a failure is already recorded. Answers false.
    bool fail(std::string why) const;
    // The failure as the error of a reader that answers Result<T>: `if (!r) return r.error();`.
    [[nodiscard]] AppError error() const { return AppError::json(why()); }

    // What the cursor stands on: null when it stands on nothing or the reader has failed.
    [[nodiscard]] const json* value() const { return ok() ? value_ : nullptr; }
    // The value is there and is not null.
    [[nodiscard]] bool present() const { return ok() && value_ && !value_->is_null(); }
    // The value, or null after recording "missing field `key`".
    const json* required() const;

    // The value is an object; otherwise "invalid type: ..., expected struct <record_name>".
    bool object(const char* record_name) const;
    bool text(std::string& out) const;
    bool optional_text(std::optional<std::string>& out) const;
    bool boolean(bool& out) const;
    bool optional_boolean(std::optional<bool>& out) const;
    bool i64(std::int64_t& out) const;
    bool u64(std::uint64_t& out) const;
    bool optional_u64(std::optional<std::uint64_t>& out) const;
    bool u32(std::uint32_t& out) const;
    bool u16(std::uint16_t& out) const;
    bool f32(float& out) const;
    // A sequence of strings.
    bool texts(std::vector<std::string>& out) const;
    // The value as a sequence, or null after recording why it is not one.
    const json* list() const;
    // A sequence whose items are read by `read(const JsonReader&, R&)`; `out` is replaced.
    template <typename R, typename Read>
    bool items(std::vector<R>& out, Read&& read) const {
        const json* seq = list();
        if (!seq) return false;
        std::vector<R> read_items;
        read_items.reserve(seq->size());
        for (const auto& item : *seq) {
            R r{};
            read(at(&item, key_), r);
            if (!ok()) return false;
            read_items.push_back(std::move(r));
        }
        out = std::move(read_items);
        return true;
    }
    template <typename R>
    bool records(std::vector<R>& out) const {
        return items(out, [](const JsonReader& r, R& o) { R::read(r, o); });
    }
    template <typename R>
    bool record(R& out) const {
        if (!required()) return false;
        R::read(*this, out);
        return ok();
    }

    // Field shorthands: r.text("id", out.id) reads r.field("id").text(out.id).
    bool object_field(const char* key, const char* record_name) const { return field(key).object(record_name); }
    bool text(const char* key, std::string& out) const { return field(key).text(out); }
    bool optional_text(const char* key, std::optional<std::string>& out) const { return field(key).optional_text(out); }
    bool boolean(const char* key, bool& out) const { return field(key).boolean(out); }
    bool i64(const char* key, std::int64_t& out) const { return field(key).i64(out); }
    bool u64(const char* key, std::uint64_t& out) const { return field(key).u64(out); }
    bool optional_u64(const char* key, std::optional<std::uint64_t>& out) const { return field(key).optional_u64(out); }
    bool u16(const char* key, std::uint16_t& out) const { return field(key).u16(out); }
    bool texts(const char* key, std::vector<std::string>& out) const { return field(key).texts(out); }

private:
    JsonReader(const json* value, const char* key, std::optional<std::string>* failure)
        : value_(value), key_(key), failure_(failure) {}

    const json* value_ = nullptr;
    const char* key_ = "";
    std::optional<std::string> own_;
    std::optional<std::string>* failure_;
};

}  // namespace marlix
