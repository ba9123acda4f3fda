#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

class QLocalServer;
class QLocalSocket;
class QTcpSocket;

// A stand-in for usbmuxd on a Unix socket in a temporary folder (never the
// system's): answers "Listen" with a result and an "Attached" message per
// device (USB and network ones), "Connect" with a result, then joins the
// connection to a TCP port on 127.0.0.1 (the scripted phone), holding little
// of what goes to the phone on the way, as usbmuxd does. Frames can be split,
// and any bytes can be sent.
class FakeUsbmuxd : public QObject
{
    Q_OBJECT
public:
    explicit FakeUsbmuxd(QObject *parent = nullptr);
    ~FakeUsbmuxd() override;

    bool listen();
    QString socketPath() const;

    struct Device {
        int id = 0;
        QString connectionType = QStringLiteral("USB");
    };
    QList<Device> devices{{7, QStringLiteral("USB")}, {9, QStringLiteral("Network")}};
    // Where "Connect" leads: a TCP port on 127.0.0.1; 0 answers with code 3.
    int phonePort = 0;
    // Write every frame in pieces of this many bytes (0: whole).
    int splitBytes = 0;
    // Bytes sent right after a successful "Connect" result, in the same write.
    QByteArray afterResult;

    // Messages received, as read (each the property list's map).
    QList<QVariantMap> received;
    int listenerCount() const;
    void sendToListeners(const QByteArray &bytes);
    void detach(int deviceId);
    void closeListeners();
    // usbmuxd goes away: stops listening and drops every connection, the
    // phones' tunnels too (listen() brings it back at the same path).
    void stop();
    // The "Listen" messages received so far.
    int listenCount() const;
    // A frame of type 8 holding `xml`.
    static QByteArray frame(const QString &xml, quint32 type = 8);
    static QByteArray message(const QVariantMap &entries);

private:
    void onConnection();
    void onData(QLocalSocket *socket);
    void write(QLocalSocket *socket, const QByteArray &bytes);

    QTemporaryDir m_dir;
    QLocalServer *m_server = nullptr;
    QList<QPointer<QLocalSocket>> m_listeners;
    QList<QPointer<QLocalSocket>> m_connections;
};
