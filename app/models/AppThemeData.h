/*
 * Holds the resolved look of the current theme and offers it to QML as read-only properties that
 * share one change signal. Colours live in a single hash keyed by role name, and each colour
 * getter is a lookup in it, so a getter's text must match the key that apply() stores. Text sizes
 * are computed on each read from fixed base sizes and the text scale, and so need no update of
 * their own. C++ code drives the object through apply(), setTextScale() and setBaseFont(); until
 * the first apply() the colours are invalid.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// A forward declaration is enough here because apply() takes the theme by reference.
struct AppTheme;

// The theme as QML reads it: the Material 3 colour roles of the current theme
// and brightness (generated from the seed, overridden by the theme's own
// roles), the app's surface roles, the type scale and the bubble shape.
class AppThemeData : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from ThemeProvider.theme")

    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY changed)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY changed)
    Q_PROPERTY(QColor scaffoldBackground READ scaffoldBackground NOTIFY changed)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY changed)
    Q_PROPERTY(QColor appBarForeground READ appBarForeground NOTIFY changed)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY changed)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY changed)
    Q_PROPERTY(QColor userBubbleColor READ userBubbleColor NOTIFY changed)
    Q_PROPERTY(QColor userBubbleTextColor READ userBubbleTextColor NOTIFY changed)
    Q_PROPERTY(QColor assistantBubbleColor READ assistantBubbleColor NOTIFY changed)
    Q_PROPERTY(QColor assistantBubbleTextColor READ assistantBubbleTextColor NOTIFY changed)

    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QString themeId READ themeId NOTIFY changed)
    Q_PROPERTY(QVariantList backgroundGradient READ backgroundGradient NOTIFY changed)
    Q_PROPERTY(bool hasListTileColor READ hasListTileColor NOTIFY changed)
    Q_PROPERTY(QColor listTileColor READ listTileColor NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
    // What plain controls and text with no size of their own show.
    Q_PROPERTY(QFont font READ font NOTIFY changed)
    Q_PROPERTY(QString bubbleStyle READ bubbleStyle NOTIFY changed)
    Q_PROPERTY(int bubbleRadius READ bubbleRadius NOTIFY changed)
    Q_PROPERTY(int bubbleTailRadius READ bubbleTailRadius NOTIFY changed)
    // Type scale (pixel sizes) of Material 3, times the text scale.
    Q_PROPERTY(double textScale READ textScale NOTIFY changed)
    Q_PROPERTY(int displaySmall READ displaySmall NOTIFY changed)
    Q_PROPERTY(int headlineSmall READ headlineSmall NOTIFY changed)
    Q_PROPERTY(int titleLarge READ titleLarge NOTIFY changed)
    Q_PROPERTY(int titleMedium READ titleMedium NOTIFY changed)
    Q_PROPERTY(int titleSmall READ titleSmall NOTIFY changed)
    Q_PROPERTY(int bodyLarge READ bodyLarge NOTIFY changed)
    Q_PROPERTY(int bodyMedium READ bodyMedium NOTIFY changed)
    Q_PROPERTY(int bodySmall READ bodySmall NOTIFY changed)
    Q_PROPERTY(int labelLarge READ labelLarge NOTIFY changed)
    Q_PROPERTY(int labelMedium READ labelMedium NOTIFY changed)
    Q_PROPERTY(int labelSmall READ labelSmall NOTIFY changed)

public:
    // A new object counts as dark, uses the "rounded" bubble style and a text scale of 1.0, and
    // has no colours yet.
    explicit AppThemeData(QObject *parent = nullptr);

    // Rebuilds every role from the theme for the asked brightness.
    void apply(const AppTheme &theme, bool dark, const QString &fontFamily);

    // An unknown role, or any role before the first apply(), gives an invalid QColor rather than
    // an error, so a misspelt name goes unnoticed.
    QColor color(const QString &role) const { return m_colors.value(role); }
    QColor primary() const { return color(QStringLiteral("primary")); }
    QColor onPrimary() const { return color(QStringLiteral("onPrimary")); }
    QColor primaryContainer() const { return color(QStringLiteral("primaryContainer")); }
    QColor onPrimaryContainer() const { return color(QStringLiteral("onPrimaryContainer")); }
    QColor secondary() const { return color(QStringLiteral("secondary")); }
    QColor onSecondary() const { return color(QStringLiteral("onSecondary")); }
    QColor secondaryContainer() const { return color(QStringLiteral("secondaryContainer")); }
    QColor onSecondaryContainer() const { return color(QStringLiteral("onSecondaryContainer")); }
    QColor tertiary() const { return color(QStringLiteral("tertiary")); }
    // AppThemeColors has no field for this role, so a theme that sets its own tertiary still gets
    // this colour from the scheme generated from its seed.
    QColor onTertiary() const { return color(QStringLiteral("onTertiary")); }
    QColor tertiaryContainer() const { return color(QStringLiteral("tertiaryContainer")); }
    QColor error() const { return color(QStringLiteral("error")); }
    // Also without a field in AppThemeColors: a theme that overrides error should pick a shade
    // that reads well with the generated onError.
    QColor onError() const { return color(QStringLiteral("onError")); }
    QColor errorContainer() const { return color(QStringLiteral("errorContainer")); }
    QColor surface() const { return color(QStringLiteral("surface")); }
    QColor onSurface() const { return color(QStringLiteral("onSurface")); }
    // Like onSurfaceVariant below, comes from the generated scheme alone and does not follow a
    // surface the theme sets.
    QColor surfaceVariant() const { return color(QStringLiteral("surfaceVariant")); }
    QColor onSurfaceVariant() const { return color(QStringLiteral("onSurfaceVariant")); }
    QColor surfaceContainerLowest() const { return color(QStringLiteral("surfaceContainerLowest")); }
    QColor surfaceContainerLow() const { return color(QStringLiteral("surfaceContainerLow")); }
    QColor surfaceContainer() const { return color(QStringLiteral("surfaceContainer")); }
    QColor surfaceContainerHigh() const { return color(QStringLiteral("surfaceContainerHigh")); }
    QColor surfaceContainerHighest() const { return color(QStringLiteral("surfaceContainerHighest")); }
    QColor outline() const { return color(QStringLiteral("outline")); }
    QColor outlineVariant() const { return color(QStringLiteral("outlineVariant")); }
    // Generated from the seed only; controlsPalette() uses it behind tool tips, with surface as
    // their text colour.
    QColor inverseSurface() const { return color(QStringLiteral("inverseSurface")); }
    QColor inversePrimary() const { return color(QStringLiteral("inversePrimary")); }
    // From here to assistantBubbleTextColor the keys are not scheme roles: apply() stores each of
    // them itself, either the theme's value or a fallback from the scheme.
    QColor scaffoldBackground() const { return color(QStringLiteral("scaffoldBackground")); }
    QColor appBarBackground() const { return color(QStringLiteral("appBarBackground")); }
    QColor appBarForeground() const { return color(QStringLiteral("appBarForeground")); }
    QColor dialogBackground() const { return color(QStringLiteral("dialogBackground")); }
    // Has no field of its own in the theme: it follows the theme's surface when that is set, else
    // surfaceContainerLow.
    QColor cardColor() const { return color(QStringLiteral("cardColor")); }
    QColor userBubbleColor() const { return color(QStringLiteral("userBubbleColor")); }
    QColor userBubbleTextColor() const { return color(QStringLiteral("userBubbleTextColor")); }
    QColor assistantBubbleColor() const { return color(QStringLiteral("assistantBubbleColor")); }
    QColor assistantBubbleTextColor() const { return color(QStringLiteral("assistantBubbleTextColor")); }
    // The brightness the theme settled on, which can differ from the one asked for in apply().
    bool dark() const { return m_dark; }
    QString themeId() const { return m_themeId; }
    // QColor values in the theme's order; empty when the theme has no gradient.
    QVariantList backgroundGradient() const { return m_gradient; }
    bool hasListTileColor() const { return m_listTileColor.isValid(); }
    // Invalid when the theme sets none, so ask hasListTileColor() first.
    QColor listTileColor() const { return m_listTileColor; }
    // The family handed to apply(), which may be empty; font() is the one that falls back to the
    // base family.
    QString fontFamily() const { return m_fontFamily; }
    QString bubbleStyle() const { return m_bubbleStyle; }
    // 18 for "tail", 4 for "flat", 28 for "pill" and 16 for any other style name.
    int bubbleRadius() const;
    // The radius of the one corner that can differ: 4 for "tail", otherwise equal to
    // bubbleRadius().
    int bubbleTailRadius() const;

    // The colours plain controls (buttons, fields, check boxes, menus) take
    // from their window's palette, so they follow the theme and its mode.
    QPalette controlsPalette() const;

    // The app's text scale (chat font size / 14), applied to every text size.
    double textScale() const { return m_textScale; }
    // Keeps the scale within 0.5 to 3.0, so 0.2 becomes 0.5 and 10 becomes 3.0; a value that is
    // not finite becomes 1.0. An unchanged scale sends no signal.
    void setTextScale(double scale);

    // The theme's family (the base's without one) at the base's size times
    // the text scale. The base is the desktop's font, given once at start
    // (the application font until then).
    QFont font() const;
    // The family alone marks a base as given: with an empty family font() ignores the stored size
    // as well.
    bool hasBaseFont() const { return !m_baseFamily.isEmpty(); }
    // Takes over the family and size only; weight, slant and other attributes of the font are
    // dropped.
    void setBaseFont(const QFont &font);

    // The arguments from here on are pixel sizes at scale 1.0; at 1.5 this one gives 54.
    int displaySmall() const { return scaled(36); }
    int headlineSmall() const { return scaled(24); }
    int titleLarge() const { return scaled(22); }
    int titleMedium() const { return scaled(16); }
    int titleSmall() const { return scaled(14); }
    int bodyLarge() const { return scaled(16); }
    int bodyMedium() const { return scaled(14); }
    int bodySmall() const { return scaled(12); }
    int labelLarge() const { return scaled(14); }
    int labelMedium() const { return scaled(12); }
    // The smallest step: at the lowest scale, 0.5, it is 5.5 and rounds to 6, so no text size of
    // this scale falls below 6 pixels.
    int labelSmall() const { return scaled(11); }

Q_SIGNALS:
    // Shared by all properties, so a change to one of them makes QML read every bound value again.
    // A property added later must name it too, or its bindings would keep the old value.
    void changed();

private:
    // Rounds to whole pixels because the properties are int: 11 at 1.25 is 13.75 and gives 14.
    int scaled(int size) const { return qRound(size * m_textScale); }

    // Role name to resolved colour; apply() replaces it as a whole and nothing else writes it.
    QHash<QString, QColor> m_colors;
    // Stays between 0.5 and 3.0, since only setTextScale() writes it; qFuzzyCompare there depends
    // on it not being zero.
    double m_textScale = 1.0;
    // The base's family and size, not a QFont: a font kept beyond the
    // application's end would keep its font engines alive.
    QString m_baseFamily;
    // Like QFont, -1 means the unit is not in use. font() prefers the point size and looks at the
    // pixel size only when this is not positive.
    double m_basePointSize = -1;
    int m_basePixelSize = -1;
    // Also decides how strong the palette's shadow is: alpha 160 when dark, 60 when light.
    bool m_dark = true;
    QString m_themeId;
    // A QVariantList so that QML can read it as a plain array.
    QVariantList m_gradient;
    // Invalid means the theme sets no tile colour.
    QColor m_listTileColor;
    // Empty means the theme brings no family, and font() keeps the base's.
    QString m_fontFamily;
    // Holds the name given by AppTheme::bubbleStyleName(); the radius methods compare it as text,
    // so a renamed style must be renamed there as well.
    QString m_bubbleStyle = QStringLiteral("rounded");
};
