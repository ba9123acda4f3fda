/*
 * Mails one-time links for password resets and address verification, and serves the web pages
 * those links open. Sending runs a job on the workers that counts the mail and stores a link's
 * digest, then hands the plain token to the mailer. The token comes back through page(), which
 * routes to the reset form, the form's post or the verification. Database work happens in jobs
 * given to m_workers; these capture copies of values and touch no member of the object. A link is
 * spent by deleting its row, in the same transaction as the change it permits.
 */
#include "CloudHostAccountMail.h"

#include "CloudHostAuth.h"
#include "CloudHostJson.h"
#include "CloudHostListener.h"
#include "CloudHostStore.h"
#include "CloudHostThrottle.h"
#include "CloudHostWorkers.h"
#include "PgConnection.h"

#include "services/cloud/CloudDocument.h"
#include "utils/AppLockCrypto.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include <openssl/rand.h>

#include <functional>

using json = nlohmann::ordered_json;

namespace
{

// The throttle's sweep keeps counts for the new accounts' window.
static_assert(CloudHostAccountMail::kMailWindowMs <= CloudHostAuth::kGuestWindowMs);

// Stored in the purpose column and matched on each lookup, so a verification token opens no reset
// form and a reset token verifies nothing. Changing either text would strand the links already
// stored under the old one.
const QByteArray kResetPurpose = QByteArrayLiteral("reset");
const QByteArray kVerifyPurpose = QByteArrayLiteral("verify");

// Wall-clock milliseconds since 1970 in UTC. Expiry times are written to the database and compared
// later, perhaps by another process, so a clock that counts from process start would not do.
qint64 mailNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Hashes the token's hex text, not the 32 raw bytes behind it. Storing, looking up, taking and
// dropping a link all go through here, so a change would make every stored link unfindable.
QByteArray linkDigest(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// A link's token: 32 random bytes as hex; only its digest is stored.
QString newLinkToken()
{
    QByteArray raw(32, Qt::Uninitialized);
    // The buffer starts uninitialized and RAND_bytes returns 1 only on success, so on any other
    // result its content must not become a token.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), int(raw.size())) != 1)
        throw CloudError(QStringLiteral("internal"), QStringLiteral("no random bytes"));
    return QString::fromLatin1(raw.toHex());
}

// A token as a link may carry it (anything else is no link of ours).
bool wellFormedLinkToken(const QString &token)
{
    // 32 bytes give 64 hex digits, and toHex() writes them in lower case, so a token retyped in
    // capitals is refused. Passing this test also means that left(8) yields a full eight
    // characters and that the token needs no URL encoding.
    if (token.size() != 64) return false;
    for (const QChar c : token)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

// Serves twice: as the throttle's key for a network address and as the key under which sendReset
// queues its jobs. The prefix keeps it apart from the "mail:to:" counts in the same throttle.
QString mailPeerKey(const QString &peer)
{
    return QStringLiteral("mail:peer:") + CloudHostListener::peerKey(QHostAddress(peer));
}

// One more mail from the network address and to the address, or
// "too-many-requests" (the address's count is taken only when the network
// address's allows it).
void takeMailPlace(CloudHostStore &store, const QString &peer, const QString &email)
{
    // Both kinds of mail draw on the same two counts, so reset and verification mails to one
    // address add up. The || stops at the first refusal, which is what leaves the address's count
    // alone when the network address is over its limit.
    CloudHostThrottle throttle(store.database());
    const qint64 now = mailNow();
    if (!throttle.takeFromWindow(mailPeerKey(peer), CloudHostAccountMail::kMailsPerPeer,
                                 CloudHostAccountMail::kMailWindowMs, now) ||
        !throttle.takeFromWindow(QStringLiteral("mail:to:") + email, CloudHostAccountMail::kMailsPerAddress,
                                 CloudHostAccountMail::kMailWindowMs, now))
        throw CloudError(QStringLiteral("too-many-requests"), QStringLiteral("Too many mails. Try again later."));
}

// Stores a new link and returns the plain token, which exists nowhere else but in the mail to be
// sent. Earlier links of the account stay valid; they go when one of their kind is used or when
// they run out.
QString makeLink(PgConnection &db, const QString &uid, const QByteArray &purpose, qint64 lifetimeMs)
{
    const QString token = newLinkToken();
    const qint64 now = mailNow();
    // Clears expired links of all accounts, so the table is tidied whenever a link is made. The
    // bound complements the lookups' "expires_at > now": a reset link made at 1,000,000 expires at
    // 4,600,000, still holds at 4,599,999, and is dead at 4,600,000.
    db.exec("DELETE FROM mail_links WHERE expires_at <= $1", {QByteArray::number(now)});
    db.exec("INSERT INTO mail_links (digest, uid, purpose, expires_at) VALUES ($1, $2, $3, $4)",
            {linkDigest(token), uid.toUtf8(), purpose, QByteArray::number(now + lifetimeMs)});
    return token;
}

// Deletes by digest alone, whatever the purpose or expiry; a link already gone is no error.
void dropLink(PgConnection &db, const QString &token)
{
    db.exec("DELETE FROM mail_links WHERE digest = $1", {linkDigest(token)});
}

// The account a link that still holds is for.
std::optional<QString> linkAccount(PgConnection &db, const QString &token, const QByteArray &purpose)
{
    // An unknown token, the wrong purpose and an expired link all give no row, so callers cannot
    // tell them apart. Nothing is changed, and a link found here may be gone by the time takeLink
    // runs.
    const PgResult found = db.exec("SELECT uid FROM mail_links WHERE digest = $1 AND purpose = $2 AND expires_at > $3",
                                   {linkDigest(token), purpose, QByteArray::number(mailNow())});
    if (found.rows() == 0) return std::nullopt;
    return found.text(0, 0);
}

// Uses the link up, with every other link of its kind to the account.
std::optional<QString> takeLink(PgConnection &db, const QString &token, const QByteArray &purpose)
{
    // Finding and deleting are one statement: of two requests with the same token, only one gets
    // the uid back. A separate SELECT first would let both through.
    const PgResult taken = db.exec("DELETE FROM mail_links WHERE digest = $1 AND purpose = $2 AND expires_at > $3 "
                                   "RETURNING uid",
                                   {linkDigest(token), purpose, QByteArray::number(mailNow())});
    if (taken.rows() == 0) return std::nullopt;
    const QString uid = taken.text(0, 0);
    // With three reset mails outstanding, using one link voids the other two, while the account's
    // verification links stay. Callers run this inside their transaction, so the deletions stand
    // or fall with the change they make.
    db.exec("DELETE FROM mail_links WHERE uid = $1 AND purpose = $2", {uid.toUtf8(), purpose});
    return uid;
}

// Replaces <, >, & and the double quote but not the single quote, so an attribute that holds the
// result must be in double quotes, as the form's are.
QString escapedHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

// The title is escaped here, but the body goes in as markup, so callers must escape any outside
// text in it. Both values are passed to one arg() call, which replaces in a single pass: a "%1"
// inside the body stays as it is. The "100%;" in the styles is no placeholder, as no digit follows
// the percent sign.
QByteArray pageHtml(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 · Parvel</title><style>"
                          "body{font-family:system-ui,sans-serif;background:#f4f4f7;color:#1c1c22;margin:0}"
                          "main{max-width:26rem;margin:4rem auto;padding:2rem;background:#fff;border-radius:14px;"
                          "box-shadow:0 2px 12px rgba(0,0,0,.08)}"
                          "h1{font-size:1.4rem;margin:0 0 1rem}label{display:block;margin:1rem 0 .3rem}"
                          "input{box-sizing:border-box;width:100%;padding:.6rem;font-size:1rem;border:1px solid #bbb;"
                          "border-radius:8px}button{margin-top:1.4rem;width:100%;padding:.7rem;font-size:1rem;"
                          "border:0;border-radius:8px;background:#3a5bd9;color:#fff}"
                          ".error{color:#b3261e}.hint{color:#555;font-size:.9rem}"
                          "</style></head><body><main><h1>%1</h1>%2</main></body></html>\n")
        .arg(escapedHtml(title), body)
        .toUtf8();
}

// Takes plain text: it is escaped, so markup passed in would show up as characters.
CloudHostAccountMail::Page messagePage(int status, const QString &title, const QString &text)
{
    return {status, pageHtml(title, QStringLiteral("<p>") + escapedHtml(text) + QStringLiteral("</p>"))};
}

// The one answer for malformed, unknown, expired and used links alike, so the page does not reveal
// which it was.
CloudHostAccountMail::Page usedLinkPage()
{
    return messagePage(400, QStringLiteral("This link no longer works"),
                       QStringLiteral("It has run out or was used already. Ask the app for a new one."));
}

// Shown with 200 at first and with 400 and an error line after a refused post. The token travels
// in a hidden field because the form posts to the bare path, without the query. The minimum of 6
// also stands in the hint and in applyReset's error text, while CloudHostAuth::checkNewPassword
// decides; keep them in step.
CloudHostAccountMail::Page resetFormPage(int status, const QString &token, const QString &error)
{
    QString body;
    if (!error.isEmpty()) body += QStringLiteral("<p class=\"error\">") + escapedHtml(error) + QStringLiteral("</p>");
    body += QStringLiteral("<form method=\"post\" action=\"%1\">"
                           "<input type=\"hidden\" name=\"token\" value=\"%2\">"
                           "<label for=\"password\">New password</label>"
                           "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"new-password\" "
                           "minlength=\"6\" required autofocus>"
                           "<label for=\"confirm\">The same again</label>"
                           "<input id=\"confirm\" name=\"confirm\" type=\"password\" autocomplete=\"new-password\" "
                           "minlength=\"6\" required>"
                           "<p class=\"hint\">At least 6 characters. Every device signed in to the account is "
                           "signed out.</p>"
                           "<button type=\"submit\">Set the password</button></form>")
                .arg(QLatin1String(CloudHostAccountMail::kResetPath), escapedHtml(token));
    return {status, pageHtml(QStringLiteral("Choose a new password"), body)};
}

// The fields of a form body (application/x-www-form-urlencoded).
QHash<QString, QString> formFields(const QByteArray &body)
{
    QHash<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // Skips pairs with no "=" or with an empty name. Only the first "=" splits, so a value may
        // contain more of them.
        if (equals <= 0) continue;
        QByteArray name = pair.left(equals);
        QByteArray value = pair.mid(equals + 1);
        // Plus signs must become spaces before the percent decoding, or an encoded plus would be
        // lost: "a%2Bb+c" turns into "a%2Bb c" and then "a+b c". In the other order a password
        // with a plus in it would be changed silently.
        name.replace('+', ' ');
        value.replace('+', ' ');
        // When a name comes twice, the last value wins.
        fields.insert(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value));
    }
    return fields;
}

// A query without a token gives an empty string, which wellFormedLinkToken refuses by its length.
QString queryToken(const QString &query)
{
    return formFields(query.toUtf8()).value(QStringLiteral("token"));
}

} // namespace

CloudHostAccountMail::CloudHostAccountMail(CloudHostWorkers &workers, std::optional<SmtpSettings> smtp,
                                           QString publicUrl, QObject *parent)
    : QObject(parent), m_workers(workers), m_publicUrl(std::move(publicUrl))
{
    // The page paths begin with a slash, so trailing ones are cut here; otherwise links would
    // carry a double slash and isPagePath, which compares exactly, might not match.
    while (m_publicUrl.endsWith(QLatin1Char('/')))
        m_publicUrl.chop(1);
    // Without settings m_mailer stays null, which is how sendsMail() and both sending operations
    // know that mail is off. The pages work regardless.
    if (smtp) m_mailer = std::make_unique<SmtpMailer>(std::move(*smtp));
}

QString CloudHostAccountMail::link(const char *path, const QString &token) const
{
    return m_publicUrl + QLatin1String(path) + QStringLiteral("?token=") + token;
}

// Uses m_mailer unchecked, so callers must have tested it first. The texts are taken by value
// because the coroutine's frame has to own them while it is suspended.
QCoro::Task<void> CloudHostAccountMail::mail(QString to, QString subject, QString text)
{
    try {
        co_await m_mailer->send(std::move(to), std::move(subject), std::move(text));
    } catch (const SmtpError &e) {
        // What failed, never to whom or what.
        qWarning().noquote() << QStringLiteral("cloud host: ") + QString::fromUtf8(e.what());
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The mail could not be sent. Try again later."));
    }
}

QCoro::Task<json> CloudHostAccountMail::sendReset(json body, QString peer)
{
    if (!m_mailer)
        throw CloudError(QStringLiteral("operation-not-allowed"), QStringLiteral("The cloud host sends no e-mail."));
    // Spellings that differ only in case or outer spaces become one address, so they share one
    // throttle count and find the same account.
    const QString email = requiredHostText(body, "email").trimmed().toLower();
    struct Reset {
        QString token;
        QString email;
    };
    // An address without an account (or none a mail can reach) gets the same
    // answer, and counts alike.
    const std::function<std::optional<Reset>(CloudHostStore &)> prepare =
        [email, peer](CloudHostStore &store) -> std::optional<Reset> {
        takeMailPlace(store, peer, email);
        const std::optional<CloudHostStore::EmailAccount> account = store.findEmailAccount(email);
        if (!account || !SmtpMailer::isMailAddress(email)) return std::nullopt;
        return Reset{makeLink(store.database(), account->uid, kResetPurpose, kResetLinkMs), email};
    };
    // The job and its task are locals of this coroutine, so both live in its frame until the await
    // is over.
    QCoro::Task<std::optional<Reset>> preparing = m_workers.run(prepare, mailPeerKey(peer));
    const std::optional<Reset> reset = co_await std::move(preparing);
    if (!reset) co_return json::object();
    const QPointer<CloudHostAccountMail> self(this);
    // A flag carries the failure out of the handler, because C++ allows no co_await inside a catch
    // block and dropping the link needs one.
    bool sent = false;
    try {
        const QString text = QStringLiteral("Someone asked to reset the password of your Parvel account (%1).\n\n"
                                            "To choose a new password, open this link within an hour:\n\n%2\n\n"
                                            "If it was not you, ignore this mail: your password stays as it is.\n")
                                 .arg(reset->email, link(kResetPath, reset->token));
        co_await mail(reset->email, QStringLiteral("Reset your Parvel password"), text);
        sent = true;
    } catch (const CloudError &) {
        // Dropped below: a link nobody got must not stay usable.
    }
    // The object may have been destroyed while the mail was under way. The pointer is tested
    // first, since m_stopping can only be read while the object exists; m_workers is used below on
    // the same condition.
    if (!self || m_stopping) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    if (!sent) {
        const QString token = reset->token;
        const std::function<int(CloudHostStore &)> drop = [token](CloudHostStore &store) {
            dropLink(store.database(), token);
            return 0;
        };
        QCoro::Task<int> dropping = m_workers.run(drop, mailPeerKey(peer));
        co_await std::move(dropping);
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The mail could not be sent. Try again later."));
    }
    co_return json::object();
}

// Finds the address through the sign-in token, so a caller cannot name one of its own. Unlike
// sendReset it reports plainly what is wrong, since the caller has to be signed in to get that
// far.
QCoro::Task<json> CloudHostAccountMail::sendVerification(std::optional<QString> token, QString peer)
{
    if (!m_mailer)
        throw CloudError(QStringLiteral("operation-not-allowed"), QStringLiteral("The cloud host sends no e-mail."));
    if (!token) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
    const QString shown = *token;
    struct Verification {
        QString token;
        QString email;
    };
    const std::function<std::optional<Verification>(CloudHostStore &)> prepare =
        [shown, peer](CloudHostStore &store) -> std::optional<Verification> {
        const std::optional<QString> uid = store.uidForToken(shown);
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
        const std::optional<CloudHostStore::AccountInfo> account = store.account(*uid);
        if (!account || !account->email)
            throw CloudError(QStringLiteral("no-current-user"), QStringLiteral("A guest has no address to verify."));
        // Leaves before a mail is counted, so asking again for a verified address costs nothing
        // and is answered with an empty object.
        if (account->emailVerified) return std::nullopt;
        if (!SmtpMailer::isMailAddress(*account->email))
            throw CloudError(QStringLiteral("invalid-email"), QStringLiteral("No mail can reach this address."));
        // Taken only after every check has passed and before the link is made, so a refused
        // request leaves no row in mail_links.
        takeMailPlace(store, peer, *account->email);
        return Verification{makeLink(store.database(), *uid, kVerifyPurpose, kVerifyLinkMs), *account->email};
    };
    QCoro::Task<std::optional<Verification>> preparing = m_workers.run(prepare, QStringLiteral("token:") + shown);
    const std::optional<Verification> verification = co_await std::move(preparing);
    if (!verification) co_return json::object();
    const QString text = QStringLiteral("Please confirm that %1 is the address of your Parvel account: open this "
                                        "link within a day:\n\n%2\n\nIf you did not make the account, ignore this "
                                        "mail.\n")
                             .arg(verification->email, link(kVerifyPath, verification->token));
    co_await mail(verification->email, QStringLiteral("Verify your Parvel email address"), text);
    co_return json::object();
}

// An exact match, without the query. A path added here needs its branch in page(), which otherwise
// answers 405.
bool CloudHostAccountMail::isPagePath(const QString &path)
{
    return path == QLatin1String(kResetPath) || path == QLatin1String(kVerifyPath);
}

QCoro::Task<CloudHostAccountMail::Page> CloudHostAccountMail::page(QByteArray method, QString path, QString query,
                                                                   QByteArray contentType, QByteArray body)
{
    if (path == QLatin1String(kResetPath) && method == "GET") co_return co_await resetForm(queryToken(query));
    if (path == QLatin1String(kResetPath) && method == "POST") {
        // Compares only the start, in lower case, because browsers may add a parameter such as ";
        // charset=UTF-8" after the type.
        if (!contentType.trimmed().toLower().startsWith("application/x-www-form-urlencoded"))
            co_return messagePage(415, QStringLiteral("Not a form"), QStringLiteral("The page takes its own form."));
        co_return co_await applyReset(std::move(body));
    }
    if (path == QLatin1String(kVerifyPath) && method == "GET") co_return co_await verify(queryToken(query));
    co_return messagePage(405, QStringLiteral("Not here"), QStringLiteral("This page is not asked for that way."));
}

QCoro::Task<CloudHostAccountMail::Page> CloudHostAccountMail::resetForm(QString token)
{
    if (!wellFormedLinkToken(token)) co_return usedLinkPage();
    // Only looked at: a mail scanner that opens the link uses nothing up.
    const std::function<bool(CloudHostStore &)> look = [token](CloudHostStore &store) {
        return linkAccount(store.database(), token, kResetPurpose).has_value();
    };
    // The key carries only the first eight digits of the token, never the whole of it. applyReset
    // and verify build theirs the same way.
    QCoro::Task<bool> looking = m_workers.run(look, QStringLiteral("link:") + token.left(8));
    const bool holds = co_await std::move(looking);
    co_return holds ? resetFormPage(200, token, QString()) : usedLinkPage();
}

// Checks go from cheap to costly: the token's shape, the two passwords, the length, the link in
// the database, and only then the hash. A refusal over the password shows the form again with the
// same token, and the link is still unused, so the user can simply retry.
QCoro::Task<CloudHostAccountMail::Page> CloudHostAccountMail::applyReset(QByteArray body)
{
    const QHash<QString, QString> fields = formFields(body);
    const QString token = fields.value(QStringLiteral("token"));
    const QString password = fields.value(QStringLiteral("password"));
    if (!wellFormedLinkToken(token)) co_return usedLinkPage();
    if (password != fields.value(QStringLiteral("confirm")))
        co_return resetFormPage(400, token, QStringLiteral("The two passwords differ."));
    try {
        CloudHostAuth::checkNewPassword(password);
    } catch (const CloudError &) {
        co_return resetFormPage(400, token, QStringLiteral("The password needs at least 6 characters."));
    }
    const QString key = QStringLiteral("link:") + token.left(8);
    const std::function<bool(CloudHostStore &)> look = [token](CloudHostStore &store) {
        return linkAccount(store.database(), token, kResetPurpose).has_value();
    };
    QCoro::Task<bool> looking = m_workers.run(look, key);
    const bool holds = co_await std::move(looking);
    if (!holds) co_return usedLinkPage();
    const QPointer<CloudHostAccountMail> self(this);
    // Hashed before the transaction opens, so no transaction stays open while the hash is worked
    // out. The link can be used or expire meanwhile, which is why the job below checks it again by
    // taking it.
    const AppLockCrypto::Verifier verifier = co_await AppLockCrypto::hashPin(password);
    if (!self || m_stopping) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    const QString verifierText = verifier.toText();
    // The link is used up in the same transaction that sets the password:
    // two posts of one form change it once.
    const std::function<bool(CloudHostStore &)> apply = [token, verifierText](CloudHostStore &store) {
        // Declared outside the inner block because it is still needed for signing out the devices
        // once the transaction has ended.
        std::optional<QString> uid;
        {
            PgTransaction transaction(store.database());
            uid = takeLink(store.database(), token, kResetPurpose);
            // The commit is reached only when the link was taken and the password set. The order
            // of the || matters: uid is read only if takeLink returned one.
            if (!uid || !store.resetPassword(*uid, verifierText)) return false;
            transaction.commit();
        }
        // Whoever knew the old password is signed out everywhere.
        store.revokeAllTokens(*uid);
        return true;
    };
    QCoro::Task<bool> applying = m_workers.run(apply, key);
    const bool changed = co_await std::move(applying);
    // Reached, for example, when a form is posted twice at once: both posts pass the first look,
    // one deletes the row, and the other finds none and lands here.
    if (!changed) co_return usedLinkPage();
    co_return messagePage(200, QStringLiteral("Your password is changed"),
                          QStringLiteral("Sign in with it in the app. Every device that was signed in to the account "
                                         "has been signed out."));
}

// Opening the link is itself the confirmation, with no form between, so the GET uses it up and a
// second visit gets the used-link page.
QCoro::Task<CloudHostAccountMail::Page> CloudHostAccountMail::verify(QString token)
{
    if (!wellFormedLinkToken(token)) co_return usedLinkPage();
    const std::function<bool(CloudHostStore &)> mark = [token](CloudHostStore &store) {
        // Taking the link and marking the address are committed together, so a link is not spent
        // without the address being marked.
        PgTransaction transaction(store.database());
        const std::optional<QString> uid = takeLink(store.database(), token, kVerifyPurpose);
        if (!uid) return false;
        store.markEmailVerified(*uid);
        transaction.commit();
        return true;
    };
    QCoro::Task<bool> marking = m_workers.run(mark, QStringLiteral("link:") + token.left(8));
    const bool marked = co_await std::move(marking);
    if (!marked) co_return usedLinkPage();
    co_return messagePage(200, QStringLiteral("Your address is verified"),
                          QStringLiteral("You can go back to the app."));
}
