#include "utils/ImageGenUnreachableError.h"

#include <QRegularExpression>

namespace
{
const QString kComfyName = QStringLiteral("ComfyUI");
const QString kA1111Name = QStringLiteral("AUTOMATIC1111");
} // namespace

bool ImageGenUnreachableError::matches(const QString &error)
{
    QString lower = error.toLower();
    lower.replace(QChar(0x2019), QLatin1Char('\''));
    for (const char *needle :
         {"can't reach comfyui", "can't reach automatic1111", "can't reach a1111", "no image generation server is set",
          "ensure comfyui is running", "ensure a1111 is running", "is not automatic1111", "returned no image",
          "did not return an image"}) {
        if (lower.contains(QLatin1String(needle))) return true;
    }
    return false;
}

std::optional<ImageGenUnreachableError> ImageGenUnreachableError::parse(const QString &error)
{
    if (!matches(error)) return std::nullopt;
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("no image generation server is set")))
        return ImageGenUnreachableError{.serverName = kComfyName, .kind = ImageGenUnreachableKind::noUrl};
    if (lower.contains(QLatin1String("is not automatic1111")))
        return ImageGenUnreachableError{.serverName = kA1111Name, .kind = ImageGenUnreachableKind::wrongServer};
    if (lower.contains(QLatin1String("returned no image")) || lower.contains(QLatin1String("did not return an image")))
        return ImageGenUnreachableError{.serverName = kA1111Name, .kind = ImageGenUnreachableKind::noImage};
    static const QRegularExpression reach(QStringLiteral("can['’]t reach (comfyui|automatic1111|a1111) at (\\S+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const auto m = reach.match(error); m.hasMatch()) {
        QString address = m.captured(2);
        if (address.endsWith(QLatin1Char('.')) && !address.endsWith(QLatin1String(".."))) address.chop(1);
        const QString name =
            m.captured(1).compare(QLatin1String("comfyui"), Qt::CaseInsensitive) == 0 ? kComfyName : kA1111Name;
        return ImageGenUnreachableError{.serverName = name, .address = address};
    }
    return ImageGenUnreachableError{.serverName = kComfyName};
}

QString ImageGenUnreachableError::userMessage() const
{
    switch (kind) {
    case ImageGenUnreachableKind::wrongServer:
        return QStringLiteral(
            "Image Generation is pointed at a server that is not AUTOMATIC1111. Open Image Generation "
            "settings and set the A1111 address, or switch to ComfyUI — not LM Studio.");
    case ImageGenUnreachableKind::noImage:
        return QStringLiteral("AUTOMATIC1111 returned no image. Load a checkpoint in A1111, then try again from Image "
                              "Generation settings.");
    case ImageGenUnreachableKind::down:
        if (!address.isEmpty())
            return QStringLiteral("Can't reach ") + serverName + QStringLiteral(" at ") + address +
                   QStringLiteral(". Start it on your computer and stay on the same Wi‑Fi.");
        break;
    case ImageGenUnreachableKind::noUrl:
        break;
    }
    return QStringLiteral(
        "No image generation server is set. Add ComfyUI or AUTOMATIC1111 in Image Generation settings.");
}
