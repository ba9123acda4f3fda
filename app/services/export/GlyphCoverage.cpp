/*
 * Reads a TrueType font's character map into one bit per code point. fromTrueType finds the "cmap"
 * table, picks a Unicode subtable and hands it to the reader for its format, which sets the bits.
 * Reads go through FontBytes, which throws at the end of the data; fromTrueType catches that,
 * keeps the bits set so far and adds printable ASCII.
 */
#include "services/export/GlyphCoverage.h"

#include <stdexcept>

namespace
{

// Big-endian reads that fail when they would run past the font's bytes.
class FontBytes
{
public:
    // Keeps a reference, so the byte array must outlive this reader.
    explicit FontBytes(const QByteArray &data) : m_data(data) {}
    quint16 u16(quint64 at) const
    {
        need(at, 2);
        return quint16(byte(at) << 8 | byte(at + 1));
    }
    quint32 u32(quint64 at) const
    {
        need(at, 4);
        return quint32(byte(at)) << 24 | quint32(byte(at + 1)) << 16 | quint32(byte(at + 2)) << 8 | byte(at + 3);
    }
    quint64 size() const { return quint64(m_data.size()); }

private:
    quint8 byte(quint64 at) const { return quint8(m_data.constData()[at]); }
    // Offsets are 64-bit while the font's own values have at most 32 bits, so the sums made from
    // them here cannot wrap round and slip past this test.
    void need(quint64 at, quint64 count) const
    {
        if (at + count > quint64(m_data.size())) throw std::out_of_range("offset beyond the font data");
    }
    const QByteArray &m_data;
};

void readFormat12(const FontBytes &font, quint64 table, GlyphCoverage &coverage)
{
    const quint32 groups = font.u32(table + 12);
    for (quint64 g = 0; g < groups; ++g) {
        const quint64 at = table + 16 + g * 12;
        const quint32 start = font.u32(at);
        const quint32 end = font.u32(at + 4);
        const quint32 glyph = font.u32(at + 8);
        // Glyph numbers rise with the code point: a group from 65 with glyph 36 gives 66 glyph 37.
        // Glyph 0 means "missing" and is not counted. The 64-bit counter and the 0x110000 limit
        // end the loop even when the group's end is 0xFFFFFFFF.
        for (quint64 c = start; c <= end && c < 0x110000; ++c)
            if (quint32(glyph + (c - start)) != 0) coverage.add(char32_t(c));
    }
}

void readFormat4(const FontBytes &font, quint64 table, GlyphCoverage &coverage)
{
    // The table stores twice the segment count.
    const quint32 segments = font.u16(table + 6) / 2;
    const quint64 ends = table + 14;
    // Two padding bytes follow the end codes, hence 16 and not 14. With 3 segments the ends start
    // at 14, the starts at 22, the deltas at 28 and the range offsets at 34.
    const quint64 starts = table + 16 + 2ull * segments;
    const quint64 deltas = starts + 2ull * segments;
    const quint64 rangeOffsets = deltas + 2ull * segments;
    for (quint32 s = 0; s < segments; ++s) {
        const quint32 end = font.u16(ends + 2ull * s);
        const quint32 start = font.u16(starts + 2ull * s);
        const quint16 delta = font.u16(deltas + 2ull * s);
        const quint64 rangeAt = rangeOffsets + 2ull * s;
        const quint16 rangeOffset = font.u16(rangeAt);
        // 0xFFFF is left out: the format's closing segment uses it as an end mark.
        for (quint32 c = start; c <= end && c < 0xFFFF; ++c) {
            if (rangeOffset == 0) {
                // The sum is taken modulo 65536, so a large delta acts as a negative one: 65 +
                // 65500 gives glyph 29.
                if (quint16(c + delta) != 0) coverage.add(char32_t(c));
                continue;
            }
            // The range offset counts bytes from its own position in the table. With rangeAt 100,
            // offset 8 and start 65, the glyph of 67 is at 100 + 8 + 4 = 112.
            const quint64 at = rangeAt + rangeOffset + 2ull * (c - start);
            // Skips just this character; letting u16 throw would end the reading of the segments
            // that follow.
            if (at + 1 >= font.size()) continue;
            const quint16 glyph = font.u16(at);
            if (glyph != 0 && quint16(glyph + delta) != 0) coverage.add(char32_t(c));
        }
    }
}

} // namespace

GlyphCoverage::GlyphCoverage() : bits(kBytes, '\0') {}

// The table directory has its count at byte 4 and 16-byte records from byte 12, each with the tag
// first and the table's offset 8 bytes in. Data that ends too early gives none, the same as a font
// without the table.
std::optional<quint32> GlyphCoverage::_findTable(const QByteArray &font)
{
    try {
        const FontBytes bytes(font);
        const quint16 tables = bytes.u16(4);
        for (quint32 i = 0; i < tables; ++i) {
            const quint64 record = 12 + 16ull * i;
            if (bytes.u32(record) == 0x636D6170) return bytes.u32(record + 8); // "cmap"
        }
    } catch (const std::out_of_range &) {
    }
    return std::nullopt;
}

GlyphCoverage GlyphCoverage::fromTrueType(const QByteArray &font)
{
    GlyphCoverage coverage;
    try {
        const FontBytes bytes(font);
        const std::optional<quint32> cmap = _findTable(font);
        if (!cmap) throw std::runtime_error("no cmap");
        const quint16 records = bytes.u16(quint64(*cmap) + 2);
        std::optional<quint64> format12;
        std::optional<quint64> format4;
        for (quint32 i = 0; i < records; ++i) {
            const quint64 record = quint64(*cmap) + 4 + 8ull * i;
            const quint16 platform = bytes.u16(record);
            const quint16 encoding = bytes.u16(record + 2);
            // Platform 0 is Unicode; platform 3 is Windows, where encodings 1 and 10 are its
            // Unicode maps. Other subtables number characters differently and would set wrong
            // bits.
            if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
            const quint64 table = quint64(*cmap) + bytes.u32(record + 4);
            const quint16 format = bytes.u16(table);
            if (format == 12 && !format12) format12 = table;
            if (format == 4 && !format4) format4 = table;
        }
        // Format 12 is preferred because it can map code points above 0xFFFF, which format 4
        // cannot.
        if (format12)
            readFormat12(bytes, *format12, coverage);
        else if (format4)
            readFormat4(bytes, *format4, coverage);
        else
            throw std::runtime_error("no unicode cmap");
    } catch (const std::exception &) {
        for (char32_t c = 32; c <= 126; ++c)
            coverage.add(c);
    }
    return coverage;
}

// A code point stays only if both fonts have it. The loop reads kBytes from each array, so bits
// must keep that length.
GlyphCoverage GlyphCoverage::intersect(const GlyphCoverage &other) const
{
    GlyphCoverage both;
    char *out = both.bits.data();
    const char *a = bits.constData();
    const char *b = other.bits.constData();
    for (int i = 0; i < kBytes; ++i)
        out[i] = char(a[i] & b[i]);
    return both;
}
