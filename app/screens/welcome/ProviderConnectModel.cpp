/*
 * Holds the state of the connect sheet for one server kind and runs a connect attempt as a chain
 * of coroutines. begin fills address, port and key; runConnect checks them and takes the LM Studio
 * or the provider path, and both test the server, store a profile through saveAndActivate and end
 * in succeed. The sheet can be reopened, dismissed or destroyed while a step waits, so the steps
 * carry the generation they started with and compare it before going on. The settings must be set
 * before begin for a stored address to be used.
 */
#include "screens/welcome/ProviderConnectModel.h"

#include "l10n/TransportFailureText.h"
#include "models/CloudApiProvider.h"
#include "models/ConnectionTestResult.h"
#include "models/LMStudioModel.h"
#include "models/ServerConnectFailure.h"
#include "models/ServerProfile.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/welcome/WelcomeText.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/KeyOverHttpConsent.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <exception>

#include <qcoro/qcorotimer.h>

namespace
{

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString connectFailedText()
{
    return WelcomeText::text(QStringLiteral("connectSheetCouldNotConnect"));
}

} // namespace

ProviderConnectModel::ProviderConnectModel(QObject *parent) : QObject(parent) {}

void ProviderConnectModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    Q_EMIT changed();
}

SettingsProvider *ProviderConnectModel::settingsProvider() const
{
    return m_settings;
}

// Resets the whole sheet, then picks the address by precedence: the stored one (LM Studio only),
// the first scan hit of this kind, the kind's default.
void ProviderConnectModel::begin(OnboardingProviderKind kind, const QList<DiscoveredLmStudioServer> &discovered)
{
    // An attempt still waiting now holds an old number and returns before its own m_busy reset,
    // which is why m_busy is cleared below.
    ++m_generation;
    m_kind = kind;
    const OnboardingProviderInfo &info = OnboardingProviderKinds::info(kind);
    m_matches.clear();
    // A kind without a scanKind keeps an empty match list and so falls through to its default
    // address.
    if (info.scanKind)
        for (const DiscoveredLmStudioServer &server : discovered)
            if (server.kind == *info.scanKind) m_matches.append(server);
    m_keyHidden = true;
    m_busy = false;
    m_statusText.clear();
    m_statusSuccess = false;
    m_foundOnWifi = false;
    m_keyConfirmationNeeded = false;
    m_keyConsentGiven = false;
    m_apiKey.clear();

    const QString storedUrl = m_settings ? m_settings->settings().serverUrl : QString();
    if (kind == OnboardingProviderKind::lmStudio && !storedUrl.isEmpty()) {
        const HostPort split = splitHostPort(storedUrl);
        m_address = split.host;
        m_port = split.port.value_or(QString::number(info.defaultPort));
        m_apiKey = m_settings->settings().apiToken.value_or(QString());
    } else if (!m_matches.isEmpty()) {
        m_address = QStringLiteral("http://") + m_matches.first().host;
        m_port = QString::number(m_matches.first().port);
        m_foundOnWifi = true;
    } else {
        m_address = info.defaultAddress;
        m_port = QString::number(info.defaultPort);
    }
    Q_EMIT changed();
}

// An unknown name leaves the sheet as it was. A known one opens it without scan hits, so the
// address is the stored one or the default.
void ProviderConnectModel::beginFor(const QString &kindName)
{
    if (const auto kind = OnboardingProviderKinds::fromName(kindName)) begin(*kind, {});
}

// Emits no finished signal. m_busy is cleared here because the dropped attempt returns before it
// gets to do so.
void ProviderConnectModel::dismiss()
{
    ++m_generation;
    m_busy = false;
    Q_EMIT changed();
}

QString ProviderConnectModel::title() const
{
    return WelcomeText::format(QStringLiteral("connectSheetTitle"),
                               {{QStringLiteral("name"), OnboardingProviderKinds::info(m_kind).name}});
}

QString ProviderConnectModel::subtitle() const
{
    return WelcomeText::text(OnboardingProviderKinds::info(m_kind).subtitleKey);
}

void ProviderConnectModel::setAddress(const QString &address)
{
    if (m_address == address) return;
    m_address = address;
    // Has to follow the assignment, since it compares the new address and port with the scan hits.
    onManualEdit();
    Q_EMIT changed();
}

void ProviderConnectModel::setPort(const QString &port)
{
    if (m_port == port) return;
    m_port = port;
    onManualEdit();
    Q_EMIT changed();
}

void ProviderConnectModel::setApiKey(const QString &key)
{
    if (m_apiKey == key) return;
    m_apiKey = key;
    Q_EMIT changed();
}

void ProviderConnectModel::setKeyHidden(bool hidden)
{
    if (m_keyHidden == hidden) return;
    m_keyHidden = hidden;
    Q_EMIT changed();
}

QVariantList ProviderConnectModel::matchRows() const
{
    QVariantList rows;
    for (const DiscoveredLmStudioServer &server : m_matches)
        rows.append(QVariantMap{{QStringLiteral("title"), server.listTitle()},
                                {QStringLiteral("subtitle"), server.listSubtitle()}});
    return rows;
}

// The index is a row of matchRows, which keeps the order of m_matches; with two matches only 0 and
// 1 are accepted. Consent and status belonged to the previous address, so both are reset.
void ProviderConnectModel::applyServer(int index)
{
    if (index < 0 || index >= m_matches.size()) return;
    const DiscoveredLmStudioServer &server = m_matches.at(index);
    m_address = QStringLiteral("http://") + server.host;
    m_port = QString::number(server.port);
    m_foundOnWifi = true;
    m_keyConfirmationNeeded = false;
    m_keyConsentGiven = false;
    m_statusText.clear();
    m_statusSuccess = false;
    Q_EMIT changed();
}

// Keeps m_foundOnWifi while the edited fields still name a scan hit and clears it otherwise. Once
// cleared, only begin or applyServer sets it again.
void ProviderConnectModel::onManualEdit()
{
    // Any edit of the address withdraws a consent given for the found one.
    m_keyConsentGiven = false;
    m_keyConfirmationNeeded = false;
    if (!m_foundOnWifi) return;
    const QString url = buildUrl(m_address, m_port);
    QString host = m_address.trimmed();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
        if (host.startsWith(scheme)) host = host.mid(scheme.size());
    for (const DiscoveredLmStudioServer &server : m_matches)
        if (server.url() == url || (server.host == host && QString::number(server.port) == m_port.trimmed())) return;
    m_foundOnWifi = false;
}

ProviderConnectModel::HostPort ProviderConnectModel::splitHostPort(const QString &url)
{
    const QString text = withoutTrailingSlashes(url.trimmed());
    if (text.isEmpty()) return {};
    static const QRegularExpression bracketed(QStringLiteral("^(.*\\])(?::(\\d+))?$"));
    if (const QRegularExpressionMatch m = bracketed.match(text); m.hasMatch()) {
        const QString port = m.captured(2);
        return {m.captured(1), port.isEmpty() ? std::nullopt : std::optional<QString>(port)};
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    const QRegularExpressionMatch schemeMatch = scheme.match(text);
    const qsizetype restStart = schemeMatch.hasMatch() ? schemeMatch.capturedLength() : 0;
    static const QRegularExpression portEnd(QStringLiteral(":(\\d+)$"));
    const QRegularExpressionMatch m = portEnd.match(text, restStart);
    if (m.hasMatch() && m.capturedStart() >= restStart) return {text.left(m.capturedStart()), m.captured(1)};
    return {text, std::nullopt};
}

// Joins what splitHostPort separates. An empty address gives an empty string, which runConnect
// treats as missing input.
QString ProviderConnectModel::buildUrl(const QString &address, const QString &port)
{
    const QString host = withoutTrailingSlashes(address.trimmed());
    const QString p = port.trimmed();
    if (host.isEmpty()) return QString();
    // A port typed into the address wins over the port field: "host:8080" with port "1234" stays
    // "host:8080". "[::1]" ends in a bracket, so it does get the port appended.
    static const QRegularExpression endsWithPort(QStringLiteral(":\\d+$"));
    if (!endsWithPort.match(host).hasMatch() && !p.isEmpty()) return host + QLatin1Char(':') + p;
    return host;
}

// Leaves m_busy alone, so a status set by one of the connect steps shows while the attempt still
// counts as running.
void ProviderConnectModel::setStatus(const QString &text, bool success)
{
    m_statusText = text;
    m_statusSuccess = success;
    Q_EMIT changed();
}

bool ProviderConnectModel::keyNeedsConsent(const QString &url, const QString &key) const
{
    return KeyOverHttpConsent::needed(url, key, m_foundOnWifi, m_keyConsentGiven);
}

void ProviderConnectModel::connectServer()
{
    if (m_busy) return;
    // The pointer is passed as a parameter because parameters are copied into the coroutine frame.
    // A capture would live in the temporary lambda, which is gone after this statement while the
    // coroutine may still be suspended.
    [](QPointer<ProviderConnectModel> self) -> QCoro::Task<void> { co_await self->runConnect(); }(this);
}

void ProviderConnectModel::confirmKeyOverHttp()
{
    if (!m_keyConfirmationNeeded) return;
    // Must be set before the retry: runConnect asks keyNeedsConsent again and would otherwise stop
    // at the same question.
    m_keyConsentGiven = true;
    m_keyConfirmationNeeded = false;
    connectServer();
}

// The input checks come before m_busy is set, so after a refusal the user can correct the fields
// and connect again. URL and key are local copies, so edits made during the attempt don't reach
// it.
QCoro::Task<bool> ProviderConnectModel::runConnect()
{
    if (m_busy) co_return false;
    const QString url = buildUrl(m_address, m_port);
    if (url.isEmpty()) {
        setStatus(WelcomeText::text(QStringLiteral("connectSheetEnterAddress")), false);
        co_return false;
    }
    const QString key = m_apiKey.trimmed();
    // The key is already trimmed, so one made of spaces counts as missing too.
    if (m_kind == OnboardingProviderKind::omlx && key.isEmpty()) {
        setStatus(WelcomeText::text(QStringLiteral("connectSheetOmlxKeyRequired")), false);
        co_return false;
    }
    if (keyNeedsConsent(url, key)) {
        m_keyConfirmationNeeded = true;
        setStatus(WelcomeText::text(QStringLiteral("connectSheetKeyOverHttp")), false);
        co_return false;
    }
    if (!m_settings) co_return false;

    QPointer<ProviderConnectModel> self(this);
    const quint64 generation = m_generation;
    m_busy = true;
    m_statusText.clear();
    m_statusSuccess = false;
    m_keyConfirmationNeeded = false;
    Q_EMIT changed();

    bool connected = false;
    // Tells "nothing thrown" (no value) from "thrown without a text" (an empty string), so the
    // second case still reports a failure.
    std::optional<QString> failure;
    try {
        if (m_kind == OnboardingProviderKind::lmStudio)
            connected = co_await connectLmStudio(url, key, generation);
        else
            connected = co_await connectProvider(url, key, generation);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString();
    }
    // self is tested first, because m_generation can't be read once the object is gone. A stale
    // attempt leaves here without touching the state of the newer one.
    if (!self || generation != m_generation) co_return false;
    if (failure)
        setStatus(WelcomeText::format(QStringLiteral("connectSheetFailedWith"),
                                      {{QStringLiteral("error"), TransportFailureText::shown(*failure)}}),
                  false);
    // m_busy stays true through the delay in succeed, which refuses a second attempt, and is
    // cleared before finished so that listeners see an idle model.
    m_busy = false;
    Q_EMIT changed();
    if (connected) Q_EMIT finished(true);
    co_return connected;
}

QCoro::Task<bool> ProviderConnectModel::connectLmStudio(QString url, QString key, quint64 generation)
{
    QPointer<ProviderConnectModel> self(this);
    // The client lives in the coroutine frame and so outlasts the request awaited on it.
    LMStudioService client;
    const ConnectionTestResult result = co_await client.testConnection(url, key);
    if (!self || generation != m_generation) co_return false;
    if (!result.success) {
        setStatus(ServerConnectFailure::forLmStudio(result, connectFailedText()), false);
        co_return false;
    }
    // The profile is built only after the test has passed. Without a key, apiKey keeps its unset
    // state rather than holding an empty string.
    ServerProfile profile;
    profile.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    profile.name = QStringLiteral("LM Studio");
    profile.kind = ServerProfileKind::lmStudio;
    profile.baseUrl = url;
    if (!key.isEmpty()) profile.apiKey = key;
    profile.lastUsedAt = QDateTime::currentDateTime();
    const bool activated = co_await saveAndActivate(profile, generation);
    if (!activated) co_return false;
    const bool done = co_await succeed(generation);
    co_return done;
}

QCoro::Task<bool> ProviderConnectModel::connectProvider(QString url, QString key, quint64 generation)
{
    QPointer<ProviderConnectModel> self(this);
    // Requires a kind with a cloudType; runConnect sends LM Studio down the other path.
    const CloudApiType type = *OnboardingProviderKinds::info(m_kind).cloudType;
    CloudApiService &cloud = CloudApiService::instance();
    // The first provider of this type, held as a copy across the waits below. Its id and chosen
    // model are reused, so connecting again keeps both; otherwise the id is made from the type
    // name and the current milliseconds.
    std::optional<CloudApiProvider> existing;
    for (const CloudApiProvider &p : cloud.providers())
        if (p.type == type) {
            existing = p;
            break;
        }
    CloudApiProvider candidate;
    candidate.id =
        existing ? existing->id
                 : CloudApiTypes::name(type) + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch());
    candidate.name = CloudApiTypes::displayName(type);
    candidate.type = type;
    candidate.apiKey = key;
    candidate.baseUrl = url;
    candidate.selectedModel = existing ? existing->selectedModel : std::nullopt;
    candidate.isEnabled = true;
    candidate.customHeadersEnabled = false;

    const bool reachable = co_await cloud.testConnection(candidate);
    if (!self || generation != m_generation) co_return false;
    if (!reachable) {
        // Uses the specific key message if there is one for this type and error, else the general
        // text.
        setStatus(
            ServerConnectFailure::unslothKeyText(type, cloud.lastError, !key.isEmpty()).value_or(connectFailedText()),
            false);
        co_return false;
    }

    ServerProfile profile;
    // Shares the candidate's id, so the profile and the saveProvider call below refer to the same
    // entry.
    profile.id = candidate.id;
    profile.name = candidate.name;
    profile.kind = ServerProfileKind::cloud;
    profile.cloudType = type;
    profile.baseUrl = url;
    if (!key.isEmpty()) profile.apiKey = key;
    profile.lastUsedAt = QDateTime::currentDateTime();
    const bool activated = co_await saveAndActivate(profile, generation);
    if (!activated) co_return false;

    const QStringList listed = co_await cloud.fetchModels(candidate);
    if (!self || generation != m_generation) co_return false;
    const QStringList chatIds = LMStudioModel::chatModelIds(listed);
    // A model chosen earlier is kept; otherwise the first chat model is stored. If the server
    // lists no chat models, the connection still succeeds without one.
    if (!chatIds.isEmpty() && candidate.selectedModel.value_or(QString()).isEmpty()) {
        candidate.selectedModel = chatIds.first();
        co_await cloud.saveProvider(candidate);
        if (!self || generation != m_generation) co_return false;
    }
    const bool done = co_await succeed(generation);
    co_return done;
}

// Sets the failure status itself, so callers only need to return false.
QCoro::Task<bool> ProviderConnectModel::saveAndActivate(ServerProfile profile, quint64 generation)
{
    QPointer<ProviderConnectModel> self(this);
    const bool activated = co_await m_settings->cloudProfiles().saveAndActivateServerProfile(profile);
    if (!self || generation != m_generation) co_return false;
    // "Connected" is said only when the profile is stored and in use.
    if (!activated) setStatus(WelcomeText::text(QStringLiteral("connectSheetSaveFailed")), false);
    co_return activated;
}

QCoro::Task<bool> ProviderConnectModel::succeed(quint64 generation)
{
    QPointer<ProviderConnectModel> self(this);
    setStatus(WelcomeText::text(QStringLiteral("connectSheetConnected")), true);
    // Keeps the success message visible before runConnect emits finished. A dismiss or a new begin
    // within these 400 ms changes the generation, so the result is false and finished is not
    // emitted.
    co_await QCoro::sleepFor(std::chrono::milliseconds(kCloseDelayMs));
    co_return self &&generation == m_generation;
}
