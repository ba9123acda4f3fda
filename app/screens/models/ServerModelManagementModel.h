#pragma once

#include "models/PickableModel.h"
#include "services/ollama/OllamaCatalogEntry.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatModelLoadPresenter;
class SettingsProvider;
class ChatProvider;
class ModelBrowserModel;

// State and rules of the server model management screen: the models of the
// server in use as rows of the shared model browser (which searches and
// filters them), selection, load and unload (LM Studio, Unsloth), pins, Ollama
// pulls and downloads onto LM Studio.
class ServerModelManagementModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // The chat engine, when the screen has one: a selection also changes the
    // open chat's own "model", if it has one.
    Q_PROPERTY(QObject *chatProvider READ chatProviderObject WRITE setChatProviderObject NOTIFY changed)
    // The browser the page shows; this model hands it every row, sorted.
    Q_PROPERTY(ModelBrowserModel *browser READ browser CONSTANT)
    Q_MOC_INCLUDE("screens/models/ModelBrowserModel.h")
    Q_PROPERTY(bool onDevice READ isOnDevice NOTIFY changed)
    Q_PROPERTY(bool ollamaMode READ isOllamaMode NOTIFY changed)
    Q_PROPERTY(bool serverManaged READ isServerManaged NOTIFY changed)
    Q_PROPERTY(QString filterId READ filterId WRITE setFilterId NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // Whether the server lists any model at all (before search and filters).
    Q_PROPERTY(bool hasModels READ hasModels NOTIFY changed)
    // Rows carry the load/unload/pin menu and the unload button (LM Studio, Unsloth).
    Q_PROPERTY(bool rowActions READ rowActions NOTIFY changed)
    // "Loaded: a" or "Loaded (2): a, b"; empty when nothing is loaded or the
    // server does not manage loading.
    Q_PROPERTY(QString loadedSummary READ loadedSummary NOTIFY changed)
    Q_PROPERTY(QVariantList filters READ filters NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QStringList loadedModelNames READ loadedModelNames NOTIFY changed)
    Q_PROPERTY(bool showLoadButton READ showLoadButton NOTIFY changed)
    // The model selected for chat as this screen reads it ("" when none).
    Q_PROPERTY(QString selectedModel READ selectedModelText NOTIFY changed)
    Q_PROPERTY(bool showDownloadButton READ showDownloadButton NOTIFY changed)
    Q_PROPERTY(QString downloadTooltip READ downloadTooltip NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString listError READ listError NOTIFY changed)
    Q_PROPERTY(bool pullRunning READ pullRunning NOTIFY pullChanged)
    Q_PROPERTY(QString pullTag READ pullTag NOTIFY pullChanged)
    Q_PROPERTY(double pullFraction READ pullFraction NOTIFY pullChanged)
    Q_PROPERTY(QString pullStatus READ pullStatus NOTIFY pullChanged)
    Q_PROPERTY(QString pullPercentText READ pullPercentText NOTIFY pullChanged)
    Q_PROPERTY(QString libraryUrl READ libraryUrl CONSTANT)
    // Asks the settings owner's loading questions (differing settings) on this screen.
    Q_PROPERTY(ChatModelLoadPresenter *loadPresenter READ loadPresenter CONSTANT)
    Q_MOC_INCLUDE("screens/chat/ChatModelLoadPresenter.h")

public:
    explicit ServerModelManagementModel(QObject *parent = nullptr);
    ~ServerModelManagementModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QObject *chatProviderObject() const;
    void setChatProviderObject(QObject *provider);
    ModelBrowserModel *browser() const { return m_browser; }
    // Every row of the server's list in screen order, before search and filters.
    const QList<PickableModel> &allRows() const;

    bool isOnDevice() const;
    bool isOllamaMode() const;
    bool isUnslothMode() const;
    bool isCloudMode() const;
    bool isServerManaged() const;
    std::optional<QString> selectedModelId() const;
    QString selectedModelText() const { return selectedModelId().value_or(QString()); }
    // The chosen filter segment; "all" while the chosen one is not offered
    // (after a switch from LM Studio to Ollama, say), so no list hides behind
    // a segment the page no longer shows.
    QString filterId() const;
    void setFilterId(const QString &id);
    QString searchText() const;
    void setSearchText(const QString &text);
    QVariantList filters() const;
    bool hasModels() const { return !allRows().isEmpty(); }
    bool rowActions() const;
    QString loadedSummary() const;
    bool isLoading() const;
    bool isBusy() const { return m_busy; }
    QStringList loadedModelNames() const;
    bool showLoadButton() const;
    bool showDownloadButton() const;
    QString downloadTooltip() const;
    QString emptyText() const;
    // The failure of the last list request while it left no rows: shown instead
    // of an empty "no models" list.
    QString listError() const;

    bool pullRunning() const { return m_pullRunning; }
    QString pullTag() const { return m_pullTag; }
    double pullFraction() const { return m_pullFraction.value_or(-1); }
    QString pullStatus() const { return m_pullStatus; }
    QString pullPercentText() const;
    QString libraryUrl() const { return ollamaLibraryUrl; }
    ChatModelLoadPresenter *loadPresenter() const { return m_presenter; }

    Q_INVOKABLE void refresh();
    // Once per screen, after its first frame: a quiet reload of the model list
    // (no loading indicator over a list already shown).
    Q_INVOKABLE void requestModelsOnce();
    bool modelsRequested() const { return m_modelsRequested; }
    Q_INVOKABLE void selectModel(const QString &modelId);
    Q_INVOKABLE void togglePin(const QString &modelId);
    // The row menu of a model: [{value, label, icon, enabled}] with "load" or
    // "unload" (off while an unload runs) and "pin"; empty without row
    // actions or for a model not listed.
    Q_INVOKABLE QVariantList rowMenu(const QString &modelId) const;
    Q_INVOKABLE void loadModel(const QString &modelId);
    // The load sheet for a model: {modelId, title, text, choices: [{id, title,
    // subtitle, highlighted}]}; empty when the model is not listed. With other
    // models loaded the choices are "swap" and "parallel", else "load".
    Q_INVOKABLE QVariantMap loadSheetFor(const QString &modelId) const;
    // The user's choice in the load sheet; reports through `notice`.
    Q_INVOKABLE void runLoadChoice(const QString &modelId, const QString &choice);
    QCoro::Task<bool> loadChoiceTask(QString modelId, QString choice);
    // After the user confirmed; reports through `notice`.
    Q_INVOKABLE void unloadModel(const QString &modelId);
    // Whether the pull sheet may open: without an Ollama server address it says
    // so for 4 s (`notice`) and answers false, before anything opens.
    Q_INVOKABLE bool canOpenOllamaPull();
    // An Ollama pull of a tag (trimmed; blank does nothing): progress, then the list is reloaded.
    Q_INVOKABLE bool startOllamaPull(const QString &tag);
    // Stops the running pull; it ends with "Pull cancelled." instead of an error.
    Q_INVOKABLE void cancelOllamaPull();

    // The catalogue entries that match a query (tag, name, description or category).
    static QList<OllamaCatalogEntry> visibleCatalog(const QList<OllamaCatalogEntry> &catalog, const QString &query);
    // Ollama's online model library.
    static inline QString ollamaLibraryUrl = QStringLiteral("https://ollama.com/library");

    QCoro::Task<bool> unloadModelTask(QString modelId);
    QCoro::Task<void> selectModelTask(QString modelId);
    QCoro::Task<std::optional<QString>> pullTask(QString tag);

Q_SIGNALS:
    void changed();
    void pullChanged();
    // A short notice: a catalogue key (or a plain text), whether it reports
    // success, and how long it shows (0: the page's usual time).
    void notice(const QString &text, bool success, int durationMs = 0);

private:
    void rebuildRows();
    QString textOf(const QString &key) const;

    QPointer<SettingsProvider> m_settings;
    QPointer<ChatProvider> m_chat;
    QMetaObject::Connection m_settingsConnection;
    ModelBrowserModel *m_browser = nullptr;
    ChatModelLoadPresenter *m_presenter = nullptr;
    QString m_filterId = QStringLiteral("all");
    bool m_busy = false;
    bool m_modelsRequested = false;
    bool m_modelsWanted = false; // asked before a settings owner was there
    bool m_pullRunning = false;
    bool m_pullCancelled = false;
    QString m_pullTag;
    std::optional<double> m_pullFraction;
    QString m_pullStatus;
};
