/*
 * Serves speech over HTTP on the loopback address. start() checks that a voice pack is ready,
 * opens the port and gives it to an Http1Server, whose callback passes connections to serve().
 * There _refusalOf() runs first, then the path picks an answer; a generate request also has its
 * body read, checked by parseGenerate() and turned into WAV by the engine. A non-null m_server
 * means running, and m_port feeds the Host check. The token is made in the constructor, so
 * stopping and starting again keeps it.
 */
#include "services/speech/DesktopKokoroServer.h"

#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1Server.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/KokoroTtsService.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "utils/CertificateFingerprint.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace
{
using Headers = Http1Connection::Headers;

void answerJson(Http1Connection *connection, int status, const QJsonObject &body)
{
    connection->respond(status, {{"Content-Type", "application/json; charset=utf-8"}},
                        QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void answerError(Http1Connection *connection, int status, const QString &error)
{
    answerJson(connection, status, QJsonObject{{u"error"_s, error}});
}

// A JSON value in its text form: strings as they are, numbers and flags as
// written, arrays and objects as JSON.
QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are printed as integers, since QString::number(double) keeps six digits:
        // 1234567 would become "1.23457e+06". The 1e15 bound keeps the cast to qint64 in range.
        // 2.5 takes the other branch and stays "2.5".
        return d == std::trunc(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}
} // namespace

DesktopKokoroServer &DesktopKokoroServer::instance()
{
    static DesktopKokoroServer server;
    return server;
}

DesktopKokoroServer::DesktopKokoroServer(KokoroTtsService *engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    // The 24 bytes are exactly six quint32 values, so the generator overwrites the whole
    // uninitialised buffer. In hex they give a token of 48 characters.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    m_accessToken = QString::fromLatin1(bytes.toHex());
}

// The checks run in the order Origin, Host, token, and the first that fails decides the answer. A
// 401 therefore means that Origin and Host had already passed.
std::optional<DesktopKokoroServer::Refusal> DesktopKokoroServer::_refusalOf(const Http1Connection &connection) const
{
    const Http1RequestHead &head = connection.head();
    // A page in a browser says where it comes from; this server serves none.
    if (head.hasHeader("origin")) return Refusal{403, u"Requests from web pages are not served"_s};
    // A name that resolves here (DNS rebinding) is not this server's name.
    const QByteArray host = head.header("host").trimmed().toLower();
    // The Host may come with or without the port, but a port must be the one in use: on 9998,
    // "localhost" and "localhost:9998" pass while "localhost:80" gets 403.
    const QByteArray port = QByteArray::number(m_port);
    const bool ownHost =
        host == "127.0.0.1" || host == "localhost" || host == "127.0.0.1:" + port || host == "localhost:" + port;
    if (!ownHost) return Refusal{403, u"Unknown host"_s};
    const QString token = QString::fromUtf8(head.header(kTokenHeader));
    if (!constantTimeEquals(token, m_accessToken)) return Refusal{401, u"Invalid or missing authentication token"_s};
    return std::nullopt;
}

DesktopKokoroServer::~DesktopKokoroServer()
{
    stop();
}

KokoroTtsService &DesktopKokoroServer::engine()
{
    // m_engine is a QPointer, so when a given engine is destroyed the server falls back to the
    // process-wide one.
    if (m_engine) return *m_engine;
    return KokoroTtsService::instance();
}

QHostAddress DesktopKokoroServer::boundAddress() const
{
    return m_server && m_server->tcpServer() ? m_server->tcpServer()->serverAddress() : QHostAddress();
}

QCoro::Task<bool> DesktopKokoroServer::start(quint16 port)
{
    if (m_server && port == m_port) co_return true;
    // stop() below emits changed() while m_starting is set. A slot that calls start() from there
    // is turned back here instead of opening a second listener.
    if (m_starting) co_return m_server != nullptr;
    m_starting = true;
    m_lastError.reset();
    // The old listener closes before the new port is tried, so a move that fails leaves the server
    // stopped.
    if (m_server) stop();
    if (!KokoroModelManager::instance().isModelReady()) {
        m_lastError = QString::fromLatin1(kNotDownloadedText);
        m_starting = false;
        Q_EMIT changed();
        co_return false;
    }
    // Loopback only; a port another program holds is reported, never adopted.
    auto *tcp = new QTcpServer;
    if (!tcp->listen(QHostAddress::LocalHost, port)) {
        m_lastError = u"Port "_s + QString::number(port) + u" is in use: "_s + tcp->errorString();
        qWarning().noquote() << u"🖥️ Kokoro start failed: "_s + *m_lastError;
        // The listener has no parent yet, so this path frees it by hand.
        delete tcp;
        m_starting = false;
        Q_EMIT changed();
        co_return false;
    }
    // Set only once listening has succeeded: a failed start leaves port() as it was.
    m_port = port;
    // The callback may run after this object is gone; the QPointer then turns it into a no-op.
    QPointer<DesktopKokoroServer> self(this);
    m_server = new Http1Server(
        tcp,
        [self](Http1Connection *connection) {
            if (self) self->serve(connection);
        },
        this);
    qDebug().noquote() << u"🖥️ Kokoro TTS listening on 127.0.0.1:"_s + QString::number(port);
    // Ready before the first request; nothing waits for it.
    engine().initialize({});
    m_starting = false;
    Q_EMIT changed();
    co_return true;
}

void DesktopKokoroServer::stop()
{
    // The member is cleared before anything closes, so a nested or second stop() returns at once
    // and isRunning() is already false when changed() goes out.
    Http1Server *server = std::exchange(m_server, nullptr);
    if (!server) return;
    server->closeAll();
    server->deleteLater();
    Q_EMIT changed();
}

std::variant<DesktopKokoroServer::GenerateRequest, DesktopKokoroServer::Refusal>
DesktopKokoroServer::parseGenerate(const QByteArray &body)
{
    // An empty body leaves the fields empty and ends in the 400 for missing text, not in a JSON
    // error.
    QJsonObject fields;
    if (!body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            return Refusal{500, u"The request body is not valid JSON: "_s + error.errorString()};
        // A body that is not an object counts as an empty one.
        if (document.isObject()) fields = document.object();
    }
    GenerateRequest request;
    const QJsonValue text = fields.value(u"text"_s);
    // A missing or null text counts as empty. Other types are spoken in their text form, so 42 is
    // read as "42".
    request.text = text.isUndefined() || text.isNull() ? QString() : textForm(text);
    if (request.text.trimmed().isEmpty()) return Refusal{400, QString::fromLatin1(kMissingTextText)};
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two. Exactly 5,000
    // still passes.
    if (request.text.size() > kMaxTextChars)
        return Refusal{400,
                       u"The \"text\" field is longer than "_s + QString::number(kMaxTextChars) + u" characters"_s};
    const QJsonValue speaker = fields.value(u"speakerId"_s);
    if (!speaker.isUndefined()) {
        // Only a missing speakerId keeps the default 0; an explicit null is not a number and is
        // refused.
        if (!speaker.isDouble()) return Refusal{500, u"\"speakerId\" is not a number"_s};
        // The fraction is dropped towards zero, 3.9 to 3 and -2.7 to -2. Clamping before the cast
        // keeps huge values such as 1e300 within int.
        const double id = std::trunc(speaker.toDouble());
        request.speakerId = int(qBound(-1.0e6, id, 1.0e6));
    }
    const QJsonValue speed = fields.value(u"speed"_s);
    if (!speed.isUndefined()) {
        if (!speed.isDouble()) return Refusal{500, u"\"speed\" is not a number"_s};
        request.speed = speed.toDouble();
    }
    // "language" wins over "model" whenever the key is present, even as null: {"language": null,
    // "model": "en"} leaves the language unset.
    const QJsonValue language = fields.contains(u"language"_s) ? fields.value(u"language"_s) : fields.value(u"model"_s);
    if (!language.isUndefined() && !language.isNull()) request.language = textForm(language);
    return request;
}

// The connection can vanish while this coroutine waits, so it is held in a QPointer and checked
// after each co_await, as is the server itself. Each branch gives its own answer.
QCoro::Task<void> DesktopKokoroServer::serve(QPointer<Http1Connection> connection)
{
    QPointer<DesktopKokoroServer> self(this);
    const QByteArray method = connection->head().method;
    QString path = connection->head().path;
    // The prefix is optional: "/tts/voices" and "/voices" are the same route, and a bare "/tts"
    // becomes "/".
    if (path.startsWith(u"/tts"_s)) path.remove(0, 4);
    if (path.isEmpty()) path = u"/"_s;

    // This comes before the routing, so OPTIONS and the health check need the token too.
    if (const std::optional<Refusal> refusal = _refusalOf(*connection)) {
        answerError(connection, refusal->status, refusal->error);
    } else if (method == "OPTIONS") {
        connection->respond(204, {}, {});
    } else if (method == "GET" && (path == u"/" || path == u"/health")) {
        answerJson(connection, 200,
                   QJsonObject{{u"status"_s, u"ok"_s},
                               {u"service"_s, u"kokoro-tts"_s},
                               {u"activeModel"_s, u"on-device"_s},
                               {u"engineReady"_s, engine().isInitialized()}});
    } else if (method == "GET" && path == u"/voices") {
        QSet<QString> ready;
        for (const auto &[language, isReady] : KokoroModelManager::instance().languageReadyMap())
            if (isReady) ready.insert(language);
        answerJson(connection, 200, QJsonObject::fromVariantMap(TtsLanguageCatalog::voicesApiPayload(ready)));
    } else if (method == "POST" && (path == u"/generate" || path == u"/generate-stream")) {
        // A declared length over the limit is refused before any of the body is read. 65536 bytes
        // pass and 65537 do not; a body without a declared length meets the same limit in
        // readBody().
        const std::optional<qint64> declared = connection->head().contentLength;
        if (declared && *declared > kMaxBodyBytes) {
            answerError(connection, 413, u"The request body is larger than 64 KiB"_s);
            connection->requestDone();
            co_return;
        }
        const Http1Connection::Body body = co_await connection->readBody(kMaxBodyBytes);
        if (!self || !connection) co_return;
        // Outcomes other than too large and malformed get no answer, only the closing
        // requestDone().
        if (body.outcome != Http1Connection::Body::Outcome::ok) {
            if (body.outcome == Http1Connection::Body::Outcome::tooLarge)
                answerError(connection, 413, u"The request body is larger than 64 KiB"_s);
            else if (body.outcome == Http1Connection::Body::Outcome::malformed)
                answerError(connection, 400, u"The request body is malformed"_s);
            // Returning here skips the requestDone() at the end of the method, so the early exits
            // with a live connection call it themselves.
            connection->requestDone();
            co_return;
        }
        const auto parsed = parseGenerate(body.bytes);
        if (const Refusal *refusal = std::get_if<Refusal>(&parsed)) {
            if (refusal->status == 500) qWarning().noquote() << u"🖥️ Kokoro request failed: "_s + refusal->error;
            answerError(connection, refusal->status, refusal->error);
            connection->requestDone();
            co_return;
        }
        const GenerateRequest request = std::get<GenerateRequest>(parsed);
        QPointer<KokoroTtsService> speaker = &engine();
        const std::optional<QByteArray> wav =
            co_await speaker->synthesizeWav(request.language, request.speakerId, request.text, request.speed);
        if (!self || !connection || connection->isGone()) co_return;
        // An empty WAV counts as a failure, the same as none, and gets the 503.
        if (wav && !wav->isEmpty()) {
            connection->respond(200, {{"Content-Type", "audio/wav"}}, *wav);
        } else {
            answerError(connection, 503, QString::fromLatin1(kNotReadyText));
        }
    } else {
        // A known path with the wrong method also ends here, for example GET on "/generate".
        answerError(connection, 404, u"Not found"_s);
    }
    if (connection) connection->requestDone();
}
