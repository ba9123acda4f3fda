#pragma once

#include "services/export/SharePresenter.h"
#include "services/import/ChatImportService.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Lets the export and import services ask the user through the screen's file
// dialogs: a written file is handed on by saving a copy where the user picks
// (cancelling is "dismissed"), and the files to import come from an open dialog.
// ExportFileDialogs.qml shows the dialogs this object asks for.
class FileDialogBridge : public QObject, public SharePresenter, public ImportFilePicker
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a view model")
public:
    explicit FileDialogBridge(QObject *parent = nullptr);

    QCoro::Task<ShareResult> shareFile(QString path, QString mimeType, QString subject, QRectF origin) override;
    QCoro::Task<QStringList> pickImportFiles() override;

    // From the dialogs.
    Q_INVOKABLE void acceptSave(const QUrl &destination);
    Q_INVOKABLE void acceptOpen(const QList<QUrl> &files);
    Q_INVOKABLE void cancel();
    // The dialog could not be shown: the waiting save ends with `why` as its
    // error, a waiting import with no files.
    Q_INVOKABLE void fail(const QString &why);
    // The proposed destination: the name in the user's documents folder.
    Q_INVOKABLE static QUrl suggestedDestination(const QString &fileName);
    Q_INVOKABLE static QUrl documentsFolder();

Q_SIGNALS:
    // Show a save dialog proposing `suggestedName`.
    void saveRequested(const QString &suggestedName, const QString &mimeType);
    // Show an open dialog for ".md" and ".zip" files, several allowed.
    void openRequested();
    void saveFinished(bool saved, const QString &error);
    void openFinished(const QStringList &paths);

private:
    enum class Pending { none, save, open };
    Pending m_pending = Pending::none;
    QString m_pendingPath;
};
