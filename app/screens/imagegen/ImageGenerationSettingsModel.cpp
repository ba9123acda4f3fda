/*
 * Keeps the state behind the image-generation settings page: the typed texts, the connection
 * status and the views built from the settings and the image services. Reads go through current()
 * and edits through save(), which hands a changed copy of the whole record to the settings
 * provider. Typed text is held apart from the stored values, so unfinished input stays visible
 * while the last valid value remains in force. Setting a provider fills the texts first and then
 * refreshes the server lists, because the address is taken from those texts. Work that waits on a
 * server holds a weak reference to the model's life token and checks it before touching members
 * again.
 */
#include "ImageGenerationSettingsModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "services/imagegen/ComfyUIService.h"
#include "services/imagegen/ImageGenerationFacade.h"
#include "services/imagegen/ImageGenerationService.h"
#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"
#include "utils/ComfyUiResponseParsing.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "widgets/settings/SharedHostUpdateModel.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

// Text shown after a reset. The stored prompt comes from a default AppSettings instead, so the two
// have to agree.
const QString kDefaultNegative = u"blurry, bad quality, worst quality, low quality"_s;

// A provider value other than the two tested here counts as AUTOMATIC1111, an empty one included.
// view() falls back in the same way for backendValue.
QString backendTitle(const QString &provider)
{
    if (provider == u"comfyui"_s) return u"ComfyUI"_s;
    if (provider == u"onDevice"_s) return l10nText("voiceSttOnDevice");
    return u"AUTOMATIC1111"_s;
}

} // namespace

// setText() ignores a field whose key isn't in this map, so a new text field has to be added here
// before it can be edited.
ImageGenerationSettingsModel::ImageGenerationSettingsModel(QObject *parent) : QObject(parent)
{
    for (const char *field : {"serverUrl", "negativePrompt", "steps", "cfgScale", "width", "height", "seed",
                              "batchSize", "hrScale", "denoisingStrength", "workflowJson", "saveName"})
        m_texts.insert(QString::fromLatin1(field), QString());
}

ImageGenerationSettingsModel::~ImageGenerationSettingsModel() = default;

SettingsProvider *ImageGenerationSettingsModel::settingsProvider() const
{
    return m_settings;
}

// The old connection is dropped first, so a replaced provider no longer triggers updates. With a
// null provider the texts stay as they are and current() returns the defaults.
void ImageGenerationSettingsModel::setSettingsProvider(SettingsProvider *provider)
{
    if (provider == m_settings) return;
    QObject::disconnect(m_changedConnection);
    m_settings = provider;
    if (provider) {
        m_changedConnection =
            connect(provider, &SettingsProvider::changed, this, &ImageGenerationSettingsModel::changed);
        initTexts();
        const AppSettings &s = current();
        // Has to follow initTexts(): for a local server, refreshLists() takes its address from the
        // text field, which would still be empty. The refresh isn't awaited, so the page appears
        // with the lists known so far.
        if (!s.imageGenServerUrl.trimmed().isEmpty() || s.isRemoteActive) refreshLists();
    }
    Q_EMIT changed();
}

// Returns a reference into the provider's record, which a save replaces. Code that saves or waits
// before it reads again should take a copy, as the tasks here do. Without a provider, a shared
// record of defaults stands in.
const AppSettings &ImageGenerationSettingsModel::current() const
{
    static const AppSettings defaults;
    return m_settings ? m_settings->settings() : defaults;
}

// Copies the present record, applies the edit to the copy and passes the whole on, so fields the
// edit doesn't touch keep their values. The edit runs before this returns, which lets callers
// capture locals by reference. Without a provider nothing happens.
void ImageGenerationSettingsModel::save(const std::function<void(AppSettings &)> &edit)
{
    if (!m_settings) return;
    AppSettings next = m_settings->settings();
    edit(next);
    // Not awaited: the owner replaces its record before its first wait.
    m_settings->updateSettings(next);
}

// Fifteen significant digits hide binary rounding noise, so 0.7 stays "0.7". A whole number gets a
// decimal part, 7 becoming "7.0", while exponent forms such as "1e+20" are left alone because
// adding ".0" would break them.
QString ImageGenerationSettingsModel::numberText(double value)
{
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e')) text += u".0"_s;
    return text;
}

// Runs when a provider is set. After that the provider's change signal doesn't touch the texts, so
// code that changes a setting shown in a text field must update the text as well, as
// resetToDefaults() and loadWorkflowSettings() do.
void ImageGenerationSettingsModel::initTexts()
{
    const AppSettings &s = current();
    m_texts[u"serverUrl"_s] = s.imageGenServerUrl;
    m_texts[u"negativePrompt"_s] = s.imageGenNegativePrompt;
    m_texts[u"steps"_s] = QString::number(s.imageGenSteps);
    m_texts[u"cfgScale"_s] = numberText(s.imageGenCfgScale);
    m_texts[u"width"_s] = QString::number(s.imageGenWidth);
    m_texts[u"height"_s] = QString::number(s.imageGenHeight);
    m_texts[u"seed"_s] = QString::number(s.imageGenSeed);
    m_texts[u"batchSize"_s] = QString::number(s.imageGenBatchSize);
    m_texts[u"hrScale"_s] = numberText(s.imageGenHrScale);
    m_texts[u"denoisingStrength"_s] = numberText(s.imageGenDenoisingStrength);
    m_texts[u"workflowJson"_s] = workflowFieldTextFor(s);
    m_texts[u"saveName"_s] = s.comfyUiWorkflowSaveName.value_or(QString());
    // Cleared first so that no text typed under the previous provider is left behind.
    m_extraTexts.clear();
    syncExtraTexts(s.comfyUiWorkflowFields, true);
    Q_EMIT textsChanged();
}

QVariantMap ImageGenerationSettingsModel::texts() const
{
    return m_texts;
}

QVariantMap ImageGenerationSettingsModel::extraTexts() const
{
    return m_extraTexts;
}

// m_status carries three states: unset means no test result yet, an empty string means success,
// and other text is the problem to show.
ImageGenerationSettingsModel::StatusKind ImageGenerationSettingsModel::statusKind() const
{
    if (!m_status) return StatusKind::Untested;
    return m_status->isEmpty() ? StatusKind::Ok : StatusKind::Problem;
}

// On success the active model's name is added if the service knows one. It is read at call time,
// so it follows a later model switch.
QString ImageGenerationSettingsModel::statusText() const
{
    if (!m_status) return {};
    if (!m_status->isEmpty()) return *m_status;
    QString text = AppLocalizations::instance().text(u"welcomeWizardConnected"_s);
    const std::optional<QString> model = activeCurrentModel(current());
    if (model && !model->isEmpty()) text += u" — "_s + *model;
    return text;
}

// Removes as many slashes as there are, so "host//" becomes "host" and a text made up of slashes
// becomes empty. testConnection() relies on this to compare the old and new addresses.
QString ImageGenerationSettingsModel::stripTrailingSlashes(QString address)
{
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

// For a local server this is the text in the field, not the stored address, so an address that was
// typed but not yet tested is already used for refreshing, loading workflows and switching models.
QString ImageGenerationSettingsModel::serverAddress(const AppSettings &settings) const
{
    return settings.isRemoteActive ? settings.effectiveImageGenUrl()
                                   : m_texts.value(u"serverUrl"_s).toString().trimmed();
}

void ImageGenerationSettingsModel::showMessage(const QString &text)
{
    m_lastMessage = text;
    Q_EMIT message(text);
}

// ---- simple handlers ----

void ImageGenerationSettingsModel::setEnabled(bool on)
{
    save([on](AppSettings &s) { s.imageGenEnabled = on; });
}

// Other values, "onDevice" among them, are ignored here. The status is cleared because the last
// test result belonged to the backend chosen before.
void ImageGenerationSettingsModel::chooseBackend(const QString &value)
{
    if (value != u"a1111"_s && value != u"comfyui"_s) return;
    save([value](AppSettings &s) { s.imageGenProvider = value; });
    m_status.reset();
    Q_EMIT changed();
}

// The text is shown at once, but a setting is saved only when the input is valid for its field.
// Typing a width of 512 passes through "5" and "51", which are below 64 and not stored, so the old
// width stays until "512" is complete. The server address has no branch here: testConnection()
// stores it.
void ImageGenerationSettingsModel::setText(const QString &field, const QString &text)
{
    if (!m_texts.contains(field)) return;
    m_texts[field] = text;
    Q_EMIT textsChanged();
    const QString t = text.trimmed();
    bool ok = false;
    if (field == u"negativePrompt"_s) {
        save([text](AppSettings &s) { s.imageGenNegativePrompt = text; });
    } else if (field == u"steps"_s || field == u"width"_s || field == u"height"_s || field == u"seed"_s ||
               field == u"batchSize"_s) {
        // An empty text, letters or "20.5" fail here and leave the setting alone.
        const qint64 value = t.toLongLong(&ok);
        if (!ok) return;
        if (field == u"steps"_s && value > 0) save([value](AppSettings &s) { s.imageGenSteps = value; });
        if (field == u"width"_s && value >= 64) save([value](AppSettings &s) { s.imageGenWidth = value; });
        if (field == u"height"_s && value >= 64) save([value](AppSettings &s) { s.imageGenHeight = value; });
        // No lower limit, since negative seeds are allowed; the reset value is -1.
        if (field == u"seed"_s) save([value](AppSettings &s) { s.imageGenSeed = value; });
        if (field == u"batchSize"_s && value > 0) save([value](AppSettings &s) { s.imageGenBatchSize = value; });
    } else if (field == u"cfgScale"_s || field == u"hrScale"_s || field == u"denoisingStrength"_s) {
        const double value = t.toDouble(&ok);
        if (!ok || !std::isfinite(value)) return;
        if (field == u"cfgScale"_s && value > 0) save([value](AppSettings &s) { s.imageGenCfgScale = value; });
        // The high-resolution pass scales up (above 1); denoising lies in 0..1.
        if (field == u"hrScale"_s && value >= 1) save([value](AppSettings &s) { s.imageGenHrScale = value; });
        if (field == u"denoisingStrength"_s && value >= 0 && value <= 1)
            save([value](AppSettings &s) { s.imageGenDenoisingStrength = value; });
    } else if (field == u"saveName"_s) {
        // Blank input is stored as none, meaning that no name is set; otherwise the text is kept
        // as typed, outer spaces included.
        save([text, t](AppSettings &s) {
            s.comfyUiWorkflowSaveName = t.isEmpty() ? std::nullopt : std::optional<QString>(text);
        });
    } else if (field == u"workflowJson"_s) {
        // The built-in graph, typed back or cleared, is stored as none.
        const bool builtIn = t.isEmpty() || isComfyDefaultWorkflowJson(t);
        // With none stored, comfySection() describes the graph as built-in and offers no reset,
        // and workflowFieldTextFor() picks the template by path again.
        save([text, builtIn](AppSettings &s) {
            s.comfyUiWorkflowJson = builtIn ? std::nullopt : std::optional<QString>(text);
        });
    }
}

// An unknown name changes no field, though the unchanged record is still passed to the provider. A
// new switch needs its own line here.
void ImageGenerationSettingsModel::setToggle(const QString &field, bool on)
{
    save([field, on](AppSettings &s) {
        if (field == u"reviewPrompt"_s) s.imageGenReviewPrompt = on;
        if (field == u"autoGenerate"_s) s.imageGenAutoGenerate = on;
        if (field == u"restoreFaces"_s) s.imageGenRestoreFaces = on;
        if (field == u"tiling"_s) s.imageGenTiling = on;
        if (field == u"enableHr"_s) s.imageGenEnableHr = on;
        if (field == u"useNegativePrompt"_s) s.comfyUiUseNegativePrompt = on;
    });
}

// An empty choice is ignored, as the sampler has no "automatic" entry like the scheduler's.
void ImageGenerationSettingsModel::chooseSampler(const QString &value)
{
    if (value.isEmpty()) return;
    save([value](AppSettings &s) { s.imageGenSamplerName = value; });
}

// The empty value belongs to the "automatic" row that sampling() adds, and it is stored as no
// scheduler.
void ImageGenerationSettingsModel::chooseScheduler(const QString &value)
{
    save([value](AppSettings &s) { s.imageGenScheduler = value.isEmpty() ? std::nullopt : std::optional(value); });
}

// Covers the generation parameters. The backend, server address, selected model, LoRA and workflow
// choice are left alone.
void ImageGenerationSettingsModel::resetToDefaults()
{
    save([](AppSettings &s) {
        const AppSettings d;
        s.imageGenNegativePrompt = d.imageGenNegativePrompt;
        s.imageGenSteps = d.imageGenSteps;
        s.imageGenCfgScale = d.imageGenCfgScale;
        s.imageGenWidth = d.imageGenWidth;
        s.imageGenHeight = d.imageGenHeight;
        s.imageGenSamplerName = d.imageGenSamplerName;
        s.imageGenScheduler.reset();
        s.imageGenSeed = d.imageGenSeed;
        s.imageGenBatchSize = d.imageGenBatchSize;
        s.imageGenEnableHr = d.imageGenEnableHr;
        s.imageGenHrScale = d.imageGenHrScale;
        s.imageGenHrUpscaler.reset();
        s.imageGenDenoisingStrength = d.imageGenDenoisingStrength;
        s.imageGenRestoreFaces = d.imageGenRestoreFaces;
        s.imageGenTiling = d.imageGenTiling;
    });
    // The texts are set directly because going through setText() would save the record again for
    // each field. They are written out by hand, in the format numberText() gives for decimals, so
    // they must be changed together with the defaults in AppSettings.
    m_texts[u"negativePrompt"_s] = kDefaultNegative;
    m_texts[u"steps"_s] = u"20"_s;
    m_texts[u"cfgScale"_s] = u"7.0"_s;
    m_texts[u"width"_s] = u"512"_s;
    m_texts[u"height"_s] = u"512"_s;
    m_texts[u"seed"_s] = u"-1"_s;
    m_texts[u"batchSize"_s] = u"1"_s;
    m_texts[u"hrScale"_s] = u"2.0"_s;
    m_texts[u"denoisingStrength"_s] = u"0.7"_s;
    Q_EMIT textsChanged();
}

// ---- connection test ----

QCoro::Task<void> ImageGenerationSettingsModel::testConnection()
{
    // Reports through m_status and m_testing, with a change signal at the start and at each end
    // that still has a living model. The settings are copied up front; that copy also keeps the
    // old server address for the comparison at the end, after the new one has been saved.
    const std::weak_ptr<int> alive = m_life;
    const AppSettings settings = current();
    m_testing = true;
    m_status.reset();
    Q_EMIT changed();
    // The on-device backend has no server, so it skips the address handling and the list refresh.
    if (settings.imageGenProvider == u"onDevice"_s) {
        const std::optional<QString> problem = co_await ImageGenerationFacade::testBackendConnection(settings);
        if (alive.expired()) co_return;
        // No problem becomes an empty string, which statusKind() reads as success; leaving it
        // unset would show the backend as untested.
        m_status = problem.value_or(QString());
        m_testing = false;
        Q_EMIT changed();
        co_return;
    }
    QString address = settings.isRemoteActive ? settings.effectiveImageGenUrl().trimmed()
                                              : m_texts.value(u"serverUrl"_s).toString().trimmed();
    if (address.isEmpty()) {
        m_status = settings.isRemoteActive ? u"Connect is not active"_s : u"Enter a server URL"_s;
        m_testing = false;
        Q_EMIT changed();
        co_return;
    }
    address = stripTrailingSlashes(address);
    AppSettings testSettings = settings;
    if (!settings.isRemoteActive) {
        // The field is corrected to the trimmed form, so the page shows the address that is
        // actually tested. A remote address comes from elsewhere and is not written back.
        if (m_texts.value(u"serverUrl"_s).toString() != address) {
            m_texts[u"serverUrl"_s] = address;
            Q_EMIT textsChanged();
        }
        // Stored before testing: a failed test keeps the address the user typed.
        if (settings.imageGenServerUrl != address) save([address](AppSettings &s) { s.imageGenServerUrl = address; });
        // The copy was taken before the save, so the new address has to be set in it by hand.
        testSettings.imageGenServerUrl = address;
    }
    const std::optional<QString> problem = co_await ImageGenerationFacade::testBackendConnection(testSettings);
    if (alive.expired()) co_return;
    if (!problem) {
        m_status = QString();
        // Success is recorded before the refresh, so when refreshLists() signals a change the
        // status can already name the current model. The testing flag stays on until the lists
        // have arrived.
        co_await refreshLists();
        if (alive.expired()) co_return;
    } else {
        m_status = *problem;
    }
    m_testing = false;
    Q_EMIT changed();
    // The chat server may sit on the image server's old computer: offer to move it too.
    const QString previous = stripTrailingSlashes(settings.imageGenServerUrl.trimmed());
    // The offer depends on the address having changed, not on the test result. Both sides are
    // compared without trailing slashes, so going from "host/" to "host" makes no offer, and
    // neither does a first address. The provider is checked because it may have been unset during
    // the waits and is dereferenced below.
    if (!settings.isRemoteActive && !previous.isEmpty() && previous != address && m_settings) {
        const QString changedName = SharedHostUpdateModel::imageBackendDisplayName(settings.imageGenProvider);
        Q_EMIT sharedHostOfferRequested(changedName, address, u"chat"_s,
                                        SharedHostUpdateModel::chatBackendDisplayName(*m_settings),
                                        m_settings->settings().serverUrl, previous);
    }
}

// ---- models ----

std::optional<QString> ImageGenerationSettingsModel::activeCurrentModel(const AppSettings &s) const
{
    return s.imageGenProvider == u"comfyui"_s ? ComfyUIService::instance().currentModel
                                              : ImageGenerationService::instance().currentModel;
}

// For ComfyUI, a stored model missing from the server's list is put first, so the choice survives
// an empty list. For AUTOMATIC1111 it is left out, and modelValue() then picks another one.
QVariantList ImageGenerationSettingsModel::modelEntries(const AppSettings &s) const
{
    const bool comfy = s.imageGenProvider == u"comfyui"_s;
    const QList<SDModel> &models =
        comfy ? ComfyUIService::instance().models : ImageGenerationService::instance().models;
    QVariantList entries;
    const QString stored = s.imageGenSelectedModel.value_or(QString());
    const bool listed = std::any_of(models.begin(), models.end(), [&](const SDModel &m) { return m.title == stored; });
    if (comfy && !stored.trimmed().isEmpty() && !listed)
        entries.append(QVariantMap{{u"value"_s, stored}, {u"text"_s, stored}});
    for (const SDModel &m : models)
        entries.append(QVariantMap{{u"value"_s, m.title}, {u"text"_s, m.modelName}});
    return entries;
}

// Must return a value that modelEntries() also lists. The order is: a stored but unlisted ComfyUI
// model, nothing if there are no models, the stored model, the server's current one, then the
// first. For AUTOMATIC1111 with models A and B, a stored C and a current B, the result is B. This
// fallback is for display and is not saved.
std::optional<QString> ImageGenerationSettingsModel::modelValue(const AppSettings &s) const
{
    const bool comfy = s.imageGenProvider == u"comfyui"_s;
    const QList<SDModel> &models =
        comfy ? ComfyUIService::instance().models : ImageGenerationService::instance().models;
    const QString stored = s.imageGenSelectedModel.value_or(QString());
    const auto listed = [&models](const QString &title) {
        return std::any_of(models.begin(), models.end(), [&](const SDModel &m) { return m.title == title; });
    };
    // Tested before the empty-list check, because a stored ComfyUI name counts even when the
    // server lists nothing.
    if (comfy && !stored.trimmed().isEmpty() && !listed(stored)) return stored;
    if (models.isEmpty()) return std::nullopt;
    if (listed(stored)) return stored;
    const std::optional<QString> currentModel = activeCurrentModel(s);
    if (currentModel && listed(*currentModel)) return currentModel;
    return models.first().title;
}

void ImageGenerationSettingsModel::chooseModel(const QString &value)
{
    if (value.isEmpty()) return;
    save([value](AppSettings &s) { s.imageGenSelectedModel = value; });
    // Copied after the save, so the values used below belong to the updated record.
    const AppSettings s = current();
    if (s.imageGenProvider == u"comfyui"_s) {
        ComfyUIService::instance().switchModel(value);
        return;
    }
    // Not awaited, but a failed switch is shown: the server would stay on its old checkpoint unnoticed.
    switchServerModel(serverAddress(s), value, s.imageGenRelayHeaders());
}

// The parameters are taken by value because chooseModel() doesn't wait for the task; references to
// its locals and temporaries would dangle once it returned.
QCoro::Task<void> ImageGenerationSettingsModel::switchServerModel(QString address, QString title,
                                                                  std::optional<TextMap> headers)
{
    const std::weak_ptr<int> alive = m_life;
    std::optional<QString> failure;
    try {
        co_await ImageGenerationService::instance().switchModel(address, title, headers);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A successful switch leaves the status as it was. A failure overwrites it, so an earlier
    // "connected" turns into the problem text.
    if (alive.expired() || !failure) co_return;
    m_status = *failure;
    Q_EMIT changed();
}

// Collects what the page shows outside the ComfyUI and sampling sections, which have their own
// views. It changes nothing, so it can be read again after each change signal.
ImageGenPageView ImageGenerationSettingsModel::view() const
{
    const AppSettings &s = current();
    ImageGenPageView v;
    const QString provider = s.imageGenProvider;
    const bool comfy = provider == u"comfyui"_s;
    const bool onDevice = provider == u"onDevice"_s;
    v.enabled = s.imageGenEnabled;
    v.provider = provider;
    // Narrowed to the three known values, while v.provider passes on the stored text unchanged.
    v.backendValue = comfy ? u"comfyui"_s : (onDevice ? u"onDevice"_s : u"a1111"_s);
    v.backendTitle = backendTitle(provider);
    v.transportLabel = RemoteHostBackends::transportLabel(RemoteHostSettings::of(s));
    v.backendNote = s.isRemoteActive ? u"Reached through "_s + v.transportLabel +
                                           u". Set the address in Connect / Zudu on your computer."_s
                                     : u"AUTOMATIC1111 or ComfyUI"_s;
    v.remoteActive = s.isRemoteActive;
    v.onDevice = onDevice;
    v.comfy = comfy;
    const QVariantList models = modelEntries(s);
    // ComfyUI keeps the section even without models, so that the hint below has a place.
    // AUTOMATIC1111 shows it once models are listed.
    v.showModelSection = !onDevice && (comfy || !models.isEmpty());
    v.modelSectionTitle = comfy ? u"Image model"_s : AppLocalizations::instance().text(u"model"_s);
    v.modelLabel = comfy ? u"Image model"_s : AppLocalizations::instance().text(u"checkpoint"_s);
    // A stored ComfyUI model is enough to show the choice, as modelEntries() adds a row for it.
    v.showModelChoice =
        !models.isEmpty() || (comfy && !s.imageGenSelectedModel.value_or(QString()).trimmed().isEmpty());
    v.modelEntries = models;
    v.modelValue = modelValue(s).value_or(QString());
    v.modelHint =
        comfy ? u"No weight files listed yet. Click Test connection or Refresh after ComfyUI has loaded a graph."_s
              : u"No models listed yet. Click Test connection."_s;
    v.reviewPrompt = s.imageGenReviewPrompt;
    v.autoGenerate = s.imageGenAutoGenerate;
    // An unset experience level counts as not being a beginner, so the parameters are shown.
    v.showParameters = s.aiExperienceLevel.value_or(QString()) != u"beginner"_s;
    v.useNegativePrompt = s.comfyUiUseNegativePrompt;
    // The prompt field is hidden in one case: ComfyUI with its negative prompt switched off.
    v.showNegativePrompt = !comfy || s.comfyUiUseNegativePrompt;
    v.restoreFaces = s.imageGenRestoreFaces;
    v.tiling = s.imageGenTiling;
    const QString checkpointId = s.selectedLocalSdCheckpointId.value_or(QString());
    const std::optional<LocalSdAssetSpec> checkpoint = LocalSdAssetCatalog::findById(checkpointId);
    const std::optional<LocalSdAssetEntry> checkpointEntry =
        LocalSdAssetDownloadService::instance().entryById(checkpointId);
    // An id the catalog doesn't know is shown as it is, so a stored choice doesn't look like no
    // choice.
    v.checkpointTitle =
        checkpointId.isEmpty() ? u"No checkpoint selected"_s : (checkpoint ? checkpoint->displayName : checkpointId);
    // The test for ready needs a download entry. A missing entry and one in another state, such as
    // an unfinished download, both read as not downloaded.
    v.checkpointSubtitle = checkpointId.isEmpty() ? u"Download a 1.5–6 GB Core ML model, then click Use"_s
                           : checkpointEntry && checkpointEntry->status == LocalSdAssetStatus::ready
                               ? u"Ready on device"_s
                               : u"Not downloaded — open the model browser"_s;
    return v;
}

ImageGenSamplingView ImageGenerationSettingsModel::sampling() const
{
    const AppSettings &s = current();
    const ImageGenerationService &a1111 = ImageGenerationService::instance();
    const ComfyUIService &comfyClient = ComfyUIService::instance();
    // With ComfyUI the server's own lists are offered: AUTOMATIC1111's are empty
    // there, and the choice would be hidden.
    const bool comfy = s.imageGenProvider == u"comfyui"_s;
    QStringList samplers;
    QList<QPair<QString, QString>> schedulers;
    for (const SDSampler &sampler : comfy ? comfyClient.samplers : a1111.samplers)
        samplers.append(sampler.name);
    // A scheduler without a label is shown by its name; the name is what gets stored in either
    // case.
    for (const SDScheduler &scheduler : comfy ? comfyClient.schedulers : a1111.schedulers)
        schedulers.append({scheduler.name, scheduler.label.isEmpty() ? scheduler.name : scheduler.label});
    QString sampler = s.imageGenSamplerName.trimmed();
    // value(0) gives an empty string for an empty list, so with nothing stored and nothing listed
    // there is no sampler to show.
    if (sampler.isEmpty()) sampler = samplers.value(0);
    const QString scheduler = s.imageGenScheduler.value_or(QString());
    QVariantList samplerEntries;
    // A stored sampler the server doesn't list is added in front, so the selected value has a row.
    // It also keeps the choice visible before the lists arrive.
    if (!sampler.isEmpty() && !samplers.contains(sampler)) samplers.prepend(sampler);
    for (const QString &name : std::as_const(samplers))
        samplerEntries.append(QVariantMap{{u"value"_s, name}, {u"text"_s, name}});
    QVariantList schedulerEntries{
        QVariantMap{{u"value"_s, QString()}, {u"text"_s, AppLocalizations::instance().text(u"automatic"_s)}}};
    // No stored scheduler means the "automatic" row, which is already there, so it counts as
    // listed. Otherwise the loop looks for the name, and a missing one is added at the end.
    bool schedulerListed = scheduler.isEmpty();
    for (const auto &[name, label] : std::as_const(schedulers)) {
        schedulerEntries.append(QVariantMap{{u"value"_s, name}, {u"text"_s, label}});
        schedulerListed = schedulerListed || name == scheduler;
    }
    if (!schedulerListed) schedulerEntries.append(QVariantMap{{u"value"_s, scheduler}, {u"text"_s, scheduler}});
    ImageGenSamplingView v;
    v.samplerEntries = samplerEntries;
    v.samplerValue = sampler;
    v.schedulerEntries = schedulerEntries;
    v.schedulerValue = scheduler;
    // The scheduler list has at least the "automatic" row, so more than one row is needed before
    // there is something to choose.
    v.showSamplerGrid = !samplerEntries.isEmpty() || schedulerEntries.size() > 1;
    v.showSamplerChoice = !samplerEntries.isEmpty();
    return v;
}

// "model" gives the text about weight files, and other values get the workflow help. The fixed
// Z-Image values named in that help also appear in comfySection() and in the message of
// loadWorkflowSettings(), so they have to be changed together.
QString ImageGenerationSettingsModel::helpText(const QString &which)
{
    if (which == u"model"_s)
        return u"Weight files only (.safetensors, .ckpt, and similar). YAML files such as v1-inference.yaml are "
               u"Stable Diffusion configs, not models — Parvel hides those.\n\nPick the UNET or checkpoint your graph "
               u"uses. Parvel substitutes that filename into the selected workflow."_s;
    return u"Parvel ships two built-in graphs:\n\n• SD 1.5 / SDXL — one CheckpointLoaderSimple file.\n• Z-Image Turbo "
           u"— "
           u"UNET + Qwen text encoder + VAE. “qwen_3_4b.safetensors” is the text encoder this model uses (CLIPLoader, "
           u"type lumina2), not a Qwen chat model. It also needs ae.safetensors as VAE.\n\nWidth, height, and seed "
           u"always "
           u"come from Image Generation (and a persona’s seed when that persona is active). The built-in Z-Image Turbo "
           u"graph keeps 8 steps, CFG 1, and res_multistep / simple.\n\nSaved workflows and Last run use the Steps "
           u"value "
           u"from Image Generation. Click “Load settings from workflow” to copy that graph’s CFG, sampler, scheduler, "
           u"size, "
           u"seed, model, and its other widgets (CLIP, VAE, shift, megapixels, …) into Parvel. After that, edits to "
           u"those "
           u"controls are what get sent.\n\nType a name under “Save workflow as”. The next image you generate is "
           u"stored "
           u"under that name in the workflow list, so you can run it again. A new name is added. The same name updates "
           u"that workflow. Leave the name blank to run without saving.\n\nYou can paste a Comfy canvas save (nodes + "
           u"links) or API JSON. Edit the JSON field to save a copy.\n\nThe canvas open in Comfy Desktop is listed as "
           u"“Last run” after you Run. Placeholders %PROMPT%, %NEGATIVE%, %SEED%, %STEPS%, %CFG%, %WIDTH%, %HEIGHT%, "
           u"%BATCH%, %SAMPLER%, %SCHEDULER%, %CHECKPOINT%, %LORA%, %LORA_WEIGHT% work in custom JSON."_s;
}
