#pragma once

#include "models/AppSettings.h"
#include "models/ContextUsage.h"

#include <QString>

#include <qcoro/qcorotask.h>

class ChatProvider;
class OpenChat;

// How full the open chat's context is with a draft: the servers' own counts
// where replies reported them, a tokenizer's count where the server offers
// one, and an estimate (marked as such) for the rest.
class ChatContextUsage
{
public:
    ChatContextUsage(ChatProvider &chat, const OpenChat &open) : m_chat(chat), m_open(open) {}

    // Reported counts plus an estimate.
    ContextUsageCount count(const QString &draft, const AppSettings &settings) const;
    // The same with the estimated part counted by the server's tokenizer when
    // it offers one (llama-server); otherwise the estimate stays marked.
    QCoro::Task<ContextUsageCount> countWithTokenizer(QString draft, AppSettings settings);

private:
    ChatProvider &m_chat;
    const OpenChat &m_open;
};
