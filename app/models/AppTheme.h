#pragma once

#include "models/AppThemeColors.h"
#include "utils/Timestamp.h"

#include <QMap>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

enum class BubbleStyle { rounded, tail, flat, pill };

// A named, versioned look: colour sets for light and dark, bubble shape,
// optional font family and icons. Its JSON form is the theme document.
struct AppTheme {
    QString id;
    QString name;
    QString description;
    QString author = QStringLiteral("Unknown");
    QString version = QStringLiteral("1.0.0");
    AppThemeColors lightColors;
    AppThemeColors darkColors;
    bool isBuiltIn = false;
    std::optional<QString> previewImageUrl;
    std::optional<Timestamp> createdAt;
    int downloadCount = 0;
    BubbleStyle bubbleStyle = BubbleStyle::rounded;
    std::optional<QString> fontFamily;
    std::optional<QString> iconPackUrl;
    std::optional<QMap<QString, QString>> customIcons;
    bool showProfileImages = false;
    double profileImageRadius = 22.0;
    bool isDarkTheme = false;

    static QString bubbleStyleName(BubbleStyle style);
    static BubbleStyle bubbleStyleFromName(const QString &name);

    // The brightness the theme is drawn in when `dark` is asked for: built-ins
    // follow the request, other themes their own isDarkTheme flag.
    bool effectiveDark(bool dark) const { return isBuiltIn ? dark : isDarkTheme; }
    const AppThemeColors &colorsFor(bool dark) const { return effectiveDark(dark) ? darkColors : lightColors; }

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError on a missing required key or a mistyped value.
    static AppTheme fromJson(const nlohmann::ordered_json &json);

    bool operator==(const AppTheme &) const = default;
};
