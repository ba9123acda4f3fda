/*
 * Declares the QML-facing state and actions for importing, previewing, publishing and deleting
 * voice packs. QML calls an invokable, which starts the run… coroutine of the matching action; the
 * coroutine updates the fields and emits changed(), and the bindings then read the getters again.
 * One changed() signal covers every property that can change, so a single emit refreshes them all.
 */
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class CloudBackend;
class VoicePackImportService;

// The curators' voice-pack import: access, download and inspection with
// progress, preview, publishing to the shared catalogue and deleting from it.
class AdminVoiceImportModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool accessKnown READ accessKnown NOTIFY changed)
    Q_PROPERTY(bool accessAllowed READ accessAllowed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    // {engine, id, locale, sizeText}, empty without an inspected pack.
    Q_PROPERTY(QVariantMap pack READ pack NOTIFY changed)
    Q_PROPERTY(QVariantList catalog READ catalog NOTIFY changed)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
public:
    explicit AdminVoiceImportModel(QObject *parent = nullptr);

    bool accessKnown() const { return m_accessKnown; }
    bool accessAllowed() const { return m_accessAllowed; }
    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    QString status() const { return m_status; }
    QString error() const { return m_error; }
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &name);
    QVariantMap pack() const;
    QVariantList catalog() const { return m_catalog; }
    QVariantList languages() const;

    // Static and free of model state, so it can be called without a model.
    static QString formatBytes(qint64 bytes);

    Q_INVOKABLE void checkAccess();
    Q_INVOKABLE void download(const QString &link);
    Q_INVOKABLE void preview(const QString &text);
    Q_INVOKABLE void publish();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void deleteEntry(const QString &id, const QString &name);
    Q_INVOKABLE void reloadCatalog();
    Q_INVOKABLE void copyReleasePage();

    // The awaitable forms of the actions above: a caller that needs to know when the work has
    // ended awaits these. Arguments are taken by value, since they must survive suspension.
    QCoro::Task<void> runCheckAccess();
    QCoro::Task<void> runDownload(QString link);
    QCoro::Task<void> runPreview(QString text);
    QCoro::Task<void> runPublish();
    QCoro::Task<void> runDiscard();
    QCoro::Task<void> runDelete(QString id, QString name);
    QCoro::Task<void> runReload();
    void reportProgress(double fraction);

    // The replaced backend and importer are shared by all models, and the raw pointers are not
    // owned, so they must outlive their use. Passing null for the importer brings back the shared
    // instance.
    static void setBackendForTests(CloudBackend *backend);
    static void setImporterForTests(VoicePackImportService *importer);
    // The release page of the speech toolkit's voices: a configured value.
    static void setReleasePageUrl(const QString &url);

Q_SIGNALS:
    void changed();
    // One-off notices for the user, as opposed to the lasting text in status and error.
    void message(const QString &text);

private:
    VoicePackImportService &importer() const;
    bool m_accessKnown = false;
    bool m_accessAllowed = false;
    // True while a download, preview or publish runs; each of these returns at once when it is
    // already set.
    bool m_busy = false;
    double m_progress = 0;
    QString m_status;
    QString m_error;
    // A key of the languages list, overwritten by each successful download.
    QString m_language = QStringLiteral("en");
    QString m_displayName;
    QVariantList m_catalog;
};
