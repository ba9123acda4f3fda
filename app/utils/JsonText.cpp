/*
 * Appends JSON strings and integers straight to the end of a caller's byte string. The byte that
 * starts a character is looked up in a table built at compile time: plain bytes only lengthen a
 * pending run, an escape flushes that run first, and a multi-byte sequence is checked and then
 * joins the run. Text without escapes is therefore copied in blocks. On malformed UTF-8 the output
 * is cut back to its length at entry.
 */
#include "utils/JsonText.h"

#include <array>
#include <charconv>

namespace
{

// What a byte starts: 0 a plain character, 1 a character to escape, 2..4 a
// sequence of that many bytes, 5 nothing valid.
constexpr std::array<std::uint8_t, 256> jsonTextByteClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        // 0x7F counts as plain, since JSON demands escapes only below 0x20 and for the quote and
        // the backslash. 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards would pass
        // U+10FFFF, so they end in class 5 with the stray continuation bytes.
        if (b < 0x20 || b == '"' || b == '\\')
            classes[std::size_t(b)] = 1;
        else if (b < 0x80)
            classes[std::size_t(b)] = 0;
        else if (b >= 0xC2 && b <= 0xDF)
            classes[std::size_t(b)] = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            classes[std::size_t(b)] = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            classes[std::size_t(b)] = 4;
        else
            classes[std::size_t(b)] = 5;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> kJsonTextByteClasses = jsonTextByteClasses();

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed sequence at `at` (lead byte of class 2..4),
// 0 when it is not one: no overlong forms, no surrogates, nothing above
// U+10FFFF.
std::size_t jsonTextSequence(const unsigned char *at, std::size_t left, std::uint8_t length)
{
    // Must come before the second byte is read: a final 0xC3 with one byte left and length 2 ends
    // here instead of reading past the text.
    if (left < length) return 0;
    const unsigned char lead = at[0];
    const unsigned char second = at[1];
    switch (length) {
    case 2:
        return isContinuation(second) ? 2 : 0;
    case 3:
        // The continuation test alone would let through E0 80 80, an overlong U+0000, and ED A0
        // 80, the surrogate U+D800.
        if (lead == 0xE0 && (second < 0xA0 || second > 0xBF)) return 0;
        if (lead == 0xED && (second < 0x80 || second > 0x9F)) return 0;
        return isContinuation(second) && isContinuation(at[2]) ? 3 : 0;
    default:
        // F0 8F BF BF would be an overlong U+FFFF, and F4 90 80 80 would be U+110000, one past the
        // last code point.
        if (lead == 0xF0 && (second < 0x90 || second > 0xBF)) return 0;
        if (lead == 0xF4 && (second < 0x80 || second > 0x8F)) return 0;
        return isContinuation(second) && isContinuation(at[2]) && isContinuation(at[3]) ? 4 : 0;
    }
}

void appendJsonEscape(std::string &out, unsigned char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default: {
        static constexpr char digits[] = "0123456789abcdef";
        // Only control bytes below 0x20 get this far, so two hex digits after a fixed 00 are
        // enough: 0x1F ends in 001f.
        const char escaped[6] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
        out.append(escaped, sizeof escaped);
    }
    }
}

} // namespace

namespace JsonText
{

bool appendString(std::string &out, std::string_view utf8)
{
    const std::size_t start = out.size();
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t size = utf8.size();
    out += '"';
    std::size_t plain = 0; // start of the run not yet written
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t kind = kJsonTextByteClasses[bytes[i]];
        if (kind == 0) {
            ++i;
            continue;
        }
        if (kind == 1) {
            out.append(utf8.data() + plain, i - plain);
            appendJsonEscape(out, bytes[i]);
            plain = ++i;
            continue;
        }
        const std::size_t length = kind == 5 ? 0 : jsonTextSequence(bytes + i, size - i, kind);
        if (length == 0) {
            // Drops the opening quote and the runs already written, so the caller gets its string
            // back as it was.
            out.resize(start);
            return false;
        }
        i += length;
    }
    // Writes the tail after the last escape, which is the whole text when nothing was escaped.
    out.append(utf8.data() + plain, size - plain);
    out += '"';
    return true;
}

void appendInteger(std::string &out, std::int64_t value)
{
    // The longest value, the lowest 64-bit integer, takes 20 characters with its sign, so to_chars
    // has room for any input.
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, std::size_t(written.ptr - digits));
}

} // namespace JsonText
