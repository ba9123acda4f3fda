#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The submission dialog: a new idea, or a support ticket about an error with
// its log attached. Uploads the staged files, files the request, and hands a
// repeated open bug report back as the report to show instead.
class SupportTicketDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap draft READ draft WRITE setDraft NOTIFY changed)
    Q_PROPERTY(bool fromError READ fromError NOTIFY changed)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QStringList files READ files WRITE setFiles NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    // [{name, label}] in menu order.
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
public:
    explicit SupportTicketDialogModel(QObject *parent = nullptr);

    QVariantMap draft() const { return m_draft; }
    void setDraft(const QVariantMap &draft);
    bool fromError() const { return m_draft.value(QStringLiteral("fromError")).toBool(); }
    QString category() const { return m_category; }
    void setCategory(const QString &name);
    QStringList files() const { return m_files; }
    void setFiles(const QStringList &files);
    bool submitting() const { return m_submitting; }
    QVariantList categories() const;

    Q_INVOKABLE void submit(const QString &title, const QString &description, const QString &name);
    QCoro::Task<void> runSubmit(QString title, QString description, QString name);

Q_SIGNALS:
    void changed();
    // Filed (true) or given up: the dialog closes.
    void finished(bool filed);
    // An open report of the same error already exists: show it instead.
    void duplicateFound(const QVariantMap &request);
    void message(const QString &text, const QString &tone);

private:
    QVariantMap m_draft;
    QString m_category = QStringLiteral("newFeature");
    QStringList m_files;
    bool m_submitting = false;
};

// The attachment picker's rules for QML: staged plus chosen files, kept to 3,
// checked by the upload's limits.
class AttachmentPickerRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // {files: the new list} or {error: the message to show}.
    Q_INVOKABLE static QVariantMap addFiles(const QStringList &staged, const QVariantList &chosen, int maximum = 3);
    Q_INVOKABLE static QStringList removeAt(const QStringList &staged, int index);
    Q_INVOKABLE static bool isLog(const QString &path);
    Q_INVOKABLE static bool isVideo(const QString &path);
    Q_INVOKABLE static bool urlAllowed(const QString &url);
    Q_INVOKABLE static QString fileUrl(const QString &path);
    Q_INVOKABLE static QString cameraUnavailable();
};

// The admins' log preview: reads a stored log's text once.
class AttachmentLogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    using QObject::QObject;
    bool loading() const { return m_loading; }
    QString text() const { return m_text; }
    QString error() const { return m_error; }
    Q_INVOKABLE void load(const QVariantMap &attachment);
    Q_INVOKABLE void copy();
    QCoro::Task<void> runLoad(QVariantMap attachment);

Q_SIGNALS:
    void changed();

private:
    bool m_loading = false;
    QString m_text;
    QString m_error;
};
