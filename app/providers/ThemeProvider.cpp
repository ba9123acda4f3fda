/*
 * Keeps the list of built-in and installed themes, the selected id and a copy of the theme it
 * resolves to. Changes to the selection, the mode or the installed themes end in refresh(), which
 * rewrites one long-lived theme object and then emits changed(). Gallery work runs in coroutines
 * that check after each wait whether the provider still exists. The theme cache and gallery are
 * reached through service(), so a replacement service must be set before load().
 */
#include "providers/ThemeProvider.h"

#include "models/AppThemeData.h"
#include "providers/AppThemeContext.h"
#include "services/themes/ThemeService.h"
#include "utils/BundledGoogleFonts.h"

#include <QPointer>
#include <QQmlEngine>

#include <qcoro/qcorotask.h>

namespace
{

// The id is compared as a literal in load() and removeDownloadedTheme(), so it must change in all
// places together.
AppTheme defaultTheme()
{
    AppTheme t;
    t.id = QStringLiteral("default");
    t.name = QStringLiteral("Default");
    t.description = QStringLiteral("Clean deep purple Material 3 theme");
    t.author = QStringLiteral("Parvel");
    t.isBuiltIn = true;
    t.lightColors.seedColor = 0xFF673AB7;
    t.darkColors.seedColor = 0xFF673AB7;
    return t;
}

AppTheme messengerTheme()
{
    AppTheme t;
    t.id = QStringLiteral("messenger");
    t.name = QStringLiteral("Messenger");
    t.description = QStringLiteral("Soft pink gradient inspired by modern messengers");
    t.author = QStringLiteral("Parvel");
    t.isBuiltIn = true;
    t.bubbleStyle = BubbleStyle::pill;
    t.showProfileImages = true;
    // A reference into t, as is d below, so the assignments fill the theme that is returned.
    AppThemeColors &l = t.lightColors;
    l.seedColor = 0xFFE091C8;
    l.primary = 0xFFD16BA5;
    l.onPrimary = 0xFFFFFFFF;
    l.primaryContainer = 0xFFF8D7EC;
    l.onPrimaryContainer = 0xFF4A1942;
    l.secondary = 0xFF9B6CB0;
    l.secondaryContainer = 0xFFF0E0F5;
    l.surface = 0xFFFFF8FB;
    l.onSurface = 0xFF1E1A20;
    l.userBubbleColor = 0xFFE8E0EC;
    l.userBubbleTextColor = 0xFF2D1B3D;
    l.assistantBubbleColor = 0xFFFFFFFF;
    l.assistantBubbleTextColor = 0xFF2D1B3D;
    l.conversationListBackground = 0xFFFFF0F7;
    l.scaffoldBackground = 0xFFFFF0F7;
    l.appBarBackground = 0x00000000;
    l.appBarForeground = 0xFF2D1B3D;
    l.dialogBackground = 0xFFFFF8FB;
    l.backgroundGradient = QList<quint32>{0xFFFCE4F3, 0xFFE8D5F5, 0xFFD5E8FC};
    AppThemeColors &d = t.darkColors;
    d.seedColor = 0xFFE091C8;
    d.primary = 0xFFE8A0D0;
    d.onPrimary = 0xFF3B1030;
    d.primaryContainer = 0xFF5C2050;
    d.onPrimaryContainer = 0xFFF8D7EC;
    d.secondary = 0xFFB890CE;
    d.secondaryContainer = 0xFF3D2848;
    d.surface = 0xFF1C1420;
    d.onSurface = 0xFFEDE0E8;
    d.userBubbleColor = 0xFF3A2840;
    d.userBubbleTextColor = 0xFFEDE0E8;
    d.assistantBubbleColor = 0xFF261C2E;
    d.assistantBubbleTextColor = 0xFFEDE0E8;
    d.conversationListBackground = 0xFF160E1C;
    d.scaffoldBackground = 0xFF160E1C;
    d.appBarBackground = 0x00000000;
    d.appBarForeground = 0xFFEDE0E8;
    d.dialogBackground = 0xFF1C1420;
    d.backgroundGradient = QList<quint32>{0xFF2A162A, 0xFF1E1430, 0xFF141828};
    return t;
}

} // namespace

// Built once, on first use. The default theme must stay first, because the constructor and
// resolve() take first() as the fallback.
const QList<AppTheme> &ThemeProvider::builtInThemes()
{
    static const QList<AppTheme> themes{defaultTheme(), messengerTheme()};
    return themes;
}

// The theme object is a child of the provider and lives as long as it does, which lets QML hold
// one constant pointer.
ThemeProvider::ThemeProvider(QObject *parent)
    : QObject(parent), m_currentTheme(builtInThemes().first()), m_theme(new AppThemeData(this))
{
    refresh();
}

ThemeProvider::~ThemeProvider() = default;

ThemeProvider &ThemeProvider::instance()
{
    // Created on first use and never deleted, so no destructor runs for it at exit.
    static ThemeProvider *self = new ThemeProvider(nullptr);
    return *self;
}

ThemeProvider *ThemeProvider::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would treat the singleton as its own and delete it along with
    // itself.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QList<AppTheme> ThemeProvider::availableThemes() const
{
    return builtInThemes() + m_installed;
}

QStringList ThemeProvider::availableThemeIds() const
{
    QStringList ids;
    for (const auto &t : availableThemes())
        ids.append(t.id);
    return ids;
}

// The first match wins, and built-in themes come first in the list. An unknown id gives the
// default theme, but callers keep the id they asked for: after selectTheme("gone") the selected id
// is "gone" while the default theme is shown.
AppTheme ThemeProvider::resolve(const QString &id) const
{
    for (const auto &t : availableThemes()) {
        if (t.id == id) return t;
    }
    return builtInThemes().first();
}

ThemeService &ThemeProvider::service() const
{
    return m_service ? *m_service : ThemeService::instance();
}

void ThemeProvider::load(const QString &themeId)
{
    QList<AppTheme> kept;
    ThemeService &themes = service();
    for (const QString &id : themes.listCachedThemeIds()) {
        std::optional<AppTheme> theme = themes.loadCachedTheme(id);
        // Unreadable entries are skipped, and so are cached copies of the built-in ids, which
        // would be listed twice and never be reached by resolve().
        if (!theme || theme->id == QLatin1String("default") || theme->id == QLatin1String("messenger")) continue;
        kept.append(std::move(*theme));
    }
    m_installed = kept;
    m_selectedThemeId = themeId;
    m_currentTheme = resolve(themeId);
    refresh();
}

void ThemeProvider::selectTheme(const QString &themeId)
{
    m_selectedThemeId = themeId;
    m_currentTheme = resolve(themeId);
    refresh();
}

void ThemeProvider::addCustomTheme(const AppTheme &theme)
{
    service().cacheTheme(theme);
    // Removing before appending keeps ids unique among the installed themes; an edited theme moves
    // to the end of the list.
    m_installed.removeIf([&](const AppTheme &t) { return t.id == theme.id; });
    m_installed.append(theme);
    // m_currentTheme is a copy, so an edit to the selected theme has to be carried over by hand.
    if (m_selectedThemeId == theme.id) m_currentTheme = theme;
    // The edited content is no longer what was uploaded, so the mark is dropped.
    m_uploadedThemeIds.remove(theme.id);
    refresh();
}

QCoro::Task<bool> ThemeProvider::downloadAndInstallTheme(QString documentId)
{
    QPointer<ThemeProvider> self(this);
    const std::optional<AppTheme> theme = co_await service().downloadTheme(documentId);
    // The provider is tested before its members are used; a failed download leaves the list as it
    // was.
    if (!self || !theme) co_return false;
    m_installed.removeIf([&](const AppTheme &t) { return t.id == documentId; });
    m_installed.append(*theme);
    if (m_selectedThemeId == theme->id) m_currentTheme = *theme;
    refresh();
    co_return true;
}

void ThemeProvider::removeDownloadedTheme(const QString &themeId)
{
    service().deleteCachedTheme(themeId);
    m_installed.removeIf([&](const AppTheme &t) { return t.id == themeId; });
    // Going through selectTheme changes the id and the theme copy together. Removing a theme that
    // is not selected leaves the selection alone.
    if (m_selectedThemeId == themeId) selectTheme(QStringLiteral("default"));
    refresh();
}

QCoro::Task<bool> ThemeProvider::uploadTheme(AppTheme theme)
{
    QPointer<ThemeProvider> self(this);
    const bool uploaded = co_await service().uploadTheme(theme);
    // The mark needs both a successful upload and a living provider, yet the caller gets the
    // upload's result either way.
    if (uploaded && self) {
        m_uploadedThemeIds.insert(theme.id);
        Q_EMIT changed();
    }
    co_return uploaded;
}

bool ThemeProvider::hasSignedInUser() const
{
    return service().isSignedIn();
}

QCoro::Task<void> ThemeProvider::fetchCommunityThemes()
{
    QPointer<ThemeProvider> self(this);
    m_isLoadingCommunity = true;
    // Sent before the wait so that listeners can show the loading state.
    Q_EMIT changed();
    QList<AppTheme> themes = co_await service().fetchCommunityThemes();
    if (!self) co_return;
    m_communityThemes = std::move(themes);
    // Lowered after the list is in place, so the one signal that follows reports both.
    m_isLoadingCommunity = false;
    Q_EMIT changed();
}

QUrl ThemeProvider::themeIcon(const QString &key) const
{
    const std::optional<QString> path = AppThemeContext::customIconFile(m_currentTheme, key);
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

void ThemeProvider::setThemeMode(const QString &mode)
{
    // Anything but "light" and "dark" counts as "system". The comparison below uses the result, so
    // "Dark" changes nothing while the mode is already "system".
    const QString normalised =
        (mode == QLatin1String("light") || mode == QLatin1String("dark")) ? mode : QStringLiteral("system");
    if (normalised == m_themeMode) return;
    m_themeMode = normalised;
    refresh();
}

void ThemeProvider::setSystemDark(bool dark)
{
    if (dark == m_systemDark) return;
    // Stored even while the mode is fixed, so that a later switch to "system" starts from the
    // right value.
    m_systemDark = dark;
    if (m_themeMode == QLatin1String("system")) refresh();
}

bool ThemeProvider::dark() const
{
    const bool requested =
        m_themeMode == QLatin1String("dark") || (m_themeMode == QLatin1String("system") && m_systemDark);
    // The mode only makes a request; the theme has the last word on its brightness.
    return m_currentTheme.effectiveDark(requested);
}

// Unlike refresh(), this passes an empty family on when the theme's font is not bundled. With a
// null parent the caller owns the object.
AppThemeData *ThemeProvider::buildThemeData(bool dark, QObject *parent) const
{
    auto *data = new AppThemeData(parent);
    data->apply(m_currentTheme, dark, BundledGoogleFonts::familyOrEmpty(m_currentTheme.fontFamily.value_or(QString())));
    return data;
}

void ThemeProvider::refresh()
{
    const bool requested =
        m_themeMode == QLatin1String("dark") || (m_themeMode == QLatin1String("system") && m_systemDark);
    QString family = BundledGoogleFonts::familyOrEmpty(m_currentTheme.fontFamily.value_or(QString()));
    if (family.isEmpty()) family = BundledGoogleFonts::defaultUiFamily();
    // Applied in place, since QML keeps the same pointer, and before the signal, so listeners read
    // the new values.
    m_theme->apply(m_currentTheme, requested, family);
    Q_EMIT changed();
}
