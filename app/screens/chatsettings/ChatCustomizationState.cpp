/*
 * Translates between a chat's JSON settings map and the state that the customisation dialog edits.
 * Loading reads the look's keys leniently: a missing or mistyped value leaves an empty optional,
 * and the dimming falls back to the global figure. Building starts from a copy of the given map,
 * writes the fields that hold a value and erases the keys of those that don't. The wallpaper can
 * be the chat's own, deliberately none, or inherited, and both directions have to keep these three
 * apart. Two lookups turn a control's name into a pointer to the field it edits.
 */
#include "screens/chatsettings/ChatCustomizationState.h"

#include "providers/chat/ChatSettingsKeys.h"

#include <nlohmann/json.hpp>

#include <cmath>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{

// An ARGB colour: an integer that fits 32 bits unsigned (negative values are the
// signed form of the same bits); anything else is no colour.
std::optional<quint32> customizationColorOf(const json &chat, std::string_view key)
{
    // The bounds are the signed 32-bit minimum and the unsigned maximum: -1 passes and becomes
    // 0xFFFFFFFF, while 4294967296 is refused.
    const std::optional<qint64> value = K::intValue(chat, key);
    if (!value || *value < -2147483648LL || *value > 4294967295LL) return std::nullopt;
    return static_cast<quint32>(*value);
}

std::optional<QString> customizationPathOf(const json &chat, std::string_view key)
{
    return K::nonEmptyString(chat, key);
}

} // namespace

void ChatCustomizationState::load(const json &chat, const ChatCustomizationGlobals &globals)
{
    chatBackground.reset();
    backgroundCleared = false;
    // Null or an empty string means no wallpaper at all, whereas a missing key or another type
    // leaves both fields unset, so the global one applies.
    if (K::containsKey(chat, K::chatBackground)) {
        const json &value = *chat.find(std::string(K::chatBackground));
        if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) {
            backgroundCleared = true;
        } else if (value.is_string()) {
            chatBackground = QString::fromStdString(value.get<std::string>());
        }
    }
    userAvatar = customizationPathOf(chat, K::userAvatar);
    assistantAvatar = customizationPathOf(chat, K::assistantAvatar);
    userBubbleColor = customizationColorOf(chat, K::userBubbleColor);
    userTextColor = customizationColorOf(chat, K::userTextColor);
    assistantBubbleColor = customizationColorOf(chat, K::assistantBubbleColor);
    assistantTextColor = customizationColorOf(chat, K::assistantTextColor);
    chatFontFamily = K::nonEmptyString(chat, K::chatFontFamily);
    const std::optional<double> overlay = K::numberValue(chat, K::backgroundOverlayOpacity);
    overlayOpacity = (overlay && std::isfinite(*overlay)) ? *overlay : globals.overlayOpacity;
}

json ChatCustomizationState::buildResult(const json &chat) const
{
    json m = chat.is_object() ? chat : json::object();
    auto setOrDrop = [&m](std::string_view key, const std::optional<QString> &value) {
        if (value && !value->isEmpty()) {
            m[std::string(key)] = value->toStdString();
        } else {
            m.erase(std::string(key));
        }
    };
    if (backgroundCleared) {
        // load() reads the empty string back as cleared; erasing the key instead would bring the
        // global wallpaper back.
        m[std::string(K::chatBackground)] = "";
    } else {
        setOrDrop(K::chatBackground, chatBackground);
    }
    setOrDrop(K::userAvatar, userAvatar);
    setOrDrop(K::assistantAvatar, assistantAvatar);
    auto color = [&m](std::string_view key, const std::optional<quint32> &value) {
        if (value) {
            // Widened to 64 bits so that opaque black, 0xFF000000, is stored as 4278190080 and not
            // as a negative number.
            m[std::string(key)] = static_cast<qint64>(*value);
        } else {
            m.erase(std::string(key));
        }
    };
    color(K::userBubbleColor, userBubbleColor);
    color(K::userTextColor, userTextColor);
    color(K::assistantBubbleColor, assistantBubbleColor);
    color(K::assistantTextColor, assistantTextColor);
    setOrDrop(K::chatFontFamily, chatFontFamily);
    // Dimming has no absent state, so the key is written even when load() took the value from the
    // globals.
    m[std::string(K::backgroundOverlayOpacity)] = overlayOpacity;
    return m;
}

// The pointer leads into this object and lives no longer than it does; an unknown name gives null,
// which callers must check.
std::optional<quint32> *ChatCustomizationState::color(const QString &which)
{
    if (which == u"userBubble") return &userBubbleColor;
    if (which == u"userText") return &userTextColor;
    if (which == u"assistantBubble") return &assistantBubbleColor;
    if (which == u"assistantText") return &assistantTextColor;
    return nullptr;
}

std::optional<QString> *ChatCustomizationState::avatar(const QString &which)
{
    if (which == u"user") return &userAvatar;
    if (which == u"assistant") return &assistantAvatar;
    return nullptr;
}
