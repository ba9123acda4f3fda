#pragma once

#include "models/FileAttachment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ChatMessageRows;

Q_MOC_INCLUDE("screens/chat/ChatMessageRows.h")

// The attachment chips' gestures and the preview sheet of one attachment:
// which attachment is shown, its text when it can be previewed, and opening
// the file with the desktop's application. Stored paths come from sync and
// imports, so a file is opened only inside the app's documents folder and
// never when it could run as a program.
class FileAttachmentPreview : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatMessageRows *rows MEMBER m_rows NOTIFY rowsChanged)
    Q_PROPERTY(bool hasAttachment READ hasAttachment NOTIFY shownChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY shownChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY shownChanged)
    // "PDF • 1.2 MB"
    Q_PROPERTY(QString detail READ detail NOTIFY shownChanged)
    Q_PROPERTY(bool isPdf READ isPdf NOTIFY shownChanged)
    Q_PROPERTY(bool canPreviewText READ canPreviewText NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text NOTIFY shownChanged)
    Q_PROPERTY(bool monospace READ monospace NOTIFY shownChanged)

public:
    explicit FileAttachmentPreview(QObject *parent = nullptr);

    bool hasAttachment() const { return m_shown.has_value(); }
    QString fileName() const;
    QString icon() const;
    QString detail() const;
    bool isPdf() const;
    bool canPreviewText() const;
    QString text() const;
    bool monospace() const;

    // The chip's gestures: open the file, show the preview, or nothing.
    Q_INVOKABLE void tap(const QString &messageId, const QString &attachmentId);
    Q_INVOKABLE void longPress(const QString &messageId, const QString &attachmentId);
    // Fills the sheet's values and asks for the sheet (previewRequested).
    Q_INVOKABLE bool showPreview(const QString &messageId, const QString &attachmentId);
    Q_INVOKABLE void openFile(const QString &messageId, const QString &attachmentId);
    // Opens the attachment the sheet shows.
    Q_INVOKABLE void openShown();

    // The file the attachment's stored path leads to, or the sentence that
    // says why it is not opened.
    struct Target {
        QString path{};
        QString error{};
    };
    static Target _resolveTarget(const FileAttachment &attachment);

Q_SIGNALS:
    void rowsChanged();
    void shownChanged();
    void previewRequested();
    // A short notice for a snack bar.
    void snackRequested(const QString &text);

private:
    std::optional<FileAttachment> find(const QString &messageId, const QString &attachmentId) const;
    void _openFile(const FileAttachment &attachment);

    QPointer<ChatMessageRows> m_rows;
    std::optional<FileAttachment> m_shown;
};
