#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The desktop speech server that phones reach through the home host's
// "/tts/" routes. This build has no speech server of its own yet: starting
// fails with a reason, so sharing goes on without it and the probe checks the
// configured port (a speech server run elsewhere there still counts).
class DesktopKokoroServer : public QObject
{
    Q_OBJECT
public:
    static DesktopKokoroServer &instance();
    explicit DesktopKokoroServer(QObject *parent = nullptr) : QObject(parent) {}

    // True when the server listens on `port` afterwards.
    virtual QCoro::Task<bool> start(int port);
    virtual QCoro::Task<void> stop();
    virtual bool isListening() const { return m_listening; }
    std::optional<QString> lastError() const { return m_lastError; }

Q_SIGNALS:
    void changed();

protected:
    bool m_listening = false;
    std::optional<QString> m_lastError;
};
