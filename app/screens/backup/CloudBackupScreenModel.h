#pragma once

#include "services/backup/BackupMetadata.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class CloudBackend;
class CloudBackupEngine;
class DatabaseService;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The cloud backup page: whether the cloud is there and a real account is
// signed in, the list of backups, and making, restoring and deleting them with
// a passphrase. Results that arrive after the page went change nothing.
class CloudBackupScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(QObject *chatProvider READ chatProvider WRITE setChatProvider NOTIFY changed)
    Q_PROPERTY(QObject *folderProvider READ folderProvider WRITE setFolderProvider NOTIFY changed)
    Q_PROPERTY(bool cloudReady READ cloudReady NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The green bar of a finished backup or restore, on the page for four
    // seconds (the window's toast sits in the title strip, away from the
    // button the user pressed, and a confirmation there lasts two).
    Q_PROPERTY(QString successText READ successText NOTIFY changed)
    Q_PROPERTY(bool listLoaded READ listLoaded NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // Per backup: {id, dateText, encrypted, sizeText, countsText, deviceText}.
    Q_PROPERTY(QVariantList backups READ backupRows NOTIFY changed)
    Q_PROPERTY(QString rememberedPassphrase READ rememberedPassphrase NOTIFY changed)
public:
    explicit CloudBackupScreenModel(QObject *parent = nullptr);
    ~CloudBackupScreenModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);
    QObject *chatProvider() const { return m_chat; }
    void setChatProvider(QObject *provider);
    QObject *folderProvider() const { return m_folders; }
    void setFolderProvider(QObject *provider);

    bool cloudReady() const;
    bool signedIn() const;
    bool loading() const { return m_loading; }
    bool creating() const { return m_creating; }
    bool restoring() const { return m_restoring; }
    bool busy() const { return m_creating || m_restoring; }
    bool hasProgress() const { return m_progress.has_value(); }
    double progressValue() const { return m_progress.value_or(0.0); }
    QString progressLine() const;
    QString errorText() const { return m_errorText; }
    QString successText() const { return m_successText; }
    static constexpr int kSuccessBarMs = 4000;
    int successBarRemainingMs() const { return m_successTimer.isActive() ? m_successTimer.remainingTime() : 0; }
    bool listLoaded() const { return m_backups.has_value(); }
    QString countText() const;
    QVariantList backupRows() const;
    QString rememberedPassphrase() const { return m_remembered.value_or(QString()); }
    const std::optional<QList<BackupMetadata>> &backups() const { return m_backups; }

    // Opens the page: the remembered passphrase, then the list.
    Q_INVOKABLE void open();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void clearError();
    // True when "Back Up Now" first offers the remembered passphrase.
    Q_INVOKABLE bool offersRememberedPassphrase() const;
    // The new passphrase's explanation: without a keyring nothing keeps it,
    // and the dialog says so instead of promising a copy.
    Q_INVOKABLE QString newPassphraseDetail() const;
    // The warning under a new passphrase: whether this computer's keyring keeps a copy.
    Q_INVOKABLE QString newPassphraseWarning() const;
    Q_INVOKABLE void createBackup(const QString &passphrase);
    // Whether restoring the backup asks for a passphrase (it is encrypted).
    Q_INVOKABLE bool needsPassphrase(const QString &backupId) const;
    Q_INVOKABLE void restoreBackup(const QString &backupId, const QString &passphrase);
    Q_INVOKABLE void deleteBackup(const QString &backupId);
    // The passphrase dialog's check: empty when acceptable, else the text
    // shown under the field.
    Q_INVOKABLE static QString passphraseProblem(const QString &passphrase, const QString &confirmation,
                                                 bool createMode);
    Q_INVOKABLE void requestAccount() { Q_EMIT accountRequested(); }

    QCoro::Task<void> runOpen();
    QCoro::Task<void> runLoad();
    QCoro::Task<void> runCreate(QString passphrase);
    QCoro::Task<void> runRestore(QString backupId, QString passphrase);
    QCoro::Task<void> runDelete(QString backupId);

    static QString progressLabel(std::optional<double> progress);
    static QString countsText(const BackupMetadata &backup);
    static QString dateText(const QDateTime &local);
    static QString backupCountText(qsizetype count);

    // Tests give their own engine parts; none restores the app's.
    static void setBackendForTests(CloudBackend *cloud, DatabaseService *database);

Q_SIGNALS:
    void changed();
    // A short bar: the text and "success" or "info".
    void message(const QString &text, const QString &tone);
    void accountRequested();

private:
    std::shared_ptr<CloudBackupEngine> engine();
    CloudBackend &cloud() const;
    void setError(const QString &text);
    void showSuccess(const QString &text);

    QPointer<SettingsProvider> m_settings;
    QPointer<QObject> m_chat;
    QPointer<QObject> m_folders;
    std::shared_ptr<CloudBackupEngine> m_engine;
    std::optional<QList<BackupMetadata>> m_backups;
    std::optional<QString> m_remembered;
    std::optional<double> m_progress;
    QString m_errorText;
    QString m_successText;
    QTimer m_successTimer;
    bool m_loading = true;
    bool m_creating = false;
    bool m_restoring = false;
};
