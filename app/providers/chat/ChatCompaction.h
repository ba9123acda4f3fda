#pragma once

#include "models/AppSettings.h"
#include "providers/chat/ChatClock.h"
#include "utils/ContextFit.h"

#include <QList>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class ChatBackgroundJobs;
class ChatEffectiveSettings;
class ChatHistory;
class ChatReadiness;
class ConversationList;
class ModelLoadPresenter;
class OpenChat;
class SettingsProvider;

// Compaction: the chat's own model compresses everything said so far (and an
// earlier summary) into a short memory that later requests send in place of
// the covered messages. The messages themselves are never changed.
class ChatCompaction
{
public:
    // The parts of the engine a compaction works with.
    struct Parts {
        const ChatEffectiveSettings &effective;
        const ChatHistory &history;
        ChatReadiness &readiness;
        ChatBackgroundJobs &jobs;
    };
    ChatCompaction(ChatClock clock, OpenChat &open, ConversationList &list, Parts parts)
        : m_clock(std::move(clock)), m_open(open), m_list(list), m_parts(std::move(parts))
    {
    }

    // Compresses the open chat into a summary the requests send in place of the
    // covered messages. Ignored while a reply is sent or a compaction runs.
    QCoro::Task<> compactCurrentConversation(AppSettings settings, SettingsProvider *settingsProvider,
                                             ModelLoadPresenter *context);
    static QString formatTurnsAsTranscript(const QList<ContextTurn> &turns);
    static QString compactSystemText(bool groupChat);
    struct CompactBudgets {
        qint64 usable = 0;
        qint64 summaryTokens = 0;
        qint64 transcriptTokens = 0;
    };
    static CompactBudgets compactBudgets(qint64 loadedContextTokens, const QString &systemText);

private:
    QCoro::Task<> compact(AppSettings settings, SettingsProvider *settingsProvider, ModelLoadPresenter *context);
    AppSettings settingsForCompact(const AppSettings &settings) const;

    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
    Parts m_parts;
};
