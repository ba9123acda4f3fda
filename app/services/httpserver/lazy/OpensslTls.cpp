#include "services/httpserver/lazy/TlsModule.h"
#include "utils/ModuleEntry.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using Io = TlsModule::Io;

// Records of one batch are sent together, up to this much.
constexpr std::size_t kBatchBytes = 256 * 1024;

// What the BIO writes to, owned by the session: the socket, and records taken
// from OpenSSL and not sent yet.
struct SocketState {
    int socket = -1;
    bool more = false;
    std::vector<char> out;
    std::size_t sent = 0;

    std::size_t unsent() const { return out.size() - sent; }
    void drop(std::size_t count)
    {
        sent += count;
        if (sent == out.size()) {
            out.clear();
            sent = 0;
        }
    }
};

SocketState &stateOf(BIO *bio)
{
    return *static_cast<SocketState *>(BIO_get_data(bio));
}

// The held records, then `data`, in one call; MSG_NOSIGNAL, so that a phone
// that vanished mid-body makes an error here instead of a SIGPIPE for the
// process. What went, or -1 with errno.
ssize_t sendHeldThen(SocketState &state, const char *data, std::size_t size)
{
    iovec parts[2];
    int count = 0;
    if (state.unsent() > 0) parts[count++] = {state.out.data() + state.sent, state.unsent()};
    if (size > 0) parts[count++] = {const_cast<char *>(data), size};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = std::size_t(count);
    ssize_t sent;
    do {
        sent = ::sendmsg(state.socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// The socket BIO of our own. A record with more of its batch to come is held
// and leaves with the batch's last one (or once the batch is large): a 64 MiB
// body costs a few hundred system calls instead of one per 16 KiB record.
// What the socket does not take now stays held (the caller sends it once the
// socket is writable), unless too much is held already.
int bioWrite(BIO *bio, const char *data, int size)
{
    BIO_clear_retry_flags(bio);
    SocketState &state = stateOf(bio);
    const std::size_t length = std::size_t(size);
    if (state.more && state.unsent() + length <= kBatchBytes) {
        state.out.insert(state.out.end(), data, data + length);
        return size;
    }
    ssize_t sent = sendHeldThen(state, data, length);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        sent = 0;
    }
    std::size_t wrote = std::size_t(sent);
    const std::size_t ofHeld = std::min(wrote, state.unsent());
    state.drop(ofHeld);
    wrote -= ofHeld;
    if (wrote < length) {
        if (wrote == 0 && state.unsent() + length > kBatchBytes) {
            BIO_set_retry_write(bio);
            return -1;
        }
        state.out.insert(state.out.end(), data + wrote, data + length);
    }
    return size;
}

int bioRead(BIO *bio, char *data, int size)
{
    BIO_clear_retry_flags(bio);
    ssize_t got;
    do {
        got = ::recv(stateOf(bio).socket, data, std::size_t(size), 0);
    } while (got < 0 && errno == EINTR);
    if (got >= 0) return int(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
}

int bioPuts(BIO *bio, const char *text)
{
    return bioWrite(bio, text, int(std::strlen(text)));
}

long bioControl(BIO *bio, int command, long, void *)
{
    SocketState &state = stateOf(bio);
    if (command == BIO_CTRL_WPENDING) return long(state.unsent());
    if (command != BIO_CTRL_FLUSH) return 0;
    BIO_clear_retry_flags(bio);
    if (state.unsent() == 0) return 1;
    const ssize_t sent = sendHeldThen(state, nullptr, 0);
    if (sent > 0) state.drop(std::size_t(sent));
    if (state.unsent() == 0) return 1;
    if (sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
}

int bioCreate(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD *socketMethod()
{
    static BIO_METHOD *method = [] {
        BIO_METHOD *made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "parvel socket");
        if (!made) return made;
        BIO_meth_set_write(made, bioWrite);
        BIO_meth_set_read(made, bioRead);
        BIO_meth_set_puts(made, bioPuts);
        BIO_meth_set_ctrl(made, bioControl);
        BIO_meth_set_create(made, bioCreate);
        return made;
    }();
    return method;
}

QString takeErrors(const char *fallback)
{
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty()) text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

class OpensslContext final : public TlsModule::Context
{
public:
    explicit OpensslContext(SSL_CTX *context) : context(context) {}
    ~OpensslContext() override { SSL_CTX_free(context); }
    SSL_CTX *const context;
};

class OpensslSession final : public TlsModule::Session
{
public:
    OpensslSession(SSL *ssl, std::unique_ptr<SocketState> socket) : m_ssl(ssl), m_socket(std::move(socket)) {}
    ~OpensslSession() override { SSL_free(m_ssl); }

    Io handshake() override
    {
        ERR_clear_error();
        return _outcome(SSL_do_handshake(m_ssl));
    }

    Io read(char *into, qsizetype room, qsizetype *done) override
    {
        *done = 0;
        ERR_clear_error();
        std::size_t got = 0;
        const int ret = SSL_read_ex(m_ssl, into, std::size_t(std::min<qsizetype>(room, INT_MAX)), &got);
        if (ret == 1) {
            *done = qsizetype(got);
            return Io::ok;
        }
        return _outcome(ret);
    }

    Io write(const char *from, qsizetype size, qsizetype *done) override
    {
        *done = 0;
        ERR_clear_error();
        std::size_t put = 0;
        const int ret = SSL_write_ex(m_ssl, from, std::size_t(std::min<qsizetype>(size, INT_MAX)), &put);
        if (ret == 1) {
            *done = qsizetype(put);
            return Io::ok;
        }
        return _outcome(ret);
    }

    void setMoreFollows(bool more) override { m_socket->more = more; }

    qsizetype held() const override { return qsizetype(m_socket->unsent()); }

    Io sendHeld() override
    {
        if (m_socket->unsent() == 0) return Io::ok;
        const ssize_t sent = sendHeldThen(*m_socket, nullptr, 0);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::wantWrite;
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return Io::failed;
        }
        m_socket->drop(std::size_t(sent));
        return m_socket->unsent() == 0 ? Io::ok : Io::wantWrite;
    }

    qsizetype pending() const override { return SSL_pending(m_ssl); }

    void closeNotify() override
    {
        ERR_clear_error();
        if (SSL_is_init_finished(m_ssl)) SSL_shutdown(m_ssl);
        ERR_clear_error();
    }

    QString lastError() const override { return m_error; }

private:
    Io _outcome(int ret)
    {
        const int error = SSL_get_error(m_ssl, ret);
        const int savedErrno = errno;
        switch (error) {
        case SSL_ERROR_NONE:
            return Io::ok;
        case SSL_ERROR_WANT_READ:
            return Io::wantRead;
        case SSL_ERROR_WANT_WRITE:
            return Io::wantWrite;
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            return Io::closed;
        case SSL_ERROR_SYSCALL:
            if (ERR_peek_error() == 0 && savedErrno == 0) return Io::closed;
            m_error = savedErrno ? QString::fromLocal8Bit(std::strerror(savedErrno)) : takeErrors("socket error");
            ERR_clear_error();
            return Io::failed;
        default:
            m_error = takeErrors("TLS error");
            return Io::failed;
        }
    }

    SSL *const m_ssl;
    const std::unique_ptr<SocketState> m_socket;
    QString m_error;
};

class OpensslTls final : public TlsModule
{
public:
    std::unique_ptr<Context> serverContext(const QByteArray &certificatePem, const QByteArray &keyPem,
                                           QString *error) const override
    {
        ERR_clear_error();
        const auto fail = [error](const char *step) -> std::unique_ptr<Context> {
            if (error) *error = QString::fromLatin1(step) + QStringLiteral(": ") + takeErrors("failed");
            return nullptr;
        };
        SSL_CTX *made = SSL_CTX_new(TLS_server_method());
        if (!made) return fail("context");
        auto context = std::make_unique<OpensslContext>(made);
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
        // AES-128-GCM first: as safe for this use and a third cheaper than
        // AES-256 for both ends, and a phone decrypts every byte we send.
        SSL_CTX_set_ciphersuites(made, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
        // TLS 1.2 with forward secrecy and AEAD only: OpenSSL's defaults
        // still offer CBC suites, whose padding checks have a long history.
        // The identity's key is P-256, so the ECDSA suites are the ones used.
        if (SSL_CTX_set_cipher_list(made, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                          "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                          "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305") != 1)
            return fail("ciphers");
        // A peer that just closes the socket ends the stream like close_notify.
        SSL_CTX_set_options(made, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                      SSL_OP_IGNORE_UNEXPECTED_EOF);
        // One record per write call, the caller's buffer may move between
        // retries, and an idle connection keeps no record buffers.
        SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                   SSL_MODE_RELEASE_BUFFERS);
        BIO *certificateBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
        X509 *certificate = certificateBio ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(certificateBio);
        if (!certificate) return fail("certificate");
        const int usedCertificate = SSL_CTX_use_certificate(made, certificate);
        X509_free(certificate);
        if (usedCertificate != 1) return fail("certificate");
        BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
        EVP_PKEY *key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(keyBio);
        if (!key) return fail("key");
        const int usedKey = SSL_CTX_use_PrivateKey(made, key);
        EVP_PKEY_free(key);
        if (usedKey != 1 || SSL_CTX_check_private_key(made) != 1) return fail("key");
        return context;
    }

    std::unique_ptr<Session> serverSession(Context &context, int socket) const override
    {
        ERR_clear_error();
        const BIO_METHOD *method = socketMethod();
        if (!method) return nullptr;
        SSL *ssl = SSL_new(static_cast<OpensslContext &>(context).context);
        if (!ssl) return nullptr;
        BIO *bio = BIO_new(method);
        if (!bio) {
            SSL_free(ssl);
            return nullptr;
        }
        auto state = std::make_unique<SocketState>();
        state->socket = socket;
        BIO_set_data(bio, state.get());
        SSL_set_bio(ssl, bio, bio);
        SSL_set_accept_state(ssl);
        return std::make_unique<OpensslSession>(ssl, std::move(state));
    }
};

} // namespace

extern "C" PARVEL_MODULE_ENTRY const TlsModule *parvelTlsModule()
{
    static const OpensslTls tls;
    return &tls;
}
