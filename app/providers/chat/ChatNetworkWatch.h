#pragma once

#include "models/AppSettings.h"
#include "providers/chat/ChatClock.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class ChatEffectiveSettings;
class OpenChat;
class QTimer;
class ReplySession;
struct NetworkSnapshot;

// The network around a reply: the preflight before the request goes out
// (online, and the server answers; ChatNetworkPreflight.cpp), and while a
// reply streams from a server on the local network, the watch that stops it
// with a clear message once a loss of that network is confirmed
// (ChatNetworkWatch.cpp).
class ChatNetworkWatch
{
public:
    using ReplyPtr = std::shared_ptr<ReplySession>;

    // How the watch stops replies: the open chat's as the stop button does, and
    // the given ones' generations without waiting.
    struct Stops {
        std::function<void()> stopGeneration;
        std::function<void(const QList<ReplyPtr> &)> cancelGenerations;
    };
    ChatNetworkWatch(ChatClock clock, OpenChat &open, const ChatEffectiveSettings &effective, Stops stops);
    ~ChatNetworkWatch();

    // A server on the local network that answered is watched for the reply (the open chat's when none is given).
    // `quiet`: no "Connecting to …" in the status line (a group turn running beside others).
    QCoro::Task<> preflightServer(AppSettings settings, ReplyPtr reply = nullptr, bool quiet = false);
    // The send of the reply ended: its server is no longer watched, and a loss it met becomes its error.
    void finishForSend(ReplySession &reply);
    // Whether the snapshot no longer reaches a server on the local network.
    static bool lostLan(const NetworkSnapshot &snapshot);
    // A new serial for a watched server, so a probe's answer is matched to the server it asked.
    quint64 nextLanTargetSerial() { return ++m_lanTargetSerial; }

private:
    QString preflightProviderName(const AppSettings &settings) const;
    void ensureWatch();
    void onNetworkChanged(const NetworkSnapshot &snapshot);
    QCoro::Task<> confirmNetworkLoss();
    void abortForNetworkLoss(const ReplyPtr &reply);

    ChatClock m_clock;
    OpenChat &m_open;
    const ChatEffectiveSettings &m_effective;
    Stops m_stops;
    quint64 m_lanTargetSerial = 0;
    bool m_watchInstalled = false;
    // Runs while a suspected loss of the LAN is being confirmed.
    std::unique_ptr<QTimer> m_lossTimer;
};
