#pragma once

#include "models/AppSettings.h"
#include "utils/ContextFit.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class ChatProvider;
class OpenChat;
class QObject;
class SettingsProvider;

// Compaction: the chat's own model compresses everything said so far (and an
// earlier summary) into a short memory that later requests send in place of
// the covered messages. The messages themselves are never changed.
class ChatCompaction
{
public:
    ChatCompaction(ChatProvider &chat, OpenChat &open) : m_chat(chat), m_open(open) {}

    // Compresses the open chat into a summary the requests send in place of the
    // covered messages. Ignored while a reply is sent or a compaction runs.
    QCoro::Task<> compactCurrentConversation(AppSettings settings, SettingsProvider *settingsProvider,
                                             QObject *context);
    static QString formatTurnsAsTranscript(const QList<ContextTurn> &turns);
    static QString compactSystemText(bool groupChat);
    struct CompactBudgets {
        qint64 usable = 0;
        qint64 summaryTokens = 0;
        qint64 transcriptTokens = 0;
    };
    static CompactBudgets compactBudgets(qint64 loadedContextTokens, const QString &systemText);

private:
    QCoro::Task<> compact(AppSettings settings, SettingsProvider *settingsProvider, QObject *context);
    AppSettings settingsForCompact(const AppSettings &settings) const;

    ChatProvider &m_chat;
    OpenChat &m_open;
};
