#pragma once

#include "screens/chatsettings/ChatSettingsState.h"
#include "screens/chatsettings/ChatSettingsView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class ChatProvider;
class SettingsProvider;
struct ChatSettingsPatch;

Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The chat settings dialog's view model: opened for one conversation, it loads
// the state from that chat's map, lists the selected provider's models, takes
// the controls' changes and, on save, writes only the keys the user changed
// into that same chat (whatever chat is open by then).
class ChatSettingsDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider MEMBER m_chat NOTIFY providersChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY providersChanged)
    // Everything the dialog draws, rebuilt on every change.
    Q_PROPERTY(ChatSettingsView view READ view NOTIFY changed)
    Q_PROPERTY(bool opened READ opened NOTIFY changed)

public:
    explicit ChatSettingsDialogModel(QObject *parent = nullptr);
    ~ChatSettingsDialogModel() override;

    // Loads the state for the conversation (the open one when empty) and starts the model list.
    Q_INVOKABLE void open(const QString &conversationId = QString());
    bool opened() const { return !m_conversationId.isEmpty(); }
    ChatSettingsView view() const { return m_view; }

    // ---- Controls ----
    // Sections: model, systemPrompt, temperature, maxTokens, topP, topK, minP,
    // repeatPenalty, contextLength, memory, toolUse.
    Q_INVOKABLE void setOverride(const QString &section, bool on);
    // Slider values: temperature, maxTokens, topP, topK, minP, repeatPenalty, contextLength.
    Q_INVOKABLE void setNumber(const QString &field, double value);
    Q_INVOKABLE void setSystemPromptMode(const QString &mode);
    Q_INVOKABLE void selectPersona(const QString &id);
    Q_INVOKABLE void setPromptText(const QString &text);
    Q_INVOKABLE void setUserName(const QString &text);
    // A provider chip ("" is LM Studio).
    Q_INVOKABLE void selectProvider(const QString &chipId);
    Q_INVOKABLE void selectModel(const QString &modelId);
    Q_INVOKABLE void setToolUseEnabled(bool on);
    Q_INVOKABLE void setWebSearchEnabled(bool on);
    Q_INVOKABLE void setReasoningEnabled(bool on);
    Q_INVOKABLE void setTurnMode(const QString &mode);
    Q_INVOKABLE void setGroupFlag(const QString &flag, bool on);
    Q_INVOKABLE void resetAll();
    // Writes the changes; ends with finished().
    Q_INVOKABLE void save();

    // ---- For C++ callers and tests ----
    const ChatSettingsState &state() const { return m_state; }
    const ChatSettingsContext &context() const { return m_context; }
    QString conversationId() const { return m_conversationId; }
    // The full map the dialog's values give (the chat's map as opened, with the dialog's keys set or removed).
    nlohmann::ordered_json resultMap() const;
    // The keys the user changed: the values as loaded against the values now.
    ChatSettingsPatch changes() const;
    QCoro::Task<bool> saveAsync();
    ChatReasoningGate reasoningGate(const ChatSettingsState &state) const;
    bool toolsSupported() const;

    // ---- Texts ----
    static QString truncate(const QString &text);
    static QString stripEmoji(const QString &text);
    static QString contextLabel(qint64 tokens);
    static QString twoDecimals(double value);
    static QString globalModelLabel(const AppSettings &global);

Q_SIGNALS:
    void providersChanged();
    void changed();
    // A model list load ended; `applied` is false when it was dropped or failed.
    void modelsLoaded(bool applied);
    // Save ended: whether it was stored, and the sentence to show.
    void finished(bool saved, const QString &message);

private:
    void publish();
    QCoro::Task<> loadModels();
    QVariantList providerChips() const;
    QVariantList modelEntries() const;
    QVariantList personas() const;

    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QString m_conversationId;
    std::shared_ptr<const nlohmann::ordered_json> m_openedMap;
    ChatSettingsContext m_context;
    ChatSettingsState m_state;
    ChatSettingsState m_initial;
    quint64 m_loadGeneration = 0;
    bool m_saving = false;
    ChatSettingsView m_view;
};
