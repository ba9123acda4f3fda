/*
 * Puts text on the clipboard, saves copies of files and works out the paths and rectangles these
 * need. One instance serves both C++ and QML and keeps the message of the last failure. A save
 * first resolves the chosen URL to a file path, then copies in chunks to a temporary file that
 * takes the target's place on commit.
 */
#include "services/share/ShareHelpers.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickItem>
#include <QSaveFile>

ShareHelpers &ShareHelpers::instance()
{
    static ShareHelpers helpers;
    return helpers;
}

ShareHelpers *ShareHelpers::create(QQmlEngine *, QJSEngine *)
{
    // The instance is a function-local static, so the QML engine must not delete it when it
    // collects garbage.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QRectF ShareHelpers::shareOriginFor(QObject *control)
{
    const QRectF fallback(0, 0, 1, 1);
    const auto *item = qobject_cast<QQuickItem *>(control);
    if (!item || !item->window() || item->width() <= 0 || item->height() <= 0) return fallback;
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    return QRectF(topLeft, QSizeF(item->width(), item->height()));
}

bool ShareHelpers::shareTextFromContext(QObject *, const QString &text, const QString &)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        m_lastError = QStringLiteral("No clipboard");
        return false;
    }
    clipboard->setText(text);
    return true;
}

bool ShareHelpers::shareFileFromContext(QObject *, const QString &path, const QUrl &destination)
{
    m_lastError.clear();
    const QString target = saveTargetPath(destination, QFileInfo(path).fileName());
    QFile source(path);
    if (target.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        m_lastError = source.errorString();
        return false;
    }
    // Written whole or not at all, so a failed save leaves no half file.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        m_lastError = out.errorString();
        return false;
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        // An empty read alone is no failure; the device's error state decides.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            m_lastError = source.errorString();
            out.cancelWriting();
            return false;
        }
        // QSaveFile remembers a failed write and commit() then returns false, so the check after
        // the loop covers each chunk.
        out.write(chunk);
    }
    if (!out.commit()) {
        m_lastError = out.errorString();
        return false;
    }
    return true;
}

QUrl ShareHelpers::saveFolder(QStandardPaths::StandardLocation kind)
{
    QString folder = QStandardPaths::writableLocation(kind);
    // mkpath also succeeds for a folder that already exists, so home is used just when no folder
    // is named or it cannot be made.
    if (folder.isEmpty() || !QDir().mkpath(folder)) folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

QString ShareHelpers::saveTargetPath(const QUrl &chosen, const QString &proposedName)
{
    // A URL without the file scheme, such as a bare path, is taken as its text.
    const QString target = chosen.isLocalFile() ? chosen.toLocalFile() : chosen.toString();
    if (target.isEmpty() || proposedName.isEmpty() || !QFileInfo(target).isDir()) return target;
    // The folder /home/u/Documents with the name a.pdf gives /home/u/Documents/a.pdf.
    return QDir(target).filePath(proposedName);
}
