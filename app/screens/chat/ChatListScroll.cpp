#include "screens/chat/ChatListScroll.h"

#include "utils/ChatListAutoScroll.h"

#include <QTimer>

ChatListScroll::ChatListScroll(QObject *parent) : QObject(parent), m_highlightTimer(new QTimer(this))
{
    m_highlightTimer->setSingleShot(true);
    m_highlightTimer->setInterval(kHighlightMs);
    connect(m_highlightTimer, &QTimer::timeout, this, [this] {
        m_highlightedMessageId.clear();
        Q_EMIT changed();
    });
}

void ChatListScroll::setState(bool away, bool jump)
{
    if (m_userScrolledAway == away && m_showJumpToLatest == jump) return;
    m_userScrolledAway = away;
    m_showJumpToLatest = jump;
    Q_EMIT changed();
}

void ChatListScroll::highlight(const QString &messageId)
{
    m_highlightedMessageId = messageId;
    m_highlightTimer->start();
    // A list still following the newest message would take itself back there.
    m_userScrolledAway = true;
    Q_EMIT changed();
}

void ChatListScroll::onListScrolled(double offset)
{
    m_scrollOffset = offset;
    const bool away = ChatListAutoScroll::isPinnedToLatest(offset) ? false : m_userScrolledAway;
    setState(away, offset > ChatListAutoScroll::kShowJumpBeyond);
}

void ChatListScroll::onUserScrolled(double offset)
{
    // Unknown before the first report: a chat opens at its newest message.
    const double previous = m_scrollOffset.value_or(0.0);
    m_scrollOffset = offset;
    if (offset != previous) m_lastUserMoveTowardsLatest = offset < previous;
    setState(ChatListAutoScroll::awayAfterUserMove(m_userScrolledAway, offset, previous),
             offset > ChatListAutoScroll::kShowJumpBeyond);
}

void ChatListScroll::onUserMoveEnded(double offset)
{
    m_scrollOffset = offset;
    setState(ChatListAutoScroll::awayAfterUserMoveEnded(m_userScrolledAway, offset, m_lastUserMoveTowardsLatest),
             offset > ChatListAutoScroll::kShowJumpBeyond);
}

QVariantMap ChatListScroll::onListFrame(bool autoScroll, double offset, double anchorDrift, bool userMoving) const
{
    // A reply growing under a user who scrolled away keeps the text they read
    // in place, as with auto-scroll off: otherwise the start of a long reply
    // drifts out of view as fast as it streams. Rows the list lays out again
    // around the view keep it in place as well.
    const bool following = autoScroll && !m_userScrolledAway;
    const double shift = ChatListAutoScroll::holdViewShift(following, userMoving, anchorDrift);
    const bool repin = !userMoving && ChatListAutoScroll::shouldRepinToLatest(autoScroll, m_userScrolledAway, offset);
    // Whether the list holds the place being read (then it keeps that place
    // as recorded rather than taking the one it shows now).
    const bool holds = !following && !userMoving;
    return {{QStringLiteral("shift"), shift}, {QStringLiteral("repin"), repin}, {QStringLiteral("holds"), holds}};
}
