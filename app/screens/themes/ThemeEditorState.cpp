/*
 * Converts between a stored theme and the smaller set of values the editor works on. fromTheme()
 * reads the colours of the brightness the theme was designed in, and buildTheme() writes them back
 * to that side and computes the other side with shiftBrightness(). validationError() is separate
 * from building, so a theme can be built for preview while its texts are still incomplete.
 */
#include "screens/themes/ThemeEditorState.h"

#include "utils/Timestamp.h"

#include <QColor>

#include <algorithm>

namespace
{

using OptColor = ThemeEditorState::OptColor;

// An unset colour stays unset, so auto remains auto in the derived brightness instead of turning
// into a fixed colour.
OptColor shiftedOrUnset(const OptColor &color, bool towardsDark)
{
    if (!color) return std::nullopt;
    return ThemeEditorState::shiftBrightness(*color, towardsDark);
}

} // namespace

ThemeEditorState ThemeEditorState::fromTheme(const AppTheme &theme)
{
    ThemeEditorState s;
    s.themeId = theme.id;
    s.name = theme.name;
    s.description = theme.description;
    s.author = theme.author;
    s.designDark = theme.isDarkTheme;
    // Has to be the designed side. Reading the derived one would shift colours again on each save:
    // a lightness of 0.5 goes to 0.2 for dark, and that in turn to 0.68 for light.
    const AppThemeColors &set = theme.isDarkTheme ? theme.darkColors : theme.lightColors;
    s.seedColor = set.seedColor;
    s.userBubbleColor = set.userBubbleColor;
    s.userBubbleTextColor = set.userBubbleTextColor;
    s.assistantBubbleColor = set.assistantBubbleColor;
    s.assistantBubbleTextColor = set.assistantBubbleTextColor;
    s.scaffoldBackground = set.scaffoldBackground;
    s.settingsListTileColor = set.settingsListTileColor;
    if (set.backgroundGradient) s.gradient = *set.backgroundGradient;
    s.bubbleStyle = theme.bubbleStyle;
    s.fontFamily = theme.fontFamily;
    s.showProfileImages = theme.showProfileImages;
    // A gallery theme may carry any radius; it is kept as is until the slider moves.
    s.avatarSize = theme.profileImageRadius;
    if (theme.customIcons) s.customIcons = *theme.customIcons;
    return s;
}

QString ThemeEditorState::validationError() const
{
    // The name is checked first, so with both texts blank only the name is reported. Text made of
    // spaces counts as blank.
    if (name.trimmed().isEmpty()) return QStringLiteral("Theme name is required");
    if (description.trimmed().isEmpty()) return QStringLiteral("Description is required");
    return {};
}

// Fills one colour set from the state as it is and a second with shifted fills, then assigns them
// to light and dark by designDark. Blank names and authors get substitutes because previews are
// built before validation.
AppTheme ThemeEditorState::buildTheme(qint64 nowMs) const
{
    AppThemeColors designed;
    designed.seedColor = seedColor;
    designed.userBubbleColor = userBubbleColor;
    designed.userBubbleTextColor = userBubbleTextColor;
    designed.assistantBubbleColor = assistantBubbleColor;
    designed.assistantBubbleTextColor = assistantBubbleTextColor;
    designed.scaffoldBackground = scaffoldBackground;
    designed.settingsListTileColor = settingsListTileColor;
    if (!gradient.isEmpty()) designed.backgroundGradient = gradient;

    // The other brightness: text colours as they are, fills shifted away
    // from the designed mode.
    const bool towardsDark = !designDark;
    AppThemeColors derived;
    derived.seedColor = seedColor;
    derived.userBubbleTextColor = userBubbleTextColor;
    derived.assistantBubbleTextColor = assistantBubbleTextColor;
    derived.userBubbleColor = shiftedOrUnset(userBubbleColor, towardsDark);
    derived.assistantBubbleColor = shiftedOrUnset(assistantBubbleColor, towardsDark);
    derived.scaffoldBackground = shiftedOrUnset(scaffoldBackground, towardsDark);
    derived.settingsListTileColor = shiftedOrUnset(settingsListTileColor, towardsDark);
    if (!gradient.isEmpty()) {
        QList<Color> shifted;
        for (Color c : gradient)
            shifted.append(shiftBrightness(c, towardsDark));
        derived.backgroundGradient = shifted;
    }

    AppTheme t;
    // An existing id is kept, so an edited theme is stored under the same one. A new theme built
    // with nowMs 1500 gets "custom_1500".
    t.id = themeId.value_or(QStringLiteral("custom_") + QString::number(nowMs));
    const QString trimmedName = name.trimmed();
    t.name = trimmedName.isEmpty() ? QStringLiteral("My Theme") : trimmedName;
    t.description = description.trimmed();
    const QString trimmedAuthor = author.trimmed();
    t.author = trimmedAuthor.isEmpty() ? QStringLiteral("Unknown") : trimmedAuthor;
    t.version = QStringLiteral("1.0.0");
    t.lightColors = designDark ? derived : designed;
    t.darkColors = designDark ? designed : derived;
    t.isBuiltIn = false;
    t.createdAt = Timestamp::fromMillisecondsSinceEpoch(nowMs);
    t.downloadCount = 0;
    t.bubbleStyle = bubbleStyle;
    t.fontFamily = fontFamily;
    t.showProfileImages = showProfileImages;
    t.profileImageRadius = avatarSize;
    if (!customIcons.isEmpty()) t.customIcons = customIcons;
    t.isDarkTheme = designDark;
    return t;
}

ThemeEditorState::Color ThemeEditorState::shiftBrightness(Color color, bool towardsDark)
{
    const QColor c = QColor::fromRgba(color).toHsl();
    const double l = c.lightnessF();
    // A lightness of 0.5 becomes 0.2 towards dark and 0.8 towards light. The clamp keeps rounding
    // errors inside the range that fromHslF() accepts.
    const double shifted = std::clamp(towardsDark ? l * 0.4 : 1.0 - (1.0 - l) * 0.4, 0.0, 1.0);
    // An achromatic colour has no hue (-1); its saturation is 0, so any hue serves.
    const double hue = std::max(0.0, double(c.hslHueF()));
    return QColor::fromHslF(hue, c.hslSaturationF(), shifted, c.alphaF()).rgba();
}

QString ThemeEditorState::hexOf(Color color)
{
    // The mask cuts off the alpha byte, and the padding keeps leading zeros: 0xFF00000A gives
    // "#00000A".
    return QStringLiteral("#%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}
