/*
 * Turns file dialogs shown by QML into results that coroutines can await. A request records which
 * dialog is pending, emits a signal for QML to show it, and suspends until an accept, cancel or
 * failure call emits the matching finished signal. One dialog can be pending at a time, and an
 * answer that does not fit the pending kind is ignored.
 */
#include "screens/export/FileDialogBridge.h"

#include "services/share/ShareHelpers.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include <stdexcept>
#include <tuple>

FileDialogBridge::FileDialogBridge(QObject *parent) : QObject(parent) {}

// The outcome pair decides the result: true with no error is success, false with no error is
// dismissed, and any error text is thrown.
QCoro::Task<ShareResult> FileDialogBridge::shareFile(QString path, QString mimeType, QString, QRectF)
{
    if (m_pending != Pending::none) throw std::runtime_error("Another file dialog is open");
    m_pending = Pending::save;
    m_pendingPath = path;
    const QString suggested = QFileInfo(path).fileName();
    Q_EMIT saveRequested(suggested, mimeType);
    const std::tuple<bool, QString> outcome = co_await qCoro(this, &FileDialogBridge::saveFinished);
    if (!std::get<1>(outcome).isEmpty()) throw std::runtime_error(std::get<1>(outcome).toStdString());
    co_return ShareResult{.status =
                              std::get<0>(outcome) ? ShareResult::Status::success : ShareResult::Status::dismissed};
}

QCoro::Task<QStringList> FileDialogBridge::pickImportFiles()
{
    // A second open request gets an empty list, the same answer as a cancelled dialog, whereas
    // shareFile() throws.
    if (m_pending != Pending::none) co_return QStringList{};
    m_pending = Pending::open;
    Q_EMIT openRequested();
    const QStringList paths = co_await qCoro(this, &FileDialogBridge::openFinished);
    co_return paths;
}

void FileDialogBridge::acceptSave(const QUrl &destination)
{
    if (m_pending != Pending::save) return;
    // Reset before the signal, because the waiting coroutine may resume inside the emission and
    // ask for the next dialog.
    m_pending = Pending::none;
    ShareHelpers &share = ShareHelpers::instance();
    if (share.shareFileFromContext(nullptr, m_pendingPath, destination)) {
        Q_EMIT saveFinished(true, QString());
    } else {
        const QString error = share.lastError();
        // The fallback text matters: an empty error would read as a dismissal in shareFile().
        Q_EMIT saveFinished(false, error.isEmpty() ? QStringLiteral("The file could not be saved") : error);
    }
}

void FileDialogBridge::acceptOpen(const QList<QUrl> &files)
{
    if (m_pending != Pending::open) return;
    m_pending = Pending::none;
    QStringList paths;
    for (const QUrl &url : files)
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    Q_EMIT openFinished(paths);
}

void FileDialogBridge::cancel()
{
    // The kind is remembered before the reset, since it selects the signal that wakes the waiting
    // coroutine.
    const Pending pending = m_pending;
    m_pending = Pending::none;
    if (pending == Pending::save) Q_EMIT saveFinished(false, QString());
    if (pending == Pending::open) Q_EMIT openFinished({});
}

void FileDialogBridge::fail(const QString &why)
{
    const Pending pending = m_pending;
    m_pending = Pending::none;
    if (pending == Pending::save)
        Q_EMIT saveFinished(false, why.isEmpty() ? QStringLiteral("The file dialog could not be shown") : why);
    // An open request ends with an empty list, as openFinished() has no place for a reason.
    if (pending == Pending::open) Q_EMIT openFinished({});
}

QUrl FileDialogBridge::documentsFolder()
{
    return ShareHelpers::saveFolder(QStandardPaths::DocumentsLocation);
}

QUrl FileDialogBridge::suggestedDestination(const QString &fileName)
{
    return QUrl::fromLocalFile(documentsFolder().toLocalFile() + u"/" + fileName);
}
