#pragma once

#include <QString>
#include <QVariantMap>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct AppSettings;

// The open chat's own look, from its settings map (what the customisation
// dialog stores) over the app-wide settings, as the chat screen draws it:
//   background       file URL of the wallpaper, "" for none
//   overlayOpacity   the black dimming over it, 0..1
//   userAvatar, assistantAvatar   file URLs, "" for the icon avatar
//   userBubbleColor, userTextColor, assistantBubbleColor, assistantTextColor
//                    "#AARRGGBB", only when the chat sets them
//   fontFamily       only when the chat sets a family the app can draw
//   avatarsBeside, avatarsAbove, hideAvatars, avatarRadius
namespace ChatLook
{

// `personaAvatar`: the stored avatar path of the chat's persona, which comes
// before every other assistant avatar. Stored paths that no longer resolve
// give no picture.
QVariantMap resolve(const nlohmann::ordered_json &chatSettings, const AppSettings &settings,
                    const std::optional<QString> &personaAvatar = std::nullopt);

// A stored picture path as a file URL, or "" when it does not resolve.
QString imageUrlOf(const std::optional<QString> &storedPath);

} // namespace ChatLook
