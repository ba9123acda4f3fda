/*
 * Turns chats into files in the export folder and passes them to the presenter for sharing. The
 * export calls are coroutines: they collect the data and choose the path on the caller's thread,
 * hand the costly building to runExportWork, and share the file once it is written. Folder upkeep
 * happens along the way, because asking for the export folder also deletes its old files. Besides
 * the presenter and the clock there is no shared state, but the service must outlive any task it
 * has started.
 */
#include "services/export/ExportService.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/export/ChatFileExport.h"
#include "services/export/ExportText.h"
#include "services/export/ExportWorker.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/FilePrivacy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <chrono>

#include <stdexcept>

ExportService::ExportService(SharePresenter *presenter) : m_presenter(presenter) {}

// Path and MIME type are chosen together, and a format that is not recognised falls back to plain
// text. The note-vault file is Markdown too and shares its type. The parameters are taken by value
// so that they live in the coroutine frame across every co_await; references could dangle there.
QCoro::Task<ShareResult> ExportService::exportChat(ChatConversation conversation, QList<ChatMessage> messages,
                                                   QString format, QRectF origin)
{
    QString path;
    QString mime;
    if (format == u"pdf") {
        path = co_await exportChatToPdf(conversation, messages);
        mime = QStringLiteral("application/pdf");
    } else if (format == u"markdown") {
        path = co_await ChatFileExport::exportMarkdown(*this, conversation, messages);
        mime = QStringLiteral("text/markdown");
    } else if (format == u"obsidian") {
        path = co_await ChatFileExport::exportObsidian(*this, conversation, messages);
        mime = QStringLiteral("text/markdown");
    } else if (format == u"json") {
        path = co_await ChatFileExport::exportJson(*this, conversation, messages);
        mime = QStringLiteral("application/json");
    } else {
        path = co_await exportChatToTxt(conversation, messages);
        mime = QStringLiteral("text/plain");
    }
    co_return co_await shareFile(path, mime, origin);
}

QCoro::Task<ShareResult> ExportService::exportAllChats(QRectF origin)
{
    const QString path = co_await exportAllChatsToZip();
    const QString mime = QStringLiteral("application/zip");
    co_return co_await shareFile(path, mime, origin);
}

QCoro::Task<ShareResult> ExportService::shareFile(QString path, QString mimeType, QRectF origin)
{
    // exportChat and exportAllChats get here after writing, so without a presenter they throw but
    // their file stays in the folder until the daily cleanup.
    if (!m_presenter) throw std::runtime_error("Sharing is not available");
    const QString subject = QString::fromLatin1(kShareSubject);
    co_return co_await m_presenter->shareFile(path, mimeType, subject, origin);
}

QString ExportService::buildTxt(const ChatConversation &conversation, const QList<ChatMessage> &messages)
{
    const QString rule = QString(60, u'=');
    const QString separator = QString(60, u'-');
    const QHash<QString, QString> names = exportParticipantNames(conversation);
    QString out;
    // One allocation for the whole text instead of a doubling series of copies.
    qsizetype expected = 512 + conversation.title.size();
    // Only an estimate, with room per message for its header and separator; a low guess costs
    // another allocation, never text.
    for (const ChatMessage &message : messages)
        expected += message.content.size() + 160;
    out.reserve(expected);
    out += rule + u"\n";
    out += u"Chat Export: " + conversation.title + u"\n";
    out += u"Created: " + exportLongTime(conversation.createdAt) + u"\n";
    out += u"Updated: " + exportLongTime(conversation.updatedAt) + u"\n";
    out += rule + u"\n\n";
    for (const ChatMessage &message : messages) {
        // The same test drives the PDF, so both formats leave out the same messages.
        if (!isExportableMessage(message)) continue;
        const QString speaker = exportSpeakerName(message, names);
        out += u"[" + exportShortTime(message.timestamp) + u"] " + speaker + u":\n";
        out += exportMessageText(message, speaker).content + u"\n\n";
        out += separator + u"\n\n";
    }
    return out;
}

// Colons are not allowed in Windows file names, so 14:05:09 becomes 14-05-09.
QString ExportService::archiveStamp(const Timestamp &exportTime)
{
    return exportShortTime(exportTime).replace(u':', u'-');
}

QString ExportService::_exportDirectory()
{
    const QString dir = AppPaths::cacheDir() + QStringLiteral("/exports");
    if (!FilePrivacy::secureFolder(dir)) throw std::runtime_error("Cannot create the export folder");
    // Shared copies are the user's now; ours go after a day.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-1);
    // Looks at plain files directly in the folder; subfolders and symbolic links are left alone.
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        if (file.lastModified().toUTC() < cutoff) QFile::remove(file.absoluteFilePath());
    return dir;
}

// Also creates and cleans the folder, through _exportDirectory. The milliseconds keep exports of
// the same title apart; two within one millisecond get the same path, and the later write replaces
// the earlier file.
QString ExportService::_exportFile(const ChatConversation &conversation, const QString &extension) const
{
    return _exportDirectory() + u"/" + exportSafeFileName(conversation.title) + u"_" +
           QString::number(now().millisecondsSinceEpoch()) + u"." + extension;
}

void ExportService::writeExportFile(const QString &path, const QByteArray &bytes)
{
    // The owner-only permissions apply when a file is created, so an old file is removed first and
    // NewOnly refuses one that appears in between.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        // Taken before close(), which resets the error string. The partial file is then removed,
        // so a failed export leaves nothing to share.
        const std::string error = file.errorString().toStdString();
        file.close();
        QFile::remove(path);
        throw std::runtime_error(error);
    }
    file.close();
}

QCoro::Task<QString> ExportService::exportChatToTxt(ChatConversation conversation, QList<ChatMessage> messages)
{
    // The path is fixed before the build starts, so its time is that of the request; the PDF
    // export takes its path after the build.
    const QString path = _exportFile(conversation, QStringLiteral("txt"));
    // The job captures copies because it runs on another thread; the lists are implicitly shared,
    // so this does not duplicate the messages.
    std::function<QByteArray()> build = [conversation, messages] { return buildTxt(conversation, messages).toUtf8(); };
    const QByteArray bytes = co_await runExportWork(std::move(build));
    writeExportFile(path, bytes);
    co_return path;
}

QCoro::Task<QString> ExportService::exportChatToPdf(ChatConversation conversation, QList<ChatMessage> messages)
{
    const QByteArray bytes = co_await buildPdfBytes(conversation, messages);
    const QString path = _exportFile(conversation, QStringLiteral("pdf"));
    writeExportFile(path, bytes);
    co_return path;
}

QCoro::Task<QString> ExportService::exportAllChatsToZip()
{
    // Lives in the coroutine frame, so it stays valid across the waits in the loop below.
    DatabaseService database;
    const QList<ChatConversation> conversations = co_await database.getAllConversations();
    QList<ExportChat> chats;
    chats.reserve(conversations.size());
    const auto nextTurn = std::chrono::milliseconds(0);
    for (const ChatConversation &conversation : conversations) {
        // The store is read on this thread: one chat per turn of the event loop,
        // so many chats never hold the interface for the length of all of them.
        co_await QCoro::sleepFor(nextTurn);
        QList<ChatMessage> messages = co_await database.getMessagesForConversation(conversation.id);
        chats.append({conversation, std::move(messages)});
    }
    // One reading of the clock serves the file name, the entry dates and the index text, so they
    // agree.
    const Timestamp exportTime = now();
    const QString path = _exportDirectory() + u"/parvel_export_" + archiveStamp(exportTime) + u".zip";
    // The chats are moved in, as nothing here needs them afterwards. Both zipping and writing
    // happen in the job, which keeps the large archive off the caller's thread; the returned true
    // is not read.
    std::function<bool()> build = [chats = std::move(chats), exportTime, path] {
        writeExportFile(path, buildChatsArchive(chats, exportTime));
        return true;
    };
    co_await runExportWork(std::move(build));
    co_return path;
}
