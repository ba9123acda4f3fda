/*
 * Recognises image-server failures in free text, rebuilds a typed error from them and words that
 * error for the user. parse first asks matches whether a known phrase occurs, then tests for the
 * kinds in a fixed order where the first hit wins. Name and address are read from the text only
 * for the "can't reach" form. toString and what build on userMessage, so thrown and parsed errors
 * share their wording.
 */
#include "utils/ImageGenUnreachableError.h"

#include <QRegularExpression>

namespace
{
const QString kComfyName = QStringLiteral("ComfyUI");
const QString kA1111Name = QStringLiteral("AUTOMATIC1111");
} // namespace

ImageGenUnreachableError::ImageGenUnreachableError(QString backendName, QString url, ImageGenUnreachableKind kind,
                                                   std::optional<QString> detail)
    : backendName(std::move(backendName)), url(std::move(url)), detail(std::move(detail)), kind(kind)
{
}

bool ImageGenUnreachableError::matches(const QString &error)
{
    QString lower = error.toLower();
    // The needles use the straight apostrophe, so a typographic one is converted first; otherwise
    // "can’t reach" would be missed.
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
        return ImageGenUnreachableError(kComfyName, {}, ImageGenUnreachableKind::noUrl);
    if (lower.contains(QLatin1String("is not automatic1111")))
        return ImageGenUnreachableError(kA1111Name, {}, ImageGenUnreachableKind::wrongServer);
    if (lower.contains(QLatin1String("returned no image")) || lower.contains(QLatin1String("did not return an image")))
        return ImageGenUnreachableError(kA1111Name, {}, ImageGenUnreachableKind::noImage);
    // Runs on the original error, not on the copy matches normalised, so it has to accept both
    // apostrophes itself. The original also keeps the case of the name and address.
    static const QRegularExpression reach(QStringLiteral("can['’]t reach (.+?) at (\\S+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const auto m = reach.match(error); m.hasMatch()) {
        QString address = m.captured(2).trimmed();
        // The address match takes a sentence's full stop along: "at host:8188. Start it" captures
        // "host:8188.", and the single dot is cut off. An ending of two or more dots is left
        // alone.
        if (address.endsWith(QLatin1Char('.')) && !address.endsWith(QLatin1String(".."))) address.chop(1);
        return ImageGenUnreachableError(m.captured(1).trimmed(), address, ImageGenUnreachableKind::down);
    }
    // A matched phrase with no readable address ends up here, with an empty url.
    return ImageGenUnreachableError(kComfyName, {}, ImageGenUnreachableKind::down);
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
        if (!url.trimmed().isEmpty())
            return QStringLiteral("Can't reach ") + backendName + QStringLiteral(" at ") + url.trimmed() +
                   QStringLiteral(". Start it on your computer and stay on the same Wi‑Fi.");
        // Without an address there is no server to point at, so this shares the text of noUrl. A
        // default-constructed error, being down with an empty url, gets it too.
        break;
    case ImageGenUnreachableKind::noUrl:
        break;
    }
    return QStringLiteral(
        "No image generation server is set. Add ComfyUI or AUTOMATIC1111 in Image Generation settings.");
}

QString ImageGenUnreachableError::toString() const
{
    const QString extra = detail.value_or(QString()).trimmed();
    return extra.isEmpty() ? userMessage() : userMessage() + QLatin1Char('\n') + extra;
}

const char *ImageGenUnreachableError::what() const noexcept
{
    // The returned pointer must outlive this call, so the text is kept in a mutable member. It
    // holds until what is called again on this object or the object is changed or destroyed.
    m_what = toString().toStdString();
    return m_what.c_str();
}
