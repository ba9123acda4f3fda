#pragma once

#include "services/transcription/TranscriptionJob.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class ChatProvider;
class SettingsProvider;

// The transcription screen's state: the file transcriber's Whisper model (choice,
// download, readiness) and every transcription job, newest first, following the
// running job live.
class TranscriptionSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(QObject *chatProvider READ chatProvider WRITE setChatProvider NOTIFY changed)
    Q_PROPERTY(QString selectedModelId READ selectedModelId NOTIFY changed)
    Q_PROPERTY(bool selectedReady READ selectedReady NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY changed)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)
    Q_PROPERTY(QString downloadLine READ downloadLine NOTIFY changed)
    Q_PROPERTY(QString downloadButtonText READ downloadButtonText NOTIFY changed)
    Q_PROPERTY(bool showDownloadButton READ showDownloadButton NOTIFY changed)
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY changed)
    Q_PROPERTY(QVariantList jobs READ jobsForQml NOTIFY changed)
public:
    explicit TranscriptionSettingsModel(QObject *parent = nullptr);
    ~TranscriptionSettingsModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);
    QObject *chatProvider() const;
    void setChatProvider(QObject *chat);

    QString selectedModelId() const;
    bool selectedReady() const { return m_ready.value(selectedModelId(), false); }
    QString statusTitle() const;
    QString statusSubtitle() const;
    QVariantList modelRows() const;
    bool downloading() const { return m_downloading; }
    double downloadProgress() const { return m_progress; }
    QString downloadLine() const;
    QString downloadButtonText() const;
    bool showDownloadButton() const { return !m_downloading && !selectedReady(); }
    QString downloadError() const { return m_error.value_or(QString()); }
    QVariantList jobsForQml() const;
    const QList<TranscriptionJob> &jobs() const { return m_jobs; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectModel(const QString &id);
    Q_INVOKABLE void downloadWhisper(const QString &id);
    // The transcript or subtitles of a job; empty when there are none.
    Q_INVOKABLE QString plainText(const QString &jobId) const;
    Q_INVOKABLE QString srtText(const QString &jobId) const;
    Q_INVOKABLE QString jobTitle(const QString &jobId) const;
    Q_INVOKABLE void deleteJob(const QString &jobId);
    // Where a shared transcript or subtitle file is saved: the folder the save
    // dialog opens in and the name it proposes ("srt" for subtitles, else the text).
    Q_INVOKABLE QUrl exportFolder() const;
    Q_INVOKABLE QString exportFileName(const QString &jobId, const QString &kind) const;
    // Writes the job's text or subtitles where the save dialog's answer points;
    // says how it went through `message`. True when the file was written.
    Q_INVOKABLE bool saveExport(const QString &jobId, const QString &kind, const QUrl &chosen);
    // Opens the job's chat in the chat engine; false when the job has none.
    Q_INVOKABLE bool openJob(const QString &jobId);

    QCoro::Task<void> refreshNow();
    QCoro::Task<void> downloadNow(QString id);
    QCoro::Task<void> deleteNow(QString jobId);

Q_SIGNALS:
    void changed();
    // The chat with this conversation was opened (the screen shows it).
    void chatOpened(const QString &conversationId);
    // A result to tell the user (a saved file, a failure).
    void message(const QString &text, bool success);

private:
    void onServiceUpdate();
    std::optional<TranscriptionJob> jobById(const QString &id) const;

    QPointer<SettingsProvider> m_settings;
    QPointer<ChatProvider> m_chat;
    QHash<QString, bool> m_ready;
    QList<TranscriptionJob> m_jobs;
    bool m_downloading = false;
    double m_progress = 0;
    std::optional<QString> m_error;
    QMetaObject::Connection m_progressConnection;
};
