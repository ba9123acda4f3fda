#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// One brightness of a theme: a required seed, optional colour-scheme and app
// roles (ARGB values) and an optional background gradient.
struct AppThemeColors {
    using Color = quint32;
    using OptColor = std::optional<Color>;

    Color seedColor = 0xFF673AB7;
    OptColor primary, onPrimary, primaryContainer, onPrimaryContainer, secondary, onSecondary, secondaryContainer,
        onSecondaryContainer, tertiary, surface, onSurface, surfaceContainerHighest, surfaceContainerHigh,
        surfaceContainer, surfaceContainerLow, surfaceContainerLowest, outline, outlineVariant, error;
    OptColor userBubbleColor, userBubbleTextColor, assistantBubbleColor, assistantBubbleTextColor,
        conversationListBackground, conversationListItemColor, conversationListSelectedColor, scaffoldBackground,
        appBarBackground, appBarForeground, navBarBackground, navBarSelectedColor, navBarUnselectedColor,
        dialogBackground, settingsListTileColor;
    std::optional<QList<Color>> backgroundGradient;

    struct Role {
        const char *name;
        OptColor AppThemeColors::*member;
        bool schemeRole; // overrides a generated colour-scheme role of the same name
    };
    // The 34 optional roles in document order.
    static const QList<Role> &roles();

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError when seedColor is missing or a present value is not an integer.
    static AppThemeColors fromJson(const nlohmann::ordered_json &json, const QString &path = QStringLiteral("colors"));

    bool operator==(const AppThemeColors &) const = default;
};
