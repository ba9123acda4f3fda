/*
 * Prepares the table of functions through which the settings owner reaches storage, network and
 * other services. The tables start from the app's defaults, so a function not replaced here is
 * still the app's own. quietSettingsServices() only silences writes and some side effects,
 * FakeSettingsServices::make() answers from its fields and logs calls, and storeSettingsIn() and
 * InMemoryServerProfiles::install() change a table that already exists, where the last assignment
 * wins. The functions hold plain pointers or references to the test's objects, which must stay in
 * place for as long as the table is used.
 */
#pragma once

#include "providers/settings/SettingsProvider.h"
#include "services/profiles/ServerProfileService.h"
#include "services/storage/SettingsService.h"
#include "utils/ServerReachability.h"

#include <QMap>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotimer.h>

// What quietSettingsServices leaves as the app has it.
struct QuietSettings {
    bool resumesDownloads = false;   // a load resumes interrupted downloads
    bool resetsSpeechEngines = true; // a new Whisper model resets the speech engines
};

// The settings owner's own services, but nothing it saves or remembers reaches a
// file, and by default a load leaves interrupted downloads where they are.
inline SettingsProvider::Services quietSettingsServices(QuietSettings keep = {})
{
    // Reading is left alone: loading settings still goes through the default function unless
    // storeSettingsIn() replaces it.
    auto s = SettingsProvider::defaultServices();
    // The co_return is what makes the lambda a coroutine, giving the caller a finished task to
    // await.
    s.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
    s.store.writePreference = [](QString, QString) {};
    // A flag set to true leaves the app's own function in place; false puts in one that does
    // nothing.
    if (!keep.resumesDownloads) s.models.resumeInterruptedDownloads = []() -> QCoro::Task<void> { co_return; };
    if (!keep.resetsSpeechEngines) {
        s.speech.resetWhisperEngine = []() -> QCoro::Task<void> { co_return; };
        s.speech.disposeWhisperFileWorker = []() -> QCoro::Task<void> { co_return; };
    }
    return s;
}

// The settings record loaded from and saved to `prefs` (its secrets to
// `secrets`) as the app stores it; both must outlive the services.
inline void storeSettingsIn(SettingsProvider::Services &s, Preferences &prefs, SecretStore &secrets)
{
    // The captures live in the function object and not in the coroutine, so the services also have
    // to stay alive until a started load or save has finished.
    s.store.loadSettings = [&prefs, &secrets]() -> QCoro::Task<SettingsProvider::StoredSettings> {
        // A new service for each call: a load after a save gets its settings through `prefs` and
        // `secrets`, not from a service object kept between them.
        SettingsService service(prefs, secrets);
        // Awaited into a variable first: GCC 12 mishandles co_await inside a braced initialiser.
        AppSettings loaded = co_await service.loadSettings();
        // The empty second value reports that no stored document was unreadable.
        co_return SettingsProvider::StoredSettings{loaded, std::nullopt};
    };
    s.store.saveSettings = [&prefs, &secrets](AppSettings settings) -> QCoro::Task<void> {
        SettingsService service(prefs, secrets);
        co_await service.saveSettings(settings);
    };
}

// A configured provider of the given type at a base URL.
inline CloudApiProvider fakeCloudProvider(const QString &id, CloudApiType type, const QString &baseUrl)
{
    // Fields not set here keep their defaults, and the id doubles as the name.
    CloudApiProvider p;
    p.id = id;
    p.name = id;
    p.type = type;
    p.baseUrl = baseUrl;
    return p;
}

// Collaborators of the settings owner that record what they were asked, in order.
struct FakeSettingsServices {
    // Not every replaced function is logged: reading or removing a preference, the plain getters,
    // and the network and probe answers leave no entry.
    QStringList calls;
    std::optional<AppSettings> stored;     // what loadSettings answers (none: defaults)
    std::optional<QString> unreadableText; // set: the stored document could not be read
    QList<AppSettings> saves;              // every write, in order
    // The history of writes, while `prefStore` has the outcome: writing "a" as 1 and then 2 gives
    // two entries here and one there. Removing a preference leaves this list as it is.
    QList<std::pair<QString, QString>> preferences;
    QMap<QString, QString> prefStore; // the plain preferences as they stand
    QList<CloudApiProvider> providers;
    std::optional<QString> activeProviderId;
    // With a delay, a save shows in `calls` at once but in `saves` only when the time is up, so a
    // test can look at the state in between.
    int saveDelayMs = 0;
    bool usbFails = false;
    int readyLocalModels = 0;

    SettingsProvider::Services make()
    {
        auto s = SettingsProvider::defaultServices();
        // The functions share this pointer and read the fields when called, so a test may change
        // the answers after make().
        auto *self = this;
        auto log = [self](const char *name) { self->calls.append(QString::fromLatin1(name)); };
        s.store.loadSettings = [self, log]() -> QCoro::Task<SettingsProvider::StoredSettings> {
            log("loadSettings");
            // Both values are passed on independently, so a test can report unreadable text along
            // with the defaults or with stored settings.
            co_return SettingsProvider::StoredSettings{self->stored.value_or(AppSettings{}), self->unreadableText};
        };
        s.store.saveSettings = [self](AppSettings settings) -> QCoro::Task<void> {
            self->calls.append(QStringLiteral("save"));
            if (self->saveDelayMs > 0) {
                // The timer is a local of the coroutine and so lives on while the save is
                // suspended. The settings came by value, so later edits by the caller do not reach
                // them.
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(self->saveDelayMs);
                co_await timer;
            }
            self->saves.append(std::move(settings));
        };
        s.store.writePreference = [self](QString key, QString text) {
            self->calls.append(QStringLiteral("writePreference"));
            self->preferences.append({key, text});
            self->prefStore.insert(key, text);
        };
        s.store.readPreference = [self](QString key) -> std::optional<QString> {
            // Asking for the key first keeps a preference stored as an empty string apart from one
            // that is not there.
            if (!self->prefStore.contains(key)) return std::nullopt;
            return self->prefStore.value(key);
        };
        s.store.removePreference = [self](QString key) { self->prefStore.remove(key); };
        s.store.hasUsedAppForDays = [log]() -> QCoro::Task<bool> {
            log("hasUsedAppForDays");
            co_return false;
        };
        // Hands the settings back unchanged, so a difference a test sees does not come from this
        // step; the same goes for the engine selection and the built-in personas below.
        s.models.reconcileContextWindowWithLoad = [log](AppSettings a) {
            log("reconcileContextWindowWithLoad");
            return a;
        };
        s.models.reconcileOnDeviceEngineSelection = [log](AppSettings a) -> QCoro::Task<AppSettings> {
            log("reconcileOnDeviceEngineSelection");
            co_return a;
        };
        // Makes a function that logs its name and finishes at once. Only the pointer to the name
        // is kept, so pass a string literal.
        auto step = [log](const char *name) {
            return [log, name]() -> QCoro::Task<void> {
                log(name);
                co_return;
            };
        };
        s.models.resumeInterruptedDownloads = step("resumeInterruptedDownloads");
        s.models.loadModelsAfterStartup = step("loadModelsAfterStartup");
        s.remote.resumeRemoteAccess = step("resumeRemoteAccess");
        s.models.loadReasoningSupport = [log](QString) -> QCoro::Task<void> {
            log("loadReasoningSupport");
            co_return;
        };
        s.speech.setWhisperModelId = [log](QString) { log("setWhisperModelId"); };
        s.personas.ensureBuiltinPersonas = [log](AppSettings a) -> QCoro::Task<AppSettings> {
            log("ensureBuiltinPersonas");
            co_return a;
        };
        s.remote.syncRemoteAuthToken = [log](std::optional<QString>, std::optional<QString>) {
            log("syncRemoteAuthToken");
        };
        s.remote.startUsbBridge = [self, log]() -> QCoro::Task<void> {
            log("startUsbBridge");
            // Logged before it throws, so a failed start still shows in `calls`. The exception
            // reaches whoever awaits the task.
            if (self->usbFails) throw std::runtime_error("port 2347 is taken");
            co_return;
        };
        // The callback is dropped and the connection returned is an empty one, so no USB change is
        // ever reported.
        s.remote.listenToUsbConnection = [log](QObject *, std::function<void(bool)>) {
            log("listenToUsbConnection");
            return QMetaObject::Connection();
        };
        s.personas.updateWidgetPersonas = [log](QList<SystemPrompt>) { log("updateWidgetPersonas"); };
        s.cloud.loadCloudProviders = [log](bool) -> QCoro::Task<void> {
            log("loadCloudProviders");
            co_return;
        };
        s.remote.restoreLocalProviderUrls = [log](std::optional<QString>) -> QCoro::Task<void> {
            log("restoreLocalProviderUrls");
            co_return;
        };
        s.cloud.loadServerProfiles = [log](AppSettings) -> QCoro::Task<void> {
            log("loadServerProfiles");
            co_return;
        };
        s.cloud.cloudProviders = [self] { return self->providers; };
        // Reads the same field that setActiveCloudProvider writes below, so a provider made active
        // is the one reported from then on.
        s.cloud.activeCloudProviderId = [self] { return self->activeProviderId; };
        s.models.readyLocalModelCount = [self] { return self->readyLocalModels; };
        // Nothing reaches the real provider registry, network or preferences.
        s.cloud.setActiveCloudProvider = [self, log](std::optional<QString> id) -> QCoro::Task<void> {
            log("setActiveCloudProvider");
            self->activeProviderId = id;
            co_return;
        };
        // Only logged: the provider is not added to `providers`, which the test fills itself.
        s.cloud.saveCloudProvider = [log](CloudApiProvider) -> QCoro::Task<void> {
            log("saveCloudProvider");
            co_return;
        };
        s.models.refreshNetworkStatus = [] { return NetworkSnapshot{}; };
        s.models.networkSnapshot = [] { return NetworkSnapshot{}; };
        // Every address counts as reachable, with no request made.
        s.models.probeServer = [](QUrl) -> QCoro::Task<ProbeResult> { co_return ProbeResult::ok; };
        s.models.ingestReasoningCatalog = [](QList<LMStudioModel>) {};
        s.personas.scheduleHomeSync = [log] { log("scheduleHomeSync"); };
        s.personas.rememberDeletedPersona = [log](QString) { log("rememberDeletedPersona"); };
        return s;
    }
};

// Server profiles kept in memory: the lists and strings the profile service
// saves stay in these maps, and `install` hands the service to the settings owner.
struct InMemoryServerProfiles {
    QMap<QString, nlohmann::ordered_json> lists;
    QMap<QString, QString> strings;
    std::unique_ptr<ServerProfileService> service;

    void install(SettingsProvider::Services &s)
    {
        ServerProfileService::Storage storage;
        storage.loadList = [this](QString key) -> QCoro::Task<std::optional<nlohmann::ordered_json>> {
            // A list never saved gives nullopt, while one saved empty comes back as an empty list.
            if (lists.contains(key)) co_return lists.value(key);
            co_return std::nullopt;
        };
        storage.saveList = [this](QString key, nlohmann::ordered_json list) -> QCoro::Task<void> {
            lists.insert(key, list);
            co_return;
        };
        storage.readString = [this](QString key) -> std::optional<QString> {
            if (strings.contains(key)) return strings.value(key);
            return std::nullopt;
        };
        // No value means remove, after which readString gives nullopt again and not an empty
        // string.
        storage.writeString = [this](QString key, std::optional<QString> value) {
            if (value)
                strings.insert(key, *value);
            else
                strings.remove(key);
        };
        // Install once per object: a second call destroys the service that the first table still
        // points to.
        service = std::make_unique<ServerProfileService>(storage);
        // This object keeps ownership and the table gets a plain pointer, since a std::function
        // has to be copyable and a unique_ptr is not.
        ServerProfileService *profiles = service.get();
        s.cloud.serverProfiles = [profiles]() -> ServerProfileService & { return *profiles; };
    }
};
