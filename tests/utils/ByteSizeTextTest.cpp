/*
 * Runs formatBytes over a table of sizes and compares each text exactly.
 */
#include "utils/ByteSizeText.h"

#include <gtest/gtest.h>

// The unit steps and the rounding on either side of them.
TEST(ByteSizeText, FormatsBytesAcrossUnits)
{
    // The unit follows the unrounded count, so 1048575 stays "1024 KB"; 10433331 is just under
    // 9.95 MB, hence "9.9".
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},           {1023, "1023 B"},     {1024, "1 KB"},      {1535, "1 KB"},
        {1536, "2 KB"},       {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {2621440, "2.5 MB"},
        {10433331, "9.9 MB"}, {10485760, "10 MB"},  {12582912, "12 MB"}, {5368709120, "5120 MB"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}
