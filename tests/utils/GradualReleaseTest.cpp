// Freeing a large buffer in steps hands back only the buffer's own pages:
// a copy that shares it, and the memory around it, keep their bytes.

#include "utils/GradualRelease.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace
{

// Handed-back pages read as zeros: any other byte shows they were kept.
QByteArray filled(qsizetype size, char byte)
{
    return QByteArray(size, byte);
}

TEST(GradualRelease, OnlyABufferNobodyElseHoldsLosesItsPages)
{
    const qsizetype size = 3 * GradualRelease::kStepBytes + 12345;
    // A copy shares the bytes: releasing one must leave the other whole.
    QByteArray kept = filled(size, 'a');
    QByteArray shared = kept;
    GradualRelease::release(std::move(shared));
    EXPECT_EQ(kept, filled(size, 'a'));

    // Buffers of odd sizes between others: the neighbours keep their bytes.
    for (const qsizetype odd : {size, size + 1, qsizetype(2 * GradualRelease::kStepBytes), qsizetype(4096)}) {
        QByteArray before = filled(1 << 20, 'b');
        QByteArray released = filled(odd, 'c');
        QByteArray after = filled(1 << 20, 'd');
        GradualRelease::release(std::move(released));
        EXPECT_TRUE(released.isEmpty());
        EXPECT_EQ(before, filled(1 << 20, 'b')) << odd;
        EXPECT_EQ(after, filled(1 << 20, 'd')) << odd;
        // The allocator takes back what was freed and hands it out again.
        const QByteArray again = filled(odd, 'e');
        EXPECT_EQ(again, filled(odd, 'e')) << odd;
    }
}

} // namespace
