#pragma once

#include "models/SystemPrompt.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SettingsProvider;

// The desktop Personas tab: the gallery of personas (plain prompts and the
// built-in default are not shown), the selected one's profile pane, and
// "Chat Now". The selection lives as long as the tab.
class PersonasShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QVariantList personas READ personas NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId WRITE select NOTIFY changed)
    // The selected persona as the pane shows it; empty when none is selected or it is gone.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Both panes' background in the dark theme.
    Q_PROPERTY(QColor paneDark READ paneDark CONSTANT)
    // The blue a colour without a palette is blended toward for its second colour.
    Q_PROPERTY(QColor blendTarget READ blendTarget CONSTANT)

public:
    explicit PersonasShellModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QVariantList personas() const;
    QString selectedId() const { return m_selectedId; }
    void select(const QString &id);
    QVariantMap detail() const;
    bool busy() const { return m_busy; }
    static QColor paneDark() { return QColor::fromRgba(0xFF0E1117); }
    static QColor blendTarget() { return QColor::fromRgba(0xFF2B6CFF); }

    // The accent: the persona's colour, else its stored palette's first; invalid means the theme's primary.
    static QColor accentOf(const SystemPrompt &persona);
    // The stored palette's second colour, else the accent 45 % of the way to #2B6CFF.
    static QColor secondOf(const SystemPrompt &persona, const QColor &accent);
    // Model id, "Voice", "Memory", as the persona has them.
    static QStringList tagsOf(const SystemPrompt &persona);
    // A gallery tile in a panel of this width.
    Q_INVOKABLE static QSizeF tileSize(double panelWidth);
    // The portrait's width in a pane of this size.
    Q_INVOKABLE static double portraitWidth(double paneWidth, double paneHeight);
    static QVariantMap entryOf(const SystemPrompt &persona, bool selected);

    // Opens a new chat with the selected persona; a second press while one starts does nothing.
    Q_INVOKABLE bool chatNow();
    // The tab is shown again after a chat was started from it.
    Q_INVOKABLE void shownAgain();

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    void busyChanged();

private:
    std::optional<SystemPrompt> selectedPersona() const;
    void setBusy(bool busy);

    QPointer<SettingsProvider> m_settings;
    QString m_selectedId;
    bool m_busy = false;
};
