#pragma once

#include "screens/export/FileDialogBridge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ChatProvider;
Q_MOC_INCLUDE("providers/chat/ChatProvider.h")

// The chat screen's export sheet: six tiles acting on the open conversation
// (five formats shared as files, one copy as Markdown), the progress dialog
// while a file is built, and the result as a green or red toast.
class ExportSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY chatProviderChanged)
    Q_PROPERTY(FileDialogBridge *dialogs READ dialogs CONSTANT)
    // True while the progress dialog is up.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // [{format, icon, label, subtitle, dividerBefore}] in the sheet's order.
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)
public:
    explicit ExportSheetModel(QObject *parent = nullptr);

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    FileDialogBridge *dialogs() { return &m_dialogs; }
    bool busy() const { return m_busy; }
    QVariantList tiles() const;

    // Runs one tile's action; "clipboard" copies, every other format exports.
    Q_INVOKABLE void activate(const QString &format, QObject *originItem);
    Q_INVOKABLE void exportChat(const QString &format, QObject *originItem);
    Q_INVOKABLE void copyToClipboard();

    // "Chat exported as PDF", "... as text" or "Chat exported".
    static QString exportedText(const QString &format);

Q_SIGNALS:
    void chatProviderChanged();
    void busyChanged();
    // Each toast shown, with whether it reports a failure.
    void snackShown(const QString &message, bool failed);

private:
    QCoro::Task<void> runExport(QString format, QRectF origin);
    QCoro::Task<void> runCopy();
    void setBusy(bool busy);
    void snack(const QString &message, bool failed);

    QPointer<ChatProvider> m_chat;
    FileDialogBridge m_dialogs;
    bool m_busy = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
