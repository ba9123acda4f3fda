#pragma once

#include "models/ChatMessage.h"
#include "services/storage/DatabaseService.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What one import did: chats stored, files or entries that failed, one message per failure.
struct ImportResult {
    int imported = 0;
    int failed = 0;
    QStringList errors;
    void add(const ImportResult &other)
    {
        imported += other.imported;
        failed += other.failed;
        errors += other.errors;
    }
    bool operator==(const ImportResult &) const = default;
};

// One chat read from an LM Studio Markdown export.
struct ParsedImportChat {
    QString title;
    std::optional<QString> model;
    std::optional<Timestamp> createdAt;
    QList<ChatMessage> messages; // at least one
};

// Asks the user for files to import (several allowed); empty when cancelled.
class ImportFilePicker
{
public:
    virtual ~ImportFilePicker() = default;
    virtual QCoro::Task<QStringList> pickImportFiles() = 0;
};

// Brings chats that LM Studio exported as Markdown (".md" files or ".zip"
// archives of them) into the conversation store, one new conversation per chat.
// Failures become counts and messages of the result; nothing is thrown.
class ChatImportService
{
public:
    // Files and archive entries above this are refused before they are read.
    static constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;
    static constexpr int kMaxArchiveEntries = 2000;
    // A chat with more messages fails; so do an archive's chats past its
    // totals (what its entries inflate to, and the messages they hold), so a
    // small zip cannot fill the store.
    static constexpr int kMaxMessagesPerChat = 10000;
    static constexpr qint64 kMaxArchiveBytes = 200 * 1024 * 1024;
    static constexpr int kMaxArchiveMessages = 100000;
    // Chats compress a few times over; a zip may unpack to at most this many
    // times its own size, and whatever its size to two files at the file cap.
    static constexpr qint64 kMaxArchiveExpansion = 100;
    static constexpr qint64 kMinArchiveUnpackBytes = 2 * kMaxFileBytes;
    // What the zip of `zipBytes` bytes may unpack to in all.
    static qint64 archiveUnpackLimit(qint64 zipBytes);

    explicit ChatImportService(DatabaseService database = {}, ImportFilePicker *picker = nullptr);

    // None when the picker was cancelled or gave no file.
    QCoro::Task<std::optional<ImportResult>> pickAndImport();
    // The picked files in order: ".zip" as archives, ".md" as Markdown, others ignored.
    QCoro::Task<ImportResult> importFiles(QStringList paths);
    QCoro::Task<ImportResult> _importMarkdownFile(QString path);
    QCoro::Task<ImportResult> _importZip(QString path);
    // The chat's messages and conversation in one transaction. Throws on a store error.
    QCoro::Task<void> _saveParsedChat(ParsedImportChat chat);

    // None when the text holds no user, assistant or system section with text.
    // Reads the text in place, a section at a time: what it holds besides the
    // text is the messages it makes. Throws std::runtime_error for a chat of
    // more than kMaxMessagesPerChat messages.
    std::optional<ParsedImportChat> _parseLmStudioMarkdown(const QString &text) const;
    // "M/D/YYYY, h:mm:ss AM" (local), else ISO 8601; none for anything else.
    static std::optional<Timestamp> _parseDate(const QString &text);

    // The clock of ids and of chats without a created time (tests pin it).
    void setClock(std::function<Timestamp()> clock) { m_clock = std::move(clock); }

private:
    QString nextConversationId();

    DatabaseService m_database;
    ImportFilePicker *m_picker = nullptr;
    std::function<Timestamp()> m_clock = [] { return Timestamp::now(); };
    qint64 m_lastIdMillis = 0;
    int m_sameMillisCount = 0;
};
