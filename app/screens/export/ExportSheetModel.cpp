/*
 * Offers the open conversation in several file formats or as a clipboard copy and shows the
 * outcome as a toast. A tile's format string travels from the tile list through activation to the
 * export service, and also selects the success text. Both actions copy the conversation and its
 * messages before suspending, so a chat switched or changed meanwhile does not alter the output.
 * After suspending they test a weak reference to m_alive, which expires with the model. File
 * exports are limited to one at a time by the busy flag; copying neither checks nor sets it.
 */
#include "screens/export/ExportSheetModel.h"

#include "l10n/AppLocalizations.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "services/export/ChatFileExport.h"
#include "services/export/ExportService.h"
#include "services/share/ShareHelpers.h"
#include "utils/ErrorText.h"
#include "widgets/GlassToast.h"

#include <QColor>
#include <QVariantMap>

ExportSheetModel::ExportSheetModel(QObject *parent) : QObject(parent) {}

void ExportSheetModel::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    m_chat = provider;
    Q_EMIT chatProviderChanged();
}

ChatProvider *ExportSheetModel::chatProvider() const
{
    return m_chat;
}

void ExportSheetModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

// Labels are translated when the list is read, and labelKey carries the untranslated key beside
// each one. The format strings must stay in step with the comparisons in activate() and
// exportedText() and with what the export service accepts.
QVariantList ExportSheetModel::tiles() const
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    // Capturing l10n by reference is fine because the lambda is used only within this call.
    const auto tile = [&l10n](const char *format, const char *icon, const char *labelKey, const QString &subtitle,
                              bool dividerBefore = false) {
        return QVariantMap{{QStringLiteral("format"), QString::fromLatin1(format)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("label"), l10n.text(QString::fromLatin1(labelKey))},
                           {QStringLiteral("labelKey"), QString::fromLatin1(labelKey)},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("dividerBefore"), dividerBefore}};
    };
    return {tile("pdf", "picture_as_pdf", "exportAsPdf", QString()),
            tile("txt", "text_snippet", "exportAsTxt", QString()),
            tile("markdown", "code", "exportAsMarkdown", QString(), true),
            tile("json", "data_object", "exportAsJson", QString()),
            tile("obsidian", "hub", "exportAsObsidian", QStringLiteral("YAML frontmatter")),
            tile("clipboard", "content_copy", "copyToClipboard", QStringLiteral("Markdown"))};
}

// Only two formats have their own text; "markdown", "json" and "obsidian" all get the general one.
QString ExportSheetModel::exportedText(const QString &format)
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    if (format == u"pdf") return l10n.text(QStringLiteral("chatExportedAsPdf"));
    if (format == u"txt") return l10n.text(QStringLiteral("chatExportedAsTxt"));
    return l10n.text(QStringLiteral("chatExported"));
}

// The signal repeats what the toast shows, so QML can follow results without watching the toast
// itself.
void ExportSheetModel::snack(const QString &message, bool failed)
{
    GlassToast::instance().show(failed ? QStringLiteral("error") : QStringLiteral("check_circle"), message,
                                failed ? QColor(0xC6, 0x28, 0x28) : QColor(0x2E, 0x7D, 0x32));
    Q_EMIT snackShown(message, failed);
}

void ExportSheetModel::activate(const QString &format, QObject *originItem)
{
    if (format == u"clipboard")
        copyToClipboard();
    else
        exportChat(format, originItem);
}

void ExportSheetModel::exportChat(const QString &format, QObject *originItem)
{
    if (m_busy) return;
    // The rectangle is worked out here, while the item is known to exist, so the coroutine holds
    // plain numbers and no pointer to a QML item.
    runExport(format, ShareHelpers::shareOriginFor(originItem));
}

void ExportSheetModel::copyToClipboard()
{
    runCopy();
}

QCoro::Task<void> ExportSheetModel::runExport(QString format, QRectF origin)
{
    const std::weak_ptr<int> alive = m_alive;
    // Tests run from left to right: the provider must exist before its conversation is asked for.
    // A conversation without messages is refused like a missing one.
    if (!m_chat || !m_chat->currentConversation() || m_chat->currentMessages().isEmpty()) {
        snack(AppLocalizations::instance().text(QStringLiteral("noMessagesToExport")), true);
        co_return;
    }
    // Copies, not references: the provider may change its data while the save dialog is open.
    const ChatConversation conversation = *m_chat->currentConversation();
    const QList<ChatMessage> messages = m_chat->currentMessages();
    // A QCoro task starts running at once, so this is set before exportChat() returns and a quick
    // second tap finds the model busy.
    setBusy(true);
    QString failure;
    ShareResult result;
    try {
        ExportService service(&m_dialogs);
        result = co_await service.exportChat(conversation, messages, format, origin);
    } catch (const std::exception &e) {
        failure = ErrorText::of(e);
    }
    // Outside the try block, so it guards the success and the failure path before any member is
    // used.
    if (alive.expired()) co_return;
    setBusy(false);
    // The failure is tested first because result still has its initial value when the export
    // threw.
    if (!failure.isEmpty()) {
        snack(AppLocalizations::instance().format(QStringLiteral("exportFailed"),
                                                  {{QStringLiteral("errorText"), failure}}),
              true);
    } else if (result.status == ShareResult::Status::success) {
        snack(exportedText(format), false);
    }
}

// Puts the conversation on the clipboard through a service made without the dialog bridge, since
// no file has to be saved.
QCoro::Task<void> ExportSheetModel::runCopy()
{
    const std::weak_ptr<int> alive = m_alive;
    // Unlike the file export, an empty chat ends silently here.
    if (!m_chat || !m_chat->currentConversation() || m_chat->currentMessages().isEmpty()) co_return;
    const ChatConversation conversation = *m_chat->currentConversation();
    const QList<ChatMessage> messages = m_chat->currentMessages();
    QString failure;
    try {
        const ExportService service;
        co_await ChatFileExport::copyToClipboard(service, conversation, messages);
    } catch (const std::exception &e) {
        failure = ErrorText::of(e);
    }
    if (alive.expired()) co_return;
    if (failure.isEmpty())
        snack(AppLocalizations::instance().text(QStringLiteral("copiedToClipboard")), false);
    else
        snack(AppLocalizations::instance().format(QStringLiteral("exportFailed"),
                                                  {{QStringLiteral("errorText"), failure}}),
              true);
}
