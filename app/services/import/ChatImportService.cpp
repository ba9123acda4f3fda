/*
 * Imports chats from Markdown files, single or packed in ZIP archives, and stores them in the
 * database. Reading, unpacking and parsing run as work handed to runExportWork(), which returns
 * either a parsed chat or an error text; saving follows in the awaiting coroutine. Files and
 * entries are handled one after another, and a failure is counted and described in the result
 * while the rest goes on. For an archive, a first pass lists the Markdown entries, then each is
 * read through a newly opened reader against limits shared by the whole archive.
 */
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
#include <QStringView>
#include <QTime>

#include <archive.h>
#include <archive_entry.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

QString importFileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Strict UTF-8: a byte sequence that is not valid fails the whole text.
QString decodeStrictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the text an error, where a stateful decoder
    // would wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs on conversion to QString, so hasError() means something only after this
    // line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("The file is not valid UTF-8 text");
    return text;
}

const char *tooLargeMessage()
{
    return "The file is larger than 20 MB";
}

std::string archiveTooLargeMessage(qint64 limit)
{
    // The division rounds down, so a limit of 1.5 MiB reads as 1 MB in the message.
    return "The archive unpacks to more than " + std::to_string(limit / (1024 * 1024)) + " MB of chats";
}

// Frees the reader on each way out, including the exceptions thrown while an archive is being
// read.
struct ArchiveReaderDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderDeleter>;

QString archiveError(archive *a)
{
    // libarchive may have no message for a failure, and a QString built from null would leave the
    // user an empty error.
    const char *message = archive_error_string(a);
    return message ? QString::fromUtf8(message) : QStringLiteral("Unreadable archive");
}

ArchiveReader openZip(const QString &path)
{
    ArchiveReader reader(archive_read_new());
    // Only ZIP support is switched on, so an archive of another format fails here or at its first
    // header, whatever its file name says.
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        throw std::runtime_error(archiveError(reader.get()).toStdString());
    return reader;
}

QString entryName(archive_entry *entry)
{
    // The UTF-8 form is missing when the stored name cannot be converted; the raw bytes are then
    // read in the local encoding. A name that is missing altogether becomes empty and fails the
    // ".md" test.
    const char *utf8 = archive_entry_pathname_utf8(entry);
    if (utf8) return QString::fromUtf8(utf8);
    const char *raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// One entry of the archive as the import sees it.
struct ZipEntryInfo {
    // The position among all entries of the archive, not just the listed ones. With a folder,
    // a.md, b.txt and c.md the listed indexes are 1 and 3, and readZipEntry() counts the same way.
    int index = 0;
    QString name;
};

// Lists the ".md" files of the archive without inflating anything; throws when
// the archive cannot be read, holds too many entries or states sizes past the
// archive's total.
QList<ZipEntryInfo> listMarkdownEntries(const QString &path, qint64 limit)
{
    ArchiveReader reader = openZip(path);
    QList<ZipEntryInfo> entries;
    archive_entry *entry = nullptr;
    int index = 0;
    qint64 stated = 0;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning still leaves a usable header, so only real errors end the listing.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
        // Counts entries of every kind, so folders and other files use up the allowance too.
        if (index >= ChatImportService::kMaxArchiveEntries)
            throw std::runtime_error("The archive holds more than 2000 entries");
        const QString name = entryName(entry);
        if (archive_entry_filetype(entry) == AE_IFREG && name.toLower().endsWith(u".md")) {
            entries.append({index, name});
            // A size may be left unstated or be wrong, so this sum is only an early refusal;
            // readZipEntry() counts the real bytes.
            if (archive_entry_size_is_set(entry)) stated += std::max<qint64>(0, archive_entry_size(entry));
            if (stated > limit) throw std::runtime_error(archiveTooLargeMessage(limit));
        }
        ++index;
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
    }
    return entries;
}

// The inflated bytes of the entry at `index`, at most the file cap and what is
// left of the archive's total `limit` (`left`): the stated size is checked first and
// the count again while inflating. `inflated` gets what was inflated, also
// when it fails.
QByteArray readZipEntry(const QString &path, int index, qint64 left, qint64 limit, qint64 *inflated)
{
    // Checks a size against both caps, the file's own first, so the message names the one that was
    // passed. A size equal to a cap is still accepted.
    const auto refuse = [left, limit](qint64 size) {
        if (size > ChatImportService::kMaxFileBytes) throw std::runtime_error(tooLargeMessage());
        if (size > left) throw std::runtime_error(archiveTooLargeMessage(limit));
    };
    ArchiveReader reader = openZip(path);
    archive_entry *entry = nullptr;
    // A reader only moves forward, so reaching an entry means passing the headers before it. The
    // last round reads the wanted header and leaves its data unskipped.
    for (int i = 0; i <= index; ++i) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
        if (i < index && archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            throw std::runtime_error(archiveError(reader.get()).toStdString());
    }
    if (archive_entry_size_is_set(entry)) refuse(archive_entry_size(entry));
    QByteArray bytes;
    char buffer[1 << 15];
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) throw std::runtime_error(archiveError(reader.get()).toStdString());
        *inflated += n;
        // Checked before appending, so the array never grows past a cap. With 100 bytes left and
        // 90 held, a piece of 20 is refused.
        refuse(bytes.size() + n);
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

QByteArray readMarkdownFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    // An early refusal that spares reading a file already known to be too big.
    if (file.size() > ChatImportService::kMaxFileBytes) throw std::runtime_error(tooLargeMessage());
    // Read one byte past the cap, so a file that grows meanwhile is still refused.
    QByteArray bytes = file.read(ChatImportService::kMaxFileBytes + 1);
    if (bytes.size() > ChatImportService::kMaxFileBytes) throw std::runtime_error(tooLargeMessage());
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

// What a worker hands back for one file or entry.
struct ParseOutcome {
    // Empty together with an empty readError means that the text was read but gave no chat.
    std::optional<ParsedImportChat> chat;
    QString readError; // a failure before parsing (size, inflating, UTF-8)
    qint64 inflated = 0;
};

bool isSectionLine(QStringView line)
{
    // The blank after the marks matters: a line starting with four "#" is no section and stays in
    // the body of the message.
    return line.startsWith(u"## ") || line.startsWith(u"### ");
}

} // namespace

ChatImportService::ChatImportService(DatabaseService database, ImportFilePicker *picker)
    : m_database(database), m_picker(picker)
{
}

QCoro::Task<std::optional<ImportResult>> ChatImportService::pickAndImport()
{
    // Without a picker or a choice there is no result at all, which callers can tell from an
    // import that stored nothing.
    if (!m_picker) co_return std::nullopt;
    const QStringList paths = co_await m_picker->pickImportFiles();
    if (paths.isEmpty()) co_return std::nullopt;
    co_return co_await importFiles(paths);
}

QCoro::Task<ImportResult> ChatImportService::importFiles(QStringList paths)
{
    ImportResult total;
    // Files with other endings are passed over without counting as failed.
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
    // The work holds a plain pointer to this service, so the service has to outlive the awaited
    // import. The path is copied into it.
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
    // Saving has its own try block because it runs after the work is done; a database failure
    // counts as a failed file.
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
    // The limit comes from the size of the packed file and is shared by the listing and by all
    // entries.
    const qint64 limit = archiveUnpackLimit(QFileInfo(path).size());
    std::function<std::pair<QList<ZipEntryInfo>, QString>()> list = [path, limit] {
        try {
            return std::make_pair(listMarkdownEntries(path, limit), QString());
        } catch (const std::exception &e) {
            return std::make_pair(QList<ZipEntryInfo>{}, ErrorText::of(e));
        }
    };
    const std::pair<QList<ZipEntryInfo>, QString> listed = co_await runExportWork(std::move(list));
    // An archive that cannot be listed counts as one failure, and none of its chats is imported.
    if (!listed.second.isEmpty()) {
        result.failed = 1;
        result.errors.append(u"Failed to read ZIP: " + listed.second);
        co_return result;
    }
    const ChatImportService *self = this;
    // What the archive's entries inflated to and the messages stored so far,
    // against the archive's totals: entries past them fail.
    qint64 inflated = 0;
    qsizetype messages = 0;
    for (const ZipEntryInfo &entry : listed.first) {
        const int index = entry.index;
        // What an entry may use depends on what earlier ones inflated to, so the entries cannot be
        // read side by side without changing this count.
        const qint64 left = limit - inflated;
        std::function<ParseOutcome()> work = [self, path, index, left, limit] {
            ParseOutcome outcome;
            try {
                outcome.chat = self->_parseLmStudioMarkdown(
                    decodeStrictUtf8(readZipEntry(path, index, left, limit, &outcome.inflated)));
            } catch (const std::exception &e) {
                outcome.readError = ErrorText::of(e);
            }
            return outcome;
        };
        const ParseOutcome outcome = co_await runExportWork(std::move(work));
        // Comes before the error checks because failed entries have used up part of the total as
        // well.
        inflated += outcome.inflated;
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
        // A chat that would pass the total is left out whole, never cut. A later, shorter one may
        // still fit, since only stored messages are counted.
        if (messages + outcome.chat->messages.size() > kMaxArchiveMessages) {
            result.failed += 1;
            result.errors.append(u"Error in " + entry.name + u": The archive holds more than " +
                                 QString::number(kMaxArchiveMessages) + u" messages");
            continue;
        }
        try {
            co_await _saveParsedChat(*outcome.chat);
            messages += outcome.chat->messages.size();
            result.imported += 1;
        } catch (const std::exception &e) {
            result.failed += 1;
            result.errors.append(u"Error in " + entry.name + u": " + ErrorText::of(e));
        }
    }
    co_return result;
}

qint64 ChatImportService::archiveUnpackLimit(qint64 zipBytes)
{
    // Grows with the packed size, but never below the minimum, so small archives that pack well
    // get through, and never above the fixed maximum.
    return std::min(kMaxArchiveBytes, std::max(kMinArchiveUnpackBytes, zipBytes * kMaxArchiveExpansion));
}

QString ChatImportService::nextConversationId()
{
    const qint64 millis = m_clock().millisecondsSinceEpoch();
    // Several chats can be saved within one millisecond, and their ids must differ. The first ends
    // in "_import", the next in "_import_2", then "_import_3"; a new millisecond starts over.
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
    // A chat without a readable date gets the time of the import, also as its last update.
    const Timestamp created = chat.createdAt.value_or(m_clock());
    QStringList messageIds;
    for (const ChatMessage &m : std::as_const(chat.messages))
        messageIds.append(m.id);
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    // The key is left out when the text names no model, rather than stored empty.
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

// The lines of a text one at a time, as views into it: a file of millions of
// short lines is never held as a list of them.
class ImportLines
{
public:
    // Holds a view only, so the text has to stay alive and unchanged while lines are read.
    explicit ImportLines(QStringView text) : m_text(text) {}
    // The position may equal the size once: after "a" and a line feed it is 2 of 2, and one empty
    // line is still to come. Reading that line moves it to 3, the end.
    bool atEnd() const { return m_at > m_text.size(); }
    qsizetype position() const { return m_at; }
    // The next line without its line feed; after the last line feed, the
    // empty line that follows it, as splitting at line feeds gives.
    QStringView next()
    {
        const qsizetype end = m_text.indexOf(u'\n', m_at);
        const qsizetype stop = end < 0 ? m_text.size() : end;
        const QStringView line = m_text.sliced(m_at, stop - m_at);
        // Steps over the line feed. After a last line without one, the position ends up one past
        // the size, which atEnd() relies on.
        m_at = stop + 1;
        return line;
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

// The heading without its leading run of "#" and the blanks after it.
QStringView stripHeadingMarks(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == u'#')
        ++i;
    return line.sliced(i).trimmed();
}

QString cleanAssistantBody(QStringView body)
{
    // Matches the words, a fenced block under them and everything between the fences. The lazy
    // ".*?" stops at the first closing fence, so text between two tool calls survives.
    static const QRegularExpression toolRequest(QStringLiteral("Tool call request:\\s*\\n```(?:json)?\\s*\\n.*?\\n```"),
                                                QRegularExpression::DotMatchesEverythingOption);
    // Most replies hold no tool call: the pattern runs only where its words are.
    if (!body.contains(QLatin1String("Tool call request:"))) return body.trimmed().toString();
    QString cleaned = body.toString();
    cleaned.remove(toolRequest);
    return cleaned.trimmed();
}

// Collects think sections until a reply takes them, with a blank line between two; empty ones add
// nothing.
void addReasoning(QString &pending, QStringView body)
{
    const QStringView text = body.trimmed();
    if (text.isEmpty()) return;
    if (!pending.isEmpty()) pending += u"\n\n";
    pending += text;
}

QString withReasoning(const QString &body, QString &pending)
{
    QString out = body;
    // Puts the collected reasoning in front of the reply as a think block, unless the reply
    // already starts with one. The collected text is cleared either way, so it is not repeated in
    // a later reply.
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
    // Carriage returns become line feeds; a text without them is read as it is.
    QString normalized = text;
    if (normalized.contains(u'\r')) {
        // Pairs have to go first: replacing single carriage returns first would turn each pair
        // into two line feeds and so add blank lines.
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalized.replace(u'\r', u'\n');
    }
    // The lines, headings and bodies below are views into this text, so it must not change from
    // here on.
    const QStringView all(normalized);
    ImportLines lines(all);

    std::optional<QString> title;
    std::optional<QString> model;
    std::optional<Timestamp> created;
    std::optional<QStringView> first;
    // The header: up to 20 lines, ending early at the first section line.
    std::optional<QStringView> sectionLine;
    for (int scanned = 0; scanned < 20 && !lines.atEnd(); ++scanned) {
        const QStringView line = lines.next();
        if (!first) first = line;
        if (isSectionLine(line)) {
            // The reader cannot step back, so the section line that ended the header is kept for
            // the loop over the sections.
            sectionLine = line;
            break;
        }
        // The first title wins, while a later model or creation line replaces an earlier one.
        if (line.startsWith(u"# ") && !title) {
            title = line.mid(2).trimmed().toString();
        } else if (line.startsWith(u"Model: ")) {
            const QStringView value = line.mid(7).trimmed();
            model = value.isEmpty() ? std::nullopt : std::optional<QString>(value.toString());
        } else if (line.startsWith(u"Created: ")) {
            created = _parseDate(line.mid(9).trimmed().toString());
        }
    }
    // Lines before the first section line are no part of the chat.
    while (!sectionLine && !lines.atEnd()) {
        const QStringView line = lines.next();
        if (isSectionLine(line)) sectionLine = line;
    }
    // Without a title line the very first line serves as the title, and a fixed text if that line
    // is blank.
    if (!title) {
        const QStringView firstLine = first ? first->trimmed() : QStringView();
        title = firstLine.isEmpty() ? QStringLiteral("Imported Chat") : firstLine.toString();
    }

    const Timestamp base = created.value_or(m_clock());
    const qint64 baseMillis = base.millisecondsSinceEpoch();
    QList<ChatMessage> messages;
    const auto addMessage = [&](const QString &role, QString content) {
        if (content.trimmed().isEmpty()) return;
        // The exception ends the parsing of the whole chat, so nothing of an oversized one is
        // stored.
        if (messages.size() >= kMaxMessagesPerChat)
            throw std::runtime_error("The chat holds more than " + std::to_string(kMaxMessagesPerChat) + " messages");
        const qsizetype index = messages.size();
        // The messages carry no times of their own, so each is placed one second after the one
        // before: the third lies two seconds after the base. Empty messages are dropped earlier
        // and leave no gap.
        const Timestamp stamp = Timestamp::fromMicrosecondsSinceEpoch(
            base.microsecondsSinceEpoch() + qint64(index) * 1'000'000, base.isUtc());
        ChatMessage message{.id = QString::number(baseMillis) + u"_import_" + QString::number(index) + u"_" +
                                  QString::number(m_clock().microsecondsSinceEpoch()),
                            .content = std::move(content),
                            .role = role,
                            .timestamp = stamp};
        if (role == u"assistant") message.model = model;
        messages.append(std::move(message));
    };

    // Sections one at a time: a heading line and the lines up to the next
    // one. An assistant message stays open while think, assistant and tool
    // sections follow, absorbing them; any other section closes it.
    bool anySection = false;
    QString pending;
    // An optional, because an open reply may still be empty: it then waits for the sections that
    // follow.
    std::optional<QString> assistant;
    // Does nothing when no reply is open. An open one that stayed empty is dropped by
    // addMessage().
    const auto closeAssistant = [&] {
        if (assistant) addMessage(QStringLiteral("assistant"), std::move(*assistant));
        assistant.reset();
    };
    while (sectionLine) {
        anySection = true;
        const QStringView heading = stripHeadingMarks(*sectionLine);
        // The body: the lines under the heading, as one stretch of the text.
        const qsizetype bodyStart = std::min(lines.position(), all.size());
        qsizetype bodyEnd = bodyStart;
        sectionLine.reset();
        while (!lines.atEnd()) {
            const qsizetype lineStart = lines.position();
            const QStringView line = lines.next();
            if (isSectionLine(line)) {
                sectionLine = line;
                break;
            }
            // Moves the end with each line, so the body needs no joining of lines and stops before
            // the next heading.
            bodyEnd = lineStart + line.size();
        }
        const QStringView body = all.sliced(bodyStart, bodyEnd - bodyStart).trimmed();
        const QString role = heading.toString().toLower().trimmed();
        if (assistant) {
            if (isThinkHeading(role)) {
                addReasoning(pending, body);
                continue;
            }
            if (role == u"assistant") {
                // Think sections met since the last reply go in front of this part, so the order
                // of the chat is kept inside the joined message.
                const QString more = withReasoning(cleanAssistantBody(body), pending);
                if (!more.trimmed().isEmpty()) {
                    if (!assistant->isEmpty()) *assistant += u"\n\n";
                    *assistant += more;
                }
                continue;
            }
            // Tool output is not stored, and it leaves the reply open so that the text after it
            // joins the same message.
            if (role == u"tool") continue;
            closeAssistant();
        }
        if (isThinkHeading(role)) {
            // Reasoning ahead of a reply waits in pending until an assistant section takes it.
            addReasoning(pending, body);
            continue;
        }
        if (role == u"assistant") {
            assistant = withReasoning(cleanAssistantBody(body), pending);
        } else if (role == u"user" || role == u"system") {
            addMessage(role, body.toString());
        }
    }
    // A reply at the end of the text has no following section to close it, so without this call it
    // would be lost.
    closeAssistant();
    if (!anySection || messages.isEmpty()) return std::nullopt;
    return ParsedImportChat{.title = *title, .model = model, .createdAt = created, .messages = std::move(messages)};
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
        // Turns the 12-hour clock into 24 hours: 3 PM becomes 15, 12 PM stays 12 and 12 AM becomes
        // 0. Without a half the hour is taken as it is.
        if (half == u"PM" && hour != 12) hour += 12;
        if (half == u"AM" && hour == 12) hour = 0;
        // A month above 12 or a day the month does not have is no date at all,
        // rather than one shifted into the next month.
        const QDate date(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        // An hour such as 13 PM becomes 25, which makes the time invalid, so the text gives no
        // timestamp.
        const QTime time(hour, m.captured(5).toInt(), m.captured(6).toInt());
        if (!date.isValid() || !time.isValid()) return std::nullopt;
        return Timestamp::fromDateTime(QDateTime(date, time, Qt::LocalTime));
    }
    // Text that does not have the slashed form is tried as ISO 8601.
    return Timestamp::fromIso8601(text.trimmed());
}
