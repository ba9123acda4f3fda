#include "utils/HostFrameText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstring>

using OrderedJson = nlohmann::ordered_json;

namespace
{

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two Base64 characters for every 12-bit value: one table look-up per half of
// a 3-byte group.
const std::array<char, 8192> &base64PairTable()
{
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
    if (it == message.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

void writeBase64(QByteArrayView bytes, char *out)
{
    const char *pairs = base64PairTable().data();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype whole = bytes.size() / 3 * 3;
    for (qsizetype i = 0; i < whole; i += 3) {
        const unsigned value = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | unsigned(in[i + 2]);
        std::memcpy(out, pairs + (value >> 12) * 2, 2);
        std::memcpy(out + 2, pairs + (value & 0xfff) * 2, 2);
        out += 4;
    }
    const qsizetype rest = bytes.size() - whole;
    if (rest == 0) return;
    const unsigned first = in[whole];
    const unsigned second = rest == 2 ? in[whole + 1] : 0;
    out[0] = kBase64Alphabet[first >> 2];
    out[1] = kBase64Alphabet[((first & 3) << 4) | (second >> 4)];
    out[2] = rest == 2 ? kBase64Alphabet[(second & 15) << 2] : '=';
    out[3] = '=';
}

QByteArray base64ChunkFrameText(const QString &id, QByteArrayView bytes)
{
    static constexpr char head[] = R"({"type":"response-chunk","id":)";
    static constexpr char middle[] = R"(,"data":")";
    static constexpr char tail[] = R"(","encoding":"base64"})";
    const std::string idJson = OrderedJson(id.toStdString()).dump();
    const qsizetype encoded = 4 * ((bytes.size() + 2) / 3);
    const qsizetype size =
        qsizetype(sizeof head - 1 + idJson.size() + sizeof middle - 1) + encoded + qsizetype(sizeof tail - 1);
    QByteArray out;
    out.reserve(size + 1);
    out.append(head, sizeof head - 1).append(idJson.data(), qsizetype(idJson.size())).append(middle, sizeof middle - 1);
    const qsizetype at = out.size();
    out.resize(at + encoded);
    writeBase64(bytes, out.data() + at);
    out.append(tail, sizeof tail - 1);
    return out;
}
