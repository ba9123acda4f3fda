#pragma once

#include "models/AppTheme.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// What the theme editor edits: eight colours of one brightness (the other is
// derived by a lightness shift), the gradient, bubble style, font, avatars and
// custom icons. Everything else a theme can hold is dropped on save.
struct ThemeEditorState {
    using Color = AppThemeColors::Color;
    using OptColor = AppThemeColors::OptColor;

    static constexpr Color kDefaultSeed = 0xFF673AB7;
    static constexpr int kMaxGradientColors = 5;
    static constexpr double kMinAvatarSize = 17;
    static constexpr double kMaxAvatarSize = 27;

    std::optional<QString> themeId;
    QString name = QStringLiteral("My Theme");
    QString description;
    QString author;
    bool designDark = false;
    Color seedColor = kDefaultSeed;
    OptColor userBubbleColor, userBubbleTextColor, assistantBubbleColor, assistantBubbleTextColor, scaffoldBackground,
        settingsListTileColor;
    QList<Color> gradient;
    BubbleStyle bubbleStyle = BubbleStyle::rounded;
    std::optional<QString> fontFamily;
    bool showProfileImages = true;
    double avatarSize = 22;
    QMap<QString, QString> customIcons;

    // The state of an editor opened on `theme`: colours from the set of its own mode.
    static ThemeEditorState fromTheme(const AppTheme &theme);

    // Empty when the theme may be saved, else the sentence to show.
    QString validationError() const;
    // The theme Save returns; `nowMs` names a new theme and stamps its creation.
    AppTheme buildTheme(qint64 nowMs) const;

    // The colour with its HSL lightness moved towards dark (L × 0.4) or towards
    // light (1 − (1 − L) × 0.4); hue, saturation and alpha kept.
    static Color shiftBrightness(Color color, bool towardsDark);
    // "#RRGGBB" in upper case; alpha is not shown.
    static QString hexOf(Color color);
};
