/*
 * Sorts caught errors into families the app already explains and real faults, remembers the last
 * real fault and writes report files. capture and captureToolkitError both ask isIgnorable, which
 * walks the shared classifier list, and an accepted error leaves m_lastError and m_lastStack
 * untouched. errorFingerprint reduces an error to a comparable first line, on which the two
 * matching functions build. writeLogFile collects platform data, buffered log lines and a stack,
 * lets buildLogBody lay them out, stores the text in the folder checked by reportDirectory and
 * then prunes older reports.
 */
#include "services/logging/ErrorReportService.h"

#include "services/logging/ClientPlatform.h"
#include "services/logging/DebugLogBuffer.h"
#include "utils/ComfyUiPromptError.h"
#include "utils/ConnectHostError.h"
#include "utils/ContextWindowError.h"
#include "utils/DroppedRequestBodyError.h"
#include "utils/ErrorText.h"
#include "utils/FirebaseFirestoreError.h"
#include "utils/FirebaseStorageError.h"
#include "utils/GoogleFontLoadError.h"
#include "utils/HostInferenceError.h"
#include "utils/ImageGenUnreachableError.h"
#include "utils/LmsMcpError.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/LogRedaction.h"
#include "utils/ModelNotFoundError.h"
#include "utils/NetworkPreflightError.h"
#include "utils/OutputTokenLimitError.h"
#include "utils/ServerUnreachableError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace
{

// Returns the one list by mutable reference, so what registerIgnorable adds is seen by the next
// isIgnorable call.
QList<QPair<QString, ErrorReportService::Classifier>> &classifiers()
{
    // The families the app explains in its own words, in the order they are
    // asked. The audio session's is registered at start by the composition
    // root; the file picker has no failure family here.
    using json = nlohmann::ordered_json;
    // Filled on the first call. Where a matcher takes JSON, the error text is wrapped as a JSON
    // string value and not parsed, so text that is not valid JSON is accepted too.
    static QList<QPair<QString, ErrorReportService::Classifier>> list{
        {QStringLiteral("GoogleFontLoadError"), [](const QString &e) { return GoogleFontLoadError::matches(e); }},
        {QStringLiteral("LocalhostConnectionError"),
         [](const QString &e) { return LocalhostConnectionError::matches(e); }},
        {QStringLiteral("ServerUnreachableError"), [](const QString &e) { return ServerUnreachableError::matches(e); }},
        {QStringLiteral("NetworkPreflightError"), [](const QString &e) { return NetworkPreflightError::matches(e); }},
        {QStringLiteral("ModelNotFoundError"), [](const QString &e) { return ModelNotFoundError::matches(e); }},
        {QStringLiteral("OutputTokenLimitError"), [](const QString &e) { return OutputTokenLimitError::matches(e); }},
        {QStringLiteral("ContextWindowError"), [](const QString &e) { return ContextWindowError::matches(e); }},
        {QStringLiteral("ConnectHostError"), [](const QString &e) { return ConnectHostError::matches(e); }},
        {QStringLiteral("LmsMcpError"), [](const QString &e) { return LmsMcpError::matches(json(e.toStdString())); }},
        {QStringLiteral("HostInferenceError"),
         [](const QString &e) { return HostInferenceError::matches(json(e.toStdString())); }},
        {QStringLiteral("DroppedRequestBodyError"),
         [](const QString &e) { return DroppedRequestBodyError::matches(json(e.toStdString())); }},
        {QStringLiteral("ComfyUiPromptError"), [](const QString &e) { return ComfyUiPromptError::matches(e); }},
        {QStringLiteral("ImageGenUnreachableError"),
         [](const QString &e) { return ImageGenUnreachableError::matches(e); }},
        {QStringLiteral("FirebaseStorageError"), [](const QString &e) { return FirebaseStorageError::matches(e); }},
        {QStringLiteral("FirebaseFirestoreError"), [](const QString &e) { return FirebaseFirestoreError::matches(e); }},
    };
    return list;
}

QString isoUtcNow()
{
    // Qt supplies milliseconds; the added zeros pad the fraction to six digits, as in
    // 03:04:05.678000Z. The fixed width lets file names built from this time sort in time order.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000Z");
}

} // namespace

ErrorReportService &ErrorReportService::instance()
{
    static ErrorReportService service;
    return service;
}

void ErrorReportService::registerIgnorable(const QString &name, Classifier classifier)
{
    auto &list = classifiers();
    // Registering a name again replaces its classifier, built-in ones included, and moves the
    // family to the end of the list.
    list.removeIf([&](const auto &entry) { return entry.first == name; });
    list.append({name, std::move(classifier)});
}

bool ErrorReportService::isIgnorable(const QString &error)
{
    // Stops at the first family that accepts the error. A classifier must not call
    // registerIgnorable, because that would change the list while this loop walks it.
    for (const auto &entry : classifiers()) {
        if (entry.second(error)) return true;
    }
    return false;
}

void ErrorReportService::capture(const QString &error, const QString &stack)
{
    // An explained failure is printed as a warning and nothing more; the last real fault stays
    // available for a report.
    if (isIgnorable(error)) {
        debugPrint(QStringLiteral("⚠️ [platform] ") + error);
        return;
    }
    m_lastError = error;
    m_lastStack = stack;
    debugPrint(QStringLiteral("❌ [platform] ") + error);
    if (!stack.isEmpty()) debugPrint(stack);
}

// Works like capture, but the stack is stored without being printed. The silent flag drops just
// the fault line: the error is still remembered, and an ignorable one still prints its warning.
void ErrorReportService::captureToolkitError(const QString &exception, const std::optional<QString> &stack, bool silent)
{
    if (isIgnorable(exception)) {
        debugPrint(QStringLiteral("⚠️ [qml] ") + exception);
        return;
    }
    m_lastError = exception;
    m_lastStack = stack;
    if (!silent) debugPrint(QStringLiteral("❌ [qml] ") + exception);
}

QString ErrorReportService::errorFingerprint(const QString &text)
{
    // Trimming comes before the cut at the newline, otherwise text that starts with a blank line
    // would give an empty fingerprint. Lower case lets the patterns below be written in lower case
    // alone.
    QString t = text.trimmed().toLower();
    const qsizetype nl = t.indexOf(QLatin1Char('\n'));
    if (nl >= 0) t = t.left(nl);
    static const QRegularExpression errorPrefix(QStringLiteral(R"(^error:\s*)"));
    static const QRegularExpression exceptionPrefix(QStringLiteral(R"(^exception:\s*)"));
    static const QRegularExpression ip(QStringLiteral(R"(\b\d{1,3}(?:\.\d{1,3}){3}\b)"));
    static const QRegularExpression portEq(QStringLiteral(R"(\bport\s*=\s*\d+\b)"));
    // Matches a colon followed by two to five digits wherever it stands, so a clock time such as
    // 12:30:45 turns into 12:<port>:<port> as well.
    static const QRegularExpression colonPort(QStringLiteral(R"(:\d{2,5}\b)"));
    static const QRegularExpression errnoEq(QStringLiteral(R"(\berrno\s*=\s*-?\d+\b)"));
    static const QRegularExpression hex(QStringLiteral(R"(\b0x[0-9a-f]+\b)"));
    static const QRegularExpression macHome(QStringLiteral(R"(/users/[^/\s]+)"));
    static const QRegularExpression linuxHome(QStringLiteral(R"(/home/[^/\s]+)"));
    static const QRegularExpression winHome(QStringLiteral(R"(c:\\users\\[^\\\s]+)"));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
    // The prefixes are removed once each and in this order: "error: exception: x" becomes "x",
    // while "exception: error: x" keeps "error: x".
    if (auto m = errorPrefix.match(t); m.hasMatch()) t.remove(0, m.capturedLength());
    if (auto m = exceptionPrefix.match(t); m.hasMatch()) t.remove(0, m.capturedLength());
    t.replace(ip, QStringLiteral("<ip>"));
    t.replace(portEq, QStringLiteral("port=<n>"));
    t.replace(colonPort, QStringLiteral(":<port>"));
    t.replace(errnoEq, QStringLiteral("errno=<n>"));
    t.replace(hex, QStringLiteral("<hex>"));
    t.replace(macHome, QStringLiteral("/users/<u>"));
    // Linux home folders name the user just as macOS ones do.
    t.replace(linuxHome, QStringLiteral("/home/<u>"));
    t.replace(winHome, QStringLiteral("c:\\users\\<u>"));
    // Whitespace is collapsed before the length limit, so differences in spacing do not shift the
    // place where a long text is cut.
    t = t.replace(spaces, QStringLiteral(" ")).trimmed();
    if (t.size() > 220) t = t.left(220);
    return t;
}

QString ErrorReportService::suggestedTitle(const QString &text)
{
    QString t = ErrorText::withoutExceptionPrefix(text.trimmed());
    const qsizetype nl = t.indexOf(QLatin1Char('\n'));
    if (nl >= 0) t = t.left(nl).trimmed();
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
    t.replace(spaces, QStringLiteral(" "));
    // Empty input still yields a title: the next line turns this into "Error: App error".
    if (t.isEmpty()) t = QStringLiteral("App error");
    if (!t.toLower().startsWith(QLatin1String("error"))) t = QStringLiteral("Error: ") + t;
    if (t.size() <= 100) return t;
    // 99 characters plus the ellipsis keep the title within 100. Trailing spaces go first, so the
    // ellipsis follows a word directly.
    QString cut = t.left(99);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QStringLiteral("…");
}

// Tries equal text, then equal fingerprints, then whether one title begins with the other, which
// pairs a shortened title with its full form. Empty titles match nothing.
bool ErrorReportService::titlesLookLikeSameError(const QString &a, const QString &b)
{
    QString x = a.trimmed(), y = b.trimmed();
    if (x.isEmpty() || y.isEmpty()) return false;
    if (x == y) return true;
    if (errorFingerprint(x) == errorFingerprint(y)) return true;
    for (QString *s : {&x, &y}) {
        // The ellipsis that suggestedTitle puts on a cut title would otherwise defeat the prefix
        // comparison below.
        s->remove(QStringLiteral("…"));
        s->remove(QStringLiteral("..."));
        *s = s->trimmed();
    }
    // Short beginnings are too common to prove anything: "Error: timeout" has 14 characters and
    // would match many longer titles. Unlike the fingerprints, this comparison respects case.
    if (x.size() < 24 || y.size() < 24) return false;
    return x.startsWith(y) || y.startsWith(x);
}

bool ErrorReportService::looksLikeSameOpenBug(const QString &fingerprint, const QString &title,
                                              const std::optional<QString> &storedFingerprint,
                                              const QString &storedTitle)
{
    if (fingerprint.isEmpty()) return false;
    // A stored fingerprint settles the question alone; the titles count just for records without
    // one.
    if (storedFingerprint && !storedFingerprint->trimmed().isEmpty())
        return storedFingerprint->trimmed() == fingerprint;
    // The stored title is fingerprinted too, which strips the "Error: " that suggestedTitle puts
    // in front.
    if (errorFingerprint(storedTitle) == fingerprint) return true;
    if (!title.trimmed().isEmpty()) return titlesLookLikeSameError(storedTitle, title.trimmed());
    return false;
}

QString ErrorReportService::buildLogBody(const QString &appVersion, const std::optional<QString> &detail,
                                         const QString &error, const QString &platformKey,
                                         const QStringList &recentLogs, const std::optional<QString> &stack,
                                         const QString &timeUtc)
{
    // The limit counts UTF-16 units of the QString, not the bytes of the UTF-8 file.
    constexpr int kLimit = 81920;
    QString h = QStringLiteral("Parvel error log\n");
    h += QStringLiteral("Time: ") + timeUtc + QLatin1Char('\n');
    h += QStringLiteral("Platform: ") + platformKey + QLatin1Char('\n');
    h += QStringLiteral("App version: ") + appVersion + QLatin1Char('\n');
    h += QStringLiteral("\n--- Error ---\n") + redactLogSecrets(error) + QLatin1Char('\n');
    const QString d = detail.value_or(QString()).trimmed();
    // A detail that merely repeats the error is left out.
    if (!d.isEmpty() && d != error.trimmed())
        h += QStringLiteral("\n--- Detail ---\n") + redactLogSecrets(d) + QLatin1Char('\n');
    const QString s = stack.value_or(QString()).trimmed();
    if (!s.isEmpty()) h += QStringLiteral("\n--- Stack ---\n") + redactLogSecrets(s) + QLatin1Char('\n');
    h += QStringLiteral("\n--- Recent logs ---\n");
    // The logs get what the header, error, detail and stack leave over, so a long stack shortens
    // the logs and not the other way round.
    const qsizetype budget = kLimit - h.size();
    QString body;
    if (budget > 32 && !recentLogs.isEmpty()) {
        QStringList cleaned;
        // Each line is redacted before the cut below, since cutting first could split a secret
        // into a piece that the redaction no longer recognises.
        for (const auto &line : recentLogs)
            cleaned.append(redactLogSecrets(line));
        const QString l = cleaned.join(QLatin1Char('\n'));
        // The lines arrive oldest first, so keeping the right end keeps the newest. With a budget
        // of 80000 and 90000 characters of logs, the first 10000 go, and the first line kept may
        // begin in the middle.
        if (l.size() > budget)
            body = h + QStringLiteral("[truncated older logs]\n") + l.right(budget) + QLatin1Char('\n');
        else
            body = h + l + QLatin1Char('\n');
    } else {
        // Writes "(none)" just for an empty list. When logs exist but no room is left for them,
        // the section stays empty.
        if (recentLogs.isEmpty()) h += QStringLiteral("(none)\n");
        if (h.size() > kLimit)
            body = h.left(kLimit) + QStringLiteral("\n[truncated]");
        else
            body = h;
    }
    // The last pass also covers the fields added above without redaction, such as the version and
    // platform.
    return redactLogSecrets(body);
}

QString ErrorReportService::reportDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share/Parvel");
    const QString dir = base + QStringLiteral("/error-reports");
    // Creates the parent folders alone. The last folder is made by mkdir below, which sets the
    // owner-only mode at the moment of creation.
    QDir().mkpath(base);
    const QByteArray path = QFile::encodeName(dir);
    // EEXIST is the normal case from the second report on; the checks below then decide whether
    // the existing folder is acceptable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(std::string("cannot create the report folder: ") + std::strerror(errno));
    }
    struct stat st {
    };
    // lstat looks at the entry itself, so a symlink to a directory fails the S_ISDIR test where
    // stat would follow it.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::runtime_error("the report folder is not a plain folder");
    }
    if (st.st_uid != ::getuid()) throw std::runtime_error("the report folder belongs to another user");
    // Narrows a folder that already existed with wider rights: 0755 & 0077 is 0055, so it is set
    // to 0700.
    if ((st.st_mode & 0077) != 0) ::chmod(path.constData(), 0700);
    return dir;
}

QString ErrorReportService::writeLogFile(const std::optional<QString> &detail, const QString &error,
                                         const std::optional<QString> &stack)
{
    const QMap<QString, QString> meta = ClientPlatform::supportMetadata();
    // The remembered stack steps in when the caller passes none. A stack that is present but empty
    // counts as given, and the report then has no stack section.
    const std::optional<QString> usedStack = stack ? stack : m_lastStack;
    const QString time = isoUtcNow();
    const QString body = buildLogBody(meta.value(QStringLiteral("appVersion"), QStringLiteral("unknown")), detail,
                                      error, meta.value(QStringLiteral("platform"), ClientPlatform::storageKey()),
                                      DebugLogBuffer::instance().lines(), usedStack, time);
    const QString dir = reportDirectory();
    QString stamp = time;
    // Colons and the dot become dashes for the file name, so 03:04:05.678000Z turns into
    // 03-04-05-678000Z.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    const QString file = dir + QStringLiteral("/parvel-error-") + stamp + QStringLiteral(".log");
    const QByteArray path = QFile::encodeName(file);
    // Never through a symlink, never someone else's file: a fresh owner-only file or nothing.
    ::unlink(path.constData());
    // O_EXCL makes the call fail if something appears at the path after the unlink, and O_CLOEXEC
    // keeps the descriptor out of programs the process starts.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(std::string("cannot write the error report: ") + std::strerror(errno));
    const QByteArray bytes = body.toUtf8();
    qsizetype written = 0;
    // write may accept fewer bytes than offered, so the loop continues from the count reached; a
    // call interrupted by a signal is repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            throw std::runtime_error(std::string("cannot write the error report: ") + std::strerror(errno));
        }
        written += n;
    }
    ::close(fd);

    // Keep the newest reports only.
    QFileInfoList reports = QDir(dir).entryInfoList({QStringLiteral("parvel-error-*.log")},
                                                    QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-kMaxReportAgeDays);
    for (int i = 0; i < reports.size(); ++i) {
        // The report just written is kept wherever it sorts, for example when the clock was set
        // back and older files carry later names.
        if (reports[i].absoluteFilePath() == QFileInfo(file).absoluteFilePath()) continue;
        // The list runs from newest to oldest name, so index 20 is the 21st report: with 22 recent
        // reports, indexes 20 and 21 are removed. Age applies separately and can remove a file
        // from the first 20.
        if (i >= kMaxReports || reports[i].lastModified().toUTC() < cutoff)
            QFile::remove(reports[i].absoluteFilePath());
    }
    return file;
}

// Forgets the remembered fault alone; classifiers added through registerIgnorable stay registered
// for the tests that follow.
void ErrorReportService::resetForTests()
{
    m_lastError.reset();
    m_lastStack.reset();
}
