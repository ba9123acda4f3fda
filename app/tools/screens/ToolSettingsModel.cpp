/*
 * Connects the tool settings page to the stored settings, holding no copy of them. Getters derive
 * switches, subtitles and row lists from the provider on each read; setters and dialog actions
 * write to the provider, whose change signal is passed on as changed() so that the page reads
 * again. Server reachability comes from the shared McpServerStatus, whose signal is forwarded the
 * same way. Without a provider the getters return neutral values and the actions do nothing.
 * Checks of form input, imports and names are left to McpSettingsRules, and this class stores what
 * they return.
 */
#include "tools/screens/ToolSettingsModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/TransportFailureText.h"
#include "models/CloudApiProvider.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/ToolLoopRules.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "tools/McpServerStatus.h"
#include "tools/McpSettingsRules.h"
#include "tools/ToolService.h"
#include "tools/ToolSettingsLinks.h"
#include "tools/screens/McpImportModel.h"
#include "utils/HostedServices.h"

#include <QUrl>

#include <algorithm>

namespace
{

QString toolText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// The answer a dialog action gives the page. A false result with an empty message means there was
// no settings provider to write to.
QVariantMap toolOutcome(bool ok, const QString &message)
{
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("message"), message}};
}

// Used both to clamp the count shown and to clamp the count saved, so the two cannot drift apart.
constexpr int kMinResults = 2;
constexpr int kMaxResults = 10;

} // namespace

ToolSettingsModel::ToolSettingsModel(QObject *parent)
    : QObject(parent), m_hostedSearchServes([] { return ToolService::_cloudToolTasksAvailable(); })
{
    // Server checks end at any time, so their signal is passed on as changed() to make the page
    // read the rows of mcpServers again.
    connect(&McpServerStatus::instance(), &McpServerStatus::changed, this, &ToolSettingsModel::changed);
}

SettingsProvider *ToolSettingsModel::settingsProvider() const
{
    return m_settings;
}

namespace
{

// Both parameters are held by value because the coroutine outlives the call: the model may be
// destroyed and the server list edited while the check is awaited. The QPointer turns null in the
// first case.
QCoro::Task<void> runMcpServerCheck(QPointer<ToolSettingsModel> self, McpServerConfig server)
{
    const McpServerStatus::Entry entry = co_await McpServerStatus::instance().check(server);
    // `self` has to be tested before it is used, as the model may have gone during the wait. Only
    // a failed check raises this message; the other results reach the page through the status
    // signal.
    if (!self || entry.state != McpServerStatus::State::unreachable) co_return;
    Q_EMIT self->serverUnreachable(
        AppLocalizations::instance().format(QStringLiteral("mcpServerUnreachable"),
                                            {{QStringLiteral("label"), server.label},
                                             {QStringLiteral("error"), TransportFailureText::shown(entry.failure)}}));
}

} // namespace

void ToolSettingsModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this the previous provider would go on triggering refreshes of a page that no longer
    // shows it.
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &ToolSettingsModel::changed);
    Q_EMIT settingsProviderChanged();
    Q_EMIT changed();
}

void ToolSettingsModel::setHostedSearchServesForTests(std::function<bool()> serves)
{
    // webSearch, webSearchAvailable and the subtitle depend on the answer, so the page has to read
    // them again.
    m_hostedSearchServes = std::move(serves);
    Q_EMIT changed();
}

const AppSettings *ToolSettingsModel::current() const
{
    // Null when no provider is set, so callers test it before reading a field.
    return m_settings ? &m_settings->settings() : nullptr;
}

bool ToolSettingsModel::hostedSearchServes() const
{
    // Asked anew on each read. An empty function counts as "does not serve"; calling it would
    // throw.
    return m_hostedSearchServes && m_hostedSearchServes();
}

bool ToolSettingsModel::advanced() const
{
    return m_settings && m_settings->isAdvancedSettings();
}

bool ToolSettingsModel::toolUse() const
{
    return current() && current()->enableToolUse;
}

// The sections are hidden in one case only: advanced settings with tool use off. In the simple
// view they show whatever the switch says.
bool ToolSettingsModel::toolSectionsShown() const
{
    return !advanced() || toolUse();
}

bool ToolSettingsModel::webSearch() const
{
    // The stored flag alone is not enough: with neither a SearXNG address nor the hosted search
    // the switch reads as off, while the flag keeps its value for later.
    return current() && current()->enableWebSearch && webSearchAvailable();
}

bool ToolSettingsModel::webSearchAvailable() const
{
    return searxngConfigured() || hostedSearchServes();
}

bool ToolSettingsModel::searxngConfigured() const
{
    const AppSettings *s = current();
    // An unset address, an empty one and one of blanks only all count as not configured.
    return s && s->searxngUrl && !s->searxngUrl->trimmed().isEmpty();
}

bool ToolSettingsModel::searxngActive() const
{
    const AppSettings *s = current();
    // searxngConfigured must stay first: it is true only when the settings exist, which is what
    // allows `s` to be read after it.
    return searxngConfigured() && s->preferSearxng && s->enableWebSearch;
}

QString ToolSettingsModel::webSearchSubtitle() const
{
    // Asked before the switch because webSearch() is also false when nothing can search; in the
    // other order a missing address would be reported as a switched-off search.
    if (!webSearchAvailable()) return toolText("searxngNotConfigured");
    if (!webSearch()) return toolText("webSearchDisabledAll");
    // The hosted search is named only while it really answers searches; else
    // the row says what does (SearXNG) or what is missing.
    if (hostedSearchServes())
        return toolText("premiumSearchActive") +
               (searxngConfigured() ? toolText("premiumSearchPlusSearxng") : QString());
    return searxngConfigured() ? toolText("webSearchUsingSearxng") : toolText("searxngNotConfigured");
}

bool ToolSettingsModel::codeSandboxShown() const
{
    // The build's hosted sandbox, or the user's own sandbox address that the tool loop calls.
    return current() && (!HostedServices::resolvedCodeSandboxMcpUrl().isEmpty() ||
                         !ToolLoopRules::codeSandboxAddress(*current()).isEmpty());
}

bool ToolSettingsModel::codeSandbox() const
{
    return current() && current()->enableCodeSandbox;
}

bool ToolSettingsModel::structuredOutput() const
{
    return current() && current()->useStructuredOutput;
}

bool ToolSettingsModel::unlimitedToolCalls() const
{
    return current() && current()->unlimitedToolCalls;
}

QString ToolSettingsModel::unlimitedSubtitle() const
{
    // The cap the loop applies, not the switch alone: the built-in web search keeps it at 10.
    const bool unlimited = current() && ToolLoopRules::maxIterations(*current()) > 10;
    return toolText(unlimited ? "unlimitedToolCallsOn" : "unlimitedToolCallsOff");
}

QString ToolSettingsModel::reasoningLabel(const QString &value)
{
    if (value == u"off") return toolText("reasoningOff");
    if (value == u"low") return toolText("reasoningLow");
    if (value == u"medium") return toolText("reasoningMedium");
    if (value == u"high") return toolText("reasoningHigh");
    if (value == u"on") return toolText("reasoningOn");
    // A level without a text of its own is shown by its raw name, so it can still be picked.
    return value;
}

QString ToolSettingsModel::reasoningDescription(const QString &value)
{
    if (value == u"off") return toolText("reasoningDescOff");
    if (value == u"low") return toolText("reasoningDescLow");
    if (value == u"medium") return toolText("reasoningDescMedium");
    if (value == u"high") return toolText("reasoningDescHigh");
    if (value == u"on") return toolText("reasoningDescOn");
    return toolText("unknown");
}

// The choices depend on the selected model. An empty list, also returned without settings, is read
// by the callers as "no reasoning control to offer".
static QStringList toolReasoningChoices(const AppSettings *s)
{
    if (!s) return {};
    return ReasoningSupportService::instance().dropdownOptionsSync(s->selectedModel.value_or(QString()));
}

QVariantList ToolSettingsModel::reasoningOptions() const
{
    QVariantList out;
    for (const QString &value : toolReasoningChoices(current()))
        out.append(QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), reasoningLabel(value)}});
    return out;
}

int ToolSettingsModel::reasoningIndex() const
{
    const QStringList options = toolReasoningChoices(current());
    // Also guards the next line: without settings the list is empty, so current() is not null once
    // this test is passed.
    if (options.isEmpty()) return -1;
    // The position refers to the list that reasoningOptions builds from the same choices, so the
    // two must keep the same order. A value that is not among them gives -1, no selection.
    return int(options.indexOf(ReasoningSupportService::dropdownValue(current()->reasoning, options)));
}

QString ToolSettingsModel::reasoningSubtitle() const
{
    if (!current()) return {};
    // The stored level may stem from another model, so it is described only when the present one
    // offers choices.
    if (toolReasoningChoices(current()).isEmpty()) return toolText("reasoningNotExposedChatHint");
    return reasoningDescription(current()->reasoning);
}

QString ToolSettingsModel::searxngSubtitle() const
{
    if (!searxngConfigured()) return toolText("searxngNotConfigured");
    // Tells apart an address that is in use from one that is saved while web search or the SearXNG
    // preference is off.
    return toolText(searxngActive() ? "webSearchUsingSearxng" : "searxngConfiguredOff");
}

QString ToolSettingsModel::searxngUrl() const
{
    return current() ? current()->searxngUrl.value_or(QString()) : QString();
}

int ToolSettingsModel::searchResultsCount() const
{
    // A count stored by another path may lie outside the slider: shown clamped, rewritten only by Save.
    const qint64 stored = current() ? current()->searchResultsCount : 5;
    // A stored 50 is shown as 10 and a stored 0 as 2; without settings it is 5. Clamping is done
    // in 64 bits before the cast, so a very large value cannot wrap into the range.
    return int(std::clamp<qint64>(stored, kMinResults, kMaxResults));
}

bool ToolSettingsModel::hasApiToken() const
{
    return current() && current()->hasApiToken();
}

bool ToolSettingsModel::integratedAuthWarning() const
{
    // Silent while there are no integrated entries, since nothing would then need the token.
    return current() && !hasApiToken() && !current()->integratedMcps.value_or(QList<IntegratedMcpConfig>{}).isEmpty();
}

QVariantList ToolSettingsModel::integratedMcps() const
{
    QVariantList out;
    if (!current()) return out;
    // A missing token overrides each entry: the row reads as unchecked and asks for the token. The
    // stored flag is not touched, so an enabled entry shows as enabled again once a token is set.
    const bool token = hasApiToken();
    for (const IntegratedMcpConfig &entry : current()->integratedMcps.value_or(QList<IntegratedMcpConfig>{})) {
        const QString subtitle =
            !token ? toolText("requiresApiToken") : toolText(entry.enabled ? "enabled" : "disabled");
        out.append(QVariantMap{{QStringLiteral("name"), entry.name},
                               {QStringLiteral("subtitle"), subtitle},
                               {QStringLiteral("checked"), token && entry.enabled}});
    }
    return out;
}

QVariantList ToolSettingsModel::mcpServers() const
{
    QVariantList out;
    if (!current()) return out;
    for (const McpServerConfig &server : current()->mcpServers.value_or(QList<McpServerConfig>{})) {
        const bool auth = server.authorization && !server.authorization->isEmpty();
        // The subtitle tells only that an authorization value is set; the value itself does not go
        // into the row.
        const QString subtitle = server.url + (auth ? QStringLiteral(" · auth") : QString());
        const McpServerStatus::Entry entry = McpServerStatus::instance().entryFor(server);
        QString status;
        QString statusText;
        switch (entry.state) {
        case McpServerStatus::State::unknown:
            // Not checked so far: both texts stay empty and the row shows no status.
            break;
        case McpServerStatus::State::checking:
            status = QStringLiteral("checking");
            statusText = toolText("mcpServerChecking");
            break;
        case McpServerStatus::State::reachable:
            status = QStringLiteral("ok");
            statusText = AppLocalizations::instance().plural(QStringLiteral("mcpServerToolCount"), entry.toolCount);
            break;
        case McpServerStatus::State::unreachable:
            status = QStringLiteral("failed");
            statusText = AppLocalizations::instance().format(
                QStringLiteral("mcpServerUnreachableRow"),
                {{QStringLiteral("error"), TransportFailureText::shown(entry.failure)}});
            break;
        }
        out.append(QVariantMap{{QStringLiteral("label"), server.label},
                               {QStringLiteral("subtitle"), subtitle},
                               {QStringLiteral("warning"), McpSettingsRules::needsPlainHttpWarning(server)},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("statusText"), statusText}});
    }
    return out;
}

ToolSettingsModel::McpRoute ToolSettingsModel::mcpRoute() const
{
    if (!m_settings) return McpRoute::none;
    // As the chat's tool loop routes a reply: Ollama (a local server or a
    // provider of its type) gets the tools from this app, LM Studio itself
    // calls the servers, every other back-end leaves them out.
    const std::optional<ProviderKind> kind = m_settings->settings().providerKind();
    // Stays empty for local kinds, so a value in the tests below means that a cloud provider was
    // chosen and also found.
    const std::optional<CloudApiProvider> cloud =
        ProviderKinds::isCloudProviderKind(kind) ? m_settings->resolveCloudProvider() : std::nullopt;
    // Has to come before the LM Studio test. A cloud provider of another type fails both, since
    // the next test demands that there is none, and ends at none.
    if (kind == ProviderKind::ollama || (cloud && cloud->type == CloudApiType::ollama)) return McpRoute::ollama;
    // parvelDesktop is excluded by name, so it gets no route whatever usesLmStudioHttp says about
    // it.
    if (!cloud && ProviderKinds::usesLmStudioHttp(kind) && kind != ProviderKind::parvelDesktop)
        return McpRoute::lmStudio;
    return McpRoute::none;
}

static QString toolActiveServerName(const SettingsProvider &provider)
{
    // A cloud provider is called by its own name; if it cannot be resolved or its name is blank,
    // the general name of the back-end is used, so the note still names a server.
    const std::optional<ProviderKind> kind = provider.settings().providerKind();
    if (ProviderKinds::isCloudProviderKind(kind)) {
        if (const std::optional<CloudApiProvider> cloud = provider.resolveCloudProvider())
            if (!cloud->name.trimmed().isEmpty()) return cloud->name.trimmed();
    }
    return RemoteHostBackends::displayName(provider.settings().activeProviderKind);
}

QString ToolSettingsModel::mcpRouteNote() const
{
    if (!m_settings) return {};
    const QVariantMap args{{QStringLiteral("server"), toolActiveServerName(*m_settings)}};
    switch (mcpRoute()) {
    case McpRoute::lmStudio:
        // On this route the servers are used as the page suggests, so there is nothing to point
        // out.
        return {};
    case McpRoute::ollama:
        return AppLocalizations::instance().format(QStringLiteral("mcpRouteOllama"), args);
    case McpRoute::none:
        break;
    }
    return AppLocalizations::instance().format(QStringLiteral("mcpRouteUnused"), args);
}

QString ToolSettingsModel::integratedRouteNote() const
{
    // Stricter than mcpRouteNote: integrated entries are reported as unused on the Ollama route
    // too, where the listed servers do work.
    if (!m_settings || mcpRoute() == McpRoute::lmStudio) return {};
    return AppLocalizations::instance().format(QStringLiteral("integratedMcpRouteUnused"),
                                               {{QStringLiteral("server"), toolActiveServerName(*m_settings)}});
}

QVariantList ToolSettingsModel::examples() const
{
    QVariantList out;
    // addExample takes a position in this same catalogue, so both must build it from the same base
    // address and in the same order.
    for (const McpSettingsRules::McpExample &example :
         McpSettingsRules::exampleServers(ToolSettingsLinks::mcpExamplesBaseUrl()))
        out.append(QVariantMap{{QStringLiteral("label"), example.label},
                               {QStringLiteral("url"), example.url},
                               {QStringLiteral("description"), example.description}});
    return out;
}

QString ToolSettingsModel::examplesHost() const
{
    return ToolSettingsLinks::hostOf(ToolSettingsLinks::mcpExamplesBaseUrl());
}

QString ToolSettingsModel::searxngDirectoryHost() const
{
    return ToolSettingsLinks::hostOf(ToolSettingsLinks::searxngDirectoryUrl());
}

QString ToolSettingsModel::exampleEndpointUrl() const
{
    return ToolSettingsLinks::exampleEndpointUrl();
}

QString ToolSettingsModel::exampleTokenHint() const
{
    // With the prefix "hf_" the hint reads "hf_YOUR_TOKEN": it shows the form of a token and is
    // not one.
    return ToolSettingsLinks::exampleTokenPrefix() + QStringLiteral("YOUR_TOKEN");
}

QString ToolSettingsModel::plainHttpWarningText() const
{
    return McpSettingsRules::plainHttpWarningText();
}

// ---- Rows ----

void ToolSettingsModel::setToolUse(bool value)
{
    // Nothing is kept here. The value goes to the provider, and the page follows when the provider
    // reports its change.
    if (m_settings) m_settings->updateEnableToolUse(value);
}

void ToolSettingsModel::setWebSearch(bool value)
{
    if (!m_settings) return;
    // Searching needs tool calling, so that is switched on first and search is never stored as on
    // with tools still off. Switching search off leaves tool calling as it is.
    if (value && !m_settings->settings().enableToolUse) m_settings->updateEnableToolUse(true);
    m_settings->updateEnableWebSearch(value);
}

void ToolSettingsModel::setCodeSandbox(bool value)
{
    // The owner switches tool calling on with the sandbox.
    if (m_settings) m_settings->updateEnableCodeSandbox(value);
}

void ToolSettingsModel::setStructuredOutput(bool value)
{
    if (m_settings) m_settings->updateUseStructuredOutput(value);
}

void ToolSettingsModel::setUnlimitedToolCalls(bool value)
{
    if (m_settings) m_settings->updateUnlimitedToolCalls(value);
}

void ToolSettingsModel::chooseReasoning(const QString &value)
{
    // An empty value is no choice, and the stored level is kept.
    if (m_settings && !value.isEmpty()) m_settings->updateReasoning(value);
}

bool ToolSettingsModel::setSearxngSwitch(bool value)
{
    if (!m_settings) return false;
    // Switching off drops only the preference for SearXNG; the web search flag keeps its value.
    if (!value) {
        m_settings->updatePreferSearxng(false);
        return true;
    }
    // Without an address nothing is written. The signal goes out although no setting has changed,
    // because a switch the user has just flipped must read the old state again.
    if (!searxngConfigured()) {
        // The switch stays where the settings put it.
        Q_EMIT changed();
        return false;
    }
    // searxngActive needs both flags besides the address, so setting the preference alone would
    // leave the switch showing off.
    m_settings->updateEnableWebSearch(true);
    m_settings->updatePreferSearxng(true);
    return true;
}

// ---- Search configuration ----

void ToolSettingsModel::saveSearchConfig(const QString &url, int count)
{
    if (!m_settings) return;
    // Blanks only become an empty address, which searxngConfigured treats as none.
    m_settings->updateSearXngUrl(url.trimmed());
    m_settings->updateSearchResultsCount(std::clamp(count, kMinResults, kMaxResults));
}

void ToolSettingsModel::resetSearxngUrl()
{
    if (m_settings) m_settings->updateSearXngUrl(QString());
}

// ---- Servers ----

QVariantMap ToolSettingsModel::serverForm(int index) const
{
    const QList<McpServerConfig> servers =
        current() ? current()->mcpServers.value_or(QList<McpServerConfig>{}) : QList<McpServerConfig>{};
    // An index outside the list, such as -1, stands for a new server. The blank form has the same
    // keys as a filled one, so the dialog can read both alike.
    if (index < 0 || index >= servers.size())
        return {{QStringLiteral("label"), QString()},
                {QStringLiteral("url"), QString()},
                {QStringLiteral("key"), QString()},
                {QStringLiteral("headers"), QString()}};
    // Refers into the local copy of the list, which lives until the map has been built.
    const McpServerConfig &server = servers.at(index);
    return {{QStringLiteral("label"), server.label},
            {QStringLiteral("url"), server.url},
            {QStringLiteral("key"), server.authorization.value_or(QString())},
            {QStringLiteral("headers"), McpSettingsRules::headersToText(server.headers)}};
}

QVariantMap ToolSettingsModel::saveServer(int index, const QString &label, const QString &url, const QString &key,
                                          const QString &headersText)
{
    if (!m_settings) return toolOutcome(false, QString());
    const McpSettingsRules::ServerForm form = McpSettingsRules::serverFromForm(label, url, key, headersText);
    // A rejected form changes nothing; the key of its error text is translated for the dialog.
    if (!form.server) return toolOutcome(false, AppLocalizations::instance().text(form.errorKey));
    // The edit is made on a copy and the whole list is handed back, so the provider learns of it
    // through updateMcpServers and can report the change.
    QList<McpServerConfig> servers = m_settings->settings().mcpServers.value_or(QList<McpServerConfig>{});
    // The same rule as in serverForm: an index outside the list adds a server, one inside replaces
    // that entry.
    const bool editing = index >= 0 && index < servers.size();
    if (editing)
        servers[index] = *form.server;
    else
        servers.append(*form.server);
    m_settings->updateMcpServers(servers);
    QVariantMap out = toolOutcome(true, toolText(editing ? "mcpServerUpdated" : "mcpServerAdded"));
    // The warning does not stop the save; it comes along with a successful result.
    out.insert(QStringLiteral("warning"), McpSettingsRules::needsPlainHttpWarning(*form.server));
    // Tells the caller which row was written, in the form checkServer expects. Adding to three
    // servers makes four, so the index is 3.
    out.insert(QStringLiteral("index"), editing ? index : int(servers.size()) - 1);
    return out;
}

bool ToolSettingsModel::plainHttpWarning(const QString &url, const QString &key, const QString &headersText) const
{
    // Judges the fields as they stand in the dialog, without saving them or checking the rest of
    // the form.
    return McpSettingsRules::needsPlainHttpWarning(url, McpSettingsRules::authorizationFromKey(key),
                                                   McpSettingsRules::headersFromText(headersText));
}

void ToolSettingsModel::checkServer(int index)
{
    if (!m_settings) return;
    const QList<McpServerConfig> servers = m_settings->settings().mcpServers.value_or(QList<McpServerConfig>{});
    if (index < 0 || index >= servers.size()) return;
    // The task is not awaited: a QCoro task starts at once and runs to its end by itself, with its
    // own copy of the server.
    runMcpServerCheck(this, servers.at(index));
}

void ToolSettingsModel::checkUncheckedServers()
{
    if (!m_settings) return;
    // Only servers with no status yet are checked, so calling this again repeats neither running
    // nor finished checks, failed ones included. The loop runs over a copy, which a settings
    // change in the meantime cannot disturb.
    for (const McpServerConfig &server : m_settings->settings().mcpServers.value_or(QList<McpServerConfig>{}))
        if (McpServerStatus::instance().entryFor(server).state == McpServerStatus::State::unknown)
            runMcpServerCheck(this, server);
}

void ToolSettingsModel::removeServer(int index)
{
    if (!m_settings) return;
    QList<McpServerConfig> servers = m_settings->settings().mcpServers.value_or(QList<McpServerConfig>{});
    // Ignores an index that no longer fits, for instance after the list became shorter.
    if (index < 0 || index >= servers.size()) return;
    servers.removeAt(index);
    m_settings->updateMcpServers(servers);
}

// ---- Integrated MCPs ----

QVariantMap ToolSettingsModel::saveIntegratedName(const QString &text, const QString &existing)
{
    if (!m_settings) return toolOutcome(false, QString());
    // Comes before the checks so that they, and the comparison with the old name, see the form
    // that will be stored.
    const QString name = McpSettingsRules::normalizeIntegratedMcpName(text);
    // An empty `existing` means a new entry. Otherwise the check is told which entry is being
    // edited.
    const std::optional<QString> editing = existing.isEmpty() ? std::nullopt : std::optional<QString>(existing);
    const QString problem = McpSettingsRules::integratedNameProblem(
        name, m_settings->settings().integratedMcps.value_or(QList<IntegratedMcpConfig>{}), editing);
    if (!problem.isEmpty()) return toolOutcome(false, AppLocalizations::instance().text(problem));
    const QVariantMap args{{QStringLiteral("name"), name}};
    if (!editing) {
        m_settings->addIntegratedMcp(name);
        return toolOutcome(true, AppLocalizations::instance().format(QStringLiteral("addedMcp"), args));
    }
    // Saving an unchanged name skips the rename but is still reported as an update.
    if (name != *editing) m_settings->renameIntegratedMcp(*editing, name);
    return toolOutcome(true, AppLocalizations::instance().format(QStringLiteral("updatedMcp"), args));
}

void ToolSettingsModel::removeIntegrated(const QString &name)
{
    if (m_settings) m_settings->removeIntegratedMcp(name);
}

void ToolSettingsModel::toggleIntegrated(const QString &name)
{
    // Without a token the switch is disabled; the stored flags stay as they are.
    if (m_settings && hasApiToken()) m_settings->toggleIntegratedMcp(name);
}

// ---- Examples and import ----

QString ToolSettingsModel::addExample(int index)
{
    if (!m_settings) return {};
    const QList<McpSettingsRules::McpExample> catalogue =
        McpSettingsRules::exampleServers(ToolSettingsLinks::mcpExamplesBaseUrl());
    if (index < 0 || index >= catalogue.size()) return {};
    const McpSettingsRules::McpExample &example = catalogue.at(index);
    QList<McpServerConfig> servers = m_settings->settings().mcpServers.value_or(QList<McpServerConfig>{});
    // A server counts as present by its exact address, not its label, so an example the user has
    // since renamed is not added twice.
    if (std::any_of(servers.begin(), servers.end(), [&](const McpServerConfig &s) { return s.url == example.url; }))
        return toolText("serverAlreadyAdded");
    // Only label and address are filled in; examples are added without any authorization value.
    McpServerConfig server;
    server.label = example.label;
    server.url = example.url;
    servers.append(server);
    m_settings->updateMcpServers(servers);
    return QStringLiteral("Added ") + example.label;
}

QString ToolSettingsModel::importSelected(McpImportModel *import)
{
    if (!m_settings || !import) return {};
    // The merge is worked out on copies of both lists, and nothing is stored until the outcome is
    // known.
    const McpSettingsRules::McpImportOutcome outcome = McpSettingsRules::importSelected(
        import->servers(), m_settings->settings().mcpServers.value_or(QList<McpServerConfig>{}),
        m_settings->settings().integratedMcps.value_or(QList<IntegratedMcpConfig>{}));
    // Each list is written only when it gained entries, so an import that adds nothing leaves the
    // settings alone. The summary is returned either way.
    if (outcome.addedServers > 0) m_settings->updateMcpServers(outcome.servers);
    if (outcome.addedIntegrated > 0) m_settings->updateIntegratedMcps(outcome.integrated);
    return outcome.summary();
}

// ---- Links ----

bool ToolSettingsModel::openExamplesHome()
{
    return ToolSettingsLinks::open(QUrl(ToolSettingsLinks::mcpExamplesBaseUrl()));
}

bool ToolSettingsModel::openSearxngDirectory()
{
    return ToolSettingsLinks::open(QUrl(ToolSettingsLinks::searxngDirectoryUrl()));
}
