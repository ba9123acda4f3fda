/*
 * Builds the rows of the settings list as plain variant maps and writes the choices made in them
 * back to the settings. It keeps no copy of the rows: sections() computes the whole list from the
 * current settings and the lock, memory and model services on each call. Signals from the provider
 * and those services are all passed on as changed(), after which the lists have to be read again.
 * The setters only hand the new value to the provider, so an edit comes back to the list through
 * the provider's own change signal. Without a provider sections() is empty and the setters do
 * nothing.
 */
#include "screens/settings/SettingsListModel.h"

#include "applock/AppLockService.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "models/CloudApiType.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "models/SystemPrompt.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "remote/widgets/RemoteAccessSwitchModel.h"
#include "screens/settings/SettingsHubModel.h"
#include "services/memory/MemoryService.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/review/ReviewService.h"
#include "services/storage/Preferences.h"

#include <QVariantMap>

namespace
{

QString listText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

QString listFormat(const QString &key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(key, args);
}

using RowKind = SettingsListModel::RowKind;

// Makes one row. A row of kind Open leads to a screen, so it is available only if the hub's page
// map knows its id; the id must therefore be spelled exactly as in pageForNavId. Other kinds are
// handled without a page and are always available: "data.export" has no page but is an Action, so
// it stays usable.
QVariantMap listRow(const QString &id, const QString &icon, const QString &title, const QString &subtitle,
                    RowKind kind = RowKind::Open, bool checked = false)
{
    const bool available =
        kind != RowKind::Open || SettingsHubModel::pageForNavId(id) != SettingsHubModel::Page::NoPage;
    return {{QStringLiteral("id"), id},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("kind"), int(kind)},
            {QStringLiteral("checked"), checked},
            {QStringLiteral("available"), available}};
}

// A null name marks the system's choice, which is worded through the catalogue. Codes are read as
// Latin-1, names and flags as UTF-8.
struct LanguageOption {
    const char *code;
    const char *name;
    const char *flag;
};

// The entry with the empty code stands for following the system. languages() offers the entries in
// this order, and languageDisplayName() takes its names from here too, so a new language needs
// only a new entry.
const LanguageOption kLanguageOptions[] = {
    {"", nullptr, ""},        {"en", "English", "🇬🇧"}, {"es", "Español", "🇪🇸"}, {"de", "Deutsch", "🇩🇪"},
    {"fr", "Français", "🇫🇷"}, {"ru", "Русский", "🇷🇺"}, {"zh", "中文", "🇨🇳"},
};

} // namespace

SettingsListModel::SettingsListModel(QObject *parent) : QObject(parent)
{
    connect(&AppLockService::instance(), &AppLockService::changed, this, &SettingsListModel::changed);
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this, &SettingsListModel::changed);
    // The on-device model row follows the model store, the Memories row the memory store.
    connect(&LocalModelDownloadService::instance(), &LocalModelDownloadService::changed, this,
            &SettingsListModel::changed);
    followMemory();
}

SettingsProvider *SettingsListModel::settingsProvider() const
{
    return m_settings;
}

// Moves the connection to the current memory service. The early return matters when it is called
// again for the same instance: a second connection would emit changed() twice for each memory
// change.
void SettingsListModel::followMemory()
{
    MemoryService *memory = &MemoryService::instance();
    if (m_memory == memory) return;
    if (m_memory) disconnect(m_memory, nullptr, this, nullptr);
    m_memory = memory;
    connect(memory, &MemoryService::changed, this, &SettingsListModel::changed);
}

// The cases are tested in order: switched off wins over everything, then an active remote host,
// and only then the local server address. While remote is active the local address is not looked
// at, so an empty one does not read as not configured.
QString SettingsListModel::imageGenerationSubtitle(const AppSettings &s)
{
    if (!s.imageGenEnabled) return listText(QStringLiteral("disabled"));
    if (s.isRemoteActive) {
        // The paired host draws the pictures: its back-end and how it is reached
        // (the on-device one in the catalogue's word for it).
        const QString provider = s.imageGenProvider == QLatin1String("comfyui") ? QStringLiteral("ComfyUI")
                                 : s.imageGenProvider == QLatin1String("onDevice")
                                     ? listText(QStringLiteral("voiceSttOnDevice"))
                                     : QStringLiteral("AUTOMATIC1111");
        // Any provider name other than "comfyui" and "onDevice" is shown as AUTOMATIC1111. With
        // "comfyui" the text is "ComfyUI via " followed by the transport's label.
        return provider + QStringLiteral(" via ") + RemoteHostBackends::transportLabel(RemoteHostSettings::of(s));
    }
    if (s.imageGenServerUrl.isEmpty()) return listText(QStringLiteral("imageGenNotConfigured"));
    return listFormat(QStringLiteral("imageGenEnabled"), {{QStringLiteral("serverAddress"), s.imageGenServerUrl}});
}

// Words three states: no model chosen (engine only), model ready, and model chosen but not ready
// (engine and model name).
QString SettingsListModel::onDeviceModelSubtitle(const AppSettings &settings)
{
    const QString engine = ProviderKinds::fromName(settings.activeProviderKind) == ProviderKind::onDeviceMlx
                               ? QStringLiteral("MLX-Swift")
                               : QStringLiteral("fllama (llama.cpp)");
    // sections() asks the same function for the row's dot, so the dot and this text agree on
    // whether the model is ready.
    const std::optional<OnDeviceModel> spec = OnDeviceLLMService::specForSettings(settings);
    if (!spec) return listFormat(QStringLiteral("onDeviceModelNoneSubtitle"), {{QStringLiteral("engine"), engine}});
    if (spec->ready)
        return listFormat(QStringLiteral("onDeviceModelReadySubtitle"),
                          {{QStringLiteral("engine"), engine}, {QStringLiteral("model"), spec->displayName}});
    return listFormat(QStringLiteral("onDeviceModelMissingSubtitle"),
                      {{QStringLiteral("engine"), engine}, {QStringLiteral("model"), spec->displayName}});
}

void SettingsListModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &SettingsListModel::changed);
    // Sent for a null provider too, since sections() then turns empty and the old rows have to go.
    Q_EMIT changed();
}

// Only an exact match with a code of the table gives a language name: "de" gives "Deutsch", while
// "de-AT", an empty code and no code at all give the system default. The test for an empty code
// keeps it from matching the first entry, whose name is null.
QString SettingsListModel::languageDisplayName(const std::optional<QString> &code)
{
    for (const LanguageOption &option : kLanguageOptions)
        if (code && !code->isEmpty() && *code == QLatin1String(option.code)) return QString::fromUtf8(option.name);
    return listText(QStringLiteral("systemDefault"));
}

// No value means the default wording. Otherwise the duration is put together first and then set
// into the translated sentence: 45 gives "45 min", 60 gives "1 hour", 120 gives "2 hours" and 90
// gives "1 hr 30 min".
QString SettingsListModel::idleTtlLabel(const std::optional<qint64> &minutes)
{
    if (!minutes) return listText(QStringLiteral("idleTtlDefault"));
    const qint64 m = *minutes;
    QString duration;
    if (m < 60) {
        duration = QStringLiteral("%1 min").arg(m);
    } else {
        const qint64 h = m / 60;
        // The remainder decides the form: whole hours are spelled out with a plural from 2 on,
        // anything else uses the short form with both parts.
        const qint64 r = m % 60;
        duration = r == 0 ? QStringLiteral("%1 hour%2").arg(h).arg(h >= 2 ? QStringLiteral("s") : QString())
                          : QStringLiteral("%1 hr %2 min").arg(h).arg(r);
    }
    return listFormat(QStringLiteral("autoUnloadAfter"), {{QStringLiteral("durationLabel"), duration}});
}

// Only these five values have a wording of their own. Any other number, 0 included, is worded as
// immediate.
QString SettingsListModel::appLockTimeoutLabel(int seconds)
{
    switch (seconds) {
    case 15:
        return listText(QStringLiteral("appLockTimeout15s"));
    case 60:
        return listText(QStringLiteral("appLockTimeout1m"));
    case 300:
        return listText(QStringLiteral("appLockTimeout5m"));
    case 900:
        return listText(QStringLiteral("appLockTimeout15m"));
    case 3600:
        return listText(QStringLiteral("appLockTimeout1h"));
    default:
        return listText(QStringLiteral("appLockTimeoutImmediate"));
    }
}

// Puts the list together from top to bottom: the order of the section() calls is the order of the
// result, and the order of the appends is that of the rows. Rows that depend on the advanced flag
// or the kind of provider are left out rather than marked, so a reader must find rows by id and
// not by position.
QVariantList SettingsListModel::sections() const
{
    QVariantList out;
    if (!m_settings) return out;
    const AppSettings &s = m_settings->settings();
    const bool advanced = s.isAdvancedSettings();
    const bool onDevice = ProviderKinds::isOnDevice(ProviderKinds::fromName(s.activeProviderKind));
    // The free local kinds count as cloud here. This flag decides where the model id is read from
    // and hides the embedding, semantic search and idle rows.
    const bool cloudKind = ProviderKinds::fromName(s.activeProviderKind) == ProviderKind::cloud ||
                           CloudApiTypes::isFreeLocalKind(s.activeProviderKind);
    // Appends one section to the result. The two flags default to false, and only the server
    // section passes them.
    const auto section = [&out](const QString &key, const QString &title, const QVariantList &rows,
                                bool servers = false, bool hasError = false) {
        out.append(QVariantMap{{QStringLiteral("key"), key},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("servers"), servers},
                               {QStringLiteral("hasError"), hasError},
                               {QStringLiteral("rows"), rows}});
    };
    // A key made this way is the translated title in capitals, so it changes with the app's
    // language. Keys such as "voice" and "language" are fixed.
    const auto upper = [](const QString &key) { return listText(key).toUpper(); };

    // The server cannot be reached (or is not set up): the section says so,
    // except on-device and while USB mode waits for a computer on the cable.
    const bool serverError = m_settings->connectionError().has_value() && !onDevice &&
                             !(s.usbModeEnabled && !m_settings->remoteHost().isUsbPeerConnected());
    // The one section without rows: its servers flag tells the reader to show the servers there
    // instead.
    section(upper(QStringLiteral("serverSection")), listText(QStringLiteral("serverSection")), {}, true, serverError);
    section(QStringLiteral("DESKTOP HOST"), QStringLiteral("Desktop Host"),
            {listRow(QStringLiteral("desktopHost"), QStringLiteral("phonelink"), QStringLiteral("Connect with phone"),
                     QStringLiteral("Host models on this computer for Parvel on your phone"))});
    QVariantList remote;
    if (onDevice)
        remote.append(listRow(QStringLiteral("remoteAccess.note"), QStringLiteral("info"), QString(),
                              listText(QStringLiteral("onDeviceRemoteImageOnly")), RowKind::Note));
    // Paired: the on/off switch stands in the row; otherwise the row only opens the screen.
    const bool remotePaired = RemoteAccessSwitchModel::isPaired(*m_settings);
    // An address of blanks only counts as none stored.
    const bool remoteStored = s.remoteServerUrl && !s.remoteServerUrl->trimmed().isEmpty();
    // The first case that holds wins: paired, then active without pairing, then no stored address,
    // and last an address that is stored but not active.
    QString remoteSubtitle = remotePaired       ? RemoteAccessSwitchModel::subtitleFor(s.isRemoteActive)
                             : s.isRemoteActive ? listText(QStringLiteral("connectedRemotely"))
                             : !remoteStored    ? listText(QStringLiteral("accessLmStudioAnywhere"))
                                                : listText(QStringLiteral("pairedNotActive"));
    QVariantMap remoteRow = listRow(QStringLiteral("remoteAccess"), QStringLiteral("cloud"),
                                    listText(QStringLiteral("remoteAccess")), remoteSubtitle);
    // Only this row carries the key. The row keeps the kind Open, so it still leads to its screen
    // when the switch is shown.
    remoteRow.insert(QStringLiteral("remoteSwitch"), remotePaired);
    remote.append(remoteRow);
    section(upper(QStringLiteral("remoteAccess")), listText(QStringLiteral("remoteAccess")), remote);

    // The model row: the server's selected model, by its display name when listed.
    std::optional<QString> modelId = s.selectedModel;
    // The active cloud profile's model takes precedence, but only if it has one; otherwise the id
    // from the general settings stays.
    if (cloudKind)
        if (const auto provider = m_settings->cloudProfiles().activeProvider(); provider && provider->selectedModel)
            modelId = provider->selectedModel;
    QString modelLabel = listText(QStringLiteral("noModelSelected"));
    if (modelId && !modelId->isEmpty()) {
        // The label made from the id is the fallback for a model that is not in the list, for
        // instance while the list is still empty. A match below replaces it with the model's
        // display name.
        modelLabel = LMStudioModel::friendlyLabel(*modelId);
        for (const LMStudioModel &model : m_settings->availableModels())
            if (model.id == *modelId) {
                modelLabel = model.displayName();
                break;
            }
    }
    QVariantList models;
    // Both branches use the id "models.selection", so either row opens the same screen. The
    // on-device row has its own subtitle and does not use modelLabel.
    if (onDevice) {
        QVariantMap row = listRow(QStringLiteral("models.selection"), QStringLiteral("smartphone"),
                                  listText(QStringLiteral("onDeviceModels")), onDeviceModelSubtitle(s));
        const std::optional<OnDeviceModel> spec = OnDeviceLLMService::specForSettings(s);
        row.insert(QStringLiteral("accent"), true);
        // False both when no model is chosen and when the chosen one is not ready.
        row.insert(QStringLiteral("dot"), spec && spec->ready);
        models.append(row);
    } else {
        models.append(listRow(QStringLiteral("models.selection"), QStringLiteral("model_training"),
                              listText(QStringLiteral("modelSelection")), modelLabel));
    }
    if (advanced)
        models.append(listRow(QStringLiteral("models.parameters"), QStringLiteral("tune"),
                              listText(QStringLiteral("modelParameters")),
                              listText(QStringLiteral("modelParametersSubtitle"))));
    const std::optional<SystemPrompt> persona = s.selectedSystemPrompt();
    // No persona and the built-in default are treated alike: both show the catalogue's wording
    // instead of the persona's stored name.
    const bool defaultPersona = !persona || persona->id == QLatin1String("builtin_persona_default");
    models.append(listRow(QStringLiteral("models.personas"), QStringLiteral("chat_bubble_outline"),
                          listText(QStringLiteral("systemPromptsTitle")),
                          defaultPersona ? listText(QStringLiteral("defaultPrompt")) : persona->name));
    section(upper(QStringLiteral("modelsSection")), listText(QStringLiteral("modelsSection")), models);

    section(upper(QStringLiteral("appearanceSection")), listText(QStringLiteral("appearanceSection")),
            {listRow(QStringLiteral("appearance"), QStringLiteral("palette"), listText(QStringLiteral("appearance")),
                     listText(QStringLiteral("appearanceSubtitle")))});
    const QString imageSubtitle = imageGenerationSubtitle(s);
    section(upper(QStringLiteral("imageGeneration")), listText(QStringLiteral("imageGeneration")),
            {listRow(QStringLiteral("imageGeneration"), QStringLiteral("image"),
                     listText(QStringLiteral("imageGeneration")), imageSubtitle)});
    section(QStringLiteral("voice"), listText(QStringLiteral("voiceTab")),
            {listRow(QStringLiteral("voice"), QStringLiteral("headset_mic"), listText(QStringLiteral("voiceSettings")),
                     listText(QStringLiteral("voiceSettingsSubtitle")))});
    section(QStringLiteral("transcription"), listText(QStringLiteral("transcription")),
            {listRow(QStringLiteral("transcription"), QStringLiteral("transcribe"),
                     listText(QStringLiteral("transcription")),
                     QStringLiteral("Whisper downloads and transcribed files"))});
    section(QStringLiteral("language"), listText(QStringLiteral("languageSection")),
            {listRow(QStringLiteral("language"), QStringLiteral("language"), listText(QStringLiteral("language")),
                     languageDisplayName(s.locale), RowKind::Language)});

    // The constructor passes on the lock's change signal, so the subtitle below follows both the
    // on/off state and the timeout.
    const AppLockService &lock = AppLockService::instance();
    QVariantList data{listRow(QStringLiteral("data.cloudBackup"), QStringLiteral("enhanced_encryption"),
                              listText(QStringLiteral("cloudBackup")),
                              listText(QStringLiteral("encryptedBackupRestore")))};
    if (advanced)
        data.append(listRow(QStringLiteral("data.analytics"), QStringLiteral("analytics"),
                            listText(QStringLiteral("analytics")), listText(QStringLiteral("analyticsSubtitle"))));
    const int memories = int(MemoryService::instance().items().size());
    data.append(listRow(QStringLiteral("data.memory"), QStringLiteral("psychology"), listText(QStringLiteral("memory")),
                        listFormat(QStringLiteral("memoryItemCount"), {{QStringLiteral("count"), memories}})));
    data.append(listRow(QStringLiteral("data.appLock"), QStringLiteral("lock"), listText(QStringLiteral("appLock")),
                        lock.isEnabled()
                            ? listFormat(QStringLiteral("appLockSubtitleOn"),
                                         {{QStringLiteral("timeoutLabel"), appLockTimeoutLabel(lock.timeoutSeconds())}})
                            // No biometric unlock on this desktop: the PIN only.
                            : listText(QStringLiteral("appLockSubtitleBiometric"))));
    // These two ids have no entry in the page map. Their kind Action is what keeps them available.
    if (advanced) {
        data.append(listRow(QStringLiteral("data.export"), QStringLiteral("download"),
                            listText(QStringLiteral("exportAllChats")),
                            listText(QStringLiteral("exportAllChatsSubtitle")), RowKind::Action));
        data.append(listRow(QStringLiteral("data.import"), QStringLiteral("upload_file"),
                            listText(QStringLiteral("importChats")), listText(QStringLiteral("importChatsSubtitle")),
                            RowKind::Action));
    }
    section(upper(QStringLiteral("dataSection")), listText(QStringLiteral("dataSection")), data);

    QVariantList features;
    if (advanced)
        features.append(listRow(
            QStringLiteral("showRuntimeInfo"), QStringLiteral("info"), listText(QStringLiteral("showRuntimeInfo")),
            listText(QStringLiteral("showRuntimeInfoSubtitle")), RowKind::Switch, s.showRuntimeInfo));
    // Shown without the advanced flag, so this section is never empty. The id is also the one
    // setSwitch() compares with; the two must stay the same.
    features.append(listRow(QStringLiteral("arenaShare"), QStringLiteral("emoji_events"),
                            listText(QStringLiteral("shareArenaSpeedResults")),
                            QStringLiteral("Anonymous device + model + speed only. No prompts or answers."),
                            RowKind::Switch, s.arenaShareAnonymousResults));
    // These rows need the advanced flag and a provider that is neither on-device nor of the cloud
    // group.
    if (advanced && !onDevice && !cloudKind) {
        features.append(listRow(
            QStringLiteral("embeddingModel"), QStringLiteral("view_in_ar"), listText(QStringLiteral("embeddingModel")),
            s.selectedEmbeddingModel ? *s.selectedEmbeddingModel : listText(QStringLiteral("none")), RowKind::Menu));
        // The switch's state comes straight from the settings, and setSwitch() writes it back
        // under the same id.
        features.append(listRow(QStringLiteral("semanticSearch"), QStringLiteral("search"),
                                listText(QStringLiteral("enableSemanticSearch")),
                                listText(QStringLiteral("enableSemanticSearchSubtitle")), RowKind::Switch,
                                s.enableSemanticSearch));
        // The subtitle is worded by idleTtlLabel(), while the menu's choices come from
        // idleTtlOptions() and are written by chooseIdleTtl().
        features.append(listRow(QStringLiteral("idleTtl"), QStringLiteral("timer_off"),
                                listText(QStringLiteral("idleTtl")), idleTtlLabel(s.autoUnloadTtlMinutes),
                                RowKind::Menu));
    }
    // This row stays in the list without the advanced flag, although its id begins with
    // "advanced". It opens a screen, so the subtitle only reports the state and nothing is
    // switched here.
    features.append(listRow(
        QStringLiteral("advanced.tools"), QStringLiteral("build_circle"), listText(QStringLiteral("toolCalling")),
        listText(s.enableToolUse ? QStringLiteral("toolCallingEnabled") : QStringLiteral("toolCallingDisabled"))));
    section(upper(QStringLiteral("advancedSection")), listText(QStringLiteral("advancedSection")), features);

    // The documentation row is a Link and needs no page; the other three are Open rows and depend
    // on their ids being in the page map.
    section(upper(QStringLiteral("legalSection")), listText(QStringLiteral("legalSection")),
            {listRow(QStringLiteral("documentation"), QStringLiteral("menu_book"),
                     listText(QStringLiteral("documentationTitle")), listText(QStringLiteral("documentationSubtitle")),
                     RowKind::Link),
             listRow(QStringLiteral("legal.privacy"), QStringLiteral("privacy_tip"),
                     listText(QStringLiteral("privacyPolicy")), listText(QStringLiteral("privacyPolicySubtitle"))),
             listRow(QStringLiteral("legal.terms"), QStringLiteral("description"),
                     listText(QStringLiteral("termsOfService")), listText(QStringLiteral("termsOfServiceSubtitle"))),
             listRow(QStringLiteral("legal.changelog"), QStringLiteral("history"),
                     listText(QStringLiteral("changelogTitle")), listText(QStringLiteral("changelogSubtitle")))});
    section(
        upper(QStringLiteral("supportSection")), listText(QStringLiteral("supportSection")),
        {listRow(QStringLiteral("rate"), QStringLiteral("star"), listText(QStringLiteral("rateApp")),
                 listText(QStringLiteral("rateAppSubtitle")), RowKind::Rate),
         listRow(QStringLiteral("support.featureRequests"), QStringLiteral("lightbulb"),
                 listText(QStringLiteral("featureRequests")), listText(QStringLiteral("featureRequestsSubtitle")))});
    return out;
}

QVariantList SettingsListModel::languages() const
{
    // Without a provider the locale counts as unset, so the system's entry is the selected one.
    const std::optional<QString> current = m_settings ? m_settings->settings().locale : std::nullopt;
    QVariantList out;
    for (const LanguageOption &option : kLanguageOptions) {
        const QString code = QString::fromLatin1(option.code);
        // The empty code is selected for an unset locale as well as an empty one; a plain
        // comparison would miss the unset case, because an empty optional does not equal an empty
        // string. The other entries need an exact match: with "fr" only that entry is selected.
        const bool selected = code.isEmpty() ? (!current || current->isEmpty()) : current == code;
        out.append(QVariantMap{{QStringLiteral("code"), code},
                               // The system's choice is worded in the app's language; languages by their own names.
                               {QStringLiteral("name"), option.name ? QString::fromUtf8(option.name)
                                                                    : listText(QStringLiteral("systemDefault"))},
                               {QStringLiteral("flag"), QString::fromUtf8(option.flag)},
                               {QStringLiteral("selected"), selected}});
    }
    return out;
}

// The choices of the idle menu, each a translated label with its minutes.
QVariantList SettingsListModel::idleTtlOptions() const
{
    QVariantList out;
    // -1 stands for no value of one's own: chooseIdleTtl() turns it into an empty optional, which
    // idleTtlLabel() words as the default. The other numbers are stored as they are, so 120 later
    // reads "2 hours".
    const std::pair<const char *, int> options[] = {{"lmStudioDefault", -1}, {"fiveMinutes", 5}, {"fifteenMinutes", 15},
                                                    {"thirtyMinutes", 30},   {"oneHour", 60},    {"twoHours", 120}};
    for (const auto &[key, minutes] : options)
        out.append(QVariantMap{{QStringLiteral("label"), listText(QString::fromLatin1(key))},
                               {QStringLiteral("minutes"), minutes}});
    return out;
}

// Gives the bare model ids, since the chosen string goes unchanged to chooseEmbeddingModel() and
// is shown as the row's subtitle.
QStringList SettingsListModel::embeddingOptions() const
{
    QStringList out;
    if (!m_settings) return out;
    for (const LMStudioModel &model : m_settings->embeddingAvailableModels())
        out.append(model.id);
    return out;
}

// Takes the ids of the Switch rows built in sections(). An id that is not listed here is ignored
// without a message, so a new Switch row needs a branch of its own.
void SettingsListModel::setSwitch(const QString &rowId, bool value)
{
    if (!m_settings) return;
    if (rowId == u"showRuntimeInfo") {
        m_settings->updateShowRuntimeInfo(value);
    } else if (rowId == u"semanticSearch") {
        m_settings->updateEnableSemanticSearch(value);
    } else if (rowId == u"arenaShare") {
        // Both fields go into one copy and one update. Using the switch in either direction marks
        // the sharing question as accepted, so turning it off stores accepted as true and sharing
        // as false.
        AppSettings next =
            m_settings->settings().copyWith({.hasAcceptedArenaDataShare = true, .arenaShareAnonymousResults = value});
        m_settings->updateSettings(std::move(next));
    }
}

// Takes a code as given by languages(). The empty one asks for the locale to be cleared through
// its own flag instead of passing an empty string as the locale; "es" is passed on as it is.
void SettingsListModel::chooseLanguage(const QString &code)
{
    if (!m_settings) return;
    AppSettings::Changes changes;
    if (code.isEmpty())
        changes.clearLocale = true;
    else
        changes.locale = code;
    m_settings->updateSettings(m_settings->settings().copyWith(changes));
}

void SettingsListModel::chooseIdleTtl(int minutes)
{
    if (!m_settings) return;
    // Any negative number clears the value, while 0 is passed on as a real setting: -1 becomes an
    // empty optional and 15 becomes 15.
    m_settings->updateAutoUnloadTtlMinutes(minutes < 0 ? std::nullopt : std::optional<qint64>(minutes));
}

void SettingsListModel::chooseEmbeddingModel(const QString &modelId)
{
    if (m_settings) m_settings->updateSelectedEmbeddingModel(modelId);
}

// The service is made for this one call, and its result is handed on so that the caller can tell
// whether the listing was opened.
bool SettingsListModel::rateApp()
{
    ReviewService review(Preferences::instance());
    return review.openStoreListing();
}
