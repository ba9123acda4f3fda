#pragma once

#include <QString>

#include <optional>

// Which question the opt-in dialog asks.
enum class HomeSyncPromptKind { both, phoneOnly, macOnly, generic };

// "HomeSyncPromptKind.both", ...
QString homeSyncPromptKindName(HomeSyncPromptKind kind);

// What each side holds before home sync is switched on.
struct HomeSyncPreview {
    int localConversations = 0;
    int localFolders = 0;
    std::optional<int> hostConversations{};
    std::optional<int> hostFolders{};
    bool hostReachable = false;

    HomeSyncPromptKind kind() const;
};
