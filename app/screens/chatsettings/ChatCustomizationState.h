#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The app-wide look the customisation dialog falls back to.
struct ChatCustomizationGlobals {
    std::optional<QString> backgroundPath{};
    std::optional<QString> userAvatarPath{};
    std::optional<QString> assistantAvatarPath{};
    double overlayOpacity = 15.0;
};

// The chat customisation dialog's state: the chat's own wallpaper, avatars,
// colours (32-bit ARGB), font and dimming, loaded from its map and turned back
// into a map. A stored value of the wrong type reads as absent (the global look).
struct ChatCustomizationState {
    std::optional<QString> chatBackground{};
    bool backgroundCleared = false;
    std::optional<QString> userAvatar{};
    std::optional<QString> assistantAvatar{};
    std::optional<quint32> userBubbleColor{};
    std::optional<quint32> userTextColor{};
    std::optional<quint32> assistantBubbleColor{};
    std::optional<quint32> assistantTextColor{};
    std::optional<QString> chatFontFamily{};
    double overlayOpacity = 15.0;

    void load(const nlohmann::ordered_json &chat, const ChatCustomizationGlobals &globals);
    // The chat's map with the look's keys set or removed; every other key kept.
    nlohmann::ordered_json buildResult(const nlohmann::ordered_json &chat) const;

    // The colour of one of "userBubble", "userText", "assistantBubble", "assistantText".
    std::optional<quint32> *color(const QString &which);
    std::optional<QString> *avatar(const QString &which);
};
