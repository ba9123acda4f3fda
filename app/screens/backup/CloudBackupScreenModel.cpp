/*
 * Turns taps on the backup page into coroutine work on a CloudBackupEngine and publishes the
 * outcome through members announced by one changed signal. The plain entry points start a small
 * free coroutine, which awaits the matching run method. Each run method takes a QPointer to the
 * model and its own share of the engine before its first co_await, then tests the pointer before
 * it touches a member again, because the page can be destroyed while the work is suspended. The
 * engine is built on first use and dropped when the settings owner changes. An unset backup list
 * means none has been loaded yet, which is different from an empty one.
 */
#include "screens/backup/CloudBackupScreenModel.h"

#include "services/storage/SecretStore.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/CloudBackupEngine.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudUser.h"
#include "services/storage/DatabaseService.h"

#include <QDebug>
#include <QVariantMap>

#include <cmath>
#include <exception>

namespace
{

// Process-wide and not owned; null selects the app's own backend or database.
CloudBackend *g_testCloud = nullptr;
DatabaseService *g_testDatabase = nullptr;

QString backupText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString backupFormat(const char *key, const QString &error)
{
    return AppLocalizations::instance().format(QString::fromLatin1(key), {{QStringLiteral("error"), error}});
}

// Only for nouns that take a plain "s": 1 gives "1 backup", 0 gives "0 backups".
QString plural(qint64 n, const QString &noun)
{
    return QString::number(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

// The personas the settings owner holds; without one, the stored settings.
QCoro::Task<QList<SystemPrompt>> loadOwnerPersonas(QPointer<SettingsProvider> settings,
                                                   std::function<QCoro::Task<QList<SystemPrompt>>()> fallback)
{
    // The pointer is tested when the engine asks, so an owner destroyed since then falls back to
    // storage. A live owner without saved personas yields an empty list, not the stored one.
    if (settings) co_return settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>{});
    co_return co_await fallback();
}

// Through the settings owner, so its own copy does not overwrite the restored
// list at its next save.
QCoro::Task<void> saveOwnerPersonas(QPointer<SettingsProvider> settings,
                                    std::function<QCoro::Task<void>(QList<SystemPrompt>)> fallback,
                                    QList<SystemPrompt> personas)
{
    if (!settings) {
        co_await fallback(std::move(personas));
        co_return;
    }
    // Starts from the owner's current settings and names only the personas, so the restore does
    // not bring back older values of other settings.
    AppSettings updated = settings->settings().copyWith({.savedSystemPrompts = std::move(personas)});
    co_await settings->updateSettings(std::move(updated));
}

// A provider that is gone, unset or of another type casts to null and is skipped. The folder
// pointer is read only after the chats have loaded, so its owner may disappear during that wait.
QCoro::Task<void> reloadChatLists(QPointer<QObject> chat, QPointer<QObject> folders)
{
    if (auto *provider = qobject_cast<ChatProvider *>(chat.data())) co_await provider->loadConversations();
    if (auto *provider = qobject_cast<FolderProvider *>(folders.data())) co_await provider->loadFolders();
}

// The launchers are free coroutines whose task the caller drops; QCoro lets the work run on to its
// end. Their arguments are taken by value, so they live in the coroutine frame after the caller's
// references have ended.
QCoro::Task<void> launchBackupOpen(QPointer<CloudBackupScreenModel> self)
{
    if (self) co_await self->runOpen();
}
QCoro::Task<void> launchBackupLoad(QPointer<CloudBackupScreenModel> self)
{
    if (self) co_await self->runLoad();
}
QCoro::Task<void> launchBackupCreate(QPointer<CloudBackupScreenModel> self, QString passphrase)
{
    if (self) co_await self->runCreate(std::move(passphrase));
}
QCoro::Task<void> launchBackupRestore(QPointer<CloudBackupScreenModel> self, QString id, QString passphrase)
{
    if (self) co_await self->runRestore(std::move(id), std::move(passphrase));
}
QCoro::Task<void> launchBackupDelete(QPointer<CloudBackupScreenModel> self, QString id)
{
    if (self) co_await self->runDelete(std::move(id));
}

} // namespace

CloudBackupScreenModel::CloudBackupScreenModel(QObject *parent) : QObject(parent)
{
    // cloudReady and signedIn are computed at each read, so passing the signal on is enough to
    // refresh them.
    connect(&cloud(), &CloudBackend::authStateChanged, this, &CloudBackupScreenModel::changed);
    m_successTimer.setSingleShot(true);
    connect(&m_successTimer, &QTimer::timeout, this, [this] { showSuccess(QString()); });
}

CloudBackupScreenModel::~CloudBackupScreenModel() = default;

// Call this before a model is made: the constructor connects to the backend chosen at that moment,
// and an engine already built keeps the parts it was given.
void CloudBackupScreenModel::setBackendForTests(CloudBackend *cloud, DatabaseService *database)
{
    g_testCloud = cloud;
    g_testDatabase = database;
}

CloudBackend &CloudBackupScreenModel::cloud() const
{
    return g_testCloud ? *g_testCloud : CloudBackend::instance();
}

// Callers hold the returned shared_ptr for the whole operation, so a reset of m_engine in the
// meantime does not destroy the engine under them.
std::shared_ptr<CloudBackupEngine> CloudBackupScreenModel::engine()
{
    if (m_engine) return m_engine;
    // One database service shared by all models, created at the first build of an engine and kept
    // until the program exits.
    static DatabaseService appDatabase;
    CloudBackupEngine::Sources sources = CloudBackupEngine::defaultSources();
    // The lambdas capture this guarded pointer and not the model, since a running operation can
    // keep the engine alive longer than the page.
    const QPointer<SettingsProvider> settings = m_settings;
    // The default functions are copied before they are replaced below; they remain the fallback
    // for when no settings owner exists.
    auto storedLoad = sources.loadPersonas;
    auto storedSave = sources.savePersonas;
    sources.loadPersonas = [settings, storedLoad] { return loadOwnerPersonas(settings, storedLoad); };
    sources.savePersonas = [settings, storedSave](QList<SystemPrompt> personas) {
        return saveOwnerPersonas(settings, storedSave, std::move(personas));
    };
    m_engine = std::make_shared<CloudBackupEngine>(cloud(), g_testDatabase ? *g_testDatabase : appDatabase,
                                                   std::move(sources));
    return m_engine;
}

SettingsProvider *CloudBackupScreenModel::settingsProvider() const
{
    return m_settings;
}

// An operation already running finishes with the old engine and the old owner; the next call to
// engine() builds one for the new owner.
void CloudBackupScreenModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    m_engine.reset(); // its persona seam follows the owner
    Q_EMIT changed();
}

// Any QObject is accepted here; its type is checked only when a restore reloads the lists. The
// engine does not use it, so it is kept.
void CloudBackupScreenModel::setChatProvider(QObject *provider)
{
    if (m_chat == provider) return;
    m_chat = provider;
    Q_EMIT changed();
}

void CloudBackupScreenModel::setFolderProvider(QObject *provider)
{
    if (m_folders == provider) return;
    m_folders = provider;
    Q_EMIT changed();
}

bool CloudBackupScreenModel::cloudReady() const
{
    return CloudBackend::ready() && cloud().hasApp();
}

bool CloudBackupScreenModel::signedIn() const
{
    // Any linked provider counts here, whatever its kind.
    const std::optional<CloudUser> user = cloud().currentUser();
    // An anonymous user with no linked provider is not signed in; the same user with one linked
    // provider is.
    return user && (!user->isAnonymous || !user->providers.isEmpty());
}

// Each limit belongs to the next step: 0.15 already reads "preparing" and 0.4 "uploading". Only
// 1.0 or more reads "done".
QString CloudBackupScreenModel::progressLabel(std::optional<double> progress)
{
    if (!progress) return {};
    const double p = *progress;
    if (p < 0.15) return backupText("exportingData");
    if (p < 0.25) return backupText("preparing");
    if (p < 0.4) return backupText("encrypting");
    if (p < 0.85) return backupText("uploading");
    if (p < 1.0) return backupText("savingMetadata");
    return backupText("done");
}

// The number is rounded but the label uses the exact value, so 0.996 shows 100% beside the
// "savingMetadata" text.
QString CloudBackupScreenModel::progressLine() const
{
    if (!m_progress) return {};
    return QString::number(std::round(*m_progress * 100.0), 'f', 0) + QStringLiteral("% — ") +
           progressLabel(m_progress);
}

// Zero counts are shown except for memories: 2, 1, 0 and 0 give "2 conversations · 1 message · 0
// folders".
QString CloudBackupScreenModel::countsText(const BackupMetadata &backup)
{
    QString text = plural(backup.conversationCount, QStringLiteral("conversation")) + QStringLiteral(" · ") +
                   plural(backup.messageCount, QStringLiteral("message")) + QStringLiteral(" · ") +
                   plural(backup.folderCount, QStringLiteral("folder"));
    if (backup.memoryItemCount >= 1)
        text += QStringLiteral(" · ") + QString::number(backup.memoryItemCount) + QStringLiteral(" memor") +
                (backup.memoryItemCount == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
    return text;
}

// Nothing is converted here, so the time must already be in the zone to be shown.
QString CloudBackupScreenModel::dateText(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString CloudBackupScreenModel::backupCountText(qsizetype count)
{
    return plural(count, QStringLiteral("backup"));
}

QString CloudBackupScreenModel::countText() const
{
    return m_backups ? backupCountText(m_backups->size()) : QString();
}

QVariantList CloudBackupScreenModel::backupRows() const
{
    QVariantList rows;
    // An unloaded list and an empty one both give no rows; listLoaded tells them apart.
    if (!m_backups) return rows;
    for (const BackupMetadata &b : *m_backups) {
        QVariantMap row;
        row.insert(QStringLiteral("id"), b.id);
        row.insert(QStringLiteral("dateText"), dateText(b.createdAt));
        row.insert(QStringLiteral("encrypted"), b.isEncrypted);
        row.insert(QStringLiteral("sizeText"), b.formattedSize());
        row.insert(QStringLiteral("countsText"), countsText(b));
        // A record without its device reads "Unknown"; it is shown in the user's language.
        const QString device = b.deviceName == QLatin1String("Unknown") ? backupText("unknown") : b.deviceName;
        // The explicit QString matters when Qt's string builder is enabled: the sum is then an
        // expression object, which a QVariant cannot take.
        row.insert(QStringLiteral("deviceText"), QString(device + QStringLiteral(" · v") + b.appVersion));
        rows.append(row);
    }
    return rows;
}

void CloudBackupScreenModel::setError(const QString &text)
{
    m_errorText = text;
    Q_EMIT changed();
}

// Starting a running timer begins its time again, so a second success stays for the full period.
// The timeout calls this with an empty text, which takes the bar away.
void CloudBackupScreenModel::showSuccess(const QString &text)
{
    m_successText = text;
    if (text.isEmpty())
        m_successTimer.stop();
    else
        m_successTimer.start(kSuccessBarMs);
    Q_EMIT changed();
}

void CloudBackupScreenModel::clearError()
{
    setError(QString());
}

void CloudBackupScreenModel::open()
{
    launchBackupOpen(this);
}

void CloudBackupScreenModel::reload()
{
    launchBackupLoad(this);
}

QCoro::Task<void> CloudBackupScreenModel::runOpen()
{
    QPointer<CloudBackupScreenModel> self(this);
    std::shared_ptr<CloudBackupEngine> work = engine();
    try {
        const std::optional<QString> remembered = co_await work->getSavedPassphrase();
        if (!self) co_return;
        // No signal is needed here, because runLoad emits changed before it first waits.
        m_remembered = remembered;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Remembered passphrase not read: ") + QString::fromUtf8(e.what());
        if (!self) co_return;
    }
    // Runs even when the passphrase could not be read. It stands after the try block because C++
    // does not allow co_await inside a catch handler.
    co_await runLoad();
}

QCoro::Task<void> CloudBackupScreenModel::runLoad()
{
    QPointer<CloudBackupScreenModel> self(this);
    std::shared_ptr<CloudBackupEngine> work = engine();
    m_loading = true;
    m_errorText.clear();
    // The bar's timer may still be running; it then clears a text that is already empty, and the
    // next success restarts it.
    m_successText.clear();
    Q_EMIT changed();
    try {
        QList<BackupMetadata> listed = co_await work->listBackups();
        if (!self) co_return;
        m_backups = std::move(listed);
    } catch (const std::exception &e) {
        if (!self) co_return;
        // The list from an earlier load stays in place beside the error; after a failed first load
        // it remains unset.
        m_errorText = QString::fromUtf8(e.what());
    }
    m_loading = false;
    Q_EMIT changed();
}

// Uses the same keyring test as newPassphraseWarning, so that both texts of the dialog agree;
// change them together.
QString CloudBackupScreenModel::newPassphraseDetail() const
{
    const bool kept = SecretStore::instance().isAvailable();
    return AppLocalizations::instance().text(kept ? QStringLiteral("choosePassphraseDetail")
                                                  : QStringLiteral("choosePassphraseDetailNoKeyring"));
}

QString CloudBackupScreenModel::newPassphraseWarning() const
{
    // The keyring's copy is promised only where a keyring answers.
    const bool kept = SecretStore::instance().isAvailable();
    return AppLocalizations::instance().text(kept ? QStringLiteral("passphraseRememberWarning")
                                                  : QStringLiteral("passphraseRememberWarningNoKeyring"));
}

// An empty stored passphrase counts as none.
bool CloudBackupScreenModel::offersRememberedPassphrase() const
{
    return m_remembered && !m_remembered->isEmpty();
}

QString CloudBackupScreenModel::passphraseProblem(const QString &passphrase, const QString &confirmation,
                                                  bool createMode)
{
    // Length comes first, so a short pair that also differs reports the length. size() counts
    // UTF-16 units: "abc" is refused, "abcd" passes. The confirmation is ignored outside create
    // mode.
    if (passphrase.size() < 4) return backupText("minCharsRequired");
    if (createMode && confirmation != passphrase) return backupText("passphrasesDoNotMatch");
    return {};
}

void CloudBackupScreenModel::createBackup(const QString &passphrase)
{
    // A QCoro task runs at once up to its first wait, so m_creating is set before this method
    // returns and a second tap finds busy() true. runCreate does not test this itself.
    if (passphrase.isEmpty() || busy()) return;
    launchBackupCreate(this, passphrase);
}

QCoro::Task<void> CloudBackupScreenModel::runCreate(QString passphrase)
{
    QPointer<CloudBackupScreenModel> self(this);
    std::shared_ptr<CloudBackupEngine> work = engine();
    m_creating = true;
    m_progress = 0.0;
    m_errorText.clear();
    m_successText.clear();
    Q_EMIT changed();
    // Captures the guarded pointer because the engine may report progress after the page has gone.
    CloudBackupEngine::Progress progress = [self](double value) {
        if (!self) return;
        self->m_progress = value;
        Q_EMIT self->changed();
    };
    std::optional<BackupMetadata> made;
    QString failure;
    try {
        made = co_await work->createBackup(progress, passphrase);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    m_creating = false;
    m_progress.reset();
    if (made) {
        // The passphrase just used is offered next time without reading the store again.
        m_remembered = passphrase;
        // Puts the new backup first without listing again. An unloaded list stays unset, otherwise
        // this one entry would pass for the whole list.
        if (m_backups) m_backups->prepend(*made);
        Q_EMIT changed();
        showSuccess(QStringLiteral("✅ Encrypted backup created!"));
        Q_EMIT message(QStringLiteral("✅ Encrypted backup created!"), QStringLiteral("success"));
        co_return;
    }
    setError(backupFormat("backupFailed", failure));
}

// An unknown id, or a list not loaded yet, gives false.
bool CloudBackupScreenModel::needsPassphrase(const QString &backupId) const
{
    if (!m_backups) return false;
    for (const BackupMetadata &b : *m_backups) {
        if (b.id == backupId) return b.isEncrypted;
    }
    return false;
}

void CloudBackupScreenModel::restoreBackup(const QString &backupId, const QString &passphrase)
{
    // Unlike createBackup, an empty passphrase is let through, since a backup that is not
    // encrypted needs none.
    if (busy()) return;
    launchBackupRestore(this, backupId, passphrase);
}

QCoro::Task<void> CloudBackupScreenModel::runRestore(QString backupId, QString passphrase)
{
    QPointer<CloudBackupScreenModel> self(this);
    std::shared_ptr<CloudBackupEngine> work = engine();
    m_restoring = true;
    m_progress = 0.0;
    m_errorText.clear();
    m_successText.clear();
    Q_EMIT changed();
    // A restore's progress is kept but not shown.
    CloudBackupEngine::Progress progress = [self](double value) {
        if (self) self->m_progress = value;
    };
    QString failure;
    bool decryption = false;
    bool ok = false;
    try {
        co_await work->restoreBackup(backupId, progress, passphrase);
        // The first matching handler wins, so this narrower one has to stand before the general
        // one.
        ok = true;
    } catch (const BackupCrypto::DecryptionError &e) {
        decryption = true;
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    m_restoring = false;
    m_progress.reset();
    if (ok) {
        // The page stops being busy before the chat lists reload; the success bar waits until they
        // are done.
        Q_EMIT changed();
        co_await reloadChatLists(m_chat, m_folders);
        // The reload was another wait, so the model has to be tested again.
        if (!self) co_return;
        showSuccess(QStringLiteral("✅ Backup restored successfully!"));
        Q_EMIT message(QStringLiteral("✅ Backup restored successfully!"), QStringLiteral("success"));
        co_return;
    }
    if (decryption) {
        // A decryption error shows its own text, or the wrong passphrase text when it has none.
        // Other failures are wrapped in the general restore message.
        setError(failure.isEmpty() ? backupText("wrongPassphrase") : failure);
    } else {
        setError(backupFormat("restoreFailed", failure));
    }
}

void CloudBackupScreenModel::deleteBackup(const QString &backupId)
{
    launchBackupDelete(this, backupId);
}

QCoro::Task<void> CloudBackupScreenModel::runDelete(QString backupId)
{
    QPointer<CloudBackupScreenModel> self(this);
    std::shared_ptr<CloudBackupEngine> work = engine();
    QString failure;
    bool ok = false;
    try {
        co_await work->deleteBackup(backupId);
        ok = true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!ok) {
        setError(backupFormat("deleteFailed", failure));
        co_return;
    }
    if (m_backups) {
        // The row goes only after the engine has deleted the backup, so a failure leaves the list
        // as it was. Matching by id also holds if the list was reloaded during the wait.
        m_backups->removeIf([&](const BackupMetadata &b) { return b.id == backupId; });
    }
    Q_EMIT changed();
    Q_EMIT message(backupText("backupDeleted"), QStringLiteral("info"));
}
