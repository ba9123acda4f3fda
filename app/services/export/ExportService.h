#pragma once

#include "services/export/SharePresenter.h"
#include "utils/Timestamp.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

struct ChatConversation;
struct ChatMessage;

using ExportChat = std::pair<ChatConversation, QList<ChatMessage>>;

// Turns one chat, or every stored chat, into a file in the export folder and
// hands it to the user. Holds nothing between calls but its collaborators.
// Building runs on the thread pool; the calls themselves stay on the caller's
// thread, so a progress indicator keeps moving.
class ExportService
{
public:
    static constexpr const char *kShareSubject = "Chat Export from Parvel";
    static constexpr const char *kInfoEntryName = "_export_info.txt";

    // Without a presenter, sharing fails with "Sharing is not available".
    explicit ExportService(SharePresenter *presenter = nullptr);

    // Builds the format's file and shares it; failures are thrown.
    QCoro::Task<ShareResult> exportChat(ChatConversation conversation, QList<ChatMessage> messages, QString format,
                                        QRectF origin);
    QCoro::Task<ShareResult> exportAllChats(QRectF origin);
    QCoro::Task<ShareResult> shareFile(QString path, QString mimeType, QRectF origin);

    // The written file's path.
    QCoro::Task<QString> exportChatToTxt(ChatConversation conversation, QList<ChatMessage> messages);
    QCoro::Task<QString> exportChatToPdf(ChatConversation conversation, QList<ChatMessage> messages);
    QCoro::Task<QString> exportAllChatsToZip();
    QCoro::Task<QByteArray> buildPdfBytes(ChatConversation conversation, QList<ChatMessage> messages);

    // One body line of the PDF without its bold, italic and inline-code marks.
    static QString _stripInlineMarkdown(const QString &line);
    static QString buildTxt(const ChatConversation &conversation, const QList<ChatMessage> &messages);
    // A zip of one text entry per chat and "_export_info.txt" last, every
    // entry dated with the export time. Throws std::runtime_error.
    static QByteArray buildChatsArchive(const QList<ExportChat> &chats, const Timestamp &exportTime);
    // "YYYY-MM-DD HH-MM-SS" of the export time.
    static QString archiveStamp(const Timestamp &exportTime);

    // export folder + "/" + safe title + "_" + milliseconds + "." + extension.
    QString _exportFile(const ChatConversation &conversation, const QString &extension) const;
    // The export folder, created owner-only; files in it older than a day are
    // removed, so shared chats do not pile up. Throws when it cannot be made.
    static QString _exportDirectory();
    // Writes the bytes to a new owner-only file (replacing one there). Throws.
    static void writeExportFile(const QString &path, const QByteArray &bytes);

    // The clock of the export stamps and file names (tests pin it).
    void setClock(std::function<Timestamp()> clock) { m_clock = std::move(clock); }
    Timestamp now() const { return m_clock(); }

private:
    SharePresenter *m_presenter = nullptr;
    std::function<Timestamp()> m_clock = [] { return Timestamp::now(); };
};
