/*
 * Holds one reply's state and turns its three timers into signals: the display and load-hint
 * timers fire once per start, the partial-save timer is left repeating.
 */
#include "providers/chat/ReplySession.h"

#include "providers/chat/PendingOperation.h"
#include "providers/chat/StreamingPhase.h"
#include "services/chat/ReplyRequest.h"
#include "services/lmstudio/LMStudioService.h"

ReplySession::ReplySession(QString conversationId, QString tempMessageId, QObject *parent)
    : QObject(parent), m_conversationId(std::move(conversationId)), m_tempMessageId(std::move(tempMessageId))
{
    m_displayTimer.setSingleShot(true);
    m_displayTimer.setInterval(kDisplayFrameMs);
    connect(&m_displayTimer, &QTimer::timeout, this, &ReplySession::displayRefreshDue);
    connect(&m_partialSaveTimer, &QTimer::timeout, this, &ReplySession::partialSaveDue);
    m_loadHintTimer.setSingleShot(true);
    m_loadHintTimer.setInterval(kLoadHintMs);
    connect(&m_loadHintTimer, &QTimer::timeout, this, &ReplySession::loadHintDue);
}

ReplySession::~ReplySession() = default;

LMStudioService &ReplySession::client(const ReplyRequest &request)
{
    // Created on first use and configured again on each call, so the shared client follows the
    // latest request.
    if (!m_client) m_client = std::make_unique<LMStudioService>();
    request.configure(*m_client);
    return *m_client;
}

void ReplySession::setStatus(const std::optional<QString> &status)
{
    StreamingPhase::setStatus(m_status, m_phaseLog, status);
}

void ReplySession::appendReasoning(const QString &piece)
{
    // Makes the reasoning present even when the first piece is empty.
    if (!m_reasoning) m_reasoning = QString();
    *m_reasoning += piece;
}

void ReplySession::markDisplayDirty()
{
    // A running timer is not restarted: pieces arriving within one interval share a refresh, and a
    // steady stream cannot keep postponing it.
    if (!m_displayTimer.isActive()) m_displayTimer.start();
}
