/*
 * Holds the draft behind the persona editor and offers it to the screen as properties, choices and
 * actions. Setting the settings provider or the prompt id loads the draft from the stored record;
 * the edits then go through changeDraft, which announces real changes, and saveAwaited builds a
 * record from the draft and hands it to the settings. Loading provider models, refreshing
 * workflows and saving are coroutines that may outlive the screen, so they check that the object
 * still exists after a wait before they touch it.
 */
#include "screens/personas/PersonaEditorModel.h"
#include "screens/personas/SavedPrompt.h"

#include "l10n/AppLocalizations.h"
#include "models/LMStudioModel.h"
#include "models/ParamPresetKey.h"
#include "models/ParamPresetResolver.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/models/ParamPresetDialogModel.h"
#include "screens/personas/PersonaChoices.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/imagegen/ComfyUIService.h"
#include "services/memory/MemoryLabels.h"
#include "services/personas/PersonaLabels.h"
#include "services/personas/PersonaPalette.h"
#include "utils/AvatarFocus.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "utils/PromptTemplates.h"

#include <QColor>
#include <QUrl>

#include <algorithm>

PersonaEditorModel::PersonaEditorModel(QObject *parent)
    : QObject(parent), m_paramsDialog(new ParamPresetDialogModel(this))
{
    // The workflow choices, index and texts are derived from the draft, so a changed draft has to
    // announce them too.
    connect(this, &PersonaEditorModel::draftChanged, this, &PersonaEditorModel::workflowsChanged);
}

SettingsProvider *PersonaEditorModel::settingsProvider() const
{
    return m_settings;
}

PersonaEditorModel::~PersonaEditorModel() = default;

// A null provider is allowed: the draft then starts empty and the model lists have no rows.
void PersonaEditorModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this the former provider would go on triggering signals of this object.
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (provider) {
        connect(provider, &SettingsProvider::changed, this, &PersonaEditorModel::modelsChanged);
        // The card's footer follows the image back-end.
        connect(provider, &SettingsProvider::changed, this, &PersonaEditorModel::workflowsChanged);
    }
    // The same id may name another record, or none, in the new settings, so the draft is loaded
    // again. Unsaved edits are dropped by this.
    setPromptId(m_promptId);
    Q_EMIT settingsProviderChanged();
    Q_EMIT modelsChanged();
}

// Looks the record up at each call instead of keeping a copy, which lets saveAwaited see what
// others stored while the editor was open.
std::optional<SystemPrompt> PersonaEditorModel::storedRecord() const
{
    if (!m_settings || m_promptId.isEmpty()) return std::nullopt;
    return savedPrompt(m_settings->settings(), m_promptId);
}

// There is no early return for an unchanged id: setting it again reloads the draft and drops the
// edits. An id without a record gives a new draft.
void PersonaEditorModel::setPromptId(const QString &id)
{
    m_promptId = id;
    const std::optional<SystemPrompt> record = storedRecord();
    m_draft = record ? PersonaEditorDraft::fromRecord(*record) : PersonaEditorDraft::forNew();
    m_initial = m_draft;
    Q_EMIT draftChanged();
}

// The edit works on a copy, and the signal is sent only if the copy differs. Writing a value that
// is already there therefore stays silent, and an edit of several fields sends one signal.
void PersonaEditorModel::changeDraft(const std::function<void(PersonaEditorDraft &)> &edit)
{
    PersonaEditorDraft next = m_draft;
    edit(next);
    if (next == m_draft) return;
    m_draft = std::move(next);
    Q_EMIT draftChanged();
}

void PersonaEditorModel::setName(const QString &v)
{
    changeDraft([&](auto &d) { d.name = v; });
}
void PersonaEditorModel::setContent(const QString &v)
{
    changeDraft([&](auto &d) { d.content = v; });
}
void PersonaEditorModel::setGreeting(const QString &v)
{
    changeDraft([&](auto &d) { d.greeting = v; });
}
void PersonaEditorModel::setBindToModels(bool v)
{
    changeDraft([&](auto &d) { d.bindToModels = v; });
}
void PersonaEditorModel::setPersonaMode(bool v)
{
    changeDraft([&](auto &d) { d.personaMode = v; });
}

void PersonaEditorModel::toggleBoundModel(const QString &id)
{
    changeDraft([&](auto &d) {
        // removeOne tells whether the id was there. A model switched off and on again moves to the
        // end: toggling "a" twice turns ["a", "b"] into ["b", "a"], which counts as a change of
        // the draft.
        if (!d.boundModelIds.removeOne(id)) d.boundModelIds.append(id);
    });
}

// Empty both without an avatar and when the stored path does not lead to a file.
QString PersonaEditorModel::avatarSource() const
{
    if (!m_draft.avatarPath) return {};
    const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(*m_draft.avatarPath);
    return file ? QUrl::fromLocalFile(*file).toString() : QString();
}

double PersonaEditorModel::focusX() const
{
    return AvatarFocus::alignmentFromFocus(m_draft.focusX, m_draft.focusY).x;
}
double PersonaEditorModel::focusY() const
{
    return AvatarFocus::alignmentFromFocus(m_draft.focusX, m_draft.focusY).y;
}
double PersonaEditorModel::focusScale() const
{
    return AvatarFocus::scaleFromFocus(m_draft.focusScale, AvatarFocus::kPickScale);
}

QColor PersonaEditorModel::color() const
{
    // The colour is stored as a 64-bit number with alpha in the top byte of its low 32 bits; the
    // cast takes those. No stored colour gives an invalid QColor.
    return m_draft.color ? QColor::fromRgba(QRgb(*m_draft.color)) : QColor();
}

void PersonaEditorModel::setColor(const QColor &color)
{
    // rgba() is unsigned, so the stored number is never negative: 0xFFF44336 is kept as
    // 4294198070.
    changeDraft([&](auto &d) { d.color = qint64(color.rgba()); });
}
void PersonaEditorModel::clearColor()
{
    changeDraft([](auto &d) { d.color.reset(); });
}

void PersonaEditorModel::clearAvatar()
{
    changeDraft([](auto &d) {
        // The focus describes a crop of this picture and would be meaningless for the next one, so
        // it goes too.
        d.avatarPath.reset();
        d.focusX.reset();
        d.focusY.reset();
        d.focusScale.reset();
    });
}

// Copies the picked picture to the app's own storage at once, before any save, and puts the copy's
// path into the draft. If copying fails, the draft keeps its former avatar and the caller gets
// false.
bool PersonaEditorModel::takePickedAvatar(const QUrl &file)
{
    // A picker may return a URL that is not a file, for example a content URL on Android; it is
    // passed on as text.
    const QString local = file.isLocalFile() ? file.toLocalFile() : file.toString();
    const std::optional<QString> stored = ImagePickerHelper::copyToPermanentLocation(local);
    if (!stored) return false;
    changeDraft([&](auto &d) {
        // A new picture always has a new file name, so palettes never mix up.
        d.avatarPath = *stored;
        // The crop of the former picture must not carry over to the new one.
        d.focusX = AvatarFocus::kDefaultX;
        d.focusY = AvatarFocus::kDefaultY;
        d.focusScale = AvatarFocus::kPickScale;
    });
    return true;
}

void PersonaEditorModel::setFocus(double x, double y, double scale)
{
    changeDraft([&](auto &d) {
        // Alignment runs from -1 to 1 on both axes, so a drag to 1.4 is stored as 1.0.
        d.focusX = std::clamp(x, -1.0, 1.0);
        d.focusY = std::clamp(y, -1.0, 1.0);
        d.focusScale = AvatarFocus::clampScale(scale);
    });
}

// Replaces name and content together and leaves the other fields alone. The name is translated,
// the prompt text is taken as it stands in the template. An index outside the list does nothing.
void PersonaEditorModel::applyTemplate(int index)
{
    const auto &all = PromptTemplates::all();
    if (index < 0 || index >= all.size()) return;
    changeDraft([&](auto &d) {
        d.name = AppLocalizations::instance().text(all.at(index).nameKey);
        d.content = all.at(index).prompt;
    });
}

QString PersonaEditorModel::seedSubtitle() const
{
    const AppLocalizations &t = AppLocalizations::instance();
    if (!hasFixedSeed()) return t.text(QStringLiteral("imageGenSeedRandomGlobal"));
    return t.format(QStringLiteral("imageGenSeedFixed"),
                    {{QStringLiteral("seed"), QString::number(*m_draft.imageGenSeed)}});
}

// Text that is not a whole number in the 64-bit range removes the seed: " 42 " gives 42, while
// "4.2", "abc" and an empty text give none.
void PersonaEditorModel::setSeedText(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    changeDraft([&](auto &d) { d.imageGenSeed = ok ? std::optional<qint64>(value) : std::nullopt; });
}

void PersonaEditorModel::clearSeed()
{
    changeDraft([](auto &d) { d.imageGenSeed.reset(); });
}

QString PersonaEditorModel::preferredModelSubtitle() const
{
    const QString any = AppLocalizations::instance().text(QStringLiteral("preferredModelAny"));
    // Without a label for the stored choice the text for "any model" is shown.
    return PersonaLabels::personaPreferredBackendLabel(any, m_draft.defaultCloudProviderId, m_draft.defaultModelId,
                                                       m_draft.defaultProviderKind,
                                                       CloudApiService::instance().providers())
        .value_or(any);
}

// Stores kind, provider and model as one choice in one change. An empty provider id becomes none,
// which openParamsDialog reads as "the active provider".
void PersonaEditorModel::choosePreferredModel(const QString &providerKind, const QString &cloudProviderId,
                                              const QString &modelId)
{
    changeDraft([&](auto &d) {
        d.defaultProviderKind = providerKind;
        d.defaultCloudProviderId = cloudProviderId.isEmpty() ? std::nullopt : std::optional<QString>(cloudProviderId);
        d.defaultModelId = modelId;
    });
}

void PersonaEditorModel::clearPreferredModel()
{
    changeDraft([](auto &d) {
        // The three values describe one choice, so none of them may stay behind alone.
        d.defaultProviderKind.reset();
        d.defaultCloudProviderId.reset();
        d.defaultModelId.reset();
    });
}

bool PersonaEditorModel::hasChatModels() const
{
    return m_settings && !m_settings->chatAvailableModels().isEmpty();
}

QVariantList PersonaEditorModel::bindableModels() const
{
    QVariantList out;
    if (!m_settings) return out;
    for (const LMStudioModel &m : m_settings->chatAvailableModels()) {
        if (!m.isLLM()) continue;
        // The title is the part after the last slash: "org/model-7b" shows as "model-7b", and an
        // id without a slash is shown whole. The row's id stays complete, since that is what gets
        // bound.
        const QString title = m.id.section(QLatin1Char('/'), -1);
        QVariantMap row;
        row.insert(QStringLiteral("id"), m.id);
        row.insert(QStringLiteral("title"), title);
        row.insert(QStringLiteral("subtitle"), QString(m.arch + QStringLiteral(" \u2022 ") + m.quantization));
        out.append(row);
    }
    return out;
}

QVariantList PersonaEditorModel::providerChoices() const
{
    QVariantList local, cloud;
    for (const CloudApiProvider &p : CloudApiService::instance().providers()) {
        // Cloud rows share one kind and are told apart by id, while a local server's kind is the
        // name of its type. Local servers come first in the result.
        const bool isCloud = !CloudApiTypes::isFreeLocalServer(p.type);
        const QString kind = isCloud ? ProviderKinds::name(ProviderKind::cloud) : CloudApiTypes::name(p.type);
        const QVariantMap row{{QStringLiteral("id"), p.id},
                              {QStringLiteral("name"), p.name},
                              {QStringLiteral("kind"), kind},
                              {QStringLiteral("subtitle"), CloudApiTypes::displayName(p.type)},
                              {QStringLiteral("isCloud"), isCloud}};
        (isCloud ? cloud : local).append(row);
    }
    return local + cloud;
}

QVariantList PersonaEditorModel::onDeviceModels() const
{
    return PersonaChoices::readyOnDeviceModels();
}

// Returns at once and answers later through providerModelsLoaded, with either the chat models or
// an error text. An unknown provider id gives no answer.
void PersonaEditorModel::loadProviderModels(const QString &providerId)
{
    QPointer<PersonaEditorModel> self(this);
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its frame, whereas captures would die with the temporary lambda at the first
    // wait.
    [](QPointer<PersonaEditorModel> self, QString providerId) -> QCoro::Task<void> {
        // A copy, because the provider list may change while the request is under way.
        std::optional<CloudApiProvider> provider;
        for (const CloudApiProvider &p : CloudApiService::instance().providers())
            if (p.id == providerId) provider = p;
        if (!provider) co_return;
        QStringList ids;
        QString error;
        try {
            const QStringList received = co_await CloudApiService::instance().fetchModels(*provider);
            ids = LMStudioModel::chatModelIds(received);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // The editor may have been destroyed during the request. The id goes back with the result
        // so that a late answer can be matched to its provider.
        if (self) Q_EMIT self->providerModelsLoaded(providerId, ids, error);
    }(self, providerId);
}

QStringList PersonaEditorModel::sharedCategories() const
{
    QStringList out;
    // A QSet has no stable order, so the fixed list decides the order of the result.
    for (const QString &key : PersonaEditorDraft::memoryCategories())
        if (m_draft.sharedMemoryCategories.contains(key)) out.append(key);
    return out;
}

void PersonaEditorModel::toggleCategory(const QString &key)
{
    // Keeps keys outside the fixed list out of the set, whose size buildRecord compares with that
    // list.
    if (!PersonaEditorDraft::memoryCategories().contains(key)) return;
    changeDraft([&](auto &d) {
        if (!d.sharedMemoryCategories.remove(key)) d.sharedMemoryCategories.insert(key);
    });
}

void PersonaEditorModel::setShareMemories(bool v)
{
    changeDraft([&](auto &d) {
        d.shareMemories = v;
        // Sharing switched on with nothing ticked would share nothing, so all categories are
        // ticked then. A selection that is not empty survives switching off and on again within
        // the draft.
        if (v && d.sharedMemoryCategories.isEmpty()) {
            const QStringList &all = PersonaEditorDraft::memoryCategories();
            d.sharedMemoryCategories = QSet<QString>(all.begin(), all.end());
        }
    });
}

void PersonaEditorModel::setWriteScope(const QString &scope)
{
    changeDraft([&](auto &d) {
        // A scope other than "private" or "lore" counts as global.
        d.memoryWriteScope = scope == QLatin1String("private") ? MemoryScope::private_
                             : scope == QLatin1String("lore")  ? MemoryScope::lore
                                                               : MemoryScope::global;
    });
}

// The starting point for custom parameters: the preset stored for the preferred model if there is
// one, else the general settings. Without a preferred provider kind the active one is used to
// build the key.
ParamPreset PersonaEditorModel::basePreset() const
{
    if (!m_settings) return ParamPreset();
    const AppSettings &s = m_settings->settings();
    const QString kind = m_draft.defaultProviderKind.value_or(s.activeProviderKind);
    if (const std::optional<QString> key =
            ParamPresetKey::build(kind, m_draft.defaultModelId, m_draft.defaultCloudProviderId)) {
        if (const ParamPreset *stored = s.modelParamPresets.find(*key)) return *stored;
    }
    return ParamPresetResolver::fromSettings(s);
}

void PersonaEditorModel::setUseCustomParams(bool v)
{
    // The base is needed only for the first switch to on. Later the draft's own preset is used, so
    // switching off and on again keeps the edited values.
    const ParamPreset base = v && !m_draft.customParams ? basePreset() : ParamPreset();
    changeDraft([&](auto &d) {
        d.useCustomParams = v;
        if (v && !d.customParams) d.customParams = base;
    });
}

// Opens the dialog on the draft's preset, or on basePreset if it has none. The edited preset comes
// back through the callback into the draft and reaches the stored record with the next save.
void PersonaEditorModel::openParamsDialog()
{
    const ParamPreset preset = m_draft.customParams.value_or(basePreset());
    // Stays 0 without a preferred model or if the model is not in the available list.
    qint64 maxContext = 0;
    if (m_settings && hasPreferredModel()) {
        for (const LMStudioModel &m : m_settings->chatAvailableModels())
            if (m.id == *m_draft.defaultModelId) maxContext = m.maxContextLength;
    }
    const QString kind = m_draft.defaultProviderKind.value_or(m_settings ? m_settings->settings().activeProviderKind
                                                                         : QStringLiteral("lmStudio"));
    std::optional<CloudApiType> cloudType;
    bool isCloud = false;
    if (ProviderKinds::isCloudProviderKind(ProviderKinds::fromName(kind))) {
        const std::optional<QString> wanted =
            m_draft.defaultCloudProviderId ? m_draft.defaultCloudProviderId : std::optional<QString>();
        const std::optional<CloudApiProvider> active = CloudApiService::instance().activeProvider();
        for (const CloudApiProvider &p : CloudApiService::instance().providers()) {
            // A provider named in the draft must match by id; the active provider is considered
            // only if the draft names none. Without a match isCloud stays false and the type none.
            if ((wanted && p.id == *wanted) || (!wanted && active && p.id == active->id)) {
                isCloud = true;
                cloudType = p.type;
            }
        }
    }
    QPointer<PersonaEditorModel> self(this);
    m_paramsDialog->open(
        preset, maxContext,
        [self](const ParamPreset &edited) {
            // The callback may run long after this method has returned, so it holds a guarded
            // pointer instead of relying on this object.
            if (self) self->changeDraft([&](auto &d) { d.customParams = edited; });
        },
        m_draft.defaultModelId.value_or(QString()),
        ModelParametersVisibility::resolve(isCloud, m_draft.defaultModelId, kind, cloudType));
}

QVariantList PersonaEditorModel::templates() const
{
    QVariantList out;
    // The rows keep the order of PromptTemplates::all(), because applyTemplate takes the row
    // number as its index.
    for (const PromptTemplate &t : PromptTemplates::all())
        out.append(QVariantMap{{QStringLiteral("nameKey"), t.nameKey}, {QStringLiteral("icon"), t.icon}});
    return out;
}

QVariantList PersonaEditorModel::memoryCategoryChoices() const
{
    QVariantList out;
    for (const QString &key : PersonaEditorDraft::memoryCategories()) {
        QVariantMap row;
        row.insert(QStringLiteral("key"), key);
        // Only the label is translated; the key is what toggleCategory expects and what gets
        // stored.
        row.insert(QStringLiteral("label"), memoryCategoryLabel(key, AppLocalizations::instance()));
        out.append(row);
    }
    return out;
}

QVariantList PersonaEditorModel::accentColors() const
{
    return PersonaChoices::accentColors();
}

void PersonaEditorModel::save()
{
    // A QCoro task starts at once and runs on when its handle is dropped, so the result can be
    // ignored here.
    saveAwaited();
}

void PersonaEditorModel::close()
{
    // A save still waiting for its palette sees this flag when it resumes and ends without storing
    // anything.
    m_open = false;
    m_paramsDialog->close();
}

// Checks the draft, builds the record, waits for a palette if one is needed and then stores the
// result. True means that the record was handed to the settings; a refused or abandoned save gives
// false, and an empty name or content also sends a message.
QCoro::Task<bool> PersonaEditorModel::saveAwaited()
{
    // One save at a time: a second call during the palette wait would work from the same base and
    // write twice.
    if (m_saving || !m_settings) co_return false;
    const AppLocalizations &t = AppLocalizations::instance();
    if (m_draft.name.trimmed().isEmpty()) {
        Q_EMIT message(t.text(QStringLiteral("pleaseEnterPromptName")));
        co_return false;
    }
    if (m_draft.content.trimmed().isEmpty()) {
        Q_EMIT message(t.text(QStringLiteral("pleaseEnterPromptContent")));
        co_return false;
    }
    const Timestamp saveTime = Timestamp::now();
    // The latest stored record: what sync or the sprite screen wrote meanwhile survives.
    const std::optional<SystemPrompt> base = storedRecord();
    // A record deleted meanwhile is saved as a new one rather than lost.
    const PersonaEditorDraft draft = m_draft;
    SystemPrompt record = draft.buildRecord(base, saveTime);
    m_saving = true;
    Q_EMIT savingChanged();
    QPointer<PersonaEditorModel> self(this);
    // The only place where the method waits. From here on the editor may be closed or destroyed,
    // the provider replaced and the stored record changed, which the checks below deal with.
    if (draft.needsPalette(base, record)) record = co_await PersonaPalette::ensureCached(record);
    // Has to come before any member is used, since those belong to an object that may be gone.
    if (!self) co_return false;
    m_saving = false;
    Q_EMIT savingChanged();
    // m_saving is reset above this check, so an abandoned save does not block the next one.
    if (!m_open || !m_settings) co_return false;
    if (base) {
        // Written onto the record as it is stored now, keeping the fields the editor does not own.
        const std::optional<SystemPrompt> latest = storedRecord();
        if (latest) {
            // These two fields are edited elsewhere and may have changed during the wait; the copy
            // in the record dates from before it.
            record.alternateGreetings = latest->alternateGreetings;
            record.expressionSprites = latest->expressionSprites;
            if (!draft.needsPalette(base, record) && draft.keepsAvatar() && base->avatarPath == latest->avatarPath) {
                record.palettePrimary = latest->palettePrimary;
                record.paletteSecondary = latest->paletteSecondary;
            }
        }
        m_settings->updateSavedSystemPrompt(record);
        // If the edited prompt is the selected one, its text is also set as the current system
        // prompt, so that the two do not drift apart.
        if (m_settings->settings().selectedSystemPromptId == record.id) m_settings->updateSystemPrompt(record.content);
    } else {
        m_settings->addSystemPrompt(record);
    }
    m_initial = m_draft;
    Q_EMIT draftChanged();
    Q_EMIT saved();
    co_return true;
}

// The given service takes the place of the shared instance; null goes back to the shared one.
void PersonaEditorModel::setComfyService(ComfyUIService *service)
{
    m_comfy = service;
    Q_EMIT workflowsChanged();
}

// The first row is the global choice, then come the server's workflows, and last the stored path
// if the server does not list it. workflowIndex relies on the first row being the global one.
QVariantList PersonaEditorModel::workflowChoices() const
{
    const AppLocalizations &t = AppLocalizations::instance();
    const ComfyUIService &comfy = m_comfy ? *m_comfy : ComfyUIService::instance();
    QVariantList out;
    out.append(QVariantMap{{QStringLiteral("value"), globalWorkflowValue()},
                           {QStringLiteral("label"), t.text(QStringLiteral("personaComfyWorkflowUseGlobal"))}});
    const QString path = workflowPath();
    bool offered = false;
    for (const ComfyUiSavedWorkflow &option : comfy.workflowOptions()) {
        offered = offered || option.path == path;
        out.append(
            QVariantMap{{QStringLiteral("value"), option.path}, {QStringLiteral("label"), option.displayName()}});
    }
    // A stored choice the server no longer offers stays stored and visible.
    if (!path.isEmpty() && !offered) {
        out.append(QVariantMap{{QStringLiteral("value"), path},
                               {QStringLiteral("label"), t.format(QStringLiteral("personaComfyWorkflowUnavailable"),
                                                                  {{QStringLiteral("name"), path}})}});
    }
    return out;
}

// Finds the stored path among the rows. With two offered workflows and a stored path that is
// neither of them, that path is row 3; without a stored path the result is 0, the global row.
int PersonaEditorModel::workflowIndex() const
{
    const QString path = workflowPath();
    if (path.isEmpty()) return 0;
    const QVariantList choices = workflowChoices();
    for (qsizetype i = 1; i < choices.size(); ++i)
        if (choices.at(i).toMap().value(QStringLiteral("value")).toString() == path) return int(i);
    return 0;
}

void PersonaEditorModel::chooseWorkflow(const QString &value)
{
    changeDraft([&](auto &d) {
        // Both the empty text and the value of the global row mean "no choice of its own", which
        // is stored as none.
        if (value.isEmpty() || value == globalWorkflowValue())
            d.comfyUiWorkflowPath.reset();
        else
            d.comfyUiWorkflowPath = value;
    });
}

// Blank text is stored as none; other text is kept exactly as typed, with its outer spaces.
void PersonaEditorModel::setWorkflowJson(const QString &text)
{
    changeDraft([&](auto &d) {
        if (text.trimmed().isEmpty())
            d.comfyUiWorkflowJson.reset();
        else
            d.comfyUiWorkflowJson = text;
    });
}

// The persona's own JSON applies when no workflow is chosen or a built-in one is. With another
// workflow the stored JSON stays in the draft but has no effect.
bool PersonaEditorModel::workflowJsonEnabled() const
{
    const QString path = workflowPath();
    return path.isEmpty() || isComfyBuiltinWorkflowPath(path);
}

QString PersonaEditorModel::workflowJsonHelp() const
{
    const AppLocalizations &t = AppLocalizations::instance();
    // Asked first, so that stored JSON is not reported as active while the chosen workflow ignores
    // it.
    if (!workflowJsonEnabled()) return t.text(QStringLiteral("personaComfyWorkflowJsonIgnored"));
    if (!workflowJson().isEmpty())
        return t.format(QStringLiteral("personaComfyWorkflowJsonActive"),
                        {{QStringLiteral("length"), QString::number(workflowJson().size())}});
    return t.text(QStringLiteral("personaComfyWorkflowJsonHelper"));
}

QString PersonaEditorModel::workflowFooter() const
{
    const bool comfy = m_settings && m_settings->settings().imageGenProvider == QLatin1String("comfyui");
    return AppLocalizations::instance().text(comfy ? QStringLiteral("personaComfyWorkflowHelper")
                                                   : QStringLiteral("personaComfyWorkflowNotComfy"));
}

void PersonaEditorModel::refreshWorkflows()
{
    refreshWorkflowsAwaited();
}

// Asks the server for its workflows anew. Does nothing without settings, without a server address
// or while a refresh is running.
QCoro::Task<void> PersonaEditorModel::refreshWorkflowsAwaited()
{
    if (!m_settings || m_refreshingWorkflows) co_return;
    // Address and headers are copied before the wait, so the request does not depend on settings
    // that change meanwhile.
    const QString url = m_settings->settings().effectiveImageGenUrl();
    if (url.trimmed().isEmpty()) co_return;
    const std::optional<TextMap> headers = m_settings->settings().imageGenRelayHeaders();
    ComfyUIService *comfy = m_comfy ? m_comfy : &ComfyUIService::instance();
    m_refreshingWorkflows = true;
    Q_EMIT refreshingWorkflowsChanged();
    QPointer<PersonaEditorModel> self(this);
    // An exception that escaped here would leave m_refreshingWorkflows set, and later calls would
    // return at once.
    try {
        co_await comfy->refreshAll(url, headers);
    } catch (...) {
        // An unreachable or failing server leaves the options the client holds.
    }
    if (!self) co_return;
    m_refreshingWorkflows = false;
    Q_EMIT refreshingWorkflowsChanged();
    Q_EMIT workflowsChanged();
}
