#pragma once

#include <QString>

#include <optional>

enum class ImageGenUnreachableKind { down, noUrl, wrongServer, noImage };

// An image server that cannot be reached, is not the one configured, or gave
// no image, recognised in an error text.
struct ImageGenUnreachableError {
    QString serverName;
    QString address;
    ImageGenUnreachableKind kind = ImageGenUnreachableKind::down;

    static bool matches(const QString &error);
    static std::optional<ImageGenUnreachableError> parse(const QString &error);
    QString userMessage() const;
};
