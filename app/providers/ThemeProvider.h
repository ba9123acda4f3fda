#pragma once

#include "models/AppTheme.h"

#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AppThemeData;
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

    // Reads the cached shared themes (through the hook the theme cache plugs in),
    // selects `themeId` (unknown ids give "default") and notifies once.
    void load(const QString &themeId);
    Q_INVOKABLE void selectTheme(const QString &themeId);
    void addCustomTheme(const AppTheme &theme);

    using CachedThemesLoader = std::function<QList<AppTheme>()>;
    void setCachedThemesLoader(CachedThemesLoader loader) { m_cachedLoader = std::move(loader); }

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
    bool dark() const;

    AppThemeData *theme() const { return m_theme; }
    // A fresh theme object for one brightness (light and dark themes of the root).
    AppThemeData *buildThemeData(bool dark, QObject *parent = nullptr) const;

Q_SIGNALS:
    void changed();

private:
    AppTheme resolve(const QString &id) const;
    void refresh();

    QString m_selectedThemeId = QStringLiteral("default");
    AppTheme m_currentTheme;
    QList<AppTheme> m_installed;
    QSet<QString> m_uploadedThemeIds;
    QString m_themeMode = QStringLiteral("system");
    bool m_systemDark = true;
    AppThemeData *m_theme = nullptr;
    CachedThemesLoader m_cachedLoader;
};
