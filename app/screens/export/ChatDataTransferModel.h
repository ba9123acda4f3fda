#pragma once

#include "screens/export/FileDialogBridge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ChatProvider;
struct ImportResult;
Q_MOC_INCLUDE("providers/chat/ChatProvider.h")

// The settings' data rows: every chat as one zip, and the import of LM Studio
// chat exports. Results are shown as toasts; the chat list is reloaded after
// an import that stored something.
class ChatDataTransferModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY chatProviderChanged)
    Q_PROPERTY(FileDialogBridge *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // While every chat is being exported: "Exporting <n> conversation(s)...", else empty.
    Q_PROPERTY(QString exportProgressText READ exportProgressText NOTIFY busyChanged)
public:
    explicit ChatDataTransferModel(QObject *parent = nullptr);
    ~ChatDataTransferModel() override;

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    FileDialogBridge *dialogs() { return &m_dialogs; }
    bool busy() const { return m_busy; }
    QString exportProgressText() const { return m_exportProgressText; }

    // Runs the row's action ("data.export" or "data.import"); false for other rows.
    Q_INVOKABLE bool runRow(const QString &rowId);
    Q_INVOKABLE void exportAllChats();
    Q_INVOKABLE void importChats();

    // The text shown after an import: "Import failed[: first error]",
    // "<n> chats imported successfully" or "<n> imported, <m> skipped".
    static QString importResultText(const ImportResult &result);

Q_SIGNALS:
    void chatProviderChanged();
    void busyChanged();
    // After each run, with the toast's text ("" when nothing is shown).
    void finished(const QString &message, bool failed);

private:
    QCoro::Task<void> runExport();
    QCoro::Task<void> runImport();
    void setBusy(bool busy, const QString &exportProgressText = QString());
    void report(const QString &message, bool failed);

    QPointer<ChatProvider> m_chat;
    FileDialogBridge m_dialogs;
    bool m_busy = false;
    QString m_exportProgressText;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
