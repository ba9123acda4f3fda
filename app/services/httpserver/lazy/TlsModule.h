#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// OpenSSL's libssl for the LAN server's own TLS stream, in the module
// libparvel-tls.so so that only a process that serves phones maps it. The
// sessions read and write a non-blocking socket themselves: body bytes go
// from the caller's buffer through the cipher into the kernel, with no copy
// into a buffer of ours or of Qt's.
class TlsModule
{
public:
    // The module's file (libparvel-tls.so) and its entry,
    // extern "C" const TlsModule *parvelTlsModule();
    static constexpr char kModuleName[] = "parvel-tls";
    static constexpr char kModuleEntry[] = "parvelTlsModule";

    enum class Io {
        ok,        // the step finished (or moved `*done` bytes)
        wantRead,  // retry once the socket is readable
        wantWrite, // retry once the socket is writable; a write repeats its arguments
        closed,    // the peer closed (a close_notify or the end of the stream)
        failed,    // a protocol or socket error; the session is unusable
    };

    // The server side of one certificate and key.
    class Context
    {
    public:
        virtual ~Context() = default;
    };

    // One connection's TLS on a connected, non-blocking socket that the
    // caller owns and closes after the session is gone.
    class Session
    {
    public:
        virtual ~Session() = default;
        virtual Io handshake() = 0;
        // Up to `room` plain bytes.
        virtual Io read(char *into, qsizetype room, qsizetype *done) = 0;
        // Writes whole records from `from`, as many as the socket takes; after
        // wantWrite the same call (same bytes, same size) must come again.
        virtual Io write(const char *from, qsizetype size, qsizetype *done) = 0;
        // Whether the caller has more bytes queued after this write: the
        // records then wait to leave with the batch's last write, in one
        // system call.
        virtual void setMoreFollows(bool more) = 0;
        // Encrypted bytes the socket has not taken yet, and sending them
        // (wantWrite: some are still held).
        virtual qsizetype held() const = 0;
        virtual Io sendHeld() = 0;
        // Plain bytes decrypted and not read yet.
        virtual qsizetype pending() const = 0;
        // Sends close_notify when it can; never waits.
        virtual void closeNotify() = 0;
        // What went wrong last, for the log.
        virtual QString lastError() const = 0;
    };

    // TLS 1.2 or later, no client certificate; null with *error when the
    // PEM texts do not make a key pair.
    virtual std::unique_ptr<Context> serverContext(const QByteArray &certificatePem, const QByteArray &keyPem,
                                                   QString *error) const = 0;
    virtual std::unique_ptr<Session> serverSession(Context &context, int socket) const = 0;

protected:
    ~TlsModule() = default;
};
