/*
 * Builds a two-step choice: places with their model counts, then the models of one place.
 * sources() takes a snapshot of settings, providers, downloads and server answers, and static
 * functions turn it into options, rows or a suggested mix. start() shows step 1 and asks the local
 * servers for their models; chooseOption() moves to step 2, fetching live for LM Studio and the
 * home host; pick() hands the row's contestant to the set-up model. Answers arrive late, so
 * m_generation, raised by start() and by each valid choice, tells a coroutine whether its answer
 * still belongs to what is shown.
 */
#include "screens/arena/ArenaModelPicker.h"

#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/arena/ArenaSetupModel.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QDebug>

#include <algorithm>

namespace
{
// Zero gives the caller's own wording, 1 gives "1 model" and 3 gives "3 models".
QString countedModels(int n, const QString &none)
{
    if (n == 0) return none;
    return QString::number(n) + (n == 1 ? QStringLiteral(" model") : QStringLiteral(" models"));
}

int chatModelCount(const QList<LMStudioModel> &models)
{
    return int(std::count_if(models.begin(), models.end(), [](const LMStudioModel &m) { return m.isLLM(); }));
}

// These four types must match the cases of placeOfType(). A type added here but not there would be
// filed under cloud, and modelsFor() would then build its contestants with the kind "cloud".
bool isLocalServerType(CloudApiType type)
{
    return type == CloudApiType::ollama || type == CloudApiType::omlx || type == CloudApiType::jan ||
           type == CloudApiType::unsloth;
}

// The running number keeps ids apart within one list, and the colour is part of the id too: prefix
// "pick_ollama_", number 2 and colour 255 give "pick_ollama_2_255".
QString arenaIdOf(const QString &prefix, int n, quint32 color)
{
    return prefix + QString::number(n) + QLatin1Char('_') + QString::number(color);
}

// The place of a local server type; cloud for every hosted type.
ArenaModelPicker::Place placeOfType(CloudApiType type)
{
    switch (type) {
    case CloudApiType::ollama:
        return ArenaModelPicker::Place::ollama;
    case CloudApiType::omlx:
        return ArenaModelPicker::Place::omlx;
    case CloudApiType::jan:
        return ArenaModelPicker::Place::jan;
    case CloudApiType::unsloth:
        return ArenaModelPicker::Place::unsloth;
    default:
        return ArenaModelPicker::Place::cloud;
    }
}

QString iconOfType(CloudApiType type)
{
    switch (type) {
    case CloudApiType::ollama:
        return QStringLiteral("terminal");
    case CloudApiType::omlx:
        return QStringLiteral("memory");
    case CloudApiType::jan:
        return QStringLiteral("bolt");
    case CloudApiType::unsloth:
        return QStringLiteral("science");
    default:
        return QStringLiteral("cloud");
    }
}

// Empty when the device is unknown or the verdict is neither tight nor blocked; joinedParts() then
// leaves the note out along with its separator.
QString fitNote(const LocalModelSpec &model, const std::optional<DeviceCapability> &device)
{
    if (!device) return {};
    switch (DeviceCapabilityService::instance().verdict(model, device)) {
    case ModelFit::tight:
        return QStringLiteral("Tight on RAM");
    case ModelFit::blocked:
        return QStringLiteral("May not fit");
    default:
        return {};
    }
}

// Sort key for the suggestions, lowest first. With no device data every model scores 1, so the
// stable sort in suggestedContestants() keeps the order of the downloads.
int fitScoreOf(const LocalModelSpec &model, const std::optional<DeviceCapability> &device)
{
    if (!device) return 1;
    switch (DeviceCapabilityService::instance().verdict(model, device)) {
    case ModelFit::runs:
        return 0;
    case ModelFit::tight:
        return 1;
    default:
        return 3;
    }
}

QString joinedParts(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty()) kept << p;
    return kept.join(QStringLiteral(" · "));
}
} // namespace

// These names are more than labels: they go into the ids of picked contestants, and for local
// servers they are also the kind passed to ArenaContestant.
QString ArenaModelPicker::placeName(Place place)
{
    switch (place) {
    case Place::onDevice:
        return QStringLiteral("onDevice");
    case Place::lmStudio:
        return QStringLiteral("lmStudio");
    case Place::parvelHome:
        return QStringLiteral("parvelHome");
    case Place::ollama:
        return QStringLiteral("ollama");
    case Place::omlx:
        return QStringLiteral("omlx");
    case Place::jan:
        return QStringLiteral("jan");
    case Place::unsloth:
        return QStringLiteral("unsloth");
    case Place::cloud:
        return QStringLiteral("cloud");
    }
    return {};
}

ArenaModelPicker::ArenaModelPicker(QObject *parent) : QObject(parent) {}

// Setting a provider rebuilds no list; the new one is first read at the next call of sources().
// The pointer is a QPointer, so it turns null by itself if the provider is destroyed.
void ArenaModelPicker::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    m_settings = provider;
    Q_EMIT settingsProviderChanged();
}

SettingsProvider *ArenaModelPicker::settingsProvider() const
{
    return m_settings;
}

ArenaSetupModel *ArenaModelPicker::setupModel() const
{
    return m_setup;
}

void ArenaModelPicker::setSetupModel(ArenaSetupModel *model)
{
    if (m_setup == model) return;
    m_setup = model;
    Q_EMIT setupModelChanged();
}

ArenaModelPicker::Sources ArenaModelPicker::sources() const
{
    if (m_sourcesForTesting) {
        Sources s = m_sourcesForTesting();
        // Answers gathered by listProvider() are laid over the handed-in ones and win for the same
        // provider id, so a test can watch a listing take effect.
        for (auto it = m_listed.cbegin(); it != m_listed.cend(); ++it)
            s.listed.insert(it.key(), it.value());
        return s;
    }
    Sources s;
    // With no provider set, the snapshot keeps default settings and has no server models or remote
    // back-ends; the sources below do not depend on it.
    if (m_settings) {
        s.settings = m_settings->settings();
        // The holder lists the active server's models: they are LM Studio's (or
        // the home host's) only while that is the active back-end. Another
        // server's models raced as LM Studio's would go to LM Studio's port.
        if (ProviderKinds::usesLmStudioHttp(m_settings->settings().providerKind()))
            s.availableModels = m_settings->availableModels();
        s.visibleRemoteBackends = m_settings->remoteHost().visibleRemoteBackends();
    }
    s.providers = CloudApiService::instance().providers();
    s.ready = LocalModelDownloadService::instance().readyEntries();
    s.device = DeviceCapabilityService::instance().cached();
    s.listed = m_listed;
    return s;
}

quint32 ArenaModelPicker::pickColor() const
{
    // The set-up model picks the next colour for its race. Without one, the first palette colour
    // is used, or 0 if the palette were empty.
    return m_setup ? m_setup->nextColor() : ArenaSetupModel::palette().value(0);
}

// With "b" selected and suggestions "a" and "b", the result is "b", "a": the selection leads and
// is not repeated.
QStringList ArenaModelPicker::cloudModelIds(const CloudApiProvider &provider)
{
    QStringList ids;
    if (provider.selectedModel && !provider.selectedModel->isEmpty()) ids << *provider.selectedModel;
    for (const QString &id : CloudApiTypes::suggestedModels(provider.type))
        if (!ids.contains(id)) ids << id;
    return ids;
}

QList<ArenaModelPicker::OfferedModel> ArenaModelPicker::offeredModels(const CloudApiProvider &provider,
                                                                      const Sources &sources)
{
    QList<OfferedModel> out;
    const QStringList suggestions = CloudApiTypes::suggestedModels(provider.type);
    const auto listed = sources.listed.constFind(provider.id);
    // Hosted types take this branch even if a listing exists for them, and so does a local server
    // with no answer yet. What is offered here is a guess from the settings, not something the
    // server confirmed.
    if (!isLocalServerType(provider.type) || listed == sources.listed.constEnd() || listed->isEmpty()) {
        for (const QString &id : cloudModelIds(provider))
            out << OfferedModel{id, suggestions.contains(id)};
        return out;
    }
    // The server said what it has: a model it lacks would only fail in the race.
    QStringList ids = *listed;
    // Moves the selected model to the front without doubling it: listed a, b, c with c selected
    // becomes c, a, b. A selected model that the server did not list is left out altogether.
    if (provider.selectedModel && ids.contains(*provider.selectedModel)) {
        ids.removeAll(*provider.selectedModel);
        ids.prepend(*provider.selectedModel);
    }
    for (const QString &id : std::as_const(ids))
        out << OfferedModel{id, suggestions.contains(id)};
    return out;
}

// Order matters, because the view sends back a row index into this list. On-device comes first,
// then either the host's shared back-ends or a plain LM Studio row, then the configured providers.
// Places with no models still get a row, with a count of 0, which providerRows() reports as not
// enabled.
QList<ArenaModelPicker::Option> ArenaModelPicker::providersFor(const Sources &s)
{
    QList<Option> out;
    const int ready = int(s.ready.size());
    // On Linux the downloaded models run on this computer, not on a phone.
    out << Option{Place::onDevice, QStringLiteral("This computer"),
                  ready == 0
                      ? QStringLiteral("No downloads yet")
                      : QString::number(ready) + (ready == 1 ? QStringLiteral(" model") : QStringLiteral(" models")) +
                            QStringLiteral(" ready"),
                  QStringLiteral("computer"), ready};
    const int m = chatModelCount(s.availableModels);
    const QString lmSubtitle = countedModels(m, QStringLiteral("Connect in Settings"));
    if (s.settings.isRemoteActive) {
        const RemoteHostSettings remote = RemoteHostSettings::of(s.settings);
        for (const QString &kind : s.visibleRemoteBackends) {
            // The kind is text from the host, so it may match nothing. A kind that is neither of
            // the two named back-ends nor a local server type adds no row.
            const std::optional<ProviderKind> backend = ProviderKinds::fromName(kind);
            if (backend == ProviderKind::parvelDesktop) {
                out << Option{Place::parvelHome, RemoteHostBackends::displayName(kind),
                              QStringLiteral("Models on this computer"), QStringLiteral("home"), m};
            } else if (backend == ProviderKind::lmStudio) {
                out << Option{Place::lmStudio, RemoteHostBackends::remoteListLabel(kind, remote), lmSubtitle,
                              QStringLiteral("computer"), m};
            } else if (const std::optional<CloudApiType> type = CloudApiTypes::forProviderKind(kind);
                       type && isLocalServerType(*type)) {
                // The first configured provider of the type stands for the host's server. If there
                // is none, the row is still listed, with a count of 0 and no provider.
                std::optional<CloudApiProvider> provider;
                for (const CloudApiProvider &p : s.providers)
                    if (p.type == *type) {
                        provider = p;
                        break;
                    }
                const int c = provider ? int(offeredModels(*provider, s).size()) : 0;
                out << Option{placeOfType(*type),
                              RemoteHostBackends::remoteListLabel(kind, remote),
                              c == 0 ? QStringLiteral("No models listed")
                                     : QString::number(c) + QStringLiteral(" models"),
                              RemoteHostBackends::iconFor(kind),
                              c,
                              provider};
            }
        }
    } else {
        out << Option{Place::lmStudio, QStringLiteral("LM Studio"), lmSubtitle, QStringLiteral("computer"), m};
    }
    for (const CloudApiProvider &p : s.providers) {
        const bool local = isLocalServerType(p.type);
        // The host's rows stand for its local servers while remote access is on.
        if (local && s.settings.isRemoteActive) continue;
        const int c = int(offeredModels(p, s).size());
        // Only a local server without a name falls back to the display name of its type; a cloud
        // provider shows its own name even when that is empty.
        const QString label = !p.name.isEmpty() || !local ? p.name : CloudApiTypes::displayName(p.type);
        const QString none = local ? QStringLiteral("No models listed") : QStringLiteral("No models");
        out << Option{placeOfType(p.type), label, c == 0 ? none : QString::number(c) + QStringLiteral(" models"),
                      iconOfType(p.type),  c,     p};
    }
    return out;
}

// Uses only the snapshot and asks no server. Downloads and LM Studio models come straight from it,
// while the remaining places need the provider carried in the option. Each row holds a finished
// contestant, so pick() has nothing left to look up.
QList<ArenaModelPicker::Pickable> ArenaModelPicker::modelsFor(const Option &option, const Sources &s, quint32 color)
{
    QList<Pickable> out;
    const QString prefix = QStringLiteral("pick_") + placeName(option.id) + QLatin1Char('_');
    int n = 0;
    switch (option.id) {
    case Place::onDevice:
        for (const LocalModelEntry &entry : s.ready) {
            const ArenaContestant c =
                ArenaContestant::fromCatalogueModel(entry.info, arenaIdOf(prefix, n++, color), color);
            out << Pickable{c.displayName, joinedParts({c.modelSummary(), fitNote(entry.info, s.device)}), c};
        }
        return out;
    case Place::lmStudio:
    case Place::parvelHome: {
        const QString kind =
            option.id == Place::parvelHome ? QStringLiteral("parvelDesktop") : QStringLiteral("lmStudio");
        for (const LMStudioModel &m : s.availableModels) {
            // Models that are not LLMs are skipped before the number is used, so the ids stay
            // consecutive and the row count agrees with chatModelCount().
            if (!m.isLLM()) continue;
            const ArenaContestant c = ArenaContestant::fromLmStudio(m, arenaIdOf(prefix, n++, color), color, kind);
            out << Pickable{c.displayName, c.modelSummary(), c};
        }
        return out;
    }
    default:
        break;
    }
    // A host row may come without a configured provider, and then there is nothing to list.
    if (!option.provider) return out;
    const CloudApiProvider &p = *option.provider;
    const bool local = isLocalServerType(p.type);
    const QString kind = local ? placeName(placeOfType(p.type)) : QStringLiteral("cloud");
    for (const OfferedModel &model : offeredModels(p, s)) {
        const QString id = arenaIdOf(prefix, n++, color);
        const ArenaContestant c = local ? ArenaContestant::fromLocalServerProvider(p.id, model.id, kind, id, color)
                                        : ArenaContestant::cloud(p.id, model.id, id, color);
        out << Pickable{c.displayName,
                        model.suggested ? c.providerLabel() + QStringLiteral(" · Suggested") : c.providerLabel(), c};
    }
    return out;
}

// Counterpart of modelsFor() for a list just fetched from the server. The subtitle also carries
// the model id.
QList<ArenaModelPicker::Pickable> ArenaModelPicker::liveModels(const QList<LMStudioModel> &models, const QString &kind,
                                                               quint32 color)
{
    QList<Pickable> out;
    int n = 0;
    for (const LMStudioModel &m : models) {
        if (!m.isLLM()) continue;
        const ArenaContestant c =
            ArenaContestant::fromLmStudio(m, arenaIdOf(QStringLiteral("pick_lm_"), n++, color), color, kind);
        out << Pickable{c.displayName, joinedParts({c.modelSummary(), m.id}), c};
    }
    return out;
}

// Fills up to two places in order of preference: the best-fitting download, an LM Studio model, a
// local server's model, then further downloads. Two usable downloads plus an LM Studio model
// therefore give one download and the LM Studio model; without any server, both downloads are
// taken.
QList<ArenaContestant> ArenaModelPicker::suggestedContestants(const Sources &s)
{
    QList<LocalModelEntry> ready = s.ready;
    // A stable sort, so downloads that fit equally well stay in the order they came in.
    std::stable_sort(ready.begin(), ready.end(), [&](const LocalModelEntry &a, const LocalModelEntry &b) {
        return fitScoreOf(a.info, s.device) < fitScoreOf(b.info, s.device);
    });
    // An unknown device blocks nothing: without device data, every download may be suggested.
    const auto blocked = [&](const LocalModelEntry &e) {
        return s.device && DeviceCapabilityService::instance().verdict(e.info, s.device) == ModelFit::blocked;
    };
    const QList<quint32> &palette = ArenaSetupModel::palette();
    QList<ArenaContestant> out;
    int k = 0;
    // k counts the contestants added so far, so neighbours get successive colours, and the modulo
    // starts over at the end of the palette. The palette must not be empty, or this would divide
    // by zero.
    const auto colorOf = [&] { return palette.at(k % palette.size()); };
    const auto full = [&] { return out.size() >= 2; };

    int onDevice = 0;
    for (const LocalModelEntry &e : ready) {
        if (blocked(e)) continue;
        out << ArenaContestant::fromCatalogueModel(
            e.info, QStringLiteral("sug_") + e.info.id + QLatin1Char('_') + QString::number(k), colorOf());
        ++k;
        ++onDevice;
        break;
    }
    if (!full()) {
        for (const LMStudioModel &m : s.availableModels) {
            if (!m.isLLM()) continue;
            out << ArenaContestant::fromLmStudio(
                m, QStringLiteral("sug_lm_") + m.id + QLatin1Char('_') + QString::number(k), colorOf(),
                QStringLiteral("lmStudio"));
            ++k;
            break;
        }
    }
    if (!full()) {
        for (const CloudApiProvider &p : s.providers) {
            if (!isLocalServerType(p.type)) continue;
            // The provider's selected model is preferred, then the first suggestion for its type.
            // Both may be missing, in which case the name stays empty and, unless the server's
            // listing supplies one, the next provider is tried.
            QString model = p.selectedModel.value_or(QString());
            if (model.isEmpty()) model = CloudApiTypes::suggestedModels(p.type).value(0);
            // A server that listed its models is raced with one it has.
            if (const QList<OfferedModel> offered = offeredModels(p, s);
                s.listed.contains(p.id) && !offered.isEmpty() &&
                std::none_of(offered.begin(), offered.end(), [&](const OfferedModel &o) { return o.id == model; }))
                model = offered.front().id;
            if (model.isEmpty()) continue;
            const QString kind = placeName(placeOfType(p.type));
            // The last argument keeps only what follows the final slash: "org/model-7b" becomes
            // "model-7b", and an id without a slash is passed whole.
            out << ArenaContestant::fromLocalServerProvider(p.id, model, kind,
                                                            QStringLiteral("sug_") + CloudApiTypes::name(p.type) +
                                                                QLatin1Char('_') + model + QLatin1Char('_') +
                                                                QString::number(k),
                                                            colorOf(), model.section(QLatin1Char('/'), -1));
            ++k;
            break;
        }
    }
    // Starts after the download taken above, if there was one. The check by model id below also
    // keeps a download out when a contestant from another place already has the same id.
    for (qsizetype i = onDevice; i < ready.size() && !full(); ++i) {
        const LocalModelEntry &e = ready.at(i);
        if (blocked(e)) continue;
        const bool taken =
            std::any_of(out.begin(), out.end(), [&](const ArenaContestant &c) { return c.modelId == e.info.id; });
        if (taken) continue;
        out << ArenaContestant::fromCatalogueModel(
            e.info, QStringLiteral("sug2_") + e.info.id + QLatin1Char('_') + QString::number(k), colorOf());
        ++k;
    }
    return out.mid(0, 2);
}

// One row per option in the same order, since chooseOption() takes the row number as an index into
// m_options. The enabled flag follows the same rule by which a choice is refused: no models, no
// step 2.
QVariantList ArenaModelPicker::providerRows() const
{
    QVariantList out;
    for (const Option &o : m_options)
        out << QVariantMap{{QStringLiteral("label"), o.label},
                           {QStringLiteral("subtitle"), o.subtitle},
                           {QStringLiteral("icon"), o.icon},
                           {QStringLiteral("count"), o.count},
                           {QStringLiteral("enabled"), o.count > 0}};
    return out;
}

QVariantList ArenaModelPicker::modelRows() const
{
    QVariantList out;
    for (const Pickable &p : m_models)
        out << QVariantMap{{QStringLiteral("title"), p.title}, {QStringLiteral("subtitle"), p.subtitle}};
    return out;
}

// Raising the generation makes a live fetch still under way drop its result. m_listed is kept, so
// servers that answered earlier show their real counts at once, before the new answers come in.
void ArenaModelPicker::start()
{
    ++m_generation;
    m_chosen.reset();
    m_models.clear();
    m_loading = false;
    m_options = providersFor(sources());
    Q_EMIT changed();
    listLocalServers();
}

void ArenaModelPicker::listLocalServers()
{
    // Tests that hand in their sources ask no server unless they hand in the listing too.
    if (m_sourcesForTesting && !m_providerListing) return;
    for (const Option &o : std::as_const(m_options)) {
        // A server whose answer is still outstanding is not asked a second time, even if step 1 is
        // opened again meanwhile.
        if (!o.provider || !isLocalServerType(o.provider->type) || m_listing.contains(o.provider->id)) continue;
        // Marked before the call, because listProvider() takes the mark off once the answer is in.
        // chooseOptionAwaited() reads the mark to decide whether to show step 2 as loading.
        m_listing.insert(o.provider->id);
        listProvider(*o.provider, m_generation);
    }
}

// The provider is passed by value because the option it came from may be replaced while the
// coroutine waits. A failed request is only logged and leaves the id list empty, so it is handled
// like a server that listed nothing.
QCoro::Task<void> ArenaModelPicker::listProvider(CloudApiProvider provider, int generation)
{
    QPointer<ArenaModelPicker> self(this);
    QStringList ids;
    try {
        if (m_providerListing)
            ids = co_await m_providerListing(provider);
        else
            ids = co_await CloudApiService::instance().fetchModels(provider);
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Arena: ") + provider.name + QStringLiteral(" did not list its models: ") +
                                 QString::fromUtf8(e.what());
    }
    // The picker may have been destroyed during the wait, so this must come before any member is
    // touched.
    if (!self) co_return;
    m_listing.remove(provider.id);
    ids = LMStudioModel::chatModelIds(ids);
    // An empty result also removes an earlier answer, which sends offeredModels() back to the
    // selected model and the suggestions.
    if (ids.isEmpty())
        m_listed.remove(provider.id);
    else
        m_listed.insert(provider.id, ids);
    // Choosing a place raises the generation, so the answer that step 2 is waiting for looks
    // outdated by number alone. The second condition lets it through when it belongs to the chosen
    // provider; otherwise that step would stay on loading. Other outdated answers are stored above
    // but do not touch the view.
    if (generation != m_generation && !(m_chosen && m_chosen->provider && m_chosen->provider->id == provider.id))
        co_return;
    const Sources now = sources();
    // In step 1 the answer can change a count, so all options are rebuilt. In step 2 only the
    // chosen provider's answer replaces the rows.
    if (!m_chosen) {
        m_options = providersFor(now);
    } else if (m_chosen->provider && m_chosen->provider->id == provider.id) {
        m_models = modelsFor(*m_chosen, now, pickColor());
        m_loading = false;
    }
    Q_EMIT changed();
}

void ArenaModelPicker::back()
{
    start();
}

void ArenaModelPicker::chooseOption(int index)
{
    chooseOptionAwaited(index);
}

// Sets up step 2 in one of three ways. LM Studio and the home host start empty and are fetched
// live, a local server still being asked waits for listProvider() to fill the rows, and any other
// place gets its rows at once from the snapshot. An index out of range or a place without models
// changes nothing.
QCoro::Task<void> ArenaModelPicker::chooseOptionAwaited(int index)
{
    if (index < 0 || index >= m_options.size() || m_options.at(index).count <= 0) co_return;
    QPointer<ArenaModelPicker> self(this);
    // A copy, not a reference: m_options can be rebuilt during the fetch below, and the option is
    // needed again afterwards.
    const Option option = m_options.at(index);
    const int generation = ++m_generation;
    m_chosen = option;
    const Sources now = sources();
    const quint32 color = pickColor();
    const bool live = option.id == Place::lmStudio || option.id == Place::parvelHome;
    // A local server still answering what it has: its list comes with the answer.
    const bool asking = option.provider && m_listing.contains(option.provider->id);
    m_models = live || asking ? QList<Pickable>{} : modelsFor(option, now, color);
    m_loading = live || asking;
    // Sent before the fetch, so the view moves to step 2 and shows loading while the server is
    // asked.
    Q_EMIT changed();
    if (!live) co_return;
    const QString kind = option.id == Place::parvelHome ? QStringLiteral("parvelDesktop") : QStringLiteral("lmStudio");
    QList<Pickable> rows;
    bool fetched = false;
    try {
        QList<LMStudioModel> models;
        if (m_liveFetch)
            models = co_await m_liveFetch(kind);
        else if (m_settings)
            models = co_await m_settings->fetchModelsForBackend(kind);
        else
            throw std::runtime_error("no settings");
        rows = liveModels(models, kind, color);
        fetched = true;
    } catch (...) {
        // The cached list stands in, without a message.
    }
    // Going back, reopening or choosing another place raises the generation, and this result would
    // then overwrite rows that belong to something else. The pointer is tested first because
    // m_generation is itself a member.
    if (!self || generation != m_generation) co_return;
    // Only a failed fetch falls back to the cached models; a server that truly answered with none
    // leaves the list empty. The sources are read again, since they may have changed during the
    // wait.
    if (!fetched) rows = modelsFor(option, sources(), color);
    m_models = rows;
    m_loading = false;
    Q_EMIT changed();
}

// The result tells the caller whether to close the sheet, not whether a model was added: a full
// race gives a message and still returns true. It is false only for a row out of range or when no
// set-up model is set.
bool ArenaModelPicker::pick(int row)
{
    if (row < 0 || row >= m_models.size() || !m_setup) return false;
    if (!m_setup->canAdd()) {
        Q_EMIT message(QStringLiteral("Up to 4 per race."));
        return true;
    }
    m_setup->addContestant(m_models.at(row).contestant);
    return true;
}

// Replaces whatever is in the race, but only once there is something to put there: with no
// suggestions the race stays as it was and the user gets a message.
void ArenaModelPicker::suggestMix()
{
    if (!m_setup) return;
    const QList<ArenaContestant> suggestions = suggestedContestants(sources());
    if (suggestions.isEmpty()) {
        Q_EMIT message(QStringLiteral("Download an on-device model or connect a desktop server first."));
        return;
    }
    m_setup->replaceContestants(suggestions);
}

// Does nothing once the race has a contestant, so calling it again never overwrites a choice.
void ArenaModelPicker::prefillEmptyRace()
{
    if (!m_setup || !m_setup->contestants().isEmpty()) return;
    for (const ArenaContestant &c : suggestedContestants(sources()))
        m_setup->addContestant(c);
}
