#pragma once

#include <QByteArray>

#include <optional>

// Which code points a TrueType font can draw, read from its character map:
// one bit per code point 0 to 0x10FFFF.
class GlyphCoverage
{
public:
    static constexpr int kBytes = 0x110000 / 8; // 139,264

    GlyphCoverage();

    // Formats 12 and 4 of the Unicode subtables; a font whose map cannot be
    // read covers the printable ASCII letters (32 to 126) besides what was read.
    static GlyphCoverage fromTrueType(const QByteArray &font);
    // The offset of the "cmap" table, or none.
    static std::optional<quint32> _findTable(const QByteArray &font);

    GlyphCoverage intersect(const GlyphCoverage &other) const;
    bool covers(char32_t codePoint) const
    {
        return codePoint < 0x110000 && (quint8(bits.constData()[codePoint >> 3]) & (1u << (codePoint & 7))) != 0;
    }
    void add(char32_t codePoint)
    {
        if (codePoint < 0x110000) bits.data()[codePoint >> 3] |= char(1u << (codePoint & 7));
    }

    QByteArray bits;
};
