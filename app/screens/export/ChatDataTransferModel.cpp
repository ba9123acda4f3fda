/*
 * Runs the two data rows of the settings, exporting all chats and importing chat files, one at a
 * time under a shared busy flag. Both go through a service that is given this model's file dialog
 * bridge, so QML must answer the bridge's requests for a run to continue. Each run ends in the
 * finished signal unless the model is destroyed first. The coroutines hold a weak reference to
 * m_alive, which expires with the model, and test it before using members again.
 */
#include "screens/export/ChatDataTransferModel.h"

#include "l10n/AppLocalizations.h"
#include "models/ChatConversation.h"
#include "providers/chat/ChatProvider.h"
#include "services/export/ExportService.h"
#include "services/import/ChatImportService.h"
#include "services/storage/DatabaseService.h"
#include "utils/ErrorText.h"
#include "widgets/GlassToast.h"

#include <QColor>
#include <QDebug>

ChatDataTransferModel::ChatDataTransferModel(QObject *parent) : QObject(parent) {}

ChatDataTransferModel::~ChatDataTransferModel() = default;

void ChatDataTransferModel::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    m_chat = provider;
    Q_EMIT chatProviderChanged();
}

ChatProvider *ChatDataTransferModel::chatProvider() const
{
    return m_chat;
}

// The flag and the progress text share one signal, so both are set before it is emitted. Leaving
// out the text clears it, which is how setBusy(false) ends an export.
void ChatDataTransferModel::setBusy(bool busy, const QString &exportProgressText)
{
    if (m_busy == busy && m_exportProgressText == exportProgressText) return;
    m_busy = busy;
    m_exportProgressText = exportProgressText;
    Q_EMIT busyChanged();
}

// The result tells whether the row is known, not whether a run began: "data.export" returns true
// even while another run is busy.
bool ChatDataTransferModel::runRow(const QString &rowId)
{
    if (rowId == u"data.export") {
        exportAllChats();
        return true;
    }
    if (rowId == u"data.import") {
        importChats();
        return true;
    }
    return false;
}

void ChatDataTransferModel::exportAllChats()
{
    if (!m_busy) runExport();
}

void ChatDataTransferModel::importChats()
{
    if (!m_busy) runImport();
}

// An empty message shows no toast, but finished() is still emitted, so listeners learn that a
// dismissed run is over.
void ChatDataTransferModel::report(const QString &message, bool failed)
{
    if (!message.isEmpty())
        GlassToast::instance().show(failed ? QStringLiteral("error") : QStringLiteral("check_circle"), message,
                                    failed ? QColor(0xC6, 0x28, 0x28) : QColor(0x2E, 0x7D, 0x32));
    Q_EMIT finished(message, failed);
}

QCoro::Task<void> ChatDataTransferModel::runExport()
{
    // Taken before the first suspension, while the model surely exists.
    const std::weak_ptr<int> alive = m_alive;
    // The count the message gives is that of the chats the archive takes: the
    // stored ones (a fresh chat nobody wrote in yet is not among them).
    int count = 0;
    try {
        DatabaseService database;
        const QList<ChatConversation> stored = co_await database.getAllConversations();
        count = int(stored.size());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Counting the chats to export failed: ") + ErrorText::of(e);
    }
    // Stands after the try block, so it covers a count that succeeded and one that threw.
    if (alive.expired()) co_return;
    if (count == 0) {
        const QString nothing = AppLocalizations::instance().text(QStringLiteral("noConversationsToExport"));
        GlassToast::instance().show(QStringLiteral("info"), nothing);
        Q_EMIT finished(nothing, false);
        co_return;
    }
    // The text is formatted once with the count, for instance 12, and stays fixed for the whole
    // export.
    setBusy(true, AppLocalizations::instance().format(QStringLiteral("exportingConversations"),
                                                      {{QStringLiteral("count"), count}}));
    QString message;
    bool failed = false;
    try {
        ExportService service(&m_dialogs);
        // The bridge's shareFile() ignores its rectangle, so this placeholder does not affect
        // where the save dialog appears.
        const QRectF origin(0, 0, 1, 1);
        const ShareResult result = co_await service.exportAllChats(origin);
        if (alive.expired()) co_return;
        // A dismissed dialog is neither success nor failure: message stays empty and report()
        // shows nothing.
        if (result.status == ShareResult::Status::success)
            message = AppLocalizations::instance().format(QStringLiteral("exportSuccess"),
                                                          {{QStringLiteral("count"), count}});
    } catch (const std::exception &e) {
        if (alive.expired()) co_return;
        failed = true;
        message = AppLocalizations::instance().format(QStringLiteral("exportFailed"),
                                                      {{QStringLiteral("errorText"), ErrorText::of(e)}});
    }
    // Cleared before reporting, so a listener to finished() can start the next run at once.
    setBusy(false);
    report(message, failed);
}

namespace
{

// The importer's messages are fixed English; the one a user meets most, a file
// that holds no chat, reads in their language and keeps the file's name.
QString shownImportError(const QString &error)
{
    // The prefix must match the importer's text exactly, including the space after the colon.
    // "Failed to parse: notes.json" then yields the file name "notes.json"; other errors pass
    // through untranslated.
    static const QString unparsable = QStringLiteral("Failed to parse: ");
    if (!error.startsWith(unparsable)) return error;
    return AppLocalizations::instance().format(QStringLiteral("importFileUnparsable"),
                                               {{QStringLiteral("fileName"), error.mid(unparsable.size())}});
}

} // namespace

// Picks the wording from the two counts: 3 imported and 0 failed gives the plural success text, 3
// and 2 gives the partial text with 3 and 2, and 0 imported gives the failure text whatever the
// failed count.
QString ChatDataTransferModel::importResultText(const ImportResult &result)
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    if (result.imported == 0) {
        QString text = l10n.text(QStringLiteral("importFailed"));
        // Only the first error is shown, which keeps the toast short when many files fail.
        if (!result.errors.isEmpty()) text += u": " + shownImportError(result.errors.first());
        return text;
    }
    if (result.failed == 0)
        return l10n.plural(QStringLiteral("importSuccess"), result.imported,
                           {{QStringLiteral("count"), result.imported}});
    return l10n.format(QStringLiteral("importPartial"), {{QStringLiteral("importedCount"), result.imported},
                                                         {QStringLiteral("skippedCount"), result.failed}});
}

QCoro::Task<void> ChatDataTransferModel::runImport()
{
    const std::weak_ptr<int> alive = m_alive;
    // Set before the file picker opens, so neither row can start another run while it is up. No
    // progress text is given, as that belongs to the export.
    setBusy(true);
    ChatImportService service(DatabaseService{}, &m_dialogs);
    const std::optional<ImportResult> result = co_await service.pickAndImport();
    if (alive.expired()) co_return;
    setBusy(false);
    // No result means there is nothing to tell, which differs from a result with 0 imported; the
    // latter is reported as a failure.
    if (!result) {
        report(QString(), false);
        co_return;
    }
    // The import writes to the database through its own service, so the provider has to reload to
    // see the new chats. m_chat is a QPointer and is null if the provider was never set or is
    // gone.
    if (result->imported > 0 && m_chat) m_chat->loadConversations();
    // A partial import counts as success: 3 imported and 2 skipped shows the green toast, 0
    // imported the red one.
    report(importResultText(*result), result->imported == 0);
}
