#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class QTimer;

// The chat list's scroll bookkeeping (offset 0 is the newest message): whether
// the user moved away from the newest message, whether the jump-to-latest
// button shows, the search hit highlighted for a while, and what the list does
// each frame to keep the place being read.
class ChatListScroll : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHighlightMs = 3000;

    explicit ChatListScroll(QObject *parent = nullptr);

    bool userScrolledAway() const { return m_userScrolledAway; }
    bool showJumpToLatest() const { return m_showJumpToLatest; }
    QString highlightedMessageId() const { return m_highlightedMessageId; }

    void setState(bool away, bool jump);
    // Highlights the message for kHighlightMs. The hit is where the user asked
    // to be, as after a scroll of their own.
    void highlight(const QString &messageId);

    // The offset changed by the app's own doing: "scrolled away" stays as it
    // was, unless the newest message is in place.
    void onListScrolled(double offset);
    // The offset changed by the user's move.
    void onUserScrolled(double offset);
    // The user's move came to rest.
    void onUserMoveEnded(double offset);
    // {shift, repin, holds} for one frame of the list (see ChatScreenModel::onListFrame).
    QVariantMap onListFrame(bool autoScroll, double offset, double anchorDrift, bool userMoving) const;

Q_SIGNALS:
    // userScrolledAway, showJumpToLatest, highlightedMessageId.
    void changed();

private:
    QTimer *m_highlightTimer;
    bool m_userScrolledAway = false;
    bool m_showJumpToLatest = false;
    QString m_highlightedMessageId;
    std::optional<double> m_scrollOffset; // as last reported, for the direction of a user's move
    bool m_lastUserMoveTowardsLatest = false;
};
