#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class McpImportModel;
class SettingsProvider;
struct AppSettings;

Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
Q_MOC_INCLUDE("tools/screens/McpImportModel.h")

// The Tools Calling settings page: every row read from the settings owner's
// current record on each change (the page keeps nothing of its own), and the
// rules of its dialogs (server, integrated name, examples, import, search
// configuration), each change stored through one update of the owner.
// Building the page makes no network call: the reasoning choices come from
// what the reasoning memory already knows.
class ToolSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(bool advanced READ advanced NOTIFY changed)
    Q_PROPERTY(bool toolUse READ toolUse NOTIFY changed)
    // Sections 2a to 2e: with tool calling on, and always for beginners.
    Q_PROPERTY(bool toolSectionsShown READ toolSectionsShown NOTIFY changed)
    Q_PROPERTY(bool webSearch READ webSearch NOTIFY changed)
    // False while no search can run (no SearXNG address, no cloud search): the
    // switch then shows off and cannot be moved.
    Q_PROPERTY(bool webSearchAvailable READ webSearchAvailable NOTIFY changed)
    Q_PROPERTY(QString webSearchSubtitle READ webSearchSubtitle NOTIFY changed)
    Q_PROPERTY(bool codeSandboxShown READ codeSandboxShown NOTIFY changed)
    Q_PROPERTY(bool codeSandbox READ codeSandbox NOTIFY changed)
    Q_PROPERTY(bool structuredOutput READ structuredOutput NOTIFY changed)
    Q_PROPERTY(bool unlimitedToolCalls READ unlimitedToolCalls NOTIFY changed)
    Q_PROPERTY(QString unlimitedSubtitle READ unlimitedSubtitle NOTIFY changed)
    // {value, label} per reasoning choice of the selected model; empty: none exposed.
    Q_PROPERTY(QVariantList reasoningOptions READ reasoningOptions NOTIFY changed)
    Q_PROPERTY(int reasoningIndex READ reasoningIndex NOTIFY changed)
    Q_PROPERTY(QString reasoningSubtitle READ reasoningSubtitle NOTIFY changed)
    Q_PROPERTY(bool searxngConfigured READ searxngConfigured NOTIFY changed)
    Q_PROPERTY(bool searxngActive READ searxngActive NOTIFY changed)
    Q_PROPERTY(QString searxngSubtitle READ searxngSubtitle NOTIFY changed)
    Q_PROPERTY(QString searxngUrl READ searxngUrl NOTIFY changed)
    // The stored count within the slider's 2 to 10.
    Q_PROPERTY(int searchResultsCount READ searchResultsCount NOTIFY changed)
    Q_PROPERTY(bool hasApiToken READ hasApiToken NOTIFY changed)
    Q_PROPERTY(bool integratedAuthWarning READ integratedAuthWarning NOTIFY changed)
    // {name, subtitle, checked}
    Q_PROPERTY(QVariantList integratedMcps READ integratedMcps NOTIFY changed)
    // {label, subtitle, warning, status ("", "checking", "ok", "failed"), statusText}
    Q_PROPERTY(QVariantList mcpServers READ mcpServers NOTIFY changed)
    // Where the MCP sections apply, said while the active server is not the
    // one they speak of (empty with LM Studio).
    Q_PROPERTY(QString mcpRouteNote READ mcpRouteNote NOTIFY changed)
    Q_PROPERTY(QString integratedRouteNote READ integratedRouteNote NOTIFY changed)
    // {label, url, description}
    Q_PROPERTY(QVariantList examples READ examples CONSTANT)
    Q_PROPERTY(QString examplesHost READ examplesHost CONSTANT)
    Q_PROPERTY(QString searxngDirectoryHost READ searxngDirectoryHost CONSTANT)
    Q_PROPERTY(QString exampleEndpointUrl READ exampleEndpointUrl CONSTANT)
    Q_PROPERTY(QString exampleTokenHint READ exampleTokenHint CONSTANT)
    Q_PROPERTY(QString plainHttpWarningText READ plainHttpWarningText CONSTANT)

public:
    explicit ToolSettingsModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    bool advanced() const;
    bool toolUse() const;
    bool toolSectionsShown() const;
    bool webSearch() const;
    bool webSearchAvailable() const;
    QString webSearchSubtitle() const;
    bool codeSandboxShown() const;
    bool codeSandbox() const;
    bool structuredOutput() const;
    bool unlimitedToolCalls() const;
    QString unlimitedSubtitle() const;
    QVariantList reasoningOptions() const;
    int reasoningIndex() const;
    QString reasoningSubtitle() const;
    bool searxngConfigured() const;
    bool searxngActive() const;
    QString searxngSubtitle() const;
    QString searxngUrl() const;
    int searchResultsCount() const;
    bool hasApiToken() const;
    bool integratedAuthWarning() const;
    QVariantList integratedMcps() const;
    QVariantList mcpServers() const;
    QString mcpRouteNote() const;
    QString integratedRouteNote() const;
    // Who runs the user's MCP servers for the active server's replies.
    enum class McpRoute { lmStudio, ollama, none };
    McpRoute mcpRoute() const;
    QVariantList examples() const;
    QString examplesHost() const;
    QString searxngDirectoryHost() const;
    QString exampleEndpointUrl() const;
    QString exampleTokenHint() const;
    QString plainHttpWarningText() const;

    // The label and description of a reasoning value.
    static QString reasoningLabel(const QString &value);
    static QString reasoningDescription(const QString &value);

    // ---- Rows ----
    Q_INVOKABLE void setToolUse(bool value);
    Q_INVOKABLE void setWebSearch(bool value);
    Q_INVOKABLE void setCodeSandbox(bool value);
    Q_INVOKABLE void setStructuredOutput(bool value);
    Q_INVOKABLE void setUnlimitedToolCalls(bool value);
    Q_INVOKABLE void chooseReasoning(const QString &value);
    // False when SearXNG cannot be switched on yet (no address): the page says
    // so and opens the configuration dialog; nothing is stored.
    Q_INVOKABLE bool setSearxngSwitch(bool value);

    // ---- Search configuration dialog ----
    Q_INVOKABLE void saveSearchConfig(const QString &url, int count);
    Q_INVOKABLE void resetSearxngUrl();

    // ---- Server dialog: {label, url, key, headers} of the server at `index` (-1: a new one) ----
    Q_INVOKABLE QVariantMap serverForm(int index) const;
    // {ok, message, warning, index}: stored (replacing `index`, else appended) or why not.
    Q_INVOKABLE QVariantMap saveServer(int index, const QString &label, const QString &url, const QString &key,
                                       const QString &headersText);
    Q_INVOKABLE bool plainHttpWarning(const QString &url, const QString &key, const QString &headersText) const;
    Q_INVOKABLE void removeServer(int index);
    // Lists the tools of the server at `index` as a chat would; the row shows
    // the outcome, and serverUnreachable says a failure at once.
    Q_INVOKABLE void checkServer(int index);
    // The same for every stored server not checked or listed yet (after an
    // example or an import adds some).
    Q_INVOKABLE void checkUncheckedServers();

    // ---- Integrated MCPs ----
    // {ok, message}; `existing` empty: a new entry.
    Q_INVOKABLE QVariantMap saveIntegratedName(const QString &text, const QString &existing);
    Q_INVOKABLE void removeIntegrated(const QString &name);
    Q_INVOKABLE void toggleIntegrated(const QString &name);

    // ---- Examples and import: the snack bar's text ----
    Q_INVOKABLE QString addExample(int index);
    Q_INVOKABLE QString importSelected(McpImportModel *import);

    // ---- Links ----
    Q_INVOKABLE bool openExamplesHome();
    Q_INVOKABLE bool openSearxngDirectory();

    // Whether the hosted web search serves searches now (tests replace it).
    void setHostedSearchServesForTests(std::function<bool()> serves);

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    void serverUnreachable(const QString &message);

private:
    const AppSettings *current() const;
    bool hostedSearchServes() const;

    QPointer<SettingsProvider> m_settings;
    std::function<bool()> m_hostedSearchServes;
};
