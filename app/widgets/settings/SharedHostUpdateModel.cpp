/*
 * Runs the offer to move a second server to a new address as a small state machine: Idle,
 * Question, Testing, Result, and back to Idle. An accepted offer stores the peer and its new
 * address, and confirming applies that address, tests it and turns the outcome into a title and
 * body. Each property shares the one changed signal, so texts are set before the state is
 * switched. The test is a coroutine that may outlast the model or the settings provider, hence the
 * guarded pointers checked after waits. The static helpers at the end read names and addresses
 * from the settings without touching the state.
 */
#include "widgets/settings/SharedHostUpdateModel.h"

#include "l10n/L10nText.h"
#include "l10n/TransportFailureText.h"
#include "models/AppSettings.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "services/imagegen/ImageGenerationFacade.h"
#include "services/profiles/ServerProfileService.h"
#include "utils/LanHostUtils.h"
#include "utils/NextSignal.h"

#include <memory>

namespace
{

// Carries an image test's answer out of a task that may outlive the wait for it.
class ImageTestOutcome : public QObject
{
    Q_OBJECT
public:
    // No value means the test passed; a value is the error text.
    std::optional<QString> error;
Q_SIGNALS:
    void done();
};

// Parameters are taken by value so that they live in the coroutine's frame, however long the test
// runs after the caller has moved on.
QCoro::Task<void> runImageTestInto(SharedHostUpdateModel::ImageTest test, AppSettings settings,
                                   std::shared_ptr<ImageTestOutcome> outcome)
{
    std::optional<QString> error;
    try {
        error = co_await test(std::move(settings));
    } catch (const std::exception &e) {
        // An exception becomes an ordinary error, so the waiter is still told through done().
        error = QString::fromUtf8(e.what());
    }
    // Must be stored before the signal, since a waiter may read it as soon as done() is emitted.
    outcome->error = error;
    Q_EMIT outcome->done();
}

} // namespace

SharedHostUpdateModel::SharedHostUpdateModel(QObject *parent)
    : QObject(parent), m_imageTest([](AppSettings settings) {
          return ImageGenerationFacade::testBackendConnection(std::move(settings));
      })
{
}

SettingsProvider *SharedHostUpdateModel::settingsProvider() const
{
    return m_settings;
}

void SharedHostUpdateModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // A guarded pointer: it turns null when the provider is destroyed, which offer() and
    // runConfirm() check for.
    m_settings = provider;
    Q_EMIT changed();
}

void SharedHostUpdateModel::setImageTestForTesting(ImageTest test, int limitMs)
{
    m_imageTest = std::move(test);
    m_imageLimitMs = limitMs;
}

// Emits even when the state is unchanged, because the same signal also announces new title, body
// and result values.
void SharedHostUpdateModel::_setState(State state)
{
    m_state = state;
    Q_EMIT changed();
}

bool SharedHostUpdateModel::offer(const QString &changedName, const QString &changedNewUrl, const QString &peer,
                                  const QString &peerName, const QString &peerUrl, const QString &changedPreviousUrl)
{
    // An open question, a running test or a result not yet dismissed is never replaced by a new
    // offer.
    if (!m_settings || m_state != State::Idle) return false;
    const std::optional<SharedHostChange> change = sharedHostUpdate(changedNewUrl, peerUrl, changedPreviousUrl);
    if (!change) return false;
    const bool image = peer == QLatin1String("imageGen");
    // On-device image generation has no server address to move.
    if (image && m_settings->settings().imageGenProvider == QLatin1String("onDevice")) return false;
    m_peer = peer;
    m_peerName = peerName;
    m_newUrl = change->updatedUrl;
    m_title = image ? l10nText("sharedHostUpdateImageTitle")
                    : l10nText("sharedHostUpdateChatTitle", {{QStringLiteral("other"), peerName}});
    m_body = l10nText("sharedHostUpdateBody", {{QStringLiteral("changed"), changedName},
                                               {QStringLiteral("other"), peerName},
                                               {QStringLiteral("oldAddress"), change->previousHost},
                                               {QStringLiteral("newAddress"), change->updatedUrl}});
    _setState(State::Question);
    return true;
}

void SharedHostUpdateModel::skip()
{
    _setState(State::Idle);
}

void SharedHostUpdateModel::dismiss()
{
    // Only a shown result can be dismissed; a question or a running test stays as it is.
    if (m_state == State::Result) _setState(State::Idle);
}

void SharedHostUpdateModel::confirm()
{
    runConfirm();
}

QCoro::Task<void> SharedHostUpdateModel::runConfirm()
{
    // A second confirm finds the state at Testing and ends here, so one question starts at most
    // one test.
    if (m_state != State::Question || !m_settings) co_return;
    QPointer<SharedHostUpdateModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    m_title = l10nText("sharedHostTesting", {{QStringLiteral("other"), m_peerName}});
    m_body.clear();
    _setState(State::Testing);
    std::optional<QString> error;
    if (m_peer == QLatin1String("imageGen")) {
        // A copy with one field changed. It is stored before the test, and a failed test doesn't
        // put the old address back.
        AppSettings next = settings->settings();
        next.imageGenServerUrl = m_newUrl;
        co_await settings->updateSettings(next);
        if (!self || !settings) co_return;
        // Shared with the running test, which can still write its answer here after the wait below
        // has timed out.
        auto outcome = std::make_shared<ImageTestOutcome>();
        bool finished = false;
        QObject::connect(outcome.get(), &ImageTestOutcome::done, outcome.get(), [&finished] { finished = true; });
        runImageTestInto(m_imageTest, settings->settings(), outcome);
        // The test starts running at the call above and may finish before it returns. done() has
        // then already been emitted, and waiting for it would last the whole limit, so the flag is
        // checked first.
        if (!finished) co_await NextSignal(outcome.get(), &ImageTestOutcome::done, m_imageLimitMs);
        if (!self) co_return;
        QObject::disconnect(outcome.get(), nullptr, nullptr, nullptr);
        error = finished ? outcome->error : std::optional<QString>(QStringLiteral("Timed out after 10 seconds"));
    } else {
        try {
            error = co_await applyAndTestChatUrl(*settings, m_newUrl);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!self) co_return;
    }
    // Having an error decides the result, not its text: an empty error string still counts as a
    // failure.
    m_resultOk = !error;
    m_title = m_resultOk ? QStringLiteral("Updated") : l10nText("sharedHostTestFailTitle");
    m_body = m_resultOk ? l10nText("sharedHostTestSuccessBody",
                                   {{QStringLiteral("other"), m_peerName}, {QStringLiteral("newAddress"), m_newUrl}})
                        : l10nText("sharedHostTestFailBody",
                                   {{QStringLiteral("other"), m_peerName},
                                    {QStringLiteral("newAddress"), m_newUrl},
                                    {QStringLiteral("error"), TransportFailureText::shown(error.value_or(QString()))}});
    _setState(State::Result);
}

// Takes one of two routes: an active profile of kind lmStudio or cloud is saved and activated with
// the new address, and anything else goes through the plain server address followed by a
// connection test.
QCoro::Task<std::optional<QString>> SharedHostUpdateModel::applyAndTestChatUrl(SettingsProvider &settings, QString url)
{
    QPointer<SettingsProvider> self(&settings);
    const std::optional<ServerProfile> active = settings.cloudProfiles().serverProfiles().activeProfile();
    if (active && (active->kind == ServerProfileKind::lmStudio || active->kind == ServerProfileKind::cloud)) {
        // Works on a copy, so the profile's other fields are saved back unchanged.
        ServerProfile moved = *active;
        moved.baseUrl = url;
        const bool ok = co_await settings.cloudProfiles().saveAndActivateServerProfile(moved);
        if (!self) co_return std::nullopt;
        if (!ok) co_return QStringLiteral("Couldn't switch to this server.");
        // A copy: co_return of a member moves it out of the settings owner (QCoro 0.8).
        co_return std::optional<QString>(self->connectionError());
    }
    settings.updateServerUrl(url);
    const bool answered = co_await settings.testConnection();
    if (!self || answered) co_return std::nullopt;
    // A failed test without a stored reason still returns text, as no value would be read as
    // success.
    co_return self->connectionError().value_or(QStringLiteral("Couldn't connect."));
}

// LM Studio is checked first, then the resolved cloud provider's type gives the name; the generic
// name remains when no provider resolves.
QString SharedHostUpdateModel::chatBackendDisplayName(const SettingsProvider &settings)
{
    if (settings.settings().providerKind() == ProviderKind::lmStudio) return QStringLiteral("LM Studio");
    if (const auto provider = settings.resolveCloudProvider()) return CloudApiTypes::displayName(provider->type);
    return QStringLiteral("chat server");
}

QString SharedHostUpdateModel::imageBackendDisplayName(const QString &imageGenProvider)
{
    if (imageGenProvider == QLatin1String("comfyui")) return QStringLiteral("ComfyUI");
    if (imageGenProvider == QLatin1String("onDevice")) return l10nText("voiceSttOnDevice");
    return QStringLiteral("AUTOMATIC1111");
}

std::optional<QString> SharedHostUpdateModel::lanChatBaseUrl(const SettingsProvider &settings)
{
    const AppSettings &s = settings.settings();
    if (ProviderKinds::needsNoServer(ProviderKinds::fromName(s.activeProviderKind)) || s.isRemoteActive ||
        s.usbModeEnabled)
        return std::nullopt;
    // Stays empty when no cloud provider resolves or it has no base address. Trimming makes an
    // address of blanks empty too, so the check below covers all these cases.
    QString url;
    if (s.providerKind() == ProviderKind::lmStudio)
        url = s.serverUrl.trimmed();
    else if (const auto provider = settings.resolveCloudProvider())
        url = provider->baseUrl.value_or(QString()).trimmed();
    if (url.isEmpty()) return std::nullopt;
    return url;
}

#include "SharedHostUpdateModel.moc"
