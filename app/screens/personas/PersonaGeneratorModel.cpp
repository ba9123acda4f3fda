#include "screens/personas/PersonaGeneratorModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "providers/ModelLoadPresenter.h"
#include "providers/ProviderModelSetupPrompt.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/personas/PersonaChoices.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "utils/ModelNameTraits.h"

namespace
{

QString generatorIdTail(const QString &id)
{
    return id.section(QLatin1Char('/'), -1);
}

std::optional<ProviderKind> generatorActiveKind(const AppSettings &settings)
{
    return ProviderKinds::fromName(settings.activeProviderKind);
}

QString generatorText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString generatorBackendLabel(const QString &kind)
{
    const std::optional<ProviderKind> known = ProviderKinds::fromName(kind);
    if (known == ProviderKind::lmStudio) return QStringLiteral("LM Studio");
    if (known == ProviderKind::parvelDesktop) return RemoteHostBackends::displayName(kind);
    if (ProviderKinds::isOnDevice(known)) return l10nText("onDeviceProviderLabel");
    if (known == ProviderKind::ollama) return QStringLiteral("Ollama");
    if (known == ProviderKind::omlx) return QStringLiteral("oMLX");
    if (known == ProviderKind::cloud) return l10nText("addServerGroupCloud");
    return kind;
}

} // namespace

PersonaGeneratorModel::PersonaGeneratorModel(QObject *parent) : QObject(parent) {}

PersonaGeneratorModel::~PersonaGeneratorModel() = default;

void PersonaGeneratorModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    m_settings = provider;
    Q_EMIT settingsProviderChanged();
    Q_EMIT stateChanged();
}

SettingsProvider *PersonaGeneratorModel::settingsProvider() const
{
    return m_settings;
}

void PersonaGeneratorModel::setDescription(const QString &value)
{
    if (m_description == value) return;
    m_description = value;
    if (!m_busy) m_lastWasSurprise = false;
    Q_EMIT stateChanged();
}

QString PersonaGeneratorModel::draftName() const
{
    return m_draft ? m_draft->name : QString();
}

QString PersonaGeneratorModel::draftBio() const
{
    return m_draft ? m_draft->shortBio : QString();
}

QString PersonaGeneratorModel::draftPrompt() const
{
    return m_draft ? m_draft->systemPrompt : QString();
}

QString PersonaGeneratorModel::draftVoiceLabel() const
{
    if (!m_draft) return {};
    return m_draft->gender == QLatin1String("female") ? QStringLiteral("Bella") : QStringLiteral("Adam");
}

QString PersonaGeneratorModel::draftPackName() const
{
    return m_draft ? m_draft->pack.name : QString();
}

QString PersonaGeneratorModel::draftImage() const
{
    return m_draft ? QStringLiteral("qrc:/") + m_draft->pack.assetPath : QString();
}

QString PersonaGeneratorModel::modelDisplayNameFor(const AppSettings &settings, const SettingsProvider *provider)
{
    const std::optional<ProviderKind> kind = generatorActiveKind(settings);
    const QString none = l10nText("noModelSelected");
    if (ProviderKinds::isOnDevice(kind)) {
        const QString id = settings.selectedLocalModelId.value_or(QString());
        return id.isEmpty() ? none : generatorIdTail(id);
    }
    if (kind == ProviderKind::appleIntelligence) return QStringLiteral("Apple Intelligence");
    const QString selected = settings.selectedModel.value_or(QString());
    if (selected.isEmpty()) return none;
    if (provider) {
        std::optional<LMStudioModel> model = provider->resolveLmStudioModel(selected);
        if (!model) model = provider->_findModel(selected);
        if (model) {
            const QString name = model->displayName();
            return LMStudioModel::friendlyLabel(name.isEmpty() ? model->id : name);
        }
    }
    return generatorIdTail(selected);
}

bool PersonaGeneratorModel::modelLooksLikeReasoning(const AppSettings &settings, const SettingsProvider *provider)
{
    const std::optional<ProviderKind> kind = generatorActiveKind(settings);
    if (ProviderKinds::isOnDevice(kind))
        return ModelNameTraits::looksLikeReasoningModel(settings.selectedLocalModelId.value_or(QString()));
    const QString selected = settings.selectedModel.value_or(QString());
    if (kind == ProviderKind::lmStudio) {
        if (selected.isEmpty()) return false;
        std::optional<LMStudioModel> model = provider ? provider->resolveLmStudioModel(selected) : std::nullopt;
        if (!model && provider) model = provider->_findModel(selected);
        if (!model) return ModelNameTraits::looksLikeReasoningModel(selected);
        if (model->isReasoningModel()) return true;
        return ModelNameTraits::looksLikeReasoningModel(model->id, LMStudioModel::friendlyLabel(model->displayName()));
    }
    return ModelNameTraits::looksLikeReasoningModel(selected);
}

bool PersonaGeneratorModel::hasUsableModel(const AppSettings &settings, const SettingsProvider *provider)
{
    const std::optional<ProviderKind> kind = generatorActiveKind(settings);
    if (ProviderKinds::isOnDevice(kind)) return !settings.selectedLocalModelId.value_or(QString()).isEmpty();
    if (kind == ProviderKind::appleIntelligence) return true;
    if (ProviderKinds::isCloudProviderKind(kind)) {
        const std::optional<CloudApiProvider> cloud = provider ? provider->resolveCloudProvider() : std::nullopt;
        if (!cloud || cloud->effectiveBaseUrl().trimmed().isEmpty()) return false;
        return !cloud->selectedModel.value_or(settings.selectedModel.value_or(QString())).trimmed().isEmpty();
    }
    return !settings.selectedModel.value_or(QString()).isEmpty() && !settings.serverUrl.trimmed().isEmpty();
}

QString PersonaGeneratorModel::modelDisplayName() const
{
    return m_settings ? modelDisplayNameFor(m_settings->settings(), m_settings) : l10nText("noModelSelected");
}

bool PersonaGeneratorModel::showThinkingSwitch() const
{
    return m_settings && modelLooksLikeReasoning(m_settings->settings(), m_settings);
}

bool PersonaGeneratorModel::thinking() const
{
    if (m_thinkingOverride) return *m_thinkingOverride;
    return m_settings && m_settings->settings().reasoning != QLatin1String("off");
}

void PersonaGeneratorModel::setThinking(bool on)
{
    m_thinkingOverride = on;
    Q_EMIT stateChanged();
}

QString PersonaGeneratorModel::shownError(QString value)
{
    for (const char *prefix : {"Bad state: ", "Exception: ", "FormatException: "}) {
        const qsizetype at = value.indexOf(QLatin1String(prefix));
        if (at >= 0) value.remove(at, qsizetype(qstrlen(prefix)));
    }
    return value;
}

void PersonaGeneratorModel::setBusy(bool value)
{
    m_busy = value;
    Q_EMIT stateChanged();
}

QCoro::Task<bool> PersonaGeneratorModel::ensureReady()
{
    const std::weak_ptr<int> alive = m_life;
    if (!m_settings) co_return false;
    if (!hasUsableModel(m_settings->settings(), m_settings)) {
        const bool confirmed = co_await ProviderModelSetupPrompt::show(m_settings);
        if (alive.expired() || !m_settings) co_return false;
        if (!confirmed || !hasUsableModel(m_settings->settings(), m_settings)) co_return false;
    }
    const AppSettings settings = m_settings->settings();
    const std::optional<ProviderKind> kind = generatorActiveKind(settings);
    if (ProviderKinds::isOnDevice(kind)) {
        const bool ready = co_await OnDeviceLLMService::instance().isReady(settings);
        if (alive.expired()) co_return false;
        if (!ready) {
            m_error = QStringLiteral("No on-device model is ready. Download one in Settings → On-Device Models.");
            co_return false;
        }
    } else if (kind == ProviderKind::lmStudio) {
        const QString selected = settings.selectedModel.value_or(QString());
        if (selected.isEmpty()) co_return false;
        QPointer<SettingsProvider> provider = m_settings;
        if (!co_await provider->prepareModelForLmStudioUse(selected, nullptr)) co_return false;
        if (alive.expired() || !provider) co_return false;
        const std::optional<LMStudioModel> model = provider->resolveLmStudioModel(selected);
        if (!model || model->state != QLatin1String("loaded")) {
            const bool loaded = co_await provider->loadSpecificModel(model ? model->id : selected, nullptr);
            if (alive.expired() || !provider) co_return false;
            if (!loaded) {
                const QString error = provider->connectionError().value_or(QString());
                m_error = error.isEmpty() ? QStringLiteral("Could not load the selected model in LM Studio.") : error;
                co_return false;
            }
        }
    }
    co_return true;
}

QCoro::Task<> PersonaGeneratorModel::generateAwaited(bool surprise)
{
    if (m_busy) co_return;
    const std::weak_ptr<int> alive = m_life;
    m_lastWasSurprise = surprise;
    const QString description = m_description.trimmed();
    if (!surprise && description.isEmpty()) {
        m_error = QStringLiteral("Describe the kind of persona you want.");
        Q_EMIT stateChanged();
        co_return;
    }
    std::optional<QString> previous;
    if (surprise && m_draft) previous = m_draft->name + QStringLiteral(": ") + m_draft->shortBio;
    const bool allowThinking = showThinkingSwitch() && thinking();
    m_error.clear();
    m_draft.reset();
    setBusy(true);
    if (!co_await ensureReady()) {
        if (!alive.expired()) setBusy(false);
        co_return;
    }
    if (alive.expired() || !m_settings) co_return;
    QString failure;
    try {
        GeneratedPersonaDraft draft = co_await PersonaGeneratorService::instance().generate(
            description, surprise, allowThinking, previous, m_settings->settings(), m_settings->resolveCloudProvider());
        if (alive.expired()) co_return;
        m_draft = std::move(draft);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired()) co_return;
    if (!failure.isEmpty()) m_error = shownError(failure);
    setBusy(false);
}

void PersonaGeneratorModel::generate()
{
    generateAwaited(false);
}

void PersonaGeneratorModel::surprise()
{
    generateAwaited(true);
}

void PersonaGeneratorModel::regenerate()
{
    generateAwaited(m_lastWasSurprise);
}

void PersonaGeneratorModel::prepareSaveOptions()
{
    if (!m_draft) return;
    m_saveName = m_draft->name;
    m_speakerId = m_draft->gender == QLatin1String("female") ? 1 : 5;
    m_color.reset();
    m_modelId.reset();
    m_providerKind.reset();
    Q_EMIT saveOptionsChanged();
}

void PersonaGeneratorModel::setSaveName(const QString &name)
{
    if (m_saveName == name) return;
    m_saveName = name;
    Q_EMIT saveOptionsChanged();
}

void PersonaGeneratorModel::setSpeakerId(int id)
{
    if (m_speakerId == id) return;
    m_speakerId = id;
    Q_EMIT saveOptionsChanged();
}

QString PersonaGeneratorModel::speakerName() const
{
    return TtsLanguageCatalog::speakerDisplayName(m_speakerId);
}

QVariantList PersonaGeneratorModel::speakers() const
{
    QVariantList out;
    for (const TtsSpeaker &speaker : TtsLanguageCatalog::speakersFor(std::nullopt))
        out.append(speaker.toMap());
    return out;
}

QColor PersonaGeneratorModel::color() const
{
    return m_color.value_or(QColor());
}

QVariantList PersonaGeneratorModel::accentColors() const
{
    return PersonaChoices::accentColors();
}

void PersonaGeneratorModel::chooseColor(const QColor &value)
{
    m_color = value;
    Q_EMIT saveOptionsChanged();
}

void PersonaGeneratorModel::clearColor()
{
    m_color.reset();
    Q_EMIT saveOptionsChanged();
}

void PersonaGeneratorModel::chooseModel(const QString &providerKind, const QString &modelId)
{
    m_providerKind = providerKind;
    m_modelId = modelId;
    Q_EMIT saveOptionsChanged();
}

void PersonaGeneratorModel::clearModel()
{
    m_providerKind.reset();
    m_modelId.reset();
    Q_EMIT saveOptionsChanged();
}

QString PersonaGeneratorModel::modelSubtitle() const
{
    if (!m_modelId) return generatorText("preferredModelAny");
    const QString name = generatorIdTail(*m_modelId);
    return m_providerKind ? generatorBackendLabel(*m_providerKind) + QStringLiteral(" • ") + name : name;
}

QString PersonaGeneratorModel::serverSectionLabel() const
{
    QString kind = QStringLiteral("lmStudio");
    if (m_settings && m_settings->settings().isRemoteActive &&
        RemoteHostBackends::usesLmStudioHttp(m_settings->settings().activeProviderKind))
        kind = m_settings->settings().activeProviderKind;
    return generatorBackendLabel(kind);
}

QVariantList PersonaGeneratorModel::serverModels() const
{
    QVariantList out;
    if (!m_settings) return out;
    QString kind = QStringLiteral("lmStudio");
    if (m_settings->settings().isRemoteActive &&
        RemoteHostBackends::usesLmStudioHttp(m_settings->settings().activeProviderKind))
        kind = m_settings->settings().activeProviderKind;
    for (const LMStudioModel &m : m_settings->chatAvailableModels()) {
        const QString name = m.displayName();
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("kind"), kind},
                               {QStringLiteral("title"), LMStudioModel::friendlyLabel(name.isEmpty() ? m.id : name)},
                               {QStringLiteral("subtitle"), QString(m.arch + QStringLiteral(" • ") + m.quantization)}});
    }
    return out;
}

QVariantList PersonaGeneratorModel::onDeviceModels() const
{
    return PersonaChoices::readyOnDeviceModels();
}

bool PersonaGeneratorModel::confirmSave()
{
    if (m_saveName.trimmed().isEmpty()) {
        Q_EMIT message(generatorText("pleaseEnterPromptName"));
        return false;
    }
    saveAwaited();
    return true;
}

QCoro::Task<> PersonaGeneratorModel::saveAwaited()
{
    if (!m_draft || !m_settings || m_busy) co_return;
    const std::weak_ptr<int> alive = m_life;
    m_error.clear();
    setBusy(true);
    QPointer<SettingsProvider> settings = m_settings;
    QString failure;
    std::optional<SystemPrompt> stored;
    try {
        stored = co_await PersonaGeneratorService::instance().saveDraft(
            *m_draft, m_saveName.trimmed(), m_speakerId,
            m_color ? std::optional<qint64>(qint64(m_color->rgba())) : std::nullopt, m_modelId, m_providerKind,
            !m_color.has_value(), *settings);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired()) co_return;
    if (stored) {
        m_busy = false;
        Q_EMIT saved(stored->id);
        Q_EMIT stateChanged();
        co_return;
    }
    m_error = failure.startsWith(QLatin1String("Bad state: ")) ? failure.mid(11) : failure;
    setBusy(false);
}
