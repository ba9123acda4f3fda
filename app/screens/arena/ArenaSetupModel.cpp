/*
 * Collects the contestants and options for a race, checks that it can start, and opens it.
 * startFromQml() leads through start() and startSteps(), which validates the choice, waits for
 * consent, frees model memory and confirms the LM Studio models, and then showRace() installs the
 * finished race model. Work with LM Studio and the on-device engine goes through replaceable
 * hooks. Much of this is coroutines that can outlive the object, so each holds a weak reference to
 * m_life and must test it after a wait before touching a member.
 */
#include "screens/arena/ArenaSetupModel.h"

#include "models/LMStudioModel.h"
#include "services/arena/ArenaPromptSet.h"
#include "services/chat/ReplyRequest.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/http/ClientLog.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"

#include <QColor>
#include <QQmlEngine>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <exception>

namespace
{

// The task runs on after its handle is dropped, so whatever is started this way must handle its
// own errors and check that the model still exists.
void detachSetupTask(QCoro::Task<> task)
{
    (void)task;
}

// Removes every trailing slash, so "server//" becomes "server"; an empty string stays empty.
QString withoutSlash(QString url)
{
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// Works on its own copy of the settings, with the provider switched to LM Studio so that the
// client is configured for it whichever provider the user has active. A failed request throws to
// the caller, and startSteps() treats that as "list unknown".
QCoro::Task<QStringList> appListLmStudioModels(AppSettings settings)
{
    settings.activeProviderKind = QStringLiteral("lmStudio");
    LMStudioService client;
    ReplyRequest::fromSettings(settings).configure(client);
    const QList<LMStudioModel> models =
        co_await client.getAvailableModels(settings.apiToken.value_or(QString()), withoutSlash(settings.serverUrl));
    QStringList ids;
    for (const LMStudioModel &m : models) {
        ids << m.id;
    }
    co_return ids;
}

// Failures are logged and not passed on, so an unreachable server or a model that will not unload
// does not keep the race from going ahead.
QCoro::Task<> appUnloadLmStudioModels(AppSettings settings)
{
    settings.activeProviderKind = QStringLiteral("lmStudio");
    LMStudioService client;
    ReplyRequest::fromSettings(settings).configure(client);
    const QString token = settings.apiToken.value_or(QString());
    const QString baseUrl = withoutSlash(settings.serverUrl);
    QList<LMStudioModel> models;
    try {
        models = co_await client.getAvailableModels(token, baseUrl);
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("Arena: loaded models not listed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    for (const LMStudioModel &m : models) {
        // The same test as in appCountLoadedLmStudioModels(), so the number in the hint matches
        // the models unloaded here. Change both together.
        if (m.state != QLatin1String("loaded") || !m.isLLM()) continue;
        // The loaded instance can have an id of its own; the model id is used when there is none.
        const QString id = m.instanceId.value_or(m.id);
        // Caught for each model, so one failure does not leave the remaining ones loaded.
        try {
            co_await client.unloadModel(token, baseUrl, id);
        } catch (const std::exception &e) {
            clientLog(QStringLiteral("Arena: unload failed: ") + QString::fromUtf8(e.what()));
        }
    }
}

// Lets a failed request throw; refreshLoadedHint() catches it and counts zero.
QCoro::Task<int> appCountLoadedLmStudioModels(AppSettings settings)
{
    settings.activeProviderKind = QStringLiteral("lmStudio");
    LMStudioService client;
    ReplyRequest::fromSettings(settings).configure(client);
    const QList<LMStudioModel> models =
        co_await client.getAvailableModels(settings.apiToken.value_or(QString()), withoutSlash(settings.serverUrl));
    co_return int(std::count_if(models.cbegin(), models.cend(), [](const LMStudioModel &m) {
        return m.state == QLatin1String("loaded") && m.isLLM();
    }));
}

QCoro::Task<> appEmptyOnDeviceEngine()
{
    co_await OnDeviceLLMService::instance().prepareForModelSwitch();
}

// The raw pointer may be used only after the life check, because the screen can close while the
// device is being read.
QCoro::Task<> loadSetupDevice(ArenaSetupModel *model, std::weak_ptr<int> life)
{
    const DeviceCapability device = co_await DeviceCapabilityService::instance().get();
    if (life.expired()) co_return;
    model->setDevice(device);
    co_await model->refreshLoadedHint();
}

} // namespace

namespace
{
// Each model copies these when it is constructed, so they must be set before the first one is
// made; a later change does not reach existing models.
std::function<AppSettings()> g_appSettingsRead;
std::function<QCoro::Task<>(AppSettings)> g_appSettingsWrite;
} // namespace

const QList<quint32> &ArenaSetupModel::palette()
{
    static const QList<quint32> colors = {0xFF6C5CE7u, 0xFF00B894u, 0xFF0984E3u, 0xFFE17055u, 0xFFE84393u};
    return colors;
}

ArenaSetupModel::Hooks ArenaSetupModel::appHooks()
{
    Hooks hooks;
    hooks.listLmStudioModels = appListLmStudioModels;
    hooks.unloadLmStudioModels = appUnloadLmStudioModels;
    hooks.countLoadedLmStudioModels = appCountLoadedLmStudioModels;
    hooks.emptyOnDeviceEngine = appEmptyOnDeviceEngine;
    // Called once per race, so each race gets a fresh set of hooks.
    hooks.raceHooks = [] { return ArenaRaceHooks::app(); };
    return hooks;
}

ArenaSetupModel::ArenaSetupModel(QObject *parent)
    : QObject(parent), m_readSettings(g_appSettingsRead), m_writeSettings(g_appSettingsWrite), m_hooks(appHooks())
{
    // Runs detached: until the device is known, deviceTip() is empty and the slots carry no fit
    // warnings.
    detachSetupTask(loadSetupDevice(this, m_life));
}

// Ends a start() that is still waiting for consent. m_life goes first, so that the resumed
// coroutines find it expired and return without touching members. Without the resume, the
// suspended frames would never finish.
ArenaSetupModel::~ArenaSetupModel()
{
    m_life.reset();
    if (const std::coroutine_handle<> waiter = std::exchange(m_consentWaiter, {})) {
        m_consentAnswer = -1;
        waiter.resume();
    }
}

void ArenaSetupModel::setSettingsAccess(std::function<AppSettings()> read,
                                        std::function<QCoro::Task<>(AppSettings)> write)
{
    m_readSettings = std::move(read);
    m_writeSettings = std::move(write);
}

void ArenaSetupModel::setAppSettingsAccess(std::function<AppSettings()> read,
                                           std::function<QCoro::Task<>(AppSettings)> write)
{
    g_appSettingsRead = std::move(read);
    g_appSettingsWrite = std::move(write);
}

AppSettings ArenaSetupModel::currentSettings() const
{
    // Default settings stand in when no reader was given.
    return m_readSettings ? m_readSettings() : AppSettings();
}

void ArenaSetupModel::setDevice(std::optional<DeviceCapability> device)
{
    m_device = std::move(device);
    Q_EMIT changed();
}

quint32 ArenaSetupModel::nextColor() const
{
    // The remainder keeps the index inside the palette: with two contestants the next colour is
    // the third, 0xFF0984E3.
    return palette()[m_contestants.size() % palette().size()];
}

// Returns false, with a message, when nothing was added. A duplicate means the same model from the
// same kind of provider, so one model may race against itself through two kinds. Duplicates are
// tested before the limit, so a repeat in a full race gets the more exact message.
bool ArenaSetupModel::addContestant(const ArenaContestant &contestant)
{
    for (const ArenaContestant &c : m_contestants) {
        if (c.modelId == contestant.modelId && c.providerKind == contestant.providerKind) {
            Q_EMIT message(QStringLiteral("Already in this race."), 4000);
            return false;
        }
    }
    if (!canAdd()) {
        Q_EMIT message(QStringLiteral("Up to 4 per race."), 4000);
        return false;
    }
    m_contestants.append(contestant);
    Q_EMIT changed();
    detachSetupTask(refreshLoadedHint());
    return true;
}

void ArenaSetupModel::replaceContestants(const QList<ArenaContestant> &contestants)
{
    // The limit is applied by cutting: of six contestants given, the first four stay.
    m_contestants = contestants.mid(0, 4);
    Q_EMIT changed();
    detachSetupTask(refreshLoadedHint());
}

void ArenaSetupModel::removeContestant(const QString &id)
{
    // An unknown id removes nothing, and the signal and recount still follow harmlessly.
    m_contestants.removeIf([&](const ArenaContestant &c) { return c.id == id; });
    Q_EMIT changed();
    detachSetupTask(refreshLoadedHint());
}

// Recounts the loaded LM Studio models after the contestants change. With no LM Studio contestant
// no request is made and the count falls back to zero.
QCoro::Task<> ArenaSetupModel::refreshLoadedHint()
{
    // Only the latest count is kept: an older answer arriving late changes nothing.
    const int round = ++m_loadedHintRound;
    // Taken before the wait, while the object surely exists.
    const std::weak_ptr<int> life = m_life;
    const bool hasLmStudio = std::any_of(m_contestants.cbegin(), m_contestants.cend(), [](const ArenaContestant &c) {
        return c.providerKind == QLatin1String("lmStudio");
    });
    int count = 0;
    if (hasLmStudio && m_hooks.countLoadedLmStudioModels) {
        try {
            count = co_await m_hooks.countLoadedLmStudioModels(currentSettings());
        } catch (const std::exception &e) {
            clientLog(QStringLiteral("Arena: loaded models not counted: ") + QString::fromUtf8(e.what()));
            count = 0;
        }
    }
    // The order matters: the life test comes first, so m_loadedHintRound is not read from a
    // destroyed object. Adding two models quickly starts rounds 1 and 2; if the answer to round 1
    // comes last, 1 differs from 2 and it is dropped.
    if (life.expired() || round != m_loadedHintRound) co_return;
    m_loadedCount = count;
    // The hint only ever ticks the box; it never clears it.
    if (count > 0) m_unloadFirst = true;
    Q_EMIT changed();
}

QString ArenaSetupModel::unloadSubtitle() const
{
    // Zero covers both "nothing loaded" and "could not be counted", so the text then describes the
    // option instead of giving a number.
    if (m_loadedCount < 1) return QStringLiteral("Clears LM Studio / on-device memory before the race starts");
    return QString::number(m_loadedCount) +
           (m_loadedCount == 1 ? QStringLiteral(" model") : QStringLiteral(" models")) +
           QStringLiteral(" currently loaded in LM Studio");
}

void ArenaSetupModel::setCompareMode(bool compare)
{
    m_mode = compare ? ArenaMode::compare : ArenaMode::benchmark;
    Q_EMIT changed();
}

void ArenaSetupModel::setQuick(bool quick)
{
    m_quick = quick;
    Q_EMIT changed();
}

void ArenaSetupModel::setUnloadBetween(bool between)
{
    m_schedule = between ? ArenaSameProviderSchedule::unloadBetween : ArenaSameProviderSchedule::parallel;
    Q_EMIT changed();
}

void ArenaSetupModel::setUnloadFirst(bool unload)
{
    m_unloadFirst = unload;
    Q_EMIT changed();
}

void ArenaSetupModel::setPrompt(const QString &prompt)
{
    // An unchanged text emits nothing, so a text field that writes back the value it has just been
    // given does not start a loop.
    if (m_prompt == prompt) return;
    m_prompt = prompt;
    Q_EMIT changed();
}

QString ArenaSetupModel::startLabel() const
{
    if (compareMode()) return QStringLiteral("Start compare");
    return m_quick ? QStringLiteral("Start quick race") : QStringLiteral("Start race");
}

// True when some contestant is on-device or comes from one of the listed provider kinds.
// startSteps() tests it too, so a ticked box that is no longer shown unloads nothing.
bool ArenaSetupModel::showsUnloadOption() const
{
    for (const ArenaContestant &c : m_contestants) {
        if (c.isOnDevice() || c.providerKind == QLatin1String("lmStudio") ||
            c.providerKind == QLatin1String("ollama") || c.providerKind == QLatin1String("omlx"))
            return true;
    }
    return false;
}

bool ArenaSetupModel::hasMultiOnDevice() const
{
    return std::count_if(m_contestants.cbegin(), m_contestants.cend(),
                         [](const ArenaContestant &c) { return c.isOnDevice(); }) > 1;
}

QString ArenaSetupModel::onDeviceNote() const
{
    // Below two on-device models there is no note, so the plural wording always fits.
    if (!hasMultiOnDevice()) return QString();
    const auto count = std::count_if(m_contestants.cbegin(), m_contestants.cend(),
                                     [](const ArenaContestant &c) { return c.isOnDevice(); });
    return QString::number(count) +
           QStringLiteral(" on-device models always run one at a time. Each model is unloaded before the next loads "
                          "(GGUF and MLX share this computer's memory).");
}

// Tells whether two contestants share one provider. On-device models are left out, as
// onDeviceNote() covers them.
bool ArenaSetupModel::hasSameProviderMulti() const
{
    QSet<QString> seen;
    for (const ArenaContestant &c : m_contestants) {
        if (c.isOnDevice()) continue;
        QString key = c.providerKind;
        // The cloud provider's id is part of the key, so two contestants of kind "x" with ids "a"
        // and "b" give "x:a" and "x:b" and do not count as the same provider.
        if (c.cloudProviderId && !c.cloudProviderId->isEmpty()) key += u':' + *c.cloudProviderId;
        if (seen.contains(key)) return true;
        seen.insert(key);
    }
    return false;
}

bool ArenaSetupModel::lmStudioMulti() const
{
    return std::count_if(m_contestants.cbegin(), m_contestants.cend(),
                         [](const ArenaContestant &c) { return c.providerKind == QLatin1String("lmStudio"); }) > 1;
}

// The limits lie halfway between common sizes, so 4, 6 and 8 GB each fall in a band of their own.
// A value of exactly 8.5 already belongs to the last one.
QString ArenaSetupModel::deviceHint(double ramGb)
{
    if (ramGb < 4.5) return QStringLiteral("Up to ~1.5B GGUF");
    if (ramGb < 6.5) return QStringLiteral("Up to ~3B GGUF");
    if (ramGb < 8.5) return QStringLiteral("Up to ~4B GGUF");
    return QStringLiteral("Up to ~7B Q4 (CPU tight)");
}

QString ArenaSetupModel::deviceTip() const
{
    if (!m_device) return QString();
    return m_device->deviceName + QStringLiteral(" · ") + m_device->ramDisplayLabel() + QStringLiteral(" · ") +
           deviceHint(m_device->ramGb);
}

QStringList ArenaSetupModel::samplePrompts() const
{
    return {QStringLiteral("Explain quantum entanglement to a curious 12-year-old."),
            QStringLiteral("Write a haiku about debugging at 3am."),
            QStringLiteral("Summarize the pros and cons of remote work in 5 bullets."),
            QStringLiteral("Give me a one-paragraph plot for a sci-fi short story.")};
}

QString ArenaSetupModel::sampleChipLabel(const QString &prompt)
{
    // A prompt of up to 28 characters is shown whole. "Write a haiku about debugging at 3am."
    // becomes "Write a haiku about debuggin…".
    return prompt.size() > 28 ? prompt.left(28) + QStringLiteral("…") : prompt;
}

// Builds plain maps, a snapshot that QML must read again after changed().
QVariantList ArenaSetupModel::slotsForQml() const
{
    QVariantList out;
    for (int i = 0; i < m_contestants.size(); ++i) {
        const ArenaContestant &c = m_contestants[i];
        QStringList details{c.providerLabel()};
        const QString summary = c.modelSummary();
        // The summary is left out when it would only repeat the provider's label.
        if (!summary.isEmpty() && summary != c.providerLabel()) details << summary;
        // A fit verdict needs both a catalogue entry and a known device; without either the slot
        // simply has no warning.
        if (c.catalogueModel && m_device) {
            const ModelFit fit = DeviceCapabilityService::instance().verdict(*c.catalogueModel, m_device);
            if (fit == ModelFit::tight) details << QStringLiteral("Tight on RAM");
            if (fit == ModelFit::blocked) details << QStringLiteral("May not fit");
        }
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("letter"), QString(QChar(u'A' + i))},
                               {QStringLiteral("name"), c.displayName},
                               {QStringLiteral("details"), details.join(QStringLiteral(" · "))},
                               {QStringLiteral("color"), QColor::fromRgba(c.color)}});
    }
    return out;
}

// Takes the user's answer: below zero declines, zero accepts without sharing results, above zero
// accepts with sharing. Only the first answer to an open question counts, so a second click or a
// late close of the dialog changes nothing.
void ArenaSetupModel::answerConsent(int answer)
{
    if (!m_consentOpen || m_consentAnswer) return;
    m_consentAnswer = answer;
    // The handle is cleared before resuming, because the resumed coroutine runs at once and the
    // same handle must not be resumed twice.
    if (const std::coroutine_handle<> waiter = std::exchange(m_consentWaiter, {})) waiter.resume();
}

// Returns true when consent was already stored or has just been given. The answer arrives through
// answerConsent(), or as -1 from the destructor.
QCoro::Task<bool> ArenaSetupModel::_ensureConsent()
{
    const AppSettings settings = currentSettings();
    if (settings.hasAcceptedArenaDataShare) co_return true;
    const std::weak_ptr<int> life = m_life;
    // A leftover answer from an earlier question would make answerConsent() ignore the new one, so
    // it is cleared before the question opens.
    m_consentAnswer.reset();
    m_consentOpen = true;
    Q_EMIT consentRequested();
    const int answer = co_await ConsentWait{this};
    if (life.expired()) co_return false;
    m_consentOpen = false;
    // Declining writes nothing, so the next start asks again.
    if (answer < 0) co_return false;
    // Read again, since the settings may have changed while the dialog was open and writing the
    // earlier copy would undo that.
    AppSettings next = currentSettings();
    next.hasAcceptedArenaDataShare = true;
    next.arenaShareAnonymousResults = answer > 0;
    if (m_writeSettings) co_await m_writeSettings(std::move(next));
    co_return !life.expired();
}

// Wraps startSteps() with the busy flag, so a second press during a consent question or an unload
// returns nothing instead of starting a parallel run. An empty result means no race; the step that
// stopped it has shown any message.
QCoro::Task<std::optional<ArenaRaceParams>> ArenaSetupModel::start()
{
    if (m_starting) co_return std::nullopt;
    const std::weak_ptr<int> life = m_life;
    m_starting = true;
    Q_EMIT changed();
    std::optional<ArenaRaceParams> params = co_await startSteps();
    if (life.expired()) co_return std::nullopt;
    m_starting = false;
    Q_EMIT changed();
    co_return params;
}

// Goes from the cheapest check to the slowest step: local validation, consent, unloading, then the
// LM Studio listing. Any early return leaves the race unopened.
QCoro::Task<std::optional<ArenaRaceParams>> ArenaSetupModel::startSteps()
{
    const std::weak_ptr<int> life = m_life;
    if (m_contestants.isEmpty()) {
        Q_EMIT message(QStringLiteral("Add a model to race."), 4000);
        co_return std::nullopt;
    }
    // Only a benchmark needs two contestants; a compare may run with one.
    if (m_mode == ArenaMode::benchmark && m_contestants.size() < 2) {
        Q_EMIT message(QStringLiteral("Add at least two models to race."), 4000);
        co_return std::nullopt;
    }
    // The prompt is checked first, so "Enter a prompt." never follows a consent or an unload.
    ArenaRaceParams params;
    params.mode = m_mode;
    if (m_mode == ArenaMode::compare) {
        const QString text = m_prompt.trimmed();
        if (text.isEmpty()) {
            Q_EMIT message(QStringLiteral("Enter a prompt."), 4000);
            co_return std::nullopt;
        }
        params.prompts = {text};
    } else {
        const ArenaPromptSet &set = m_quick ? ArenaPromptSet::quick() : ArenaPromptSet::standard();
        params.prompts = set.prompts;
        params.promptSetId = set.id;
        params.promptSetVersion = set.version;
    }

    const bool consented = co_await _ensureConsent();
    if (!consented || life.expired()) co_return std::nullopt;

    const bool anyLmStudio = std::any_of(m_contestants.cbegin(), m_contestants.cend(), [](const ArenaContestant &c) {
        return c.providerKind == QLatin1String("lmStudio");
    });
    const bool anyOnDevice = std::any_of(m_contestants.cbegin(), m_contestants.cend(),
                                         [](const ArenaContestant &c) { return c.isOnDevice(); });
    if (m_unloadFirst && showsUnloadOption()) {
        // The life check after each wait is needed because the screen may close during an unload,
        // and the next line reads members again.
        if (anyLmStudio && m_hooks.unloadLmStudioModels) co_await m_hooks.unloadLmStudioModels(currentSettings());
        if (life.expired()) co_return std::nullopt;
        if (anyOnDevice && m_hooks.emptyOnDeviceEngine) co_await m_hooks.emptyOnDeviceEngine();
        if (life.expired()) co_return std::nullopt;
    }

    if (anyLmStudio && m_hooks.listLmStudioModels) {
        QStringList listed;
        // Separates "the list is empty" from "the list could not be fetched". An empty list that
        // was fetched makes every LM Studio contestant missing and stops the start; a failed fetch
        // skips the check and lets the race go on.
        bool known = false;
        try {
            listed = co_await m_hooks.listLmStudioModels(currentSettings());
            known = true;
        } catch (const std::exception &e) {
            clientLog(QStringLiteral("Arena: LM Studio check skipped: ") + QString::fromUtf8(e.what()));
        }
        if (life.expired()) co_return std::nullopt;
        if (known) {
            QStringList missing;
            for (const ArenaContestant &c : m_contestants) {
                // Contestants are matched by model id, and an id is named only once in the
                // message.
                if (c.providerKind == QLatin1String("lmStudio") && !listed.contains(c.modelId) &&
                    !missing.contains(c.modelId))
                    missing << c.modelId;
            }
            if (!missing.isEmpty()) {
                Q_EMIT message(QStringLiteral("LM Studio no longer lists: ") + missing.join(QStringLiteral(", ")) +
                                   QStringLiteral(". Refresh models in Settings and re-add them to the race."),
                               5000);
                co_return std::nullopt;
            }
        }
    }

    params.contestants = m_contestants;
    // Read at the very end, so the race gets the sharing choice that _ensureConsent() may have
    // just written.
    params.settings = currentSettings();
    params.schedule = m_schedule;
    co_return params;
}

void ArenaSetupModel::startFromQml()
{
    // The lambda captures nothing on purpose: its parameters are copied into the coroutine frame,
    // while captures would sit in the lambda object, which is gone once this method returns and
    // the coroutine is still waiting.
    const auto go = [](ArenaSetupModel *model, std::weak_ptr<int> life) -> QCoro::Task<> {
        const std::optional<ArenaRaceParams> params = co_await model->start();
        // Tested before the model is used; an empty result means that start() refused or was
        // declined.
        if (life.expired() || !params) co_return;
        model->showRace(
            new ArenaRaceModel(*params, model->m_hooks.raceHooks ? model->m_hooks.raceHooks() : ArenaRaceHooks::app()));
    };
    detachSetupTask(go(this, m_life));
}

// Takes over the race and starts it. Null is accepted and just clears the one shown.
void ArenaSetupModel::showRace(ArenaRaceModel *race)
{
    // One race at a time: the one shown before stops first.
    if (m_race) {
        m_race->dispose();
        // Deleted later, because QML may still hold bindings to the old race until raceChanged()
        // has been handled.
        m_race->deleteLater();
    }
    m_race = race;
    if (race) {
        // The parent ties the race's lifetime to this model, and the explicit C++ ownership keeps
        // the QML engine from collecting it.
        race->setParent(this);
        QQmlEngine::setObjectOwnership(race, QQmlEngine::CppOwnership);
    }
    Q_EMIT raceChanged();
    // Begun only after the signal, so whatever reacts to raceChanged() is already attached when
    // the first changes come.
    if (race) race->begin();
}

void ArenaSetupModel::closeRace()
{
    if (!m_race) return;
    ArenaRaceModel *race = m_race;
    // Cleared before the signal, so its handlers read null and a nested closeRace() returns at
    // once.
    m_race = nullptr;
    // Stopped now, not when the object goes: nothing it does from here is seen or saved.
    race->dispose();
    Q_EMIT raceChanged();
    race->deleteLater();
}
