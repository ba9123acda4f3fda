#include "CloudHostStore.h"

#include "PgConnection.h"

#include "services/cloud/CloudFieldApply.h"
#include "services/cloud/CloudQueryEval.h"
#include "utils/JsonInput.h"
#include "utils/JsonQuickRead.h"
#include "utils/JsonText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <openssl/rand.h>

#include <algorithm>
#include <string>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

QByteArray hostUtf8(const QString &text)
{
    return text.toUtf8();
}

QByteArray hostNumber(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray tokenDigest(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), bytes) != 1)
        throw CloudError(QStringLiteral("internal"), QStringLiteral("no random bytes"));
    return QString::fromLatin1(raw.toHex());
}

json parseHostDocument(const QByteArray &text)
{
    json value = JsonQuickRead::parse(std::string_view(text.constData(), std::size_t(text.size())));
    if (!value.is_object()) throw CloudError(QStringLiteral("data-loss"), QStringLiteral("stored document is damaged"));
    return value;
}

// The advisory lock of one document place (collection and id), the same
// number on every worker: taken before the place is read, it also guards a
// document that does not exist yet, which no row lock can.
qint64 documentLockKey(const QString &collection, const QString &id)
{
    const QByteArray place = QByteArray("doc\x1f") + collection.toUtf8() + '\x1f' + id.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(place, QCryptographicHash::Sha256);
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(digest[i]);
    return qint64(key);
}

[[noreturn]] void refuseHostAccess(const QString &reason)
{
    throw CloudError(QStringLiteral("permission-denied"),
                     QStringLiteral("Missing or insufficient permissions: ") + reason);
}

void requirePlainField(const QString &field)
{
    if (!CloudQueryEval::isPlainFieldName(field))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a field name: ") + field);
}

// The rules' view of the store inside the open transaction.
class HostRuleStore : public CloudRuleStore
{
public:
    explicit HostRuleStore(CloudHostStore &store) : m_store(store) {}
    std::optional<json> document(const QString &collection, const QString &id) override
    {
        return m_store.readDocument(collection, id);
    }
    QList<CloudDocument> query(const CloudQuery &query) override { return m_store.runQuery(query); }
    bool sharedByManyMachines() const override { return true; }

private:
    CloudHostStore &m_store;
};

} // namespace

CloudHostStore::CloudHostStore(PgConnection &db) : m_db(db) {}

void CloudHostStore::migrate()
{
    // Hosts started at once on one database take turns: the first makes the
    // tables, the others find them made (unserialised, two CREATE ... IF NOT
    // EXISTS of one table both go ahead and one fails). What already exists
    // is not reported on every start.
    PgTransaction transaction(m_db);
    m_db.execScript("SET LOCAL client_min_messages TO warning");
    m_db.exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {QByteArrayLiteral("parvel-cloud:migrate")});
    const bool sized = m_db.exec("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                 "AND table_name = 'documents' AND column_name = 'text_bytes'")
                           .rows() > 0;
    m_db.execScript("CREATE TABLE IF NOT EXISTS accounts ("
                    " uid text PRIMARY KEY,"
                    " email text UNIQUE,"
                    " verifier text,"
                    " created_at bigint NOT NULL,"
                    " last_sign_in bigint);"
                    "ALTER TABLE accounts ADD COLUMN IF NOT EXISTS email_verified boolean NOT NULL DEFAULT false;"
                    "CREATE TABLE IF NOT EXISTS tokens ("
                    " digest text PRIMARY KEY,"
                    " uid text NOT NULL REFERENCES accounts (uid) ON DELETE CASCADE,"
                    " expires_at bigint NOT NULL);"
                    "ALTER TABLE tokens ADD COLUMN IF NOT EXISTS started_at bigint;"
                    "CREATE INDEX IF NOT EXISTS tokens_by_uid ON tokens (uid);"
                    "CREATE TABLE IF NOT EXISTS documents ("
                    " collection text NOT NULL,"
                    " id text NOT NULL,"
                    " data jsonb NOT NULL,"
                    " version bigint NOT NULL,"
                    " PRIMARY KEY (collection, id));"
                    // Who wrote each document last and its size, for the
                    // account's quota.
                    "ALTER TABLE documents ADD COLUMN IF NOT EXISTS writer text;"
                    "ALTER TABLE documents ADD COLUMN IF NOT EXISTS size bigint NOT NULL DEFAULT 0;"
                    // The length of the text an answer carries of it, which
                    // fills a page (what PostgreSQL keeps may be compressed).
                    "ALTER TABLE documents ADD COLUMN IF NOT EXISTS text_bytes bigint;"
                    "CREATE INDEX IF NOT EXISTS documents_by_writer ON documents (writer) INCLUDE (size);"
                    "CREATE TABLE IF NOT EXISTS files ("
                    " path text PRIMARY KEY,"
                    " owner text NOT NULL,"
                    " content_type text NOT NULL,"
                    " size bigint NOT NULL,"
                    " download_token text NOT NULL,"
                    " updated_at bigint NOT NULL);"
                    "CREATE UNIQUE INDEX IF NOT EXISTS files_by_token ON files (download_token);"
                    "CREATE INDEX IF NOT EXISTS files_by_owner ON files (owner);"
                    "CREATE TABLE IF NOT EXISTS uploads ("
                    " path text PRIMARY KEY,"
                    " owner text NOT NULL,"
                    " total bigint NOT NULL,"
                    " updated_at bigint NOT NULL);"
                    "ALTER TABLE uploads ADD COLUMN IF NOT EXISTS upload_id text NOT NULL DEFAULT '';"
                    // The throttles of password checks and of new accounts,
                    // shared by every host on the database and kept across
                    // restarts: failures per key, and the checks under way
                    // (each ends by itself should its host stop meanwhile).
                    "CREATE TABLE IF NOT EXISTS sign_in_limits ("
                    " key text PRIMARY KEY,"
                    " failures integer NOT NULL,"
                    " since bigint NOT NULL,"
                    " locked_until bigint NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS sign_in_checks ("
                    " id bigserial PRIMARY KEY,"
                    " key text NOT NULL,"
                    " ends_at bigint NOT NULL);"
                    "CREATE INDEX IF NOT EXISTS sign_in_checks_by_key ON sign_in_checks (key);"
                    // New accounts per network address, mails per address:
                    // how many since the window began.
                    "CREATE TABLE IF NOT EXISTS window_counts ("
                    " key text PRIMARY KEY,"
                    " made integer NOT NULL,"
                    " since bigint NOT NULL);"
                    // Links sent by mail (a password reset, an address to
                    // verify): only their SHA-256, each used once.
                    "CREATE TABLE IF NOT EXISTS mail_links ("
                    " digest text PRIMARY KEY,"
                    " uid text NOT NULL REFERENCES accounts (uid) ON DELETE CASCADE,"
                    " purpose text NOT NULL,"
                    " expires_at bigint NOT NULL);"
                    "CREATE INDEX IF NOT EXISTS mail_links_by_uid ON mail_links (uid);");
    // Documents written before their text was measured, once.
    if (!sized) m_db.execScript("UPDATE documents SET text_bytes = octet_length(data::text)");
    transaction.commit();
}

QString CloudHostStore::createGuest()
{
    const QString uid = QUuid::createUuid().toString(QUuid::Id128);
    m_db.exec("INSERT INTO accounts (uid, created_at) VALUES ($1, $2)",
              {hostUtf8(uid), hostNumber(QDateTime::currentMSecsSinceEpoch())});
    return uid;
}

QString CloudHostStore::createEmailAccount(const std::optional<QString> &guestUid, const QString &email,
                                           const QString &verifier, bool mayCreate)
{
    try {
        if (guestUid) {
            const PgResult updated = m_db.exec(
                "UPDATE accounts SET email = $2, verifier = $3, last_sign_in = $4 WHERE uid = $1 AND email IS NULL",
                {hostUtf8(*guestUid), hostUtf8(email), hostUtf8(verifier),
                 hostNumber(QDateTime::currentMSecsSinceEpoch())});
            if (updated.affected() == 1) return *guestUid;
        }
        if (!mayCreate)
            throw CloudError(QStringLiteral("aborted"), QStringLiteral("The account changed meanwhile; try again."));
        const QString uid = QUuid::createUuid().toString(QUuid::Id128);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_db.exec("INSERT INTO accounts (uid, email, verifier, created_at, last_sign_in) VALUES ($1, $2, $3, $4, $4)",
                  {hostUtf8(uid), hostUtf8(email), hostUtf8(verifier), hostNumber(now)});
        return uid;
    } catch (const PgError &e) {
        if (e.sqlState() == "23505")
            throw CloudError(QStringLiteral("email-already-in-use"),
                             QStringLiteral("The email address is already in use by another account."));
        throw;
    }
}

std::optional<CloudHostStore::EmailAccount> CloudHostStore::findEmailAccount(const QString &email)
{
    const PgResult found = m_db.exec("SELECT uid, verifier FROM accounts WHERE email = $1", {hostUtf8(email)});
    if (found.rows() == 0) return std::nullopt;
    return EmailAccount{found.text(0, 0), found.text(0, 1)};
}

void CloudHostStore::markSignedIn(const QString &uid)
{
    m_db.exec("UPDATE accounts SET last_sign_in = $2 WHERE uid = $1",
              {hostUtf8(uid), hostNumber(QDateTime::currentMSecsSinceEpoch())});
}

std::optional<CloudHostStore::AccountInfo> CloudHostStore::account(const QString &uid)
{
    const PgResult found =
        m_db.exec("SELECT uid, email, last_sign_in, email_verified FROM accounts WHERE uid = $1", {hostUtf8(uid)});
    if (found.rows() == 0) return std::nullopt;
    AccountInfo info{found.text(0, 0), std::nullopt, std::nullopt};
    if (!found.isNull(0, 1)) info.email = found.text(0, 1);
    if (!found.isNull(0, 2)) info.lastSignInMs = found.int64(0, 2);
    info.emailVerified = found.value(0, 3) == "t";
    return info;
}

bool CloudHostStore::resetPassword(const QString &uid, const QString &verifier)
{
    return m_db.exec("UPDATE accounts SET verifier = $2, email_verified = true WHERE uid = $1 AND email IS NOT NULL",
                     {hostUtf8(uid), hostUtf8(verifier)})
               .affected() == 1;
}

void CloudHostStore::markEmailVerified(const QString &uid)
{
    m_db.exec("UPDATE accounts SET email_verified = true WHERE uid = $1 AND email IS NOT NULL", {hostUtf8(uid)});
}

QString CloudHostStore::issueToken(const QString &uid, std::optional<qint64> startedAt)
{
    const QString token = randomHex(32);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_db.exec("DELETE FROM tokens WHERE expires_at < $1", {hostNumber(now)});
    m_db.exec(
        "INSERT INTO tokens (digest, uid, expires_at, started_at) VALUES ($1, $2, $3, $4)",
        {tokenDigest(token), hostUtf8(uid), hostNumber(now + kTokenLifetimeMs), hostNumber(startedAt.value_or(now))});
    return token;
}

namespace
{
const char *const kTokenLookup = "SELECT uid, expires_at FROM tokens WHERE digest = $1 AND expires_at > $2";

PgConnection::Params tokenLookupParams(const QString &token)
{
    return {tokenDigest(token), hostNumber(QDateTime::currentMSecsSinceEpoch())};
}

std::optional<QString> tokenOwner(const PgResult &found, qint64 *expiresAt = nullptr)
{
    if (found.rows() == 0) return std::nullopt;
    if (expiresAt) *expiresAt = found.int64(0, 1);
    return found.text(0, 0);
}
} // namespace

std::optional<QString> CloudHostStore::uidForToken(const QString &token)
{
    return tokenOwner(m_db.exec(kTokenLookup, tokenLookupParams(token)));
}

// Every host ends the live watches of an ended token (told by its digest)
// or account, as changes are told.
void CloudHostStore::revokeToken(const QString &token)
{
    m_db.exec("WITH ended AS (DELETE FROM tokens WHERE digest = $1 RETURNING digest) "
              "SELECT pg_notify('cloud_sign_outs', 'token:' || digest) FROM ended",
              {tokenDigest(token)});
}

void CloudHostStore::revokeAllTokens(const QString &uid)
{
    PgTransaction transaction(m_db);
    m_db.exec("DELETE FROM tokens WHERE uid = $1", {hostUtf8(uid)});
    m_db.exec("SELECT pg_notify('cloud_sign_outs', 'account:' || $1::text)", {hostUtf8(uid)});
    transaction.commit();
}

std::optional<qint64> CloudHostStore::tokenStartedAt(const QString &token)
{
    // A token from before sign-ins were dated counts from now.
    const PgResult found = m_db.exec(
        "SELECT COALESCE(started_at, $2) FROM tokens WHERE digest = $1 AND expires_at > $2", tokenLookupParams(token));
    if (found.rows() == 0) return std::nullopt;
    return found.int64(0, 0);
}

namespace
{
CloudHostStore::StoredFile storedFileOf(const PgResult &found)
{
    return CloudHostStore::StoredFile{.path = found.text(0, 0),
                                      .owner = found.text(0, 1),
                                      .contentType = found.text(0, 2),
                                      .size = found.int64(0, 3),
                                      .downloadToken = found.text(0, 4)};
}
} // namespace

std::optional<CloudHostStore::StoredFile> CloudHostStore::file(const QString &path)
{
    const PgResult found = m_db.exec(
        "SELECT path, owner, content_type, size, download_token FROM files WHERE path = $1", {hostUtf8(path)});
    if (found.rows() == 0) return std::nullopt;
    return storedFileOf(found);
}

std::optional<CloudHostStore::StoredFile> CloudHostStore::fileByToken(const QString &token)
{
    const PgResult found =
        m_db.exec("SELECT path, owner, content_type, size, download_token FROM files WHERE download_token = $1",
                  {hostUtf8(token)});
    if (found.rows() == 0) return std::nullopt;
    return storedFileOf(found);
}

void CloudHostStore::recordFile(const QString &path, const QString &owner, const QString &contentType, qint64 size,
                                const QString &uploadId)
{
    PgTransaction transaction(m_db);
    m_db.exec("DELETE FROM uploads WHERE path = $1 AND upload_id = $2", {hostUtf8(path), hostUtf8(uploadId)});
    m_db.exec("INSERT INTO files (path, owner, content_type, size, download_token, updated_at) "
              "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (path) DO UPDATE SET owner = excluded.owner, "
              "content_type = excluded.content_type, size = excluded.size, "
              "download_token = excluded.download_token, updated_at = excluded.updated_at",
              {hostUtf8(path), hostUtf8(owner), hostUtf8(contentType), hostNumber(size), hostUtf8(randomHex(32)),
               hostNumber(QDateTime::currentMSecsSinceEpoch())});
    transaction.commit();
}

void CloudHostStore::removeFile(const QString &path)
{
    m_db.exec("DELETE FROM files WHERE path = $1", {hostUtf8(path)});
}

CloudHostStore::UploadStep CloudHostStore::beginUpload(const QString &path, const QString &owner, qint64 total,
                                                       qint64 quota, const QString &uploadId,
                                                       std::optional<QString> *replaced)
{
    PgTransaction transaction(m_db);
    // One owner's uploads are counted one at a time (and only the owner
    // uploads to a path of theirs).
    m_db.exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {hostUtf8(QStringLiteral("files:") + owner)});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const PgResult under =
        m_db.exec("SELECT upload_id, updated_at, owner FROM uploads WHERE path = $1", {hostUtf8(path)});
    if (under.rows() > 0 && under.text(0, 0) != uploadId) {
        // The owner starting again (after a host that crashed, with a new
        // id) takes the place over; anyone else waits while it moves.
        if (under.text(0, 2) != owner && now - under.int64(0, 1) < kUploadTakeoverMs) return UploadStep::busy;
        if (replaced) *replaced = under.text(0, 0);
    }
    const PgResult used =
        m_db.exec("SELECT (SELECT COALESCE(SUM(size), 0) FROM files WHERE owner = $1 AND path <> $2) + "
                  "(SELECT COALESCE(SUM(total), 0) FROM uploads WHERE owner = $1 AND path <> $2)",
                  {hostUtf8(owner), hostUtf8(path)});
    if (used.int64(0, 0) > quota - total) return UploadStep::full;
    m_db.exec("INSERT INTO uploads (path, owner, total, updated_at, upload_id) VALUES ($1, $2, $3, $4, $5) "
              "ON CONFLICT (path) DO UPDATE SET owner = excluded.owner, total = excluded.total, "
              "updated_at = excluded.updated_at, upload_id = excluded.upload_id",
              {hostUtf8(path), hostUtf8(owner), hostNumber(total), hostNumber(now), hostUtf8(uploadId)});
    transaction.commit();
    return UploadStep::accepted;
}

CloudHostStore::UploadStep CloudHostStore::continueUpload(const QString &path, const QString &owner, qint64 total,
                                                          const QString &uploadId)
{
    const PgResult updated =
        m_db.exec("UPDATE uploads SET updated_at = $4 WHERE path = $1 AND owner = $2 AND total = $3 AND upload_id = $5",
                  {hostUtf8(path), hostUtf8(owner), hostNumber(total), hostNumber(QDateTime::currentMSecsSinceEpoch()),
                   hostUtf8(uploadId)});
    if (updated.affected() == 1) return UploadStep::accepted;
    const PgResult other =
        m_db.exec("SELECT 1 FROM uploads WHERE path = $1 AND upload_id <> $2", {hostUtf8(path), hostUtf8(uploadId)});
    return other.rows() > 0 ? UploadStep::busy : UploadStep::lost;
}

void CloudHostStore::endUpload(const QString &path, const QString &uploadId)
{
    m_db.exec("DELETE FROM uploads WHERE path = $1 AND upload_id = $2", {hostUtf8(path), hostUtf8(uploadId)});
}

QList<std::pair<QString, QString>> CloudHostStore::takeStaleUploads(qint64 before)
{
    const PgResult stale =
        m_db.exec("DELETE FROM uploads WHERE updated_at < $1 RETURNING path, upload_id", {hostNumber(before)});
    QList<std::pair<QString, QString>> uploads;
    for (int row = 0; row < stale.rows(); ++row)
        uploads.append({stale.text(row, 0), stale.text(row, 1)});
    return uploads;
}

std::optional<json> CloudHostStore::readDocument(const QString &collection, const QString &id, qint64 *version,
                                                 bool forUpdate)
{
    const char *sql = forUpdate
                          ? "SELECT data::text, version FROM documents WHERE collection = $1 AND id = $2 FOR UPDATE"
                          : "SELECT data::text, version FROM documents WHERE collection = $1 AND id = $2";
    const PgResult found = m_db.exec(sql, {hostUtf8(collection), hostUtf8(id)});
    if (version) *version = 0;
    if (found.rows() == 0) return std::nullopt;
    if (version) *version = found.int64(0, 1);
    return parseHostDocument(found.value(0, 0));
}

std::optional<CloudDocument> CloudHostStore::get(const std::optional<QString> &uid, const QString &collection,
                                                 const QString &id, qint64 *version)
{
    CloudQueryEval::checkCollectionPath(collection);
    CloudQueryEval::checkDocumentId(id);
    if (const auto refused = CloudRules::checkRead(uid, collection, id)) refuseHostAccess(*refused);
    std::optional<json> data = readDocument(collection, id, version);
    if (!data) return std::nullopt;
    // Another's tool task reads as a missing one: the answer tells nothing of
    // which ids are taken.
    if (CloudRules::checkDocumentRead(uid, collection, *data)) {
        if (version) *version = 0;
        return std::nullopt;
    }
    return CloudDocument{.id = id, .data = std::move(*data)};
}

QList<CloudDocument> CloudHostStore::query(const std::optional<QString> &uid, const CloudQuery &query)
{
    CloudQueryEval::checkCollectionPath(query.collection);
    if (const auto refused = CloudRules::checkQuery(uid, query)) refuseHostAccess(*refused);
    return runQuery(query);
}

namespace
{

// The query as one SQL statement: field names and values go in as bound
// parameters (names checked against [A-Za-z0-9_]+ first); jsonb compares
// the values. The rows give the id and the document's text. A paged
// statement (with `maxBytes`) keeps only the rows that start before that
// many bytes of the documents before them (of the text the answer carries,
// as measured when each was written), so a large collection is never read
// out whole, however well it compresses; each
// row also says whether another follows it, and gives the value it is
// ordered by.
struct HostQueryStatement {
    QByteArray sql;
    PgConnection::Params params;
};

HostQueryStatement hostQueryStatement(const CloudQuery &query, std::optional<qint64> maxBytes = std::nullopt)
{
    HostQueryStatement statement;
    PgConnection::Params &params = statement.params;
    params.append(hostUtf8(query.collection));
    const auto param = [&params](QByteArray value) -> QByteArray {
        params.append(std::move(value));
        return QByteArray("$") + QByteArray::number(params.size());
    };
    QByteArray where = " FROM documents WHERE collection = $1";
    QList<CloudFilter> filters = query.filters;
    for (const auto &[field, value] : query.whereEqual)
        filters.append(CloudFilter{.field = field, .op = CloudFilter::Op::equal, .value = value});
    for (const CloudFilter &filter : filters) {
        requirePlainField(filter.field);
        const QByteArray field = param(hostUtf8(filter.field));
        const QByteArray value = param(QByteArray::fromStdString(filter.value.dump()));
        switch (filter.op) {
        case CloudFilter::Op::equal:
            where += " AND data -> " + field + " = " + value + "::jsonb";
            break;
        case CloudFilter::Op::in:
            where += " AND data -> " + field + " IN (SELECT jsonb_array_elements(" + value + "::jsonb))";
            break;
        case CloudFilter::Op::arrayContains:
            where += " AND jsonb_typeof(data -> " + field + ") = 'array' AND data -> " + field +
                     " @> jsonb_build_array(" + value + "::jsonb)";
            break;
        }
    }
    const char *direction = query.descending ? " DESC" : " ASC";
    QByteArray order;
    QByteArray orderValue = "NULL::jsonb";
    QByteArray outerOrder;
    if (query.orderBy) {
        requirePlainField(*query.orderBy);
        const QByteArray field = param(hostUtf8(*query.orderBy));
        where += " AND data ? " + field;
        if (query.startAfter && query.startAfter->data.contains(query.orderBy->toStdString())) {
            const QByteArray cursor =
                param(QByteArray::fromStdString(query.startAfter->data.at(query.orderBy->toStdString()).dump()));
            const QByteArray cursorId = param(hostUtf8(query.startAfter->id));
            where += " AND (data -> " + field + (query.descending ? " < " : " > ") + cursor + "::jsonb OR (data -> " +
                     field + " = " + cursor + "::jsonb AND id COLLATE \"C\" > " + cursorId + "))";
        }
        orderValue = "data -> " + field;
        order = " ORDER BY data -> " + field + direction + ", id COLLATE \"C\" ASC";
        outerOrder = QByteArray(" ORDER BY page.o") + direction + ", id COLLATE \"C\" ASC";
    } else {
        if (query.startAfter) where += " AND id COLLATE \"C\" > " + param(hostUtf8(query.startAfter->id));
        order = " ORDER BY id COLLATE \"C\" ASC";
        outerOrder = order;
    }
    QByteArray limit;
    if (query.limit) limit = " LIMIT " + param(hostNumber(std::max(0, *query.limit)));
    if (!maxBytes) {
        statement.sql = "SELECT id, data::text" + where + order + limit;
        return statement;
    }
    // What each document adds to the answer's text (a document written
    // before its text was measured is measured here).
    static const QByteArray kSentBytes = "COALESCE(text_bytes, octet_length(data::text)) + octet_length(id) + 20";
    const QByteArray cap = param(hostNumber(std::max<qint64>(1, *maxBytes)));
    statement.sql = "SELECT id, data::text, has_next, o::text AS cursor_value FROM (SELECT id, data, " + orderValue +
                    " AS o, sum(" + kSentBytes + ") OVER w - " + kSentBytes +
                    " AS before, "
                    "lead(id) OVER w IS NOT NULL AS has_next" +
                    where + " WINDOW w AS (" + order.mid(1) + " ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)" +
                    order + limit + ") AS page WHERE before < " + cap + outerOrder;
    return statement;
}

} // namespace

// Every filter is checked again on the parsed rows, so a jsonb corner case
// can only narrow what the database returns, never widen it.
QList<CloudDocument> CloudHostStore::runQuery(const CloudQuery &query)
{
    const HostQueryStatement statement = hostQueryStatement(query);
    const PgResult found = m_db.exec(statement.sql.constData(), statement.params);
    QList<CloudDocument> documents;
    documents.reserve(found.rows());
    for (int row = 0; row < found.rows(); ++row) {
        CloudDocument document{.id = found.text(row, 0), .data = parseHostDocument(found.value(row, 1))};
        if (CloudQueryEval::matches(query, document.data)) documents.append(std::move(document));
    }
    return documents;
}

namespace
{
// A page of the query's documents from its paged statement's rows as the
// JSON text of their list, each `{"id":...,"data":...}` with the stored text
// unparsed. The fields the query looks at are read out of that text and
// checked as the parsed document would be (the same narrowing as
// runQuery's); a document whose text the quick reader leaves is parsed whole
// for it. Rows stop once the next would take the text past `maxBytes`.
CloudHostStore::QueryPage hostAnswerPage(const PgResult &found, const CloudQueryEval::Matcher &matcher,
                                         const CloudQuery &query, qint64 maxBytes)
{
    const std::vector<std::string> &fields = matcher.fields();
    CloudHostStore::QueryPage page;
    page.rowsRead = found.rows();
    std::string &text = page.documents;
    text = "[";
    std::size_t bytes = 2;
    for (int row = 0; row < found.rows(); ++row)
        bytes += found.view(row, 0).size() + found.view(row, 1).size() + 20;
    text.reserve(std::min<std::size_t>(bytes, std::size_t(maxBytes) + 64));
    std::vector<std::optional<json>> read;
    std::vector<const json *> values(fields.size(), nullptr);
    json whole;
    int consumed = 0;
    bool stopped = false;
    for (int row = 0; row < found.rows(); ++row) {
        const std::string_view stored = found.view(row, 1);
        const std::string_view id = found.view(row, 0);
        if (text.size() > 1 && qint64(text.size() + stored.size() + id.size() + 20) > maxBytes) {
            stopped = true;
            break;
        }
        consumed = row + 1;
        if (JsonQuickRead::readMembers(stored, fields, read)) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                values[i] = read[i] ? &*read[i] : nullptr;
        } else {
            whole = JsonQuickRead::parse(stored);
            if (!whole.is_object())
                throw CloudError(QStringLiteral("data-loss"), QStringLiteral("stored document is damaged"));
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const auto it = whole.find(fields[i]);
                values[i] = it != whole.end() ? &*it : nullptr;
            }
        }
        if (!matcher.matchesValues(values)) continue;
        if (text.size() > 1) text += ',';
        ++page.count;
        text += "{\"id\":";
        if (!JsonText::appendString(text, id)) text += json(std::string(id)).dump();
        text += ",\"data\":";
        text += stored;
        text += '}';
    }
    text += ']';
    if (consumed == 0) return page;
    const int last = consumed - 1;
    // Rows the statement kept all went in: more only when another row
    // follows the last, and the query's own limit is not reached.
    const bool more = stopped || (found.view(last, 2) == "t" && !(query.limit && found.rows() >= *query.limit));
    if (!more) return page;
    CloudDocument next{.id = found.text(last, 0), .data = json::object()};
    if (query.orderBy && !found.isNull(last, 3))
        next.data[query.orderBy->toStdString()] = JsonQuickRead::parse(found.view(last, 3));
    page.next = std::move(next);
    return page;
}
} // namespace

CloudHostStore::QueryPage CloudHostStore::queryText(const std::optional<QString> &uid, const CloudQuery &query,
                                                    qint64 maxBytes)
{
    CloudQueryEval::checkCollectionPath(query.collection);
    if (const auto refused = CloudRules::checkQuery(uid, query)) refuseHostAccess(*refused);
    const CloudQueryEval::Matcher matcher(query);
    const HostQueryStatement statement = hostQueryStatement(query, maxBytes);
    const PgResult found = m_db.exec(statement.sql.constData(), statement.params);
    return hostAnswerPage(found, matcher, query, maxBytes);
}

CloudHostStore::QueryPage CloudHostStore::queryTextAs(const QString &token, const CloudQuery &query, qint64 maxBytes,
                                                      std::optional<QString> *uid, qint64 *expiresAt)
{
    CloudQueryEval::checkCollectionPath(query.collection);
    // Elsewhere the rules need the account before anything is read.
    if (CloudRules::checkRead(std::nullopt, query.collection)) {
        *uid = tokenOwner(m_db.exec(kTokenLookup, tokenLookupParams(token)), expiresAt);
        return *uid ? queryText(*uid, query, maxBytes) : QueryPage{};
    }
    const CloudQueryEval::Matcher matcher(query);
    const HostQueryStatement statement = hostQueryStatement(query, maxBytes);
    const PgConnection::Params lookup = tokenLookupParams(token);
    std::vector<PgResult> results =
        m_db.execPipelined({{kTokenLookup, lookup}, {statement.sql.constData(), statement.params}});
    *uid = tokenOwner(results.at(0), expiresAt);
    if (!*uid) return QueryPage{};
    // Read as the caller, as every read is.
    if (const auto refused = CloudRules::checkQuery(*uid, query)) refuseHostAccess(*refused);
    return hostAnswerPage(results.at(1), matcher, query, maxBytes);
}

QStringList CloudHostStore::commit(const std::optional<QString> &uid, QList<CloudBatchWrite> writes,
                                   const QList<CloudReadVersion> &reads, QStringList *changedCollections,
                                   qint64 quotaBytes)
{
    if (writes.size() > kMaxCommitWrites || reads.size() > kMaxCommitWrites)
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A commit holds at most %1 writes and %1 reads.").arg(kMaxCommitWrites));
    QStringList ids;
    bool community = false;
    for (CloudBatchWrite &write : writes) {
        CloudQueryEval::checkCollectionPath(write.collection);
        if (write.id.isEmpty() && write.kind == CloudBatchWrite::Kind::set)
            write.id = QUuid::createUuid().toString(QUuid::Id128);
        CloudQueryEval::checkDocumentId(write.id);
        if (write.kind != CloudBatchWrite::Kind::remove && !write.data.is_object())
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a map"));
        // Nothing of a place the caller may not even read is looked at (so
        // neither "not-found" nor a lock tells anything about it).
        if (const auto refused = CloudRules::checkRead(uid, write.collection, write.id)) refuseHostAccess(*refused);
        community = community || write.collection == u"feature_requests" || write.collection == u"feature_comments";
        ids.append(write.id);
    }
    // A transaction reads only what the caller may read, and is refused
    // before it locks or compares anything of what it may not.
    for (const CloudReadVersion &read : reads) {
        CloudQueryEval::checkCollectionPath(read.collection);
        CloudQueryEval::checkDocumentId(read.id);
        if (const auto refused = CloudRules::checkRead(uid, read.collection, read.id)) refuseHostAccess(*refused);
        if (const std::optional<json> seen = readDocument(read.collection, read.id))
            if (const auto refused = CloudRules::checkDocumentRead(uid, read.collection, *seen))
                refuseHostAccess(*refused);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSet<QString> touched;
    PgTransaction transaction(m_db);
    // The vote budget and the comments in a row are counted over other
    // documents than the ones written: one caller's commits of the board go
    // one at a time, so two at once cannot both pass on the same count.
    if (community && uid)
        m_db.exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))",
                  {hostUtf8(QStringLiteral("community:") + *uid)});
    // Every place the commit reads or writes is locked first, in one order
    // for all commits (so two never wait on each other): two writers of one
    // new document then build on each other's result instead of both on
    // nothing.
    std::vector<qint64> keys;
    keys.reserve(std::size_t(writes.size() + reads.size()));
    for (const CloudBatchWrite &write : std::as_const(writes))
        keys.push_back(documentLockKey(write.collection, write.id));
    for (const CloudReadVersion &read : reads)
        keys.push_back(documentLockKey(read.collection, read.id));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QByteArray keyList = "{";
    for (const qint64 key : keys) {
        if (keyList.size() > 1) keyList += ',';
        keyList += hostNumber(key);
    }
    keyList += '}';
    // unnest gives the keys in the array's order, and each is locked as its row comes.
    m_db.exec("SELECT pg_advisory_xact_lock(k) FROM unnest($1::bigint[]) AS k", {keyList});
    for (const CloudReadVersion &read : reads) {
        qint64 current = 0;
        readDocument(read.collection, read.id, &current, true);
        if (current != read.version)
            throw CloudError(QStringLiteral("aborted"), QStringLiteral("a document read by the transaction changed"));
    }
    QList<CloudWriteRecord> records;
    // How much the commit adds to the caller's documents.
    qint64 growth = 0;
    const QByteArray writer = uid ? hostUtf8(*uid) : QByteArray();
    for (CloudBatchWrite &write : writes) {
        std::optional<json> before;
        {
            const PgResult found =
                m_db.exec("SELECT data::text, writer, size FROM documents WHERE collection = $1 AND id = $2 FOR UPDATE",
                          {hostUtf8(write.collection), hostUtf8(write.id)});
            if (found.rows() > 0) {
                before = parseHostDocument(found.value(0, 0));
                if (uid && !found.isNull(0, 1) && found.value(0, 1) == writer) growth -= found.int64(0, 2);
            }
        }
        std::optional<json> after;
        switch (write.kind) {
        case CloudBatchWrite::Kind::set:
            after = CloudFieldApply::mergeFields(write.merge && before ? *before : json::object(), write.data, now);
            break;
        case CloudBatchWrite::Kind::update:
            if (!before) {
                // Judged as a creation first: where the caller may not write,
                // a missing document answers as another's would.
                HostRuleStore view(*this);
                const QList<CloudWriteRecord> asNew{
                    CloudWriteRecord{.collection = write.collection,
                                     .id = write.id,
                                     .before = std::nullopt,
                                     .after = CloudFieldApply::mergeFields(json::object(), write.data, now)}};
                if (const auto refused = CloudRules::checkWrites(uid, asNew, view)) refuseHostAccess(*refused);
                throw CloudError(QStringLiteral("not-found"), QStringLiteral("no document ") + write.id);
            }
            after = CloudFieldApply::mergeFields(*before, write.data, now);
            break;
        case CloudBatchWrite::Kind::remove:
            break;
        }
        if (after) {
            const QByteArray text = QByteArray::fromStdString(after->dump());
            if (uid) growth += text.size();
            m_db.exec("INSERT INTO documents (collection, id, data, version, writer, size, text_bytes) "
                      "VALUES ($1, $2, $3::jsonb, 1, $4, $5, octet_length($3::jsonb::text)) "
                      "ON CONFLICT (collection, id) DO UPDATE SET data = excluded.data, "
                      "version = documents.version + 1, writer = excluded.writer, size = excluded.size, "
                      "text_bytes = excluded.text_bytes",
                      {hostUtf8(write.collection), hostUtf8(write.id), text,
                       uid ? std::optional<QByteArray>(writer) : std::nullopt, hostNumber(text.size())});
        } else if (before) {
            m_db.exec("DELETE FROM documents WHERE collection = $1 AND id = $2",
                      {hostUtf8(write.collection), hostUtf8(write.id)});
        }
        touched.insert(write.collection);
        records.append(CloudWriteRecord{
            .collection = write.collection, .id = write.id, .before = std::move(before), .after = std::move(after)});
    }
    HostRuleStore view(*this);
    if (const auto refused = CloudRules::checkWrites(uid, records, view)) refuseHostAccess(*refused);
    if (uid && growth > 0) {
        // One account's growing commits are counted one at a time, after
        // every place is locked (so the order of locks stays the same).
        m_db.exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {"quota:" + writer});
        const PgResult used =
            m_db.exec("SELECT COALESCE(sum(size), 0)::bigint FROM documents WHERE writer = $1", {writer});
        if (used.int64(0, 0) > quotaBytes)
            throw CloudError(QStringLiteral("resource-exhausted"),
                             QStringLiteral("The account's documents take all the room it has."));
    }
    for (const QString &collection : touched) {
        m_db.exec("SELECT pg_notify('cloud_changes', $1)", {hostUtf8(collection)});
    }
    transaction.commit();
    if (changedCollections) *changedCollections = QStringList(touched.begin(), touched.end());
    return ids;
}
