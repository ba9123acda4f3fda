/*
 * Builds the zip in memory with libarchive. The writer pushes its output through a callback into
 * one byte array, which becomes the return value, so no file is touched here. Each chat becomes
 * one text entry, and the same loop gathers its line for the index, which can therefore be written
 * only after the last chat. A checked libarchive call that fails ends the build with an exception,
 * and the two deleters release the handles during unwinding.
 */
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/export/ExportService.h"
#include "services/export/ExportText.h"

#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace
{

struct ArchiveWriterDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct ArchiveEntryDeleter {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

la_ssize_t appendToByteArray(archive *, void *clientData, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(clientData)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

// The handle may hold no error text, hence the fallback. runtime_error copies the string, which
// belongs to the handle, before unwinding frees that handle.
[[noreturn]] void failArchive(archive *a)
{
    const char *message = archive_error_string(a);
    throw std::runtime_error(message ? message : "Cannot write the zip archive");
}

void addTextEntry(archive *a, const QString &name, const QByteArray &content, time_t dated)
{
    std::unique_ptr<archive_entry, ArchiveEntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // Counts UTF-8 bytes, not characters, and has to be set before the header is written.
    archive_entry_set_size(entry.get(), content.size());
    archive_entry_set_mtime(entry.get(), dated, 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) failArchive(a);
    if (!content.isEmpty() && archive_write_data(a, content.constData(), size_t(content.size())) < 0) failArchive(a);
}

} // namespace

QByteArray ExportService::buildChatsArchive(const QList<ExportChat> &chats, const Timestamp &exportTime)
{
    // Declared before the writer so that it outlives it: freeing an archive that an exception left
    // open can still call appendToByteArray.
    QByteArray bytes;
    std::unique_ptr<archive, ArchiveWriterDeleter> writer(archive_write_new());
    archive *a = writer.get();
    if (archive_write_set_format_zip(a) != ARCHIVE_OK) failArchive(a);
    // The fastest deflate level: chat text still shrinks to about a third, and
    // the default level took longer than reading every chat.
    if (archive_write_set_options(a, "zip:compression=deflate,zip:compression-level=1,zip:hdrcharset=UTF-8") !=
        ARCHIVE_OK)
        failArchive(a);
    // No padding of the last block: the file is exactly the archive.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &bytes, nullptr, appendToByteArray, nullptr) != ARCHIVE_OK) failArchive(a);

    const time_t dated = time_t(exportTime.millisecondsSinceEpoch() / 1000);
    const QString stamp = archiveStamp(exportTime);
    // The index entry's name is marked as taken before the first chat is named.
    QSet<QString> used{QString::fromLatin1(kInfoEntryName)};
    QString info = u"Parvel - Chat Export\nExport Date: " + stamp + u"\nTotal Conversations: " +
                   QString::number(chats.size()) + u"\n\nConversations:\n";
    for (const ExportChat &chat : chats) {
        const QString name = uniqueExportEntryName(exportSafeFileName(chat.first.title), used);
        addTextEntry(a, name, buildTxt(chat.first, chat.second).toUtf8(), dated);
        info += u"- " + exportCollapseWhitespace(chat.first.title) + u" (" +
                QString::number(exportableMessageCount(chat.second)) + u" messages)\n";
    }
    addTextEntry(a, QString::fromLatin1(kInfoEntryName), info.toUtf8(), dated);
    // Closing writes the zip's central directory; until then the bytes are not a complete archive.
    if (archive_write_close(a) != ARCHIVE_OK) failArchive(a);
    return bytes;
}
