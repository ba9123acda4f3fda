#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorofwd.h>

struct AppTheme;
class SettingsProvider;
class ThemeEditorModel;
class ThemeProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
Q_MOC_INCLUDE("screens/themes/ThemeEditorModel.h")

// The themes page: My Themes (built-in, then stored themes) and Community
// (the shared gallery). Every change goes through the theme provider; a
// selection is also written to the settings so the next start picks it again.
class ThemeSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // {id, name, description, builtIn, selected, canUpload, gradient, swatches} per theme.
    Q_PROPERTY(QVariantList myThemes READ myThemes NOTIFY changed)
    // {id, name, author, description, downloadCount, installed, gradient, seed} per gallery theme.
    Q_PROPERTY(QVariantList communityThemes READ communityThemes NOTIFY changed)
    Q_PROPERTY(bool loadingCommunity READ loadingCommunity NOTIFY changed)

public:
    explicit ThemeSettingsModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    // The process-wide provider unless a test sets its own.
    void setThemeProvider(ThemeProvider *provider);

    QVariantList myThemes() const;
    QVariantList communityThemes() const;
    bool loadingCommunity() const;

    Q_INVOKABLE void select(const QString &themeId);
    // Stores what the editor saved: a new theme is selected at once; an
    // edited one is put in force again when it is the selected one.
    Q_INVOKABLE void storeEditorResult(ThemeEditorModel *editor);
    Q_INVOKABLE QString deleteConfirmText(const QString &themeId) const;
    Q_INVOKABLE void remove(const QString &themeId);
    Q_INVOKABLE void upload(const QString &themeId);
    Q_INVOKABLE void get(const QString &themeId);
    Q_INVOKABLE void browse();

    QCoro::Task<void> runUpload(QString themeId);
    QCoro::Task<void> runGet(QString themeId);

Q_SIGNALS:
    void changed();
    // A snack-bar text.
    void message(const QString &text);

private:
    ThemeProvider &themes() const;
    void selectAndRemember(const QString &themeId);
    const AppTheme *findTheme(const QString &themeId, bool community) const;

    QPointer<SettingsProvider> m_settings;
    QPointer<ThemeProvider> m_themes;
    QMetaObject::Connection m_themesChanged;
};
