#pragma once

#include "models/SystemPrompt.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSizeF>

#include <optional>

class ChatProvider;
class SettingsProvider;

// The expression sprite in the corner of a chat: the speaking persona's
// sprite for the latest reply's expression, large or collapsed to a pill. It
// follows the chat and the settings; the collapsed state is a setting.
class ExpressionSpritePanelModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chatProvider READ chatProvider WRITE setChatProvider NOTIFY inputsChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY inputsChanged)
    Q_PROPERTY(double maxHeight READ maxHeight WRITE setMaxHeight NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(QString spriteSource READ spriteSource NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString personaName READ personaName NOTIFY changed)
    Q_PROPERTY(double spriteHeight READ spriteHeight NOTIFY inputsChanged)
    Q_PROPERTY(double spriteWidth READ spriteWidth NOTIFY inputsChanged)

public:
    explicit ExpressionSpritePanelModel(QObject *parent = nullptr);

    QObject *chatProvider() const;
    void setChatProvider(QObject *provider);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    double maxHeight() const { return m_maxHeight; }
    void setMaxHeight(double height);

    bool shown() const { return !m_spriteSource.isEmpty(); }
    bool collapsed() const { return m_collapsed; }
    QString spriteSource() const { return m_spriteSource; }
    QString label() const { return m_label; }
    QString personaName() const { return m_personaName; }
    double spriteHeight() const { return expandedSize(m_maxHeight).height(); }
    double spriteWidth() const { return expandedSize(m_maxHeight).width(); }

    Q_INVOKABLE void toggleCollapsed();

    // The expanded sprite: 40 % of the height available, 120..320 high, 3:4.
    static QSizeF expandedSize(double maxHeight);
    // The label shown: the expression when the persona has a sprite for it,
    // else "neutral"; first letter upper-cased.
    static QString displayedLabel(const std::optional<SystemPrompt::SpriteMap> &sprites,
                                  const std::optional<QString> &expression);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    void refresh();

    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    double m_maxHeight = 600;
    bool m_collapsed = false;
    QString m_spriteSource;
    QString m_label;
    QString m_personaName;
};
