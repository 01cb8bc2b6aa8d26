// Reads a JSON value with a record type's sticky reader, for tests: the sentence it ends with ("" when read).
#pragma once

#include <string>

#include "base/json_reader.hpp"

namespace marlix::testing_support {

template <typename R>
std::string read_why(const json& value, R& out) {
    JsonReader r(value);
    R::read(r, out);
    return r.why();
}

}  // namespace marlix::testing_support
