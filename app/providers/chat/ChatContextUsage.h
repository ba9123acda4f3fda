#pragma once

#include "models/AppSettings.h"
#include "models/ContextUsage.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ChatEffectiveSettings;
class ChatHistory;
class OpenChat;

// How full the open chat's context is with a draft: the servers' own counts
// where replies reported them, a tokenizer's count where the server offers
// one, and an estimate (marked as such) for the rest.
class ChatContextUsage
{
public:
    ChatContextUsage(const OpenChat &open, const ChatHistory &history, const ChatEffectiveSettings &effective)
        : m_open(open), m_history(history), m_effective(effective)
    {
    }

    // Reported counts plus an estimate.
    ContextUsageCount count(const QString &draft, const AppSettings &settings) const;
    // The same with the estimated part counted by the server's tokenizer when
    // it offers one (llama-server); otherwise the estimate stays marked.
    QCoro::Task<ContextUsageCount> countWithTokenizer(QString draft, AppSettings settings);

private:
    const OpenChat &m_open;
    const ChatHistory &m_history;
    const ChatEffectiveSettings &m_effective;
};
