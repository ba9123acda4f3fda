#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

enum class ImageGenUnreachableKind { down, noUrl, wrongServer, noImage };

// An image server that cannot be reached, is not set, is not the kind
// configured, or gave no picture. Thrown by the image clients; also recognised
// again in any error text (a banner's, a stored failure's).
class ImageGenUnreachableError : public std::exception
{
public:
    ImageGenUnreachableError() = default;
    ImageGenUnreachableError(QString backendName, QString url, ImageGenUnreachableKind kind,
                             std::optional<QString> detail = std::nullopt);

    QString backendName;
    QString url;
    std::optional<QString> detail;
    ImageGenUnreachableKind kind = ImageGenUnreachableKind::down;

    static bool matches(const QString &error);
    static std::optional<ImageGenUnreachableError> parse(const QString &error);
    QString userMessage() const;
    // The user message, then a line break and the trimmed detail when there is one.
    QString toString() const;
    const char *what() const noexcept override;

private:
    mutable std::string m_what;
};
