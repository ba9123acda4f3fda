#include "services/import/ChatImportService.h"

#include "models/ChatConversation.h"
#include "services/export/ExportWorker.h"
#include "services/storage/DatabaseService.h"
#include "utils/ErrorText.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

#include <archive.h>
#include <archive_entry.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace
{

QString importFileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Strict UTF-8: a byte sequence that is not valid fails the whole text.
QString decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("The file is not valid UTF-8 text");
    return text;
}

const char *tooLargeMessage()
{
    return "The file is larger than 20 MB";
}

struct ArchiveReaderDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderDeleter>;

QString archiveError(archive *a)
{
    const char *message = archive_error_string(a);
    return message ? QString::fromUtf8(message) : QStringLiteral("Unreadable archive");
}

ArchiveReader openZip(const QString &path)
{
    ArchiveReader reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        throw std::runtime_error(archiveError(reader.get()).toStdString());
    return reader;
}

QString entryName(archive_entry *entry)
{
    const char *utf8 = archive_entry_pathname_utf8(entry);
    if (utf8) return QString::fromUtf8(utf8);
    const char *raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// One entry of the archive as the import sees it.
struct ZipEntryInfo {
    int index = 0;
    QString name;
};

// Lists the ".md" files of the archive without inflating anything; throws when
// the archive cannot be read or holds too many entries.
QList<ZipEntryInfo> listMarkdownEntries(const QString &path)
{
    ArchiveReader reader = openZip(path);
    QList<ZipEntryInfo> entries;
    archive_entry *entry = nullptr;
    int index = 0;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
        if (index >= ChatImportService::kMaxArchiveEntries)
            throw std::runtime_error("The archive holds more than 2000 entries");
        const QString name = entryName(entry);
        if (archive_entry_filetype(entry) == AE_IFREG && name.toLower().endsWith(u".md")) entries.append({index, name});
        ++index;
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
    }
    return entries;
}

// The inflated bytes of the entry at `index`, at most the import's cap: the
// stated size is checked first and the count again while inflating.
QByteArray readZipEntry(const QString &path, int index)
{
    ArchiveReader reader = openZip(path);
    archive_entry *entry = nullptr;
    for (int i = 0; i <= index; ++i) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
        if (i < index && archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > ChatImportService::kMaxFileBytes)
        throw std::runtime_error(tooLargeMessage());
    QByteArray bytes;
    char buffer[1 << 15];
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) throw std::runtime_error(archiveError(reader.get()).toStdString());
        if (bytes.size() + n > ChatImportService::kMaxFileBytes) throw std::runtime_error(tooLargeMessage());
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

QByteArray readMarkdownFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    if (file.size() > ChatImportService::kMaxFileBytes) throw std::runtime_error(tooLargeMessage());
    // Read one byte past the cap, so a file that grows meanwhile is still refused.
    QByteArray bytes = file.read(ChatImportService::kMaxFileBytes + 1);
    if (bytes.size() > ChatImportService::kMaxFileBytes) throw std::runtime_error(tooLargeMessage());
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

// What a worker hands back for one file or entry.
struct ParseOutcome {
    std::optional<ParsedImportChat> chat;
    QString readError; // a failure before parsing (size, inflating, UTF-8)
};

bool isSectionLine(const QString &line)
{
    return line.startsWith(u"## ") || line.startsWith(u"### ");
}

} // namespace

ChatImportService::ChatImportService(DatabaseService database, ImportFilePicker *picker)
    : m_database(database), m_picker(picker)
{
}

QCoro::Task<std::optional<ImportResult>> ChatImportService::pickAndImport()
{
    if (!m_picker) co_return std::nullopt;
    const QStringList paths = co_await m_picker->pickImportFiles();
    if (paths.isEmpty()) co_return std::nullopt;
    co_return co_await importFiles(paths);
}

QCoro::Task<ImportResult> ChatImportService::importFiles(QStringList paths)
{
    ImportResult total;
    for (const QString &path : paths) {
        const QString lower = path.toLower();
        if (lower.endsWith(u".zip")) {
            const ImportResult one = co_await _importZip(path);
            total.add(one);
        } else if (lower.endsWith(u".md")) {
            const ImportResult one = co_await _importMarkdownFile(path);
            total.add(one);
        }
    }
    co_return total;
}

QCoro::Task<ImportResult> ChatImportService::_importMarkdownFile(QString path)
{
    const QString name = importFileName(path);
    const ChatImportService *self = this;
    std::function<ParseOutcome()> work = [self, path] {
        ParseOutcome outcome;
        try {
            outcome.chat = self->_parseLmStudioMarkdown(decodeStrictUtf8(readMarkdownFile(path)));
        } catch (const std::exception &e) {
            outcome.readError = ErrorText::of(e);
        }
        return outcome;
    };
    const ParseOutcome outcome = co_await runExportWork(std::move(work));
    ImportResult result;
    if (!outcome.readError.isEmpty()) {
        result.failed = 1;
        result.errors.append(u"Error reading " + name + u": " + outcome.readError);
        co_return result;
    }
    if (!outcome.chat) {
        result.failed = 1;
        result.errors.append(u"Failed to parse: " + name);
        co_return result;
    }
    try {
        co_await _saveParsedChat(*outcome.chat);
        result.imported = 1;
    } catch (const std::exception &e) {
        result.failed = 1;
        result.errors.append(u"Error reading " + name + u": " + ErrorText::of(e));
    }
    co_return result;
}

QCoro::Task<ImportResult> ChatImportService::_importZip(QString path)
{
    ImportResult result;
    std::function<std::pair<QList<ZipEntryInfo>, QString>()> list = [path] {
        try {
            return std::make_pair(listMarkdownEntries(path), QString());
        } catch (const std::exception &e) {
            return std::make_pair(QList<ZipEntryInfo>{}, ErrorText::of(e));
        }
    };
    const std::pair<QList<ZipEntryInfo>, QString> listed = co_await runExportWork(std::move(list));
    if (!listed.second.isEmpty()) {
        result.failed = 1;
        result.errors.append(u"Failed to read ZIP: " + listed.second);
        co_return result;
    }
    const ChatImportService *self = this;
    for (const ZipEntryInfo &entry : listed.first) {
        const int index = entry.index;
        std::function<ParseOutcome()> work = [self, path, index] {
            ParseOutcome outcome;
            try {
                outcome.chat = self->_parseLmStudioMarkdown(decodeStrictUtf8(readZipEntry(path, index)));
            } catch (const std::exception &e) {
                outcome.readError = ErrorText::of(e);
            }
            return outcome;
        };
        const ParseOutcome outcome = co_await runExportWork(std::move(work));
        if (!outcome.readError.isEmpty()) {
            result.failed += 1;
            result.errors.append(u"Error in " + entry.name + u": " + outcome.readError);
            continue;
        }
        if (!outcome.chat) {
            result.failed += 1;
            result.errors.append(u"Failed to parse: " + entry.name);
            continue;
        }
        try {
            co_await _saveParsedChat(*outcome.chat);
            result.imported += 1;
        } catch (const std::exception &e) {
            result.failed += 1;
            result.errors.append(u"Error in " + entry.name + u": " + ErrorText::of(e));
        }
    }
    co_return result;
}

QString ChatImportService::nextConversationId()
{
    const qint64 millis = m_clock().millisecondsSinceEpoch();
    if (millis == m_lastIdMillis) {
        ++m_sameMillisCount;
        return QString::number(millis) + u"_import_" + QString::number(m_sameMillisCount + 1);
    }
    m_lastIdMillis = millis;
    m_sameMillisCount = 0;
    return QString::number(millis) + u"_import";
}

QCoro::Task<void> ChatImportService::_saveParsedChat(ParsedImportChat chat)
{
    const QString id = nextConversationId();
    const Timestamp created = chat.createdAt.value_or(m_clock());
    QStringList messageIds;
    for (const ChatMessage &m : std::as_const(chat.messages))
        messageIds.append(m.id);
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    if (chat.model) settings["model"] = chat.model->toStdString();
    ChatConversation conversation{.id = id,
                                  .title = chat.title,
                                  .createdAt = created,
                                  .updatedAt = created,
                                  .messageIds = messageIds,
                                  .settings = JsonObject(settings)};
    // One transaction: a failed insert leaves no orphaned messages behind.
    co_await m_database.insertConversationWithMessages(conversation, chat.messages);
}

namespace
{

struct ImportSection {
    QString heading;
    QString body;
};

QString cleanAssistantBody(const QString &body)
{
    static const QRegularExpression toolRequest(QStringLiteral("Tool call request:\\s*\\n```(?:json)?\\s*\\n.*?\\n```"),
                                                QRegularExpression::DotMatchesEverythingOption);
    // Most replies hold no tool call: the pattern runs only where its words are.
    if (!body.contains(QLatin1String("Tool call request:"))) return body.trimmed();
    QString cleaned = body;
    cleaned.remove(toolRequest);
    return cleaned.trimmed();
}

void addReasoning(QString &pending, const QString &body)
{
    const QString text = body.trimmed();
    if (text.isEmpty()) return;
    if (!pending.isEmpty()) pending += u"\n\n";
    pending += text;
}

QString withReasoning(const QString &body, QString &pending)
{
    QString out = body;
    if (!pending.isEmpty() && !body.trimmed().startsWith(u"<think>"))
        out = u"<think>\n" + pending + u"\n</think>\n\n" + body;
    pending.clear();
    return out;
}

bool isThinkHeading(const QString &lower)
{
    return lower == u"think" || lower == u"thinking";
}

} // namespace

std::optional<ParsedImportChat> ChatImportService::_parseLmStudioMarkdown(const QString &text) const
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    const QStringList lines = normalized.split(u'\n');

    std::optional<QString> title;
    std::optional<QString> model;
    std::optional<Timestamp> created;
    const qsizetype scanned = std::min<qsizetype>(20, lines.size());
    qsizetype start = scanned;
    for (qsizetype i = 0; i < scanned; ++i) {
        const QString &line = lines[i];
        if (isSectionLine(line)) {
            start = i;
            break;
        }
        if (line.startsWith(u"# ") && !title) {
            title = line.mid(2).trimmed();
        } else if (line.startsWith(u"Model: ")) {
            const QString value = line.mid(7).trimmed();
            model = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        } else if (line.startsWith(u"Created: ")) {
            created = _parseDate(line.mid(9).trimmed());
        }
    }
    if (!title) {
        const QString first = lines.isEmpty() ? QString() : lines.first().trimmed();
        title = first.isEmpty() ? QStringLiteral("Imported Chat") : first;
    }

    QList<ImportSection> sections;
    QStringList body;
    const auto closeSection = [&] {
        if (!sections.isEmpty()) sections.last().body = body.join(u'\n').trimmed();
        body.clear();
    };
    static const QRegularExpression headingMarks(QStringLiteral("^#+\\s*"));
    for (qsizetype i = start; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (isSectionLine(line)) {
            closeSection();
            QString heading = line;
            heading.remove(headingMarks);
            sections.append({heading.trimmed(), QString()});
        } else if (!sections.isEmpty()) {
            body.append(line);
        }
    }
    closeSection();
    if (sections.isEmpty()) return std::nullopt;

    const Timestamp base = created.value_or(m_clock());
    const qint64 baseMillis = base.millisecondsSinceEpoch();
    QList<ChatMessage> messages;
    QString pending;
    qsizetype i = 0;
    while (i < sections.size()) {
        const ImportSection &section = sections[i];
        const QString role = section.heading.toLower().trimmed();
        ++i;
        if (isThinkHeading(role)) {
            addReasoning(pending, section.body);
            continue;
        }
        if (role != u"user" && role != u"assistant" && role != u"system") continue;
        QString content = section.body;
        if (role == u"assistant") {
            content = withReasoning(cleanAssistantBody(section.body), pending);
            while (i < sections.size()) {
                const ImportSection &next = sections[i];
                const QString nextRole = next.heading.toLower().trimmed();
                if (isThinkHeading(nextRole)) {
                    addReasoning(pending, next.body);
                } else if (nextRole == u"assistant") {
                    const QString more = withReasoning(cleanAssistantBody(next.body), pending);
                    if (!more.trimmed().isEmpty()) content = content.isEmpty() ? more : content + u"\n\n" + more;
                } else if (nextRole != u"tool") {
                    break;
                }
                ++i;
            }
        }
        if (content.trimmed().isEmpty()) continue;
        const qsizetype index = messages.size();
        const Timestamp stamp = Timestamp::fromMicrosecondsSinceEpoch(
            base.microsecondsSinceEpoch() + qint64(index) * 1'000'000, base.isUtc());
        ChatMessage message{.id = QString::number(baseMillis) + u"_import_" + QString::number(index) + u"_" +
                                  QString::number(m_clock().microsecondsSinceEpoch()),
                            .content = content,
                            .role = role,
                            .timestamp = stamp};
        if (role == u"assistant") message.model = model;
        messages.append(message);
    }
    if (messages.isEmpty()) return std::nullopt;
    return ParsedImportChat{.title = *title, .model = model, .createdAt = created, .messages = messages};
}

std::optional<Timestamp> ChatImportService::_parseDate(const QString &text)
{
    static const QRegularExpression usDate(
        QStringLiteral("(\\d{1,2})/(\\d{1,2})/(\\d{4}),?\\s*(\\d{1,2}):(\\d{2}):(\\d{2})\\s*(AM|PM)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = usDate.match(text);
    if (m.hasMatch()) {
        int hour = m.captured(4).toInt();
        const QString half = m.captured(7).toUpper();
        if (half == u"PM" && hour != 12) hour += 12;
        if (half == u"AM" && hour == 12) hour = 0;
        // A month above 12 or a day the month does not have is no date at all,
        // rather than one shifted into the next month.
        const QDate date(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        const QTime time(hour, m.captured(5).toInt(), m.captured(6).toInt());
        if (!date.isValid() || !time.isValid()) return std::nullopt;
        return Timestamp::fromDateTime(QDateTime(date, time, Qt::LocalTime));
    }
    return Timestamp::fromIso8601(text.trimmed());
}
