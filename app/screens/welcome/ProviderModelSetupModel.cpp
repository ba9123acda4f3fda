/*
 * Backs a dialog that picks a provider kind and a model, and offers both as rows for QML. begin
 * takes a snapshot of the settings and starts reloadModels, which fills either the on-device or
 * the server list and proposes a selection. A provider choice is written to the settings at once,
 * while the model stays in m_selection until runConfirm writes it. runConfirm and runCancel set
 * m_closing, which blocks further provider choices, confirms and cancels until the next begin. The
 * settings must be set before begin, which otherwise does nothing.
 */
#include "screens/welcome/ProviderModelSetupModel.h"

#include "models/CloudApiProvider.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/welcome/WelcomeText.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QVariantMap>

#include <algorithm>

ProviderModelSetupModel::ProviderModelSetupModel(QObject *parent) : QObject(parent) {}

void ProviderModelSetupModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    Q_EMIT changed();
}

SettingsProvider *ProviderModelSetupModel::settingsProvider() const
{
    return m_settings;
}

// Shortens an id to the part after its last slash: "org/model-7b" becomes "model-7b", and an id
// without a slash is returned whole.
QString ProviderModelSetupModel::modelLabel(const QString &id)
{
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.mid(slash + 1);
}

void ProviderModelSetupModel::begin()
{
    if (!m_settings) return;
    m_closing = false;
    m_providerKind = m_settings->settings().activeProviderKind;
    // Remembered so that runCancel can put it back after provider choices have overwritten the
    // active kind.
    m_kindAtOpening = m_providerKind;
    // On-device and server models are stored in separate settings, so the kind decides which one
    // is the starting selection.
    m_selection = ProviderKinds::isOnDevice(ProviderKinds::fromName(m_providerKind))
                      ? m_settings->settings().selectedLocalModelId
                      : m_settings->settings().selectedModel;
    // Emptied before the signal, so the rows of an earlier opening don't show while the new list
    // loads.
    m_serverModels.clear();
    m_onDeviceEntries.clear();
    Q_EMIT changed();
    // Runs detached from the caller. The pointer is a parameter so that it is kept in the
    // coroutine frame; a capture would vanish with the temporary lambda.
    [](QPointer<ProviderModelSetupModel> self) -> QCoro::Task<void> { co_await self->reloadModels(); }(this);
}

// LM Studio and the on-device chip are offered even without settings; the others need a configured
// provider.
QList<ProviderModelSetupModel::ProviderChip> ProviderModelSetupModel::chips() const
{
    // One chip stands for both on-device kinds. It carries the MLX kind only while that one is
    // current, so choosing it again doesn't switch to GGUF; coming from a server kind, it selects
    // GGUF.
    QList<ProviderChip> list{{QStringLiteral("lmStudio"), QStringLiteral("LM Studio")},
                             {ProviderKinds::fromName(m_providerKind) == ProviderKind::onDeviceMlx
                                  ? QStringLiteral("onDeviceMlx")
                                  : QStringLiteral("onDeviceGguf"),
                              WelcomeText::text(QStringLiteral("onDeviceProviderLabel"))}};
    if (!m_settings) return list;
    const QList<CloudApiProvider> providers = m_settings->cloudProfiles().providers();
    auto has = [&](auto test) { return std::any_of(providers.begin(), providers.end(), test); };
    // The order here is the order of the chips. Several providers of one type still give a single
    // chip.
    const QList<std::pair<CloudApiType, ProviderChip>> local = {
        {CloudApiType::ollama, {QStringLiteral("ollama"), QStringLiteral("Ollama")}},
        {CloudApiType::omlx, {QStringLiteral("omlx"), QStringLiteral("oMLX")}},
        {CloudApiType::jan, {QStringLiteral("jan"), QStringLiteral("JAN AI")}},
        {CloudApiType::unsloth, {QStringLiteral("unsloth"), QStringLiteral("Unsloth")}},
    };
    // No structured binding in the capture: clang 14 (the fuzz build) refuses it.
    for (const auto &entry : local) {
        const CloudApiType type = entry.first;
        if (has([type](const CloudApiProvider &p) { return p.type == type; })) list.append(entry.second);
    }
    // All providers that aren't free local servers share one "cloud" chip.
    if (has([](const CloudApiProvider &p) { return !CloudApiTypes::isFreeLocalServer(p.type); }))
        list.append({QStringLiteral("cloud"), WelcomeText::text(QStringLiteral("addServerGroupCloud"))});
    return list;
}

QVariantList ProviderModelSetupModel::providerChips() const
{
    QVariantList rows;
    for (const ProviderChip &chip : chips()) {
        // Any two on-device kinds count as the same choice, so the shared chip is marked whichever
        // of them is current.
        const bool selected =
            chip.kind == m_providerKind || (ProviderKinds::isOnDevice(ProviderKinds::fromName(chip.kind)) &&
                                            ProviderKinds::isOnDevice(ProviderKinds::fromName(m_providerKind)));
        rows.append(QVariantMap{{QStringLiteral("kind"), chip.kind},
                                {QStringLiteral("label"), chip.label},
                                {QStringLiteral("selected"), selected}});
    }
    return rows;
}

// The value keeps the full id while the label is shortened: "a/m" and "b/m" both show as "m" but
// stay distinct choices. On-device rows have no status text, and a server state other than
// "loaded" is shown as available.
QList<ProviderModelSetupModel::ModelOption> ProviderModelSetupModel::modelOptions() const
{
    QList<ModelOption> options;
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(m_providerKind))) {
        for (const LocalModelEntry &entry : m_onDeviceEntries)
            options.append({entry.info.id, entry.info.displayName, QString()});
        return options;
    }
    for (const LMStudioModel &model : m_serverModels)
        options.append(
            {model.id, modelLabel(model.id),
             WelcomeText::text(model.state == QLatin1String("loaded") ? QStringLiteral("loaded")
                                                                      : QStringLiteral("modelRowAvailable"))});
    return options;
}

QVariantList ProviderModelSetupModel::modelOptionRows() const
{
    QVariantList rows;
    // Without a selection no row is marked, since an empty optional doesn't equal any string.
    for (const ModelOption &option : modelOptions())
        rows.append(QVariantMap{{QStringLiteral("value"), option.value},
                                {QStringLiteral("label"), option.label},
                                {QStringLiteral("status"), option.status},
                                {QStringLiteral("selected"), m_selection == option.value}});
    return rows;
}

QString ProviderModelSetupModel::emptyText() const
{
    return WelcomeText::text(ProviderKinds::isOnDevice(ProviderKinds::fromName(m_providerKind))
                                 ? QStringLiteral("setupDialogNoOnDeviceModels")
                                 : QStringLiteral("setupDialogNoModels"));
}

void ProviderModelSetupModel::selectProvider(const QString &kind)
{
    // The kind is taken by value, as the caller's string may be gone by the time the coroutine
    // resumes.
    [](QPointer<ProviderModelSetupModel> self, QString kind) -> QCoro::Task<void> {
        co_await self->chooseProvider(kind);
    }(this, kind);
}

QCoro::Task<void> ProviderModelSetupModel::chooseProvider(QString kind)
{
    if (!m_settings || m_closing) co_return;
    QPointer<ProviderModelSetupModel> self(this);
    m_providerKind = kind;
    // The old model belongs to the previous kind. Without a selection canContinue is false until
    // reloadModels proposes one or the user picks one.
    m_selection.reset();
    Q_EMIT changed();
    // The kind becomes active at once: the model list is that of the active kind.
    AppSettings next = m_settings->settings().copyWith({.activeProviderKind = kind});
    co_await m_settings->updateSettings(std::move(next));
    if (!self) co_return;
    co_await reloadModels();
}

// Refills the list for m_providerKind. An existing selection is kept; otherwise the stored model
// is proposed, then the first in the list. With nothing stored and "a/x", "b/y" listed, that is
// "a/x".
QCoro::Task<void> ProviderModelSetupModel::reloadModels()
{
    if (!m_settings) co_return;
    QPointer<ProviderModelSetupModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    m_loading = true;
    Q_EMIT changed();
    // This branch doesn't suspend, so it needs no check that the objects still exist.
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(m_providerKind))) {
        m_onDeviceEntries = LocalModelDownloadService::instance().readyEntries();
        m_serverModels.clear();
        if (!m_selection) {
            if (settings->settings().selectedLocalModelId)
                m_selection = settings->settings().selectedLocalModelId;
            else if (!m_onDeviceEntries.isEmpty())
                m_selection = m_onDeviceEntries.first().info.id;
        }
    } else {
        try {
            co_await settings->loadAvailableModels();
            // Either object can be destroyed during the wait, and both are used below.
            if (!self || !settings) co_return;
            m_serverModels = settings->chatAvailableModels();
            m_onDeviceEntries.clear();
            if (!m_selection) {
                if (settings->settings().selectedModel)
                    m_selection = settings->settings().selectedModel;
                else if (!m_serverModels.isEmpty())
                    m_selection = m_serverModels.first().id;
            }
        } catch (...) {
            if (!self || !settings) co_return;
            // A failed load is swallowed here so that m_loading is still cleared below. The list
            // is whatever the settings provider holds now, and no selection is proposed.
            m_serverModels = settings->chatAvailableModels();
        }
    }
    m_loading = false;
    Q_EMIT changed();
}

void ProviderModelSetupModel::selectModel(const QString &value)
{
    m_selection = value;
    Q_EMIT changed();
}

void ProviderModelSetupModel::confirm()
{
    [](QPointer<ProviderModelSetupModel> self) -> QCoro::Task<void> { co_await self->runConfirm(); }(this);
}

// Returns false without a signal if there is nothing to confirm, or if the dialog is already
// closing.
QCoro::Task<bool> ProviderModelSetupModel::runConfirm()
{
    if (!m_settings || !canContinue()) co_return false;
    QPointer<ProviderModelSetupModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    // Makes canContinue false, so a second confirm during the writes below is refused.
    m_closing = true;
    Q_EMIT changed();
    // canContinue has ensured a value. The copy keeps the confirmed model fixed, as selectModel
    // can still change m_selection during the waits.
    const QString chosen = *m_selection;
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(m_providerKind))) {
        // Kind and model go into one update, while for a server kind the model is set by a
        // separate call once the kind has been written.
        AppSettings next =
            settings->settings().copyWith({.activeProviderKind = m_providerKind, .selectedLocalModelId = chosen});
        co_await settings->updateSettings(std::move(next));
    } else {
        AppSettings next = settings->settings().copyWith({.activeProviderKind = m_providerKind});
        co_await settings->updateSettings(std::move(next));
        // Checked again because the next line uses the settings after a wait.
        if (!settings) co_return false;
        settings->updateSelectedModel(chosen);
    }
    if (!self) co_return false;
    Q_EMIT finished(true);
    co_return true;
}

void ProviderModelSetupModel::cancel()
{
    [](QPointer<ProviderModelSetupModel> self) -> QCoro::Task<void> { co_await self->runCancel(); }(this);
}

// Only the kind needs restoring, since a model picked in the dialog has not been written yet.
// Opened on "lmStudio" and switched to "ollama", the settings get "lmStudio" back; if the kind is
// unchanged, nothing is written.
QCoro::Task<void> ProviderModelSetupModel::runCancel()
{
    if (!m_settings || m_closing) co_return;
    QPointer<ProviderModelSetupModel> self(this);
    m_closing = true;
    Q_EMIT changed();
    if (m_settings->settings().activeProviderKind != m_kindAtOpening) {
        AppSettings next = m_settings->settings().copyWith({.activeProviderKind = m_kindAtOpening});
        co_await m_settings->updateSettings(std::move(next));
        if (!self) co_return;
    }
    // Sent after the old kind has been written, so listeners find it active again.
    Q_EMIT finished(false);
}
