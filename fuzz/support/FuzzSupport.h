#pragma once

// Shared pieces of the fuzz targets: the input as text or bytes, split into
// network reads, and one Qt application object for code that wants one.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Fuzz
{

inline QByteArrayView bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline std::string_view view(const std::uint8_t *data, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char *>(data), size);
}

inline QString text(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(bytes(data, size));
}

// The body as the network might deliver it: the first byte seeds the read
// sizes (1 to 64 bytes, varied along the way), the rest is the body. A change
// of that byte moves every read boundary, so chunk edges are fuzzed as well.
inline QList<QByteArrayView> networkReads(const std::uint8_t *data, std::size_t size)
{
    QList<QByteArrayView> reads;
    if (size == 0) return reads;
    std::uint32_t state = data[0] * 2654435761u + 1u;
    const char *body = reinterpret_cast<const char *>(data + 1);
    qsizetype left = qsizetype(size - 1);
    while (left > 0) {
        state = state * 1664525u + 1013904223u;
        const qsizetype length = std::min<qsizetype>(left, qsizetype((state >> 24) % 64 + 1));
        reads.append(QByteArrayView(body, length));
        body += length;
        left -= length;
    }
    return reads;
}

// Code that logs or looks up settings expects an application object.
inline void ensureApplication()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "parvel-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace Fuzz
