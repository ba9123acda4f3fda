/*
 * Flattens a chat's stored settings and the app-wide ones into one map that the screen can draw
 * without knowing where a value came from. Each picture is chosen first, the chat's own before the
 * global one, and only then turned into a file URL, so a chosen path that no longer resolves gives
 * "" rather than the next candidate. Colours and the font family have no global fallback here:
 * their keys are simply missing.
 */
#include "screens/chat/ChatLook.h"

#include "models/AppSettings.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "services/composer/ImagePickerHelper.h"
#include "utils/BundledGoogleFonts.h"

#include <QColor>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ChatLook
{
namespace
{
using K = ChatSettingsKeys;

// An ARGB integer as the chat stores it (the signed form of the same bits too).
std::optional<QString> lookColorOf(const nlohmann::ordered_json &chat, std::string_view key)
{
    const std::optional<qint64> value = K::intValue(chat, key);
    // Accepts the signed and the unsigned spelling of 32 bits and drops anything wider, which the
    // cast below would silently cut. For example -16777216 and 4278190080 both become "#ff000000".
    if (!value || *value < -2147483648LL || *value > 4294967295LL) return std::nullopt;
    return QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(*value))).name(QColor::HexArgb);
}

} // namespace

QString imageUrlOf(const std::optional<QString> &storedPath)
{
    if (!storedPath || storedPath->isEmpty()) return QString();
    const std::optional<QString> resolved = ImagePickerHelper::resolveImagePath(*storedPath);
    return resolved ? QUrl::fromLocalFile(*resolved).toString() : QString();
}

QVariantMap resolve(const nlohmann::ordered_json &chat, const AppSettings &s,
                    const std::optional<QString> &personaAvatar)
{
    QVariantMap look;
    // The chat's key wins even when empty: that switches the global wallpaper off here.
    std::optional<QString> background = s.chatBackgroundPath;
    if (K::containsKey(chat, K::chatBackground)) background = K::nonEmptyString(chat, K::chatBackground);
    look.insert(QStringLiteral("background"), imageUrlOf(background));
    const std::optional<double> overlay = K::numberValue(chat, K::backgroundOverlayOpacity);
    // Non-finite numbers are sorted out first, because std::clamp hands NaN through. The result is
    // a percentage: 35 ends as 0.35, and 140 as 1.
    const double percent = overlay && std::isfinite(*overlay)
                               ? *overlay
                               : (std::isfinite(s.chatBackgroundOverlayOpacity) ? s.chatBackgroundOverlayOpacity : 0);
    look.insert(QStringLiteral("overlayOpacity"), std::clamp(percent, 0.0, 100.0) / 100.0);

    std::optional<QString> userAvatar = K::nonEmptyString(chat, K::userAvatar);
    if (!userAvatar) userAvatar = s.userAvatarPath;
    look.insert(QStringLiteral("userAvatar"), imageUrlOf(userAvatar));
    // An empty persona path counts as no persona avatar, so the chat's own avatar and then the
    // global one get their turn.
    std::optional<QString> assistantAvatar = personaAvatar && !personaAvatar->isEmpty() ? personaAvatar : std::nullopt;
    if (!assistantAvatar) assistantAvatar = K::nonEmptyString(chat, K::assistantAvatar);
    if (!assistantAvatar) assistantAvatar = s.assistantAvatarPath;
    look.insert(QStringLiteral("assistantAvatar"), imageUrlOf(assistantAvatar));

    const std::pair<const char *, std::string_view> colours[] = {
        {"userBubbleColor", K::userBubbleColor},
        {"userTextColor", K::userTextColor},
        {"assistantBubbleColor", K::assistantBubbleColor},
        {"assistantTextColor", K::assistantTextColor},
    };
    for (const auto &[name, key] : colours)
        if (const std::optional<QString> colour = lookColorOf(chat, key))
            look.insert(QString::fromLatin1(name), *colour);

    if (const std::optional<QString> family = K::nonEmptyString(chat, K::chatFontFamily)) {
        const QString usable = BundledGoogleFonts::familyOrEmpty(*family);
        if (!usable.isEmpty()) look.insert(QStringLiteral("fontFamily"), usable);
    }

    look.insert(QStringLiteral("hideAvatars"), s.hideAvatars);
    look.insert(QStringLiteral("avatarsBeside"), !s.hideAvatars && !s.avatarAboveMessage);
    look.insert(QStringLiteral("avatarsAbove"), !s.hideAvatars && s.avatarAboveMessage);
    // A radius of zero or less counts as unset and gives 26.
    look.insert(QStringLiteral("avatarRadius"), s.chatBubbleAvatarRadius > 0 ? s.chatBubbleAvatarRadius : 26.0);
    return look;
}

} // namespace ChatLook
