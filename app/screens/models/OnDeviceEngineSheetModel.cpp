/*
 * Shows the active provider kind as two engine tiles and runs the sheet's two actions, switching
 * engine and unloading the model, as coroutines. Both actions go through runBusy(), which raises
 * m_busy, awaits the work and turns an exception into a notice. The properties share the changed
 * signal, so a change of settings, of MLX support or of the busy flag makes QML read them again.
 * The object can be destroyed during an await, so the code tests a QPointer before it touches a
 * member afterwards. Until start() has its answer, MLX cannot be selected.
 */
#include "screens/models/OnDeviceEngineSheetModel.h"

#include "l10n/AppLocalizations.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/engine/OnDeviceMlxEndpoint.h"
#include "utils/ErrorText.h"

#include <QVariantMap>

#include <exception>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

OnDeviceEngineSheetModel::OnDeviceEngineSheetModel(QObject *parent) : QObject(parent) {}

void OnDeviceEngineSheetModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this, the previous provider's changes would keep refreshing a sheet that now reads
    // from another one.
    if (m_settingsConnection) disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider)
        m_settingsConnection = connect(provider, &SettingsProvider::changed, this, &OnDeviceEngineSheetModel::changed);
    Q_EMIT changed();
}

SettingsProvider *OnDeviceEngineSheetModel::settingsProvider() const
{
    return m_settings;
}

QString OnDeviceEngineSheetModel::engineName(const QString &kind)
{
    // Any name other than the MLX kind, an unknown one included, gets the localised label of the
    // other engine.
    if (ProviderKinds::fromName(kind) == ProviderKind::onDeviceMlx) return u"MLX"_s;
    return AppLocalizations::instance().text(u"onDeviceEngineFllamaLabel"_s);
}

QVariantList OnDeviceEngineSheetModel::options() const
{
    const QString active = m_settings ? m_settings->settings().activeProviderKind : QString();
    return {
        QVariantMap{{u"kind"_s, u"onDeviceGguf"_s},
                    {u"title"_s, engineName(u"onDeviceGguf"_s)},
                    {u"subtitle"_s, u"Cross-platform • GGUF"_s},
                    {u"selected"_s, ProviderKinds::fromName(active) == ProviderKind::onDeviceGguf},
                    {u"enabled"_s, true}},
        QVariantMap{{u"kind"_s, u"onDeviceMlx"_s},
                    {u"title"_s, u"MLX"_s},
                    {u"subtitle"_s, m_mlxSupported ? u"Apple Silicon • faster"_s : u"Requires Apple Silicon"_s},
                    {u"selected"_s, ProviderKinds::fromName(active) == ProviderKind::onDeviceMlx},
                    {u"enabled"_s, m_mlxSupported}},
    };
}

void OnDeviceEngineSheetModel::start()
{
    if (m_started) return;
    // Set before the await, so a second call while the question is still pending does not ask
    // again.
    m_started = true;
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is gone when this statement ends.
    [](QPointer<OnDeviceEngineSheetModel> self) -> QCoro::Task<void> {
        const bool supported = co_await OnDeviceMlxEndpoint::isPlatformSupported();
        if (!self) co_return;
        self->m_mlxSupported = supported;
        Q_EMIT self->changed();
    }(this);
}

void OnDeviceEngineSheetModel::select(const QString &kind)
{
    // Only on-device kinds pass, so this sheet cannot switch the app to a server or cloud
    // provider.
    if (!ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) return;
    if (ProviderKinds::fromName(kind) == ProviderKind::onDeviceMlx && !m_mlxSupported)
        return; // a dimmed tile ignores taps
    _select(kind);
}

// The kind is taken by value because the caller's string may be gone when the coroutine resumes.
QCoro::Task<void> OnDeviceEngineSheetModel::_select(QString kind)
{
    QPointer<OnDeviceEngineSheetModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    // m_busy is shared with _unloadModel(), so a switch and an unload cannot overlap.
    if (!settings || m_busy) co_return;
    if (settings->settings().activeProviderKind == kind) {
        // The engine in use: nothing is unloaded.
        Q_EMIT closeRequested();
        co_return;
    }
    // This copy is the base of the new settings and also the "before" state for the comparison
    // that picks the closing message.
    const AppSettings old = settings->settings();
    // A named function, not a temporary in the awaited expression: GCC 12
    // destroys such temporaries twice.
    std::function<QCoro::Task<void>()> work = [settings, old, kind]() -> QCoro::Task<void> {
        // Unloading comes before the settings change: if it throws, the active kind stays as it
        // was.
        co_await OnDeviceLLMService::instance().unloadAll();
        // A throw rather than a plain return makes runBusy() give false, so no success message
        // follows.
        if (!settings) throw std::runtime_error("The settings are gone.");
        AppSettings next = old.copyWith({.activeProviderKind = kind});
        co_await settings->updateSettings(std::move(next), std::nullopt, true);
    };
    const bool done = co_await runBusy(std::move(work));
    // A failure keeps the sheet open with the reason; nothing claims the switch happened.
    if (!self || !done) co_return;
    // True if a local model was selected before the switch and none is afterwards. With no
    // selection beforehand nothing was lost, and the shorter message is used.
    const bool cleared = old.selectedLocalModelId && settings && !settings->settings().selectedLocalModelId;
    Q_EMIT closeRequested();
    Q_EMIT notice(
        AppLocalizations::instance().format(cleared ? u"onDeviceEngineSwitchedCleared"_s : u"onDeviceEngineSwitched"_s,
                                            {{u"engineName"_s, engineName(kind)}}),
        true);
}

// `work` is taken by value so that its captures live in this frame for as long as the awaited
// coroutine uses them.
QCoro::Task<bool> OnDeviceEngineSheetModel::runBusy(std::function<QCoro::Task<void>()> work)
{
    QPointer<OnDeviceEngineSheetModel> self(this);
    m_busy = true;
    Q_EMIT changed();
    // The error text is kept until the busy state is cleared, so a handler of the notice already
    // finds the sheet usable again.
    std::optional<QString> failure;
    try {
        co_await work();
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    // With the sheet gone there is no flag to clear and nobody to tell; false also stops the
    // caller from emitting signals.
    if (!self) co_return false;
    m_busy = false;
    Q_EMIT changed();
    if (failure) Q_EMIT notice(*failure, false);
    co_return !failure;
}

void OnDeviceEngineSheetModel::unloadModel()
{
    _unloadModel();
}

QCoro::Task<void> OnDeviceEngineSheetModel::_unloadModel()
{
    QPointer<OnDeviceEngineSheetModel> self(this);
    if (m_busy) co_return;
    std::function<QCoro::Task<void>()> work = []() -> QCoro::Task<void> {
        co_await LocalInferenceEngine::instance().unload();
    };
    const bool done = co_await runBusy(std::move(work));
    if (!self || !done) co_return;
    Q_EMIT closeRequested();
    Q_EMIT notice(u"Model unloaded. It will reload on your next message."_s, true);
}
