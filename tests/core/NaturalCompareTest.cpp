/*
 * Runs a table of string pairs through naturalCompare in both argument orders.
 */
#include "core/NaturalCompare.h"

#include <gtest/gtest.h>

using hl::naturalCompare;

TEST(NaturalCompare, ReadsDigitRunsAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        Qt::CaseSensitivity cs;
        // Compared for equality, not just by sign: returning 2 where 1 is listed would fail.
        int expected;
    } cases[] = {
        {"file2", "file10", Qt::CaseSensitive, -1},
        {"1.10", "1.9", Qt::CaseSensitive, 1},
        {"1.0", "1.0.1", Qt::CaseSensitive, -1},
        {"007", "7", Qt::CaseSensitive, 0},
        {"99999999999999999999999", "100000000000000000000000", Qt::CaseSensitive, -1},  // no overflow
        {"iOS 17.2", "ios 17.10", Qt::CaseInsensitive, -1},
        {"B", "a", Qt::CaseSensitive, -1},
        {"B", "a", Qt::CaseInsensitive, 1},
        {"", "", Qt::CaseSensitive, 0},
        {"a", "", Qt::CaseSensitive, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(naturalCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.cs), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result: "file2" against "file10" gives -1, so the
        // reverse gives 1, while "007" and "7" tie at 0 both ways.
        EXPECT_EQ(naturalCompare(QString::fromUtf8(c.b), QString::fromUtf8(c.a), c.cs), -c.expected) << c.b << " vs " << c.a;
    }
}
