/*
 * Turns a theme and a requested brightness into the concrete colours, font and bubble shape that
 * the interface reads. apply() fills one hash from role name to colour in layers: the scheme
 * generated from the seed, then the theme's own scheme roles, then the app's surface and bubble
 * roles with their fallbacks. controlsPalette() reads that hash back through the getters, while
 * font() joins the family stored by apply() with the state of setBaseFont() and setTextScale().
 * These three setters can run in any order, and each signals changed() after its state is
 * complete.
 */
#include "models/AppThemeData.h"

#include "models/AppTheme.h"
#include "utils/MaterialColorScheme.h"

#include <algorithm>
#include <cmath>

AppThemeData::AppThemeData(QObject *parent) : QObject(parent) {}

void AppThemeData::setTextScale(double scale)
{
    // Guard against a broken stored font size: no text shrinks to nothing or grows unbounded.
    const double bounded = std::isfinite(scale) ? std::clamp(scale, 0.5, 3.0) : 1.0;
    // The comparison is relative, which works because both values are at least 0.5 and never near
    // zero. NaN and infinity have already become 1.0 above; clamping alone would let NaN through.
    if (qFuzzyCompare(bounded, m_textScale)) return;
    m_textScale = bounded;
    Q_EMIT changed();
}

QFont AppThemeData::font() const
{
    // Starts from the application's default font, so its family and size remain when no base font
    // was given.
    QFont font;
    if (hasBaseFont()) {
        font.setFamily(m_baseFamily);
        if (m_basePointSize > 0)
            font.setPointSizeF(m_basePointSize);
        else if (m_basePixelSize > 0)
            font.setPixelSize(m_basePixelSize);
    }
    if (!m_fontFamily.isEmpty()) font.setFamily(m_fontFamily);
    // QFont reports -1 for the size unit it does not use, so only the matching branch scales: 10
    // pt at 1.5 becomes 15 pt, and 13 px becomes 19.5, rounded to 20 px.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * m_textScale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * m_textScale)));
    return font;
}

void AppThemeData::setBaseFont(const QFont &font)
{
    // Compares just what is stored, so a font that differs only in weight or slant counts as
    // unchanged and sends no signal.
    if (font.family() == m_baseFamily && font.pointSizeF() == m_basePointSize && font.pixelSize() == m_basePixelSize)
        return;
    m_baseFamily = font.family();
    m_basePointSize = font.pointSizeF();
    m_basePixelSize = font.pixelSize();
    Q_EMIT changed();
}

void AppThemeData::apply(const AppTheme &theme, bool requestedDark, const QString &fontFamily)
{
    const bool dark = theme.effectiveDark(requestedDark);
    const AppThemeColors &set = theme.colorsFor(requestedDark);
    const MaterialColor::ColorScheme scheme = MaterialColor::tonalSpotScheme(set.seedColor, dark);
    // Built in a local hash, so nothing of the previous theme's colours survives and the getters
    // keep the old set until the swap below.
    QHash<QString, QColor> colors;
    for (auto it = scheme.roles.begin(); it != scheme.roles.end(); ++it)
        colors.insert(it.key(), QColor::fromRgba(it.value()));
    // The theme's scheme roles must go in before any fallback is read: a primaryContainer set by
    // the theme then also colours the user bubble when that has no colour of its own.
    for (const auto &role : AppThemeColors::roles()) {
        if (role.schemeRole) {
            if (const auto &c = set.*(role.member)) colors.insert(QLatin1String(role.name), QColor::fromRgba(*c));
        }
    }
    // fromRgba keeps the alpha byte, so a translucent theme colour stays translucent; the plain
    // QColor(QRgb) constructor would make it opaque.
    auto roleOr = [&](const AppThemeColors::OptColor &c, const QColor &fallback) {
        return c ? QColor::fromRgba(*c) : fallback;
    };
    const QColor surface = colors.value(QStringLiteral("surface"));
    const QColor onSurface = colors.value(QStringLiteral("onSurface"));
    colors.insert(QStringLiteral("scaffoldBackground"), roleOr(set.scaffoldBackground, surface));
    colors.insert(QStringLiteral("appBarBackground"), roleOr(set.appBarBackground, surface));
    colors.insert(QStringLiteral("appBarForeground"), roleOr(set.appBarForeground, onSurface));
    colors.insert(QStringLiteral("dialogBackground"), roleOr(set.dialogBackground, surface));
    // Tests the theme's own surface rather than the resolved one: without an override, cards take
    // surfaceContainerLow while the page and dialogs fall back to the generated surface.
    colors.insert(QStringLiteral("cardColor"),
                  roleOr(set.surface, colors.value(QStringLiteral("surfaceContainerLow"))));
    colors.insert(QStringLiteral("userBubbleColor"),
                  roleOr(set.userBubbleColor, colors.value(QStringLiteral("primaryContainer"))));
    colors.insert(QStringLiteral("userBubbleTextColor"),
                  roleOr(set.userBubbleTextColor, colors.value(QStringLiteral("onPrimaryContainer"))));
    colors.insert(QStringLiteral("assistantBubbleColor"),
                  roleOr(set.assistantBubbleColor, colors.value(QStringLiteral("surfaceContainerHigh"))));
    colors.insert(QStringLiteral("assistantBubbleTextColor"), roleOr(set.assistantBubbleTextColor, onSurface));

    m_colors = colors;
    m_dark = dark;
    m_themeId = theme.id;
    m_gradient.clear();
    if (set.backgroundGradient) {
        for (auto c : *set.backgroundGradient)
            m_gradient.append(QColor::fromRgba(c));
    }
    // An invalid QColor stands for "not set"; hasListTileColor() relies on it.
    m_listTileColor = set.settingsListTileColor ? QColor::fromRgba(*set.settingsListTileColor) : QColor();
    m_fontFamily = fontFamily;
    m_bubbleStyle = AppTheme::bubbleStyleName(theme.bubbleStyle);
    // Sent last so that listeners read the new values together, and sent even when the same theme
    // is applied again.
    Q_EMIT changed();
}

QPalette AppThemeData::controlsPalette() const
{
    QPalette palette;
    // setColor without a group writes the active, inactive and disabled groups alike.
    const auto set = [&palette](QPalette::ColorRole role, const QColor &color) { palette.setColor(role, color); };
    set(QPalette::Window, scaffoldBackground());
    set(QPalette::WindowText, onSurface());
    set(QPalette::Base, surfaceContainerLowest());
    set(QPalette::AlternateBase, surfaceContainerLow());
    set(QPalette::Text, onSurface());
    set(QPalette::PlaceholderText, onSurfaceVariant());
    set(QPalette::Button, surfaceContainerHigh());
    set(QPalette::ButtonText, onSurface());
    set(QPalette::BrightText, onError());
    set(QPalette::Light, surfaceContainerHighest());
    set(QPalette::Midlight, surfaceContainerHigh());
    set(QPalette::Mid, outlineVariant());
    set(QPalette::Dark, outline());
    set(QPalette::Shadow, QColor(0, 0, 0, m_dark ? 160 : 60));
    set(QPalette::Highlight, primary());
    set(QPalette::HighlightedText, onPrimary());
    set(QPalette::Link, primary());
    set(QPalette::LinkVisited, tertiary());
    set(QPalette::ToolTipBase, inverseSurface());
    set(QPalette::ToolTipText, surface());
    // Disabled text as the theme's own disabled look: the text colour at 38 %.
    QColor faded = onSurface();
    // Replaces the colour's alpha rather than multiplying it, so a translucent onSurface also ends
    // at 38 %.
    faded.setAlphaF(0.38f);
    // Must follow the calls above, which also write the disabled group and would undo the fading.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faded);
    return palette;
}

int AppThemeData::bubbleRadius() const
{
    // The order does not matter, as the names exclude each other; "rounded" and any unknown name
    // end at 16.
    if (m_bubbleStyle == QLatin1String("tail")) return 18;
    if (m_bubbleStyle == QLatin1String("flat")) return 4;
    if (m_bubbleStyle == QLatin1String("pill")) return 28;
    return 16;
}

int AppThemeData::bubbleTailRadius() const
{
    // Only "tail" has a sharper corner, 4 against 18 elsewhere; for "pill" both radii are 28.
    return m_bubbleStyle == QLatin1String("tail") ? 4 : bubbleRadius();
}
