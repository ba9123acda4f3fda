/*
 * Turns stored persona and participant data into the map from which QML draws an avatar: picture
 * URL, colour, focus, zoom and name. Both public functions first settle which persona applies,
 * then convert its focus through AvatarFocus and its picture path through appearanceUrlOf. That
 * helper shares one mutex-guarded cache of URLs across all calls, while the rest keeps no state.
 */
#include "screens/personas/PersonaAppearanceView.h"

#include "models/AppSettings.h"
#include "models/GroupChatParticipant.h"
#include "models/PersonaAppearance.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "utils/AvatarFocus.h"

#include <QColor>
#include <QHash>
#include <QMutex>
#include <QUrl>

namespace PersonaAppearanceView
{
namespace
{

// Resolved paths are cached, so a redraw never touches the disk; a file that
// appears or goes away is picked up with the next stored path change.
QString appearanceUrlOf(const QString &storedPath)
{
    static QMutex mutex;
    static QHash<QString, QString> cache;
    // Keyed with the documents folder too, so a moved folder is never answered from the cache.
    const QString key = AppPaths::documentsDir() + QLatin1Char('\n') + storedPath;
    // Held until return, so the lookup, the path resolution and the insert form one step for
    // concurrent callers.
    QMutexLocker lock(&mutex);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(storedPath);
    const QString url = file ? QUrl::fromLocalFile(*file).toString() : QString();
    // Bounds the cache by emptying it whole: it grows to 257 entries, and the next new key clears
    // them and is stored as the only one. Unresolved paths are stored too, as empty URLs.
    if (cache.size() > 256) cache.clear();
    cache.insert(key, url);
    return url;
}

} // namespace

QVariantMap forChat(const JsonObject *chatSettings, const AppSettings &settings)
{
    const std::optional<PersonaAppearance> appearance = PersonaAppearance::resolve(chatSettings, settings);
    // The empty map, without any keys, tells the caller that there is no avatar to draw; a missing
    // picture alone still yields a full map with an empty source.
    if (!appearance) return {};
    const std::optional<SystemPrompt> persona = PersonaAppearance::boundPersona(chatSettings, settings);
    const FocusAlignment alignment =
        persona ? AvatarFocus::alignmentFromFocus(persona->avatarFocusX, persona->avatarFocusY) : FocusAlignment{};
    QVariantMap out;
    out.insert(QStringLiteral("source"), appearance->avatarPath ? appearanceUrlOf(*appearance->avatarPath) : QString());
    out.insert(QStringLiteral("hasColor"), appearance->color.has_value());
    // The number is read as 0xAARRGGBB and fromRgba keeps its alpha: 0x80FF0000 is
    // half-transparent red. hasColor is needed beside it because an unset colour is passed as an
    // invalid QColor.
    out.insert(QStringLiteral("color"), appearance->color ? QColor::fromRgba(QRgb(*appearance->color)) : QColor());
    out.insert(QStringLiteral("focusX"), alignment.x);
    out.insert(QStringLiteral("focusY"), alignment.y);
    out.insert(QStringLiteral("zoom"), AvatarFocus::scaleFromFocus(persona ? persona->avatarFocusScale : std::nullopt));
    out.insert(QStringLiteral("name"), persona ? persona->name : QString());
    return out;
}

QVariantMap forParticipant(const GroupChatParticipant &participant, const AppSettings &settings)
{
    std::optional<SystemPrompt> persona;
    // An id that matches no saved prompt leaves persona empty, so the participant's own picture
    // and colour are used with the default focus.
    if (participant.personaId && !participant.personaId->isEmpty())
        for (const SystemPrompt &p : settings.savedSystemPrompts.value_or(QList<SystemPrompt>{}))
            if (p.id == *participant.personaId) {
                persona = p;
                break;
            }
    std::optional<QString> picture = participant.avatarPath;
    // An empty path counts as no picture and falls back to the persona. The colour below falls
    // back only when unset, so a stored 0 is kept as a colour.
    if ((!picture || picture->isEmpty()) && persona) picture = persona->avatarPath;
    std::optional<qint64> color = participant.color;
    if (!color && persona) color = persona->color;
    const FocusAlignment alignment =
        persona ? AvatarFocus::alignmentFromFocus(persona->avatarFocusX, persona->avatarFocusY) : FocusAlignment{};
    QVariantMap out;
    out.insert(QStringLiteral("source"), picture && !picture->isEmpty() ? appearanceUrlOf(*picture) : QString());
    out.insert(QStringLiteral("hasColor"), color.has_value());
    out.insert(QStringLiteral("color"), color ? QColor::fromRgba(QRgb(*color)) : QColor());
    out.insert(QStringLiteral("focusX"), alignment.x);
    out.insert(QStringLiteral("focusY"), alignment.y);
    out.insert(QStringLiteral("zoom"), AvatarFocus::scaleFromFocus(persona ? persona->avatarFocusScale : std::nullopt));
    // The name comes from the participant even when picture and colour were taken from the
    // persona.
    out.insert(QStringLiteral("name"), participant.displayName);
    return out;
}

} // namespace PersonaAppearanceView
