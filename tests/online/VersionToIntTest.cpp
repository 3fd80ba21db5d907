#include <gtest/gtest.h>

#include "online/UpdateCheck.h"

namespace {

TEST(VersionToInt, Cases) {
    const struct {
        const char *text;
        std::int32_t value;
    } cases[] = {
        {"0.1.2", 102},
        {"0.0.0.1", 1},
        {"0.0.0.0", 0},
        {"", 0},
        {"1.10", 110},
        {"1.100", 200},
        {"2.0", 200},
        {"1..2", 10002},
        {"0.0.9", 9},
        {"0.0.10", 10},
        {"0.9.9", 909},
        {"3a", 3},        // stops at the first other character
        {"a.1", 1},       // a part that starts with a letter counts 0
        {"  7. 8", 708},  // blanks before a number
        {"7 .8", 708},    // ... and after it, where reading stops
        {"+5.-1", 499},   // signs
        {"$1F", 31},      // hexadecimal after $, x, X, 0x, 0X
        {"x10.X10", 1616},
        {"0x1f.0Xa", 3110},
        {"-$2", -2},
        {"0xg", 0},  // a prefix without digits
        {"1.$", 100},
        {"\t5", 0},  // only blanks are skipped
        {"1.2.3.4.5", 102030405},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},  // 32-bit wrap-around
        {"4294967297", 1},
        {"21474836.48", -2147483648},  // wraps while multiplying by 100
        {"0xFFFFFFFF", -1},
        {"99.99.99.99.99", int32_t(std::uint32_t(9999999999ULL % 4294967296ULL))},
    };
    for (const auto &c : cases) EXPECT_EQ(VersionToInt(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

}  // namespace
