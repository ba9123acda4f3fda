#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

class Http1Connection;
class Http1Server;
class KokoroTtsService;

// The desktop speech server: this desktop's voice packs for paired devices.
// Health, the voice list and one WAV file per generate request, spoken by the
// on-device engine. It listens on 127.0.0.1 only: paired devices reach it
// through the home host's authenticated proxy, which forwards "/tts/" with
// this run's own token in "X-Parvel-Token". Other users of this computer
// and pages in a browser are refused: a request needs that token, a Host of
// this loopback server and no Origin. Bodies are limited to 64 KiB and texts
// to 5,000 characters.
class DesktopKokoroServer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 9998;
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;
    static constexpr int kMaxTextChars = 5000;
    static constexpr const char *kNotDownloadedText = "Download Kokoro in Voice Settings first.";
    static constexpr const char *kNotReadyText = "Kokoro model is not ready on this computer.";
    static constexpr const char *kMissingTextText = "Missing or invalid \"text\" field";
    static constexpr const char *kTokenHeader = "X-Parvel-Token";

    static DesktopKokoroServer &instance();
    // engine: nullptr means the process-wide one.
    explicit DesktopKokoroServer(KokoroTtsService *engine = nullptr, QObject *parent = nullptr);
    ~DesktopKokoroServer() override;

    // Listens on the port (moving from another one); false with lastError()
    // when no pack is ready or the port is taken.
    QCoro::Task<bool> start(quint16 port = kDefaultPort);
    // Stops listening and cuts open connections; the engine lives on.
    void stop();
    bool isRunning() const { return m_server != nullptr; }
    quint16 port() const { return m_port; }
    QHostAddress boundAddress() const;
    std::optional<QString> lastError() const { return m_lastError; }
    // The token every request must carry: random, made once per run, kept in
    // memory only.
    const QString &accessToken() const { return m_accessToken; }

    // A generate request's fields, or the answer that refuses it.
    struct GenerateRequest {
        QString text;
        int speakerId = 0;
        double speed = 1.0;
        std::optional<QString> language;
    };
    struct Refusal {
        int status = 400;
        QString error;
    };
    static std::variant<GenerateRequest, Refusal> parseGenerate(const QByteArray &body);

Q_SIGNALS:
    void changed();

private:
    // The refusal of a request from outside the host's own proxy, or nothing.
    std::optional<Refusal> _refusalOf(const Http1Connection &connection) const;
    QCoro::Task<void> serve(QPointer<Http1Connection> connection);
    KokoroTtsService &engine();

    QPointer<KokoroTtsService> m_engine;
    Http1Server *m_server = nullptr;
    quint16 m_port = kDefaultPort;
    std::optional<QString> m_lastError;
    QString m_accessToken;
    bool m_starting = false;
};
