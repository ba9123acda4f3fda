/*
 * Supplies the theme lists of the settings page and carries out its actions on a theme provider.
 * The list methods turn the provider's themes into maps for the brightness now shown, and the
 * provider's change signal is passed on as changed() so that they are read again. Selecting goes
 * to the provider and, if one is set, to the settings provider. Uploading and downloading run as
 * coroutines that report through message(), and since the model may be destroyed while they wait,
 * they check a guarded pointer before using it again.
 */
#include "screens/themes/ThemeSettingsModel.h"

#include "l10n/AppLocalizations.h"
#include "models/AppTheme.h"
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/themes/ThemeEditorModel.h"
#include "screens/themes/ThemeShownText.h"
#include "utils/MaterialColorScheme.h"

#include <QColor>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;

namespace
{

// The parameters are taken by value, so the coroutine frame owns the id and the guarded pointer
// for as long as it is suspended; the references passed to upload() end much earlier.
QCoro::Task<void> launchThemeUpload(QPointer<ThemeSettingsModel> self, QString id)
{
    if (self) co_await self->runUpload(std::move(id));
}

QCoro::Task<void> launchThemeGet(QPointer<ThemeSettingsModel> self, QString id)
{
    if (self) co_await self->runGet(std::move(id));
}

// Reports nothing itself. New data reaches the page through the provider's change signal, which
// setThemeProvider() forwards.
QCoro::Task<void> launchThemeFetch(QPointer<ThemeProvider> provider)
{
    if (provider) co_await provider->fetchCommunityThemes();
}

// A missing gradient and an empty one both give an empty list.
QVariantList themeGradientColors(const AppThemeColors &set)
{
    QVariantList colors;
    if (set.backgroundGradient) {
        for (AppThemeColors::Color c : *set.backgroundGradient)
            colors.append(QColor::fromRgba(c));
    }
    return colors;
}

// Five swatches of a card without a gradient: seed, primary, primary
// container, secondary and the user bubble, missing ones from the seed's light scheme.
QVariantList themeCardSwatches(const AppThemeColors &set)
{
    const MaterialColor::ColorScheme scheme = MaterialColor::tonalSpotScheme(set.seedColor, false);
    // With only a seed set, the four other swatches all come from the scheme, and the third and
    // fifth are then equal, because both fall back to primaryContainer.
    const auto orScheme = [&](const AppThemeColors::OptColor &c, const QString &role) {
        return QColor::fromRgba(c ? *c : scheme.role(role));
    };
    return {QColor::fromRgba(set.seedColor), orScheme(set.primary, u"primary"_s),
            orScheme(set.primaryContainer, u"primaryContainer"_s), orScheme(set.secondary, u"secondary"_s),
            orScheme(set.userBubbleColor, u"primaryContainer"_s)};
}

QString quotedName(const QString &name)
{
    return u'"' + name + u'"';
}

} // namespace

ThemeSettingsModel::ThemeSettingsModel(QObject *parent) : QObject(parent)
{
    setThemeProvider(&ThemeProvider::instance());
}

SettingsProvider *ThemeSettingsModel::settingsProvider() const
{
    return m_settings;
}

// Emits only on a real change. Null is allowed; selectAndRemember() then selects without saving.
void ThemeSettingsModel::setSettingsProvider(SettingsProvider *provider)
{
    if (provider == m_settings) return;
    m_settings = provider;
    Q_EMIT changed();
}

void ThemeSettingsModel::setThemeProvider(ThemeProvider *provider)
{
    // Comes first so that a replaced provider no longer triggers changed(), and setting the same
    // provider twice does not make it arrive double. On the first call there is no connection yet,
    // and disconnecting does nothing.
    disconnect(m_themesChanged);
    m_themes = provider;
    if (provider) m_themesChanged = connect(provider, &ThemeProvider::changed, this, &ThemeSettingsModel::changed);
    Q_EMIT changed();
}

// Falls back to the shared provider when none is set, so the other methods can use the reference
// without a check.
ThemeProvider &ThemeSettingsModel::themes() const
{
    return m_themes ? *m_themes : ThemeProvider::instance();
}

QVariantList ThemeSettingsModel::myThemes() const
{
    const ThemeProvider &provider = themes();
    // The strip shows the colours of the brightness the app shows now.
    const bool dark = provider.theme()->dark();
    QVariantList list;
    for (const AppTheme &theme : provider.availableThemes()) {
        const AppThemeColors &set = dark ? theme.darkColors : theme.lightColors;
        list.append(QVariantMap{
            {u"id"_s, theme.id},
            {u"name"_s, ThemeShownText::name(theme)},
            {u"description"_s, ThemeShownText::description(theme)},
            {u"builtIn"_s, theme.isBuiltIn},
            {u"selected"_s, theme.id == provider.selectedThemeId()},
            {u"canUpload"_s, !theme.isBuiltIn && !provider.isThemeUploaded(theme.id)},
            {u"gradient"_s, themeGradientColors(set)},
            {u"swatches"_s, themeCardSwatches(set)},
        });
    }
    return list;
}

QVariantList ThemeSettingsModel::communityThemes() const
{
    const ThemeProvider &provider = themes();
    const bool dark = provider.theme()->dark();
    // Fetched once before the loop, to mark the community themes that are already available
    // locally.
    const QStringList installed = provider.availableThemeIds();
    QVariantList list;
    for (const AppTheme &theme : provider.communityThemes()) {
        const AppThemeColors &set = dark ? theme.darkColors : theme.lightColors;
        list.append(QVariantMap{
            {u"id"_s, theme.id},
            {u"name"_s, theme.name},
            {u"author"_s, QString(u"by "_s + theme.author)},
            {u"description"_s, theme.description},
            {u"downloadCount"_s, theme.downloadCount},
            {u"installed"_s, installed.contains(theme.id)},
            {u"gradient"_s, themeGradientColors(set)},
            {u"seed"_s, QColor::fromRgba(set.seedColor)},
        });
    }
    return list;
}

bool ThemeSettingsModel::loadingCommunity() const
{
    return themes().isLoadingCommunity();
}

// Selects in the provider first, so the look changes even without a settings provider; in that
// case the choice is not written to the settings.
void ThemeSettingsModel::selectAndRemember(const QString &themeId)
{
    themes().selectTheme(themeId);
    if (m_settings) m_settings->applyChanges({.selectedThemeId = themeId});
}

void ThemeSettingsModel::select(const QString &themeId)
{
    selectAndRemember(themeId);
}

// Expects save() to have succeeded on the editor. A theme with an empty id counts as no result and
// is not stored.
void ThemeSettingsModel::storeEditorResult(ThemeEditorModel *editor)
{
    if (!editor) return;
    const AppTheme theme = editor->result();
    if (theme.id.isEmpty()) return;
    const bool isNew = !editor->editing();
    themes().addCustomTheme(theme);
    // A new theme is selected at once. An edited one is selected again only if it is the current
    // theme, so that its new colours take effect; editing some other theme leaves the selection
    // alone.
    if (isNew || themes().selectedThemeId() == theme.id) selectAndRemember(theme.id);
}

// Searches the community list or the installed one. The pointer leads into the provider's list and
// holds only until that list changes, so callers copy what they need before a co_await.
const AppTheme *ThemeSettingsModel::findTheme(const QString &themeId, bool community) const
{
    const QList<AppTheme> &list = community ? themes().communityThemes() : themes().installedThemes();
    for (const AppTheme &theme : list) {
        if (theme.id == themeId) return &theme;
    }
    return nullptr;
}

QString ThemeSettingsModel::deleteConfirmText(const QString &themeId) const
{
    const AppTheme *theme = findTheme(themeId, false);
    // Shows the id when the theme is not found, so the question still names something.
    return AppLocalizations::instance().format(u"deleteThemeConfirm"_s, {{u"name"_s, theme ? theme->name : themeId}});
}

void ThemeSettingsModel::remove(const QString &themeId)
{
    // Only stored themes; the built-in ones cannot go.
    if (!findTheme(themeId, false)) return;
    themes().removeDownloadedTheme(themeId);
}

void ThemeSettingsModel::upload(const QString &themeId)
{
    launchThemeUpload(this, themeId);
}

void ThemeSettingsModel::get(const QString &themeId)
{
    launchThemeGet(this, themeId);
}

void ThemeSettingsModel::browse()
{
    launchThemeFetch(&themes());
}

// An unknown id ends quietly, while a missing sign-in is reported. After a successful upload the
// community list is fetched again so that it can include the new theme.
QCoro::Task<void> ThemeSettingsModel::runUpload(QString themeId)
{
    const AppTheme *found = findTheme(themeId, false);
    if (!found) co_return;
    if (!themes().hasSignedInUser()) {
        Q_EMIT message(AppLocalizations::instance().text(u"signInToUploadThemes"_s));
        co_return;
    }
    // Copied into the coroutine frame because the provider's list may change during the upload;
    // the name is also needed for the message afterwards.
    const AppTheme theme = *found;
    QPointer<ThemeSettingsModel> self(this);
    QPointer<ThemeProvider> provider(&themes());
    const bool uploaded = co_await provider->uploadTheme(theme);
    // The model may be gone by now, and emitting a signal would then use a destroyed object.
    if (!self) co_return;
    Q_EMIT message(uploaded ? quotedName(theme.name) + u" uploaded to community!"_s : u"Failed to upload theme"_s);
    // Uses only locals of the coroutine, not the model, so it does not depend on what the handlers
    // of message() did.
    if (uploaded) launchThemeFetch(provider);
}

QCoro::Task<void> ThemeSettingsModel::runGet(QString themeId)
{
    const AppTheme *found = findTheme(themeId, true);
    // An id missing from the loaded list is still passed on for download, and the message then
    // shows the id. The name is copied before the wait, as installing may change the list.
    const QString name = found ? found->name : themeId;
    QPointer<ThemeSettingsModel> self(this);
    const bool installed = co_await themes().downloadAndInstallTheme(themeId);
    if (!self) co_return;
    Q_EMIT message(installed ? u"Theme "_s + quotedName(name) + u" downloaded!"_s : u"Failed to download theme"_s);
}
