#pragma once

#include "SmtpMailer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CloudHostStore;
class CloudHostWorkers;

// The cloud host's mail to account holders, through the operator's SMTP
// server: a password-reset link and an address-verification link. Each link
// carries a random token of which the store keeps only the SHA-256; it is
// used once and runs out (a reset after kResetLinkMs, a verification after
// kVerifyLinkMs). The reset link opens a page of the host's own (a form for
// the new password, held to the sign-up's rules); following the verification
// link marks the address verified. Mail per address and per network address
// is capped. Tokens are never logged; the pages' texts are English.
class CloudHostAccountMail : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kResetLinkMs = 3600LL * 1000;
    static constexpr qint64 kVerifyLinkMs = 24LL * 3600 * 1000;
    // Mails to one address, and from one network address, per window.
    static constexpr int kMailsPerAddress = 5;
    static constexpr int kMailsPerPeer = 20;
    static constexpr qint64 kMailWindowMs = 3600LL * 1000;
    static constexpr const char *kResetPath = "/account/reset";
    static constexpr const char *kVerifyPath = "/account/verify";

    // No settings: no mail goes out, and both operations are refused.
    // `publicUrl` is where the links lead (the host as its clients reach it).
    CloudHostAccountMail(CloudHostWorkers &workers, std::optional<SmtpSettings> smtp, QString publicUrl,
                         QObject *parent = nullptr);

    bool sendsMail() const { return m_mailer != nullptr; }
    // The host is going: nothing more is answered.
    void stop() { m_stopping = true; }

    // POST /v1/auth/reset {"email"}: a reset link to the address when an
    // account has it; the same answer either way.
    QCoro::Task<nlohmann::ordered_json> sendReset(nlohmann::ordered_json body, QString peer);
    // POST /v1/auth/verify: a verification link to the signed-in account's
    // address (nothing when it is verified already).
    QCoro::Task<nlohmann::ordered_json> sendVerification(std::optional<QString> token, QString peer);

    // The pages the links open (GET and POST of kResetPath, GET of kVerifyPath).
    struct Page {
        int status = 200;
        QByteArray html;
    };
    static bool isPagePath(const QString &path);
    QCoro::Task<Page> page(QByteArray method, QString path, QString query, QByteArray contentType, QByteArray body);

private:
    QCoro::Task<Page> resetForm(QString token);
    QCoro::Task<Page> applyReset(QByteArray body);
    QCoro::Task<Page> verify(QString token);
    // Hands the mail to the server; "unavailable" when it was not taken.
    QCoro::Task<void> mail(QString to, QString subject, QString text);
    QString link(const char *path, const QString &token) const;

    CloudHostWorkers &m_workers;
    std::unique_ptr<SmtpMailer> m_mailer;
    QString m_publicUrl;
    bool m_stopping = false;
};
