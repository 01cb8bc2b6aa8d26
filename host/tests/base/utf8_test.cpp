// The check that a text is valid UTF-8 answers what comparing it with its lossy copy answered, without the copy.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

namespace marlix {
namespace {

TEST(Utf8Valid, AgreesWithTheLossyCopyAtEveryPlaceInALongText) {
    // Each sequence at every offset of a long ASCII text, so it falls inside, across and after the runs the check
    // takes eight bytes at a time, and at the very end where a sequence can be cut short.
    const std::string sequences[] = {"\xc3\xa9",
                                     "\xe2\x82\xac",
                                     "\xf0\x9f\x98\x80",
                                     "\xef\xbf\xbd",
                                     "\xf4\x8f\xbf\xbf",
                                     "\xc3",
                                     "\xe2\x82",
                                     "\xf0\x9f\x98",
                                     "\x80",
                                     "\xbf",
                                     "\xc0\xaf",
                                     "\xc1\xbf",
                                     "\xe0\x80\xaf",
                                     "\xe0\x9f\xbf",
                                     "\xed\xa0\x80",
                                     "\xed\xbf\xbf",
                                     "\xf0\x8f\xbf\xbf",
                                     "\xf4\x90\x80\x80",
                                     "\xf5\x80\x80\x80",
                                     "\xff",
                                     "\xc3\xa9\xc3",
                                     "\xe2\x82\x41",
                                     "\xef\xbf\x41",
                                     std::string("\0", 1)};
    for (const auto& seq : sequences) {
        for (size_t at = 0; at <= 20; ++at) {
            const std::string text = std::string(at, 'a') + seq + std::string(20 - at % 9, 'b');
            EXPECT_EQ(utf8_valid(text), utf8_lossy(text) == text) << "at " << at;
            const std::string tail = std::string(at, 'a') + seq;
            EXPECT_EQ(utf8_valid(tail), utf8_lossy(tail) == tail) << "at the end after " << at;
        }
    }
    EXPECT_TRUE(utf8_valid(""));
    EXPECT_TRUE(utf8_valid("\xf0\x9f\x98\x80 caf\xc3\xa9 \xe2\x82\xac"));
    EXPECT_FALSE(utf8_valid("caf\xc3"));
    EXPECT_FALSE(utf8_valid("\xed\xa0\x80"));  // a surrogate
}

}  // namespace
}  // namespace marlix
