#pragma once

#include "models/LocalModelSpec.h"
#include "screens/ScreenServices.h"
#include "screens/models/LocalModelRows.h"
#include "screens/models/ModelBrowserModel.h"
#include "services/device/DeviceCapability.h"
#include "services/ondevice/models/LocalModelEntry.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

enum class AppleIntelligenceStatus;
class DeviceCapabilityService;
class LocalModelDownloadService;
class OnDeviceLLMService;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// State and rules of the on-device models screen: the installed and catalogue
// rows with their filters, activation, downloads, deletion, imports, the disk
// usage line and the automatic switch to the system model on a machine with
// nothing else to chat with. Follows the on-device store and the settings.
class LocalModelsScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // The app root's services (the on-device model store, the machine's capability, the engine).
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY changed)
    // A model family the page is narrowed to ("" for the plain screen); set before the screen starts.
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY changed)
    // The rows as the shared model browser shows them; it also holds the search.
    Q_PROPERTY(ModelBrowserModel *browser READ browser CONSTANT)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString machineLine READ machineLine NOTIFY changed)
    Q_PROPERTY(QString filterId READ filterId WRITE setFilterId NOTIFY changed)
    Q_PROPERTY(QVariantList filters READ filters CONSTANT)
    // "all", "gguf" or "mlx".
    Q_PROPERTY(QString engineFilter READ engineFilter WRITE setEngineFilter NOTIFY changed)
    Q_PROPERTY(bool showSmallModels READ showSmallModels WRITE setShowSmallModels NOTIFY changed)
    Q_PROPERTY(bool showSmallModelsSwitch READ showSmallModelsSwitch NOTIFY changed)
    Q_PROPERTY(bool grouped READ isGrouped NOTIFY changed)
    Q_PROPERTY(bool importing READ isImporting NOTIFY changed)
    Q_PROPERTY(bool mlxImportOffered READ mlxImportOffered NOTIFY changed)
    Q_PROPERTY(QString activatingId READ activatingIdText NOTIFY changed)
    Q_PROPERTY(QString pendingId READ pendingIdText NOTIFY changed)
    Q_PROPERTY(bool showDownloadButton READ showDownloadButton NOTIFY changed)
    Q_PROPERTY(qint64 diskBytes READ diskBytes NOTIFY changed)
    Q_PROPERTY(bool riskyQuestionOpen READ riskyQuestionOpen NOTIFY changed)

public:
    explicit LocalModelsScreenModel(QObject *parent = nullptr);
    ~LocalModelsScreenModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    ScreenServices *services() const { return m_services; }
    void setServices(ScreenServices *services);
    QString family() const { return m_family; }
    void setFamily(const QString &family);
    ModelBrowserModel *browser() { return &m_browser; }
    // Every row that passes the engine and size tests, grouped, in display
    // order; the browser then applies the filter segment and the search.
    const QList<LocalModelRow> &rows() const { return m_rows; }

    bool isLoading() const { return m_loading; }
    QString pageTitle() const;
    QString machineLine() const;
    QString filterId() const { return m_filterId; }
    void setFilterId(const QString &id);
    static QVariantList filters();
    QString engineFilter() const;
    void setEngineFilter(const QString &engine);
    bool showSmallModels() const { return m_showSmallModels; }
    void setShowSmallModels(bool on);
    bool showSmallModelsSwitch() const { return m_family.isEmpty(); }
    bool isGrouped() const { return m_family.isEmpty(); }
    bool isImporting() const { return m_importing; }
    bool mlxImportOffered() const { return m_mlxImportOffered; }
    QString activatingIdText() const { return m_activatingId.value_or(QString()); }
    QString pendingIdText() const { return m_pending ? m_pending->id : QString(); }
    bool showDownloadButton() const;
    qint64 diskBytes() const { return m_diskBytes; }
    bool riskyQuestionOpen() const { return m_risky.has_value(); }
    std::optional<DeviceCapability> capability() const { return m_capability; }

    // Opening the screen: store, capability, disk bytes, then (plain screen
    // only) the system model's status and the automatic switch. Waits for the
    // services when they are not there yet.
    Q_INVOKABLE void start();
    QCoro::Task<void> _bootstrap();
    QCoro::Task<void> _maybeAutoSelectApple(AppleIntelligenceStatus status);
    QCoro::Task<void> _useAppleIntelligence();

    Q_INVOKABLE void tapRow(const QString &id);
    // [{value, label, icon, destructive}] of a row's menu; empty when the row has none.
    Q_INVOKABLE QVariantList menuFor(const QString &id) const;
    Q_INVOKABLE void menuAction(const QString &id, const QString &value);
    // The floating "Download Model" button: downloads the pending selection.
    Q_INVOKABLE void downloadPending();
    // The answer to the memory warning.
    Q_INVOKABLE void answerRisky(bool proceed);
    // {title, text} of the delete question for a model.
    Q_INVOKABLE QVariantMap deleteQuestion(const QString &id) const;
    Q_INVOKABLE void deleteModel(const QString &id);
    // A picked file (a path or a file: URL; "" when the picker gave no path).
    Q_INVOKABLE void importGgufFile(const QString &pathOrUrl);
    Q_INVOKABLE void importMlxFolder(const QString &pathOrUrl);
    // Imports start: true while the picker is open.
    Q_INVOKABLE void setImporting(bool on);
    // A model hub selection handed back by the download flow.
    Q_INVOKABLE void addFromHub(const QString &onDeviceRef, bool rawInput);

    // `confirmed`: the memory warning was already answered with "continue".
    QCoro::Task<bool> _activate(LocalModelSpec modelInfo, bool confirmed = false);
    QCoro::Task<void> _onDownload(LocalModelSpec modelInfo, bool confirmed = false);
    // True when the model fits; else asks the memory warning (riskyQuestion),
    // whose "continue" runs `action` ("use" or "download") again, and returns false.
    bool _confirmRiskyModel(const LocalModelSpec &modelInfo, const QString &action);
    QCoro::Task<void> _warmLoadMlx(LocalModelSpec modelInfo);
    QCoro::Task<void> importGgufTask(QString pathOrUrl);
    QCoro::Task<void> importMlxTask(QString pathOrUrl);
    QCoro::Task<void> refreshStorage();

    // "1.0 GB" from 2^30 bytes up, else whole MB.
    static QString _formatDisk(qint64 bytes);
    // The title of a group header and its subtitle for a number of rows.
    static QString groupTitle(const QString &key);
    static QString groupSubtitle(const QString &key, int rowCount);
    // The section's logo: a history mark for the older models, else the first
    // letter of the model line (the project ships no brand pictures).
    static QString groupLogo(const QString &key);

Q_SIGNALS:
    void changed();
    // A short message: the text and whether it reports success.
    void notice(const QString &text, bool success);
    // The memory warning; answered through answerRisky.
    void riskyQuestion(const QString &title, const QString &text, const QString &continueLabel);
    // The model hub download flow is wanted (the flow belongs to the hub sheet).
    void hubDownloadRequested();

private:
    LocalModelDownloadService *store() const;
    DeviceCapabilityService *capabilityService() const;
    OnDeviceLLMService *engine() const;
    void rebuildRows();
    std::optional<QString> selectedLocalModelId() const;
    std::optional<LocalModelEntry> entryFor(const QString &id) const;
    std::optional<LocalModelSpec> specFor(const QString &id) const;
    bool passEngine(const LocalModelSpec &modelInfo) const;
    bool passDesktopCatalog(const LocalModelSpec &modelInfo) const;
    QStringList recommendedIds() const;
    void setActivating(std::optional<QString> id);

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QPointer<ScreenServices> m_services;
    QMetaObject::Connection m_storeConnection;
    bool m_startRequested = false;
    QList<LocalModelRow> m_rows;
    ModelBrowserModel m_browser;
    QString m_family;
    bool m_started = false;
    bool m_loading = true;
    qint64 m_diskBytes = 0;
    std::optional<DeviceCapability> m_capability;
    std::optional<LocalEngine> m_engineFilter;
    QString m_filterId = QStringLiteral("all");
    bool m_importing = false;
    bool m_mlxImportOffered = false;
    bool m_showSmallModels = false;
    struct RiskyAction {
        QString action;
        LocalModelSpec modelInfo;
    };
    std::optional<RiskyAction> m_risky;
    std::optional<QString> m_activatingId;
    std::optional<LocalModelSpec> m_pending;
    quint64 m_storageRun = 0;
};
