#pragma once

#include "models/AppTheme.h"

#include <QObject>
#include <QSet>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorofwd.h>

class AppThemeData;
class ThemeService;
class QJSEngine;
class QQmlEngine;

// The change-notifying holder of the selected theme. QML reads `theme`, the
// theme object of the current theme in the brightness the theme mode gives.
class ThemeProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString selectedThemeId READ selectedThemeId NOTIFY changed)
    Q_PROPERTY(QString themeMode READ themeMode WRITE setThemeMode NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(AppThemeData *theme READ theme CONSTANT)
    Q_PROPERTY(QStringList availableThemeIds READ availableThemeIds NOTIFY changed)
public:
    // No default argument: QML must take the one instance through create(), not build its own.
    explicit ThemeProvider(QObject *parent);
    ~ThemeProvider() override;

    // The one instance the start-up creates; QML gets the same object.
    static ThemeProvider &instance();
    static ThemeProvider *create(QQmlEngine *, QJSEngine *);

    static const QList<AppTheme> &builtInThemes();

    // Reads the installed themes from the theme cache, selects `themeId`
    // (unknown ids give "default") and notifies once.
    void load(const QString &themeId);
    Q_INVOKABLE void selectTheme(const QString &themeId);
    // Caches an editor's theme and installs it in place of one with its id.
    void addCustomTheme(const AppTheme &theme);
    // Installs a gallery theme; false (and no notification) when it cannot be had.
    QCoro::Task<bool> downloadAndInstallTheme(QString documentId);
    // Deletes an installed theme; "default" is selected when it was the selected one.
    void removeDownloadedTheme(const QString &themeId);
    QCoro::Task<bool> uploadTheme(AppTheme theme);
    // Whether sharing can go: a cloud account is signed in.
    bool hasSignedInUser() const;
    bool isThemeUploaded(const QString &themeId) const { return m_uploadedThemeIds.contains(themeId); }
    // Replaces the community list with the gallery's (empty on failure).
    QCoro::Task<void> fetchCommunityThemes();
    const QList<AppTheme> &communityThemes() const { return m_communityThemes; }
    bool isLoadingCommunity() const { return m_isLoadingCommunity; }

    // The theme cache and gallery in use; the process-wide one unless a test set another.
    void setThemeService(ThemeService *service) { m_service = service; }

    // The current theme's custom icon for `key` as a file URL, or an empty URL
    // when the screen shows its own fallback icon.
    Q_INVOKABLE QUrl themeIcon(const QString &key) const;

    QString selectedThemeId() const { return m_selectedThemeId; }
    const AppTheme &currentTheme() const { return m_currentTheme; }
    QList<AppTheme> availableThemes() const;
    QStringList availableThemeIds() const;
    const QList<AppTheme> &installedThemes() const { return m_installed; }

    // "system", "light" or "dark" (the settings' theme mode).
    QString themeMode() const { return m_themeMode; }
    void setThemeMode(const QString &mode);
    // What "system" means; the host sets it from the platform's palette.
    void setSystemDark(bool dark);
    bool systemDark() const { return m_systemDark; }
    bool dark() const;

    AppThemeData *theme() const { return m_theme; }
    // A fresh theme object for one brightness (light and dark themes of the root).
    AppThemeData *buildThemeData(bool dark, QObject *parent = nullptr) const;

Q_SIGNALS:
    void changed();

private:
    AppTheme resolve(const QString &id) const;
    void refresh();
    ThemeService &service() const;

    QString m_selectedThemeId = QStringLiteral("default");
    AppTheme m_currentTheme;
    QList<AppTheme> m_installed;
    QSet<QString> m_uploadedThemeIds;
    QList<AppTheme> m_communityThemes;
    bool m_isLoadingCommunity = false;
    QString m_themeMode = QStringLiteral("system");
    bool m_systemDark = true;
    AppThemeData *m_theme = nullptr;
    ThemeService *m_service = nullptr;
};
