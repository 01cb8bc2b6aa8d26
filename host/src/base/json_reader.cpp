/*
 * Reads typed values out of a parsed JSON tree and keeps the first failure. A reader made by field
 * shares its parent's failure slot, so a record can read its fields in a row and test once at the
 * end; after a failure the later reads do nothing and answer false or null. Out parameters are
 * written only when a read succeeds. Readers point into the tree, which must outlive them.
 */
#include "base/json_reader.hpp"

#include <cmath>
#include <limits>

namespace marlix {

namespace {

// why answers a reference, so the empty text needs an object that outlives the call.
const std::string kNoFailure;

}  // namespace

JsonReader JsonReader::field(const char* key) const {
    // No failure is recorded here: an absent key, or a parent that is not an object, gives a
    // reader without a value, and a required read on it then says "missing field". Calling object
    // on the parent first yields the sentence about its type instead.
    if (!ok() || !value_ || !value_->is_object()) return {nullptr, key, failure_};
    auto it = value_->find(key);
    return {it == value_->end() ? nullptr : &*it, key, failure_};
}

const std::string& JsonReader::why() const { return *failure_ ? **failure_ : kNoFailure; }

// Answers false so that a read can end in "return fail(...)". A later reason never replaces the
// first one.
bool JsonReader::fail(std::string why) const {
    if (ok()) *failure_ = std::move(why);
    return false;
}

const json* JsonReader::required() const {
    if (!ok()) return nullptr;
    if (!value_) {
        fail(missing_field(key_));
        return nullptr;
    }
    // A JSON null is a value here, not a missing field: text on it fails with "invalid type: null,
    // expected a string".
    return value_;
}

bool JsonReader::object(const char* record_name) const {
    const json* v = required();
    if (!v) return false;
    if (!v->is_object()) return fail(invalid_type(*v, std::string("struct ") + record_name));
    return true;
}

bool JsonReader::text(std::string& out) const {
    const json* v = required();
    if (!v) return false;
    if (!v->is_string()) return fail(invalid_type(*v, "a string"));
    out = v->get<std::string>();
    return true;
}

bool JsonReader::optional_text(std::optional<std::string>& out) const {
    if (!ok()) return false;
    if (!present()) {
        // Absence is a success and clears out, so a value from an earlier read does not stay
        // behind.
        out.reset();
        return true;
    }
    if (!value_->is_string()) return fail(invalid_type(*value_, "a string"));
    out = value_->get<std::string>();
    return true;
}

bool JsonReader::boolean(bool& out) const {
    const json* v = required();
    if (!v) return false;
    if (!v->is_boolean()) return fail(invalid_type(*v, "a boolean"));
    out = v->get<bool>();
    return true;
}

bool JsonReader::optional_boolean(std::optional<bool>& out) const {
    if (!ok()) return false;
    if (!present()) {
        out.reset();
        return true;
    }
    if (!value_->is_boolean()) return fail(invalid_type(*value_, "a boolean"));
    out = value_->get<bool>();
    return true;
}

bool JsonReader::i64(std::int64_t& out) const {
    const json* v = required();
    if (!v) return false;
    // True for signed and unsigned storage alike, but not for a float: 1.0 is refused as a type.
    if (!v->is_number_integer()) return fail(invalid_type(*v, "i64"));
    // Tested before the signed read, which would turn 9223372036854775808 into a negative number.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return fail(invalid_value(*v, "i64"));
    out = v->get<std::int64_t>();
    return true;
}

bool JsonReader::u64(std::uint64_t& out) const {
    const json* v = required();
    if (!v) return false;
    if (!v->is_number_integer()) return fail(invalid_type(*v, "u64"));
    // Signed storage can also hold a non-negative number, so the sign is tested rather than the
    // storage type; -1 is refused as a value.
    if (!v->is_number_unsigned() && v->get<std::int64_t>() < 0) return fail(invalid_value(*v, "u64"));
    out = v->get<std::uint64_t>();
    return true;
}

bool JsonReader::optional_u64(std::optional<std::uint64_t>& out) const {
    if (!ok()) return false;
    if (!present()) {
        out.reset();
        return true;
    }
    // Read into a local, so a refused value leaves out as it was.
    std::uint64_t n = 0;
    if (!u64(n)) return false;
    out = n;
    return true;
}

bool JsonReader::u32(std::uint32_t& out) const {
    const json* v = required();
    if (!v) return false;
    if (!v->is_number_integer()) return fail(invalid_type(*v, "u32"));
    // Each storage type is compared in its own signedness, so a negative number cannot pass as a
    // large unsigned one. 4294967295 fits and 4294967296 does not.
    const bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= 0xFFFFFFFFull
                                              : v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= 0xFFFFFFFFll;
    if (!fits) return fail(invalid_value(*v, "u32"));
    out = std::uint32_t(v->get<std::uint64_t>());
    return true;
}

bool JsonReader::u16(std::uint16_t& out) const {
    const json* v = required();
    if (!v) return false;
    if (!v->is_number_integer()) return fail(invalid_type(*v, "u16"));
    if (v->is_number_unsigned() ? v->get<std::uint64_t>() > 65535
                                : (v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > 65535))
        return fail(invalid_value(*v, "u16"));
    out = std::uint16_t(v->get<std::int64_t>());
    return true;
}

bool JsonReader::f32(float& out) const {
    const json* v = required();
    if (!v) return false;
    if (!v->is_number()) return fail(invalid_type(*v, "f32"));
    const double d = v->get<double>();
    // Integers are accepted too. 1e39 is finite as a double but beyond the largest float, about
    // 3.4e38, so it is refused before the narrowing.
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return fail(invalid_value(*v, "f32"));
    out = float(d);
    return true;
}

const json* JsonReader::list() const {
    const json* v = required();
    if (!v) return nullptr;
    if (!v->is_array()) {
        fail(invalid_type(*v, "a sequence"));
        return nullptr;
    }
    return v;
}

bool JsonReader::texts(std::vector<std::string>& out) const {
    const json* seq = list();
    if (!seq) return false;
    // Gathered aside and moved out at the end: ["a", 1] fails on the 1 and leaves out untouched.
    std::vector<std::string> read;
    read.reserve(seq->size());
    for (const auto& item : *seq) {
        if (!item.is_string()) return fail(invalid_type(item, "a string"));
        read.push_back(item.get<std::string>());
    }
    out = std::move(read);
    return true;
}

}  // namespace marlix
