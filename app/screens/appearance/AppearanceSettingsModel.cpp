/*
 * Turns the saved settings and the current theme into one snapshot for the appearance page, and
 * turns each control's action into a settings update. The setters keep no state of their own: they
 * write to the SettingsProvider, whose changed signal is passed on as this model's changed, and
 * QML then reads view() again. ThemeProvider's signal takes the same path. Without a provider
 * view() shows default settings and the setters do nothing. Whether there is a battery is found
 * out once, in the constructor.
 */
#include "AppearanceSettingsModel.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "models/AppTheme.h"
#include "models/ThemeModeName.h"
#include "providers/ThemeProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/themes/ThemeShownText.h"
#include "services/composer/ImagePickerHelper.h"
#include "utils/PowerSupply.h"

#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

// Keeps "a path is saved" apart from "the file is there": a saved path that no longer resolves
// gives stored true and an empty source, while no path or an empty one gives stored false.
AppearancePicture pictureEntry(const std::optional<QString> &stored)
{
    const std::optional<QString> file = stored ? ImagePickerHelper::resolveImagePathSync(*stored) : std::nullopt;
    AppearancePicture picture;
    picture.stored = stored.has_value() && !stored->isEmpty();
    picture.source = file ? QUrl::fromLocalFile(*file) : QUrl();
    return picture;
}

} // namespace

namespace
{
// The probe lives in a function-local static, created on first use and shared by all models. An
// empty function means the real machine is asked.
std::function<bool()> &appearanceBatteryProbe()
{
    static std::function<bool()> probe;
    return probe;
}
} // namespace

// Takes effect for models constructed afterwards; an existing one keeps the answer it got in its
// constructor.
void AppearanceSettingsModel::setBatteryProbeForTesting(std::function<bool()> probe)
{
    appearanceBatteryProbe() = std::move(probe);
}

AppearanceSettingsModel::AppearanceSettingsModel(QObject *parent) : QObject(parent)
{
    m_hasBattery = appearanceBatteryProbe() ? appearanceBatteryProbe()() : machineHasBattery();
    // This connection does not depend on the settings provider, so a theme change refreshes the
    // page even when none is set.
    connect(&ThemeProvider::instance(), &ThemeProvider::changed, this, &AppearanceSettingsModel::changed);
}

SettingsProvider *AppearanceSettingsModel::settingsProvider() const
{
    return m_settings;
}

void AppearanceSettingsModel::setSettingsProvider(SettingsProvider *provider)
{
    if (provider == m_settings) return;
    // The old provider must be cut off before the handle is overwritten, or its changes would go
    // on refreshing this page. On the first call the handle is empty and disconnecting does
    // nothing.
    QObject::disconnect(m_settingsChanged);
    m_settings = provider;
    if (provider)
        m_settingsChanged = connect(provider, &SettingsProvider::changed, this, &AppearanceSettingsModel::changed);
    // Sent for a null provider too, because view() then falls back to the defaults.
    Q_EMIT changed();
}

// Built-in themes never warn. A custom dark theme shown while the effective brightness is light
// gives the "themeNoLightMode" text, a custom light theme on a dark desktop in system mode gives
// "themeNoDarkMode", and matching brightness gives an empty string.
QString AppearanceSettingsModel::themeWarning(bool builtIn, bool themeIsDark, bool effectiveDark)
{
    if (builtIn) return {};
    if (!themeIsDark && effectiveDark) return AppLocalizations::instance().text(u"themeNoDarkMode"_s);
    if (themeIsDark && !effectiveDark) return AppLocalizations::instance().text(u"themeNoLightMode"_s);
    return {};
}

// Any value other than "send" or "newline" gets the text for automatic behaviour.
QString AppearanceSettingsModel::enterKeyDescription(const QString &behavior)
{
    const AppLocalizations &texts = AppLocalizations::instance();
    if (behavior == u"send"_s) return texts.text(u"enterKeySendDescription"_s);
    if (behavior == u"newline"_s) return texts.text(u"enterKeyNewlineDescription"_s);
    return texts.text(u"enterKeyAutoDescription"_s);
}

AppearancePageView AppearanceSettingsModel::view() const
{
    // Static because s below may refer to it for the whole call; it also spares building the
    // defaults on every read.
    static const AppSettings defaults;
    const AppSettings &s = m_settings ? m_settings->settings() : defaults;
    const ThemeProvider &themes = ThemeProvider::instance();
    const AppTheme &theme = themes.currentTheme();
    const QString mode = themeModeName(s.themeMode);
    // The brightness the mode gives: dark, or system on a dark desktop.
    const bool effectiveDark = mode == u"dark"_s || (mode == u"system"_s && themes.systemDark());
    // Asks for a file that resolves, not just a saved path, so a wallpaper whose file has gone
    // counts as none.
    const bool wallpaper = s.chatBackgroundPath && ImagePickerHelper::resolveImagePathSync(*s.chatBackgroundPath);
    AppearancePageView v;
    v.themeName = ThemeShownText::name(theme);
    v.themeDescription = ThemeShownText::description(theme);
    v.themeMode = mode;
    v.themeWarning = themeWarning(theme.isBuiltIn, theme.isDarkTheme, effectiveDark);
    v.lowBatteryMode = s.lowBatteryMode;
    // The battery setting only where there is a battery (or it is on, so it can be turned off).
    v.showLowBatteryMode = s.lowBatteryMode || hasBattery();
    // Low battery mode masks the glass setting without overwriting it: with glass saved as on, the
    // page shows it off and locked, and it shows on again once low battery mode ends.
    v.glassEffects = s.glassEffectsEnabled && !s.lowBatteryMode;
    v.glassEnabled = !s.lowBatteryMode;
    v.wallpaper = pictureEntry(s.chatBackgroundPath);
    v.hasWallpaper = wallpaper;
    v.wallpaperDim = std::clamp(s.chatBackgroundOverlayOpacity, 0.0, 100.0);
    v.wallpaperDimText = QString::number(std::lround(s.chatBackgroundOverlayOpacity)) + u'%';
    v.hideAvatars = s.hideAvatars;
    v.showChatHeaderAvatar = s.showChatHeaderAvatar;
    v.avatarAboveMessage = s.avatarAboveMessage;
    v.avatarRadius = s.chatBubbleAvatarRadius;
    // Only the text is rounded. A radius of 26.4 reads as 26 in the label while avatarRadius keeps
    // 26.4 for the slider; the font and icon sizes work the same way.
    v.avatarRadiusText = AppLocalizations::instance().format(
        u"bubbleAvatarRadiusValue"_s, {{u"size"_s, QString::number(std::lround(s.chatBubbleAvatarRadius))}});
    v.userAvatar = pictureEntry(s.userAvatarPath);
    v.assistantAvatar = pictureEntry(s.assistantAvatarPath);
    v.expressionSpriteMode = s.expressionSpriteMode;
    v.fullWidthAssistant = s.fullWidthAssistant;
    v.fontSize = s.chatFontSize;
    v.fontSizeText = AppLocalizations::instance().format(u"pointsValue"_s,
                                                         {{u"points"_s, QString::number(std::lround(s.chatFontSize))}});
    v.iconSize = s.chatIconSize;
    v.iconSizeText = AppLocalizations::instance().format(u"pointsValue"_s,
                                                         {{u"points"_s, QString::number(std::lround(s.chatIconSize))}});
    v.autoScroll = s.autoScrollEnabled;
    v.showChatStarters = s.showChatStarters;
    v.legacyComposer = s.useLegacyComposer;
    v.enterKeyBehavior = s.enterKeyBehavior;
    v.enterKeyDescription = enterKeyDescription(s.enterKeyBehavior);
    // Rows for experienced users; an absent level counts as advanced.
    v.advanced = s.aiExperienceLevel.value_or(QString()) != u"beginner"_s;
    return v;
}

// An unknown name matches no branch and leaves the saved mode as it is.
void AppearanceSettingsModel::setThemeMode(const QString &mode)
{
    if (!m_settings) return;
    if (mode == u"light"_s)
        m_settings->updateThemeMode(ThemeMode::light);
    else if (mode == u"dark"_s)
        m_settings->updateThemeMode(ThemeMode::dark);
    else if (mode == u"system"_s)
        m_settings->updateThemeMode(ThemeMode::system);
}

// The order of the branches matters. hideAvatars is handled before the check that ignores the two
// avatar switches while avatars are hidden, so it can always be turned off again. Ignored switches
// keep their saved values, and unknown names do nothing.
void AppearanceSettingsModel::setToggle(const QString &name, bool on)
{
    SettingsProvider *p = m_settings;
    if (!p) return;
    if (name == u"lowBatteryMode"_s)
        p->updateLowBatteryMode(on);
    else if (name == u"glassEffects"_s) {
        // Low battery mode keeps the glass off.
        if (!p->settings().lowBatteryMode) p->updateGlassEffectsEnabled(on);
    } else if (name == u"hideAvatars"_s)
        p->updateHideAvatars(on);
    else if (p->settings().hideAvatars && (name == u"showChatHeaderAvatar"_s || name == u"avatarAboveMessage"_s))
        return;
    else if (name == u"showChatHeaderAvatar"_s)
        p->updateShowChatHeaderAvatar(on);
    else if (name == u"avatarAboveMessage"_s)
        p->updateAvatarAboveMessage(on);
    else if (name == u"fullWidthAssistant"_s)
        p->updateFullWidthAssistant(on);
    else if (name == u"autoScroll"_s)
        p->updateAutoScrollEnabled(on);
    else if (name == u"showChatStarters"_s)
        p->updateShowChatStarters(on);
    else if (name == u"legacyComposer"_s)
        p->updateUseLegacyComposer(on);
}

void AppearanceSettingsModel::setSlider(const QString &name, double value)
{
    SettingsProvider *p = m_settings;
    // The finite check has to come before the clamps: every comparison with NaN is false, so
    // std::clamp would hand NaN through to the settings.
    if (!p || !std::isfinite(value)) return;
    // Values outside the range are pulled to its ends, so 40 is saved as 32. While avatars are
    // hidden the name matches none of the later branches either, and the radius stays unchanged.
    if (name == u"avatarRadius"_s && !p->settings().hideAvatars)
        p->updateChatBubbleAvatarRadius(std::clamp(value, 14.0, 32.0));
    else if (name == u"fontSize"_s)
        p->updateChatFontSize(std::clamp(value, 10.0, 24.0));
    else if (name == u"iconSize"_s)
        p->updateChatIconSize(std::clamp(value, 10.0, 24.0));
    else if (name == u"wallpaperDim"_s)
        p->updateChatBackgroundOverlayOpacity(value);
}

void AppearanceSettingsModel::setExpressionSpriteMode(const QString &mode)
{
    if (m_settings) m_settings->updateExpressionSpriteMode(mode);
}

void AppearanceSettingsModel::setEnterKeyBehavior(const QString &behavior)
{
    // Only the three known names may reach the settings, since the value is saved as plain text.
    if (!m_settings || (behavior != u"auto"_s && behavior != u"send"_s && behavior != u"newline"_s)) return;
    // Edits a copy of the whole settings object, so the other fields go back with their current
    // values.
    AppSettings next = m_settings->settings();
    next.enterKeyBehavior = behavior;
    m_settings->updateSettings(next);
}

bool AppearanceSettingsModel::pickPicture(const QString &which, const QUrl &file)
{
    if (!m_settings || file.isEmpty()) return false;
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    // Checked before copying, so a file that is no readable image leaves no copy behind.
    if (!ImagePickerHelper::isReadableImage(path)) return false;
    const std::optional<QString> copy = ImagePickerHelper::copyToPermanentLocation(path);
    // The setting is written only after the copy succeeded; on failure the previous picture stays
    // in place.
    if (!copy) return false;
    if (which == u"user"_s)
        m_settings->updateUserAvatar(*copy);
    else if (which == u"assistant"_s)
        m_settings->updateAssistantAvatar(*copy);
    else if (which == u"wallpaper"_s)
        m_settings->updateChatBackground(*copy);
    else
        return false;
    return true;
}

// Saves an absent path rather than an empty one, which pictureEntry() then reports as not stored.
void AppearanceSettingsModel::removePicture(const QString &which)
{
    if (!m_settings) return;
    if (which == u"user"_s)
        m_settings->updateUserAvatar(std::nullopt);
    else if (which == u"assistant"_s)
        m_settings->updateAssistantAvatar(std::nullopt);
    else if (which == u"wallpaper"_s)
        m_settings->updateChatBackground(std::nullopt);
}
