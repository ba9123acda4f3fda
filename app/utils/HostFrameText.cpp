/*
 * Writes response-chunk frames directly as JSON text, with the bytes encoded as Base64 in place. A
 * caller turns the id into JSON once, asks for the frame's size, provides a buffer of that size
 * and has it filled; base64ChunkFrameText does all of this in one call. Size calculation and
 * writer use the same three fixed parts and must change together. Encoding uses byte shuffles
 * where the processor has them and a table for the rest.
 */
#include "utils/HostFrameText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PARVEL_BASE64_SSSE3 1
#endif

using OrderedJson = nlohmann::ordered_json;

namespace
{

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two Base64 characters for every 12-bit value: one table look-up per half of
// a 3-byte group.
const std::array<char, 8192> &base64PairTable()
{
    // Built once, on first use. Entry 1 holds "AB": its upper six bits are 0 and its lower six are
    // 1.
    static const std::array<char, 8192> table = [] {
        std::array<char, 8192> out{};
        for (int value = 0; value < 4096; ++value) {
            out[std::size_t(value) * 2] = kBase64Alphabet[value >> 6];
            out[std::size_t(value) * 2 + 1] = kBase64Alphabet[value & 63];
        }
        return out;
    }();
    return table;
}

} // namespace

std::optional<QString> hostMessageIdOf(const OrderedJson &message)
{
    if (!message.is_object()) return std::nullopt;
    const auto it = message.find("id");
    if (it == message.end() || it->is_null() || it->is_structured()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // The number 7 and the string "7" give the same id text.
    return QString::fromStdString(it->dump());
}

namespace
{

// Three bytes to four characters at a time; returns where `out` ends.
char *writeBase64Scalar(const unsigned char *in, qsizetype size, char *out)
{
    const char *pairs = base64PairTable().data();
    const qsizetype whole = size / 3 * 3;
    for (qsizetype i = 0; i < whole; i += 3) {
        // The bytes of "Man" make 0x4D616E; the halves 0x4D6 and 0x16E look up "TW" and "Fu".
        const unsigned value = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | unsigned(in[i + 2]);
        std::memcpy(out, pairs + (value >> 12) * 2, 2);
        std::memcpy(out + 2, pairs + (value & 0xfff) * 2, 2);
        out += 4;
    }
    const qsizetype rest = size - whole;
    if (rest == 0) return out;
    const unsigned first = in[whole];
    // A missing second byte counts as zero and is not read. "M" gives "TQ==" and "Ma" gives
    // "TWE=".
    const unsigned second = rest == 2 ? in[whole + 1] : 0;
    out[0] = kBase64Alphabet[first >> 2];
    out[1] = kBase64Alphabet[((first & 3) << 4) | (second >> 4)];
    out[2] = rest == 2 ? kBase64Alphabet[(second & 15) << 2] : '=';
    out[3] = '=';
    return out + 4;
}

#ifdef PARVEL_BASE64_SSSE3
// Twelve bytes to sixteen characters per step with byte shuffles (the
// well-known multiply-and-shuffle method), while sixteen bytes can be loaded;
// the rest as above. Returns how many input bytes were written.
__attribute__((target("ssse3"))) qsizetype writeBase64Ssse3(const unsigned char *in, qsizetype size, char *out)
{
    // Each 3-byte group is laid out as bytes 1, 0, 2, 1, so that every 6-bit field lies within one
    // 16-bit half.
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i highMask = _mm_set1_epi32(0x0fc0fc00);
    const __m128i highShift = _mm_set1_epi32(0x04000040);
    const __m128i lowMask = _mm_set1_epi32(0x003f03f0);
    const __m128i lowShift = _mm_set1_epi32(0x01000010);
    // The offset from a 6-bit value to its character, by range: 0-25 'A',
    // 26-51 'a', 52-61 '0', 62 '+', 63 '/'.
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    qsizetype done = 0;
    // Each step loads 16 bytes but uses 12, so the bound keeps the load inside the input. For 28
    // bytes it runs twice and leaves 4.
    for (; done + 16 <= size; done += 12, out += 16) {
        const __m128i bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + done)), spread);
        // The multiplications stand in for shifts that differ per half: right by 10 and 6 here,
        // left by 4 and 8 below.
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(bytes, highMask), highShift);
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(bytes, lowMask), lowShift);
        const __m128i values = _mm_or_si128(high, low);
        // Turns each value into an index into offsets: 0-51 give 0, 52-61 give 1-10, 62 gives 11
        // and 63 gives 12. Values under 26 are then moved to 13, the entry for 'A'.
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
        range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
        const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), chars);
    }
    return done;
}
#endif

} // namespace

void writeBase64(QByteArrayView bytes, char *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype done = 0;
#ifdef PARVEL_BASE64_SSSE3
    // Checked at run time, because only that one function is compiled for SSSE3.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        done = writeBase64Ssse3(in, bytes.size(), out);
        // The count is a multiple of 12, so no padding is written before the scalar part
        // continues.
        out += done / 3 * 4;
    }
#endif
    writeBase64Scalar(in + done, bytes.size() - done, out);
}

QByteArray hostFrameIdJson(const QString &id)
{
    // The JSON writer adds quotes and escapes, so the result can be copied into a frame unchanged.
    return QByteArray::fromStdString(OrderedJson(id.toStdString()).dump());
}

namespace
{

constexpr char kChunkHead[] = R"({"type":"response-chunk","id":)";
constexpr char kChunkMiddle[] = R"(,"data":")";
constexpr char kChunkTail[] = R"(","encoding":"base64"})";

} // namespace

qsizetype base64ChunkFrameSize(QByteArrayView idJson, qsizetype bytes)
{
    // sizeof counts the closing zero of each literal, hence the - 1. An id of "7" with its quotes
    // and 4 bytes of data need 30 + 3 + 9 + 8 + 22 = 72 characters.
    return qsizetype(sizeof kChunkHead - 1) + idJson.size() + qsizetype(sizeof kChunkMiddle - 1) +
           4 * ((bytes + 2) / 3) + qsizetype(sizeof kChunkTail - 1);
}

void writeBase64ChunkFrame(char *out, QByteArrayView idJson, QByteArrayView bytes)
{
    std::memcpy(out, kChunkHead, sizeof kChunkHead - 1);
    out += sizeof kChunkHead - 1;
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!idJson.isEmpty()) std::memcpy(out, idJson.data(), std::size_t(idJson.size()));
    out += idJson.size();
    std::memcpy(out, kChunkMiddle, sizeof kChunkMiddle - 1);
    out += sizeof kChunkMiddle - 1;
    // Base64 text has no quotes or backslashes, so it needs no escaping inside the JSON string.
    writeBase64(bytes, out);
    out += 4 * ((bytes.size() + 2) / 3);
    std::memcpy(out, kChunkTail, sizeof kChunkTail - 1);
}

QByteArray base64ChunkFrameText(const QString &id, QByteArrayView bytes)
{
    const QByteArray idJson = hostFrameIdJson(id);
    const qsizetype size = base64ChunkFrameSize(idJson, bytes.size());
    QByteArray out;
    // Reserving before resizing gets the spare byte in the same allocation, so a line end can be
    // appended without a copy.
    out.reserve(size + 1);
    out.resize(size);
    writeBase64ChunkFrame(out.data(), idJson, bytes);
    return out;
}
