#pragma once

#include "models/CloudApiProvider.h"
#include "models/HttpHeaders.h"
#include "services/cloudapi/CloudModelInfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The process-wide store of configured cloud providers, with the one active
// provider, request headers, model listing and the connection test.
//
// API keys and custom headers never go to the clear preferences: the list is
// saved through the secret store, which keeps "apiKey" and "customHeaders" of
// each object in the platform's secure store and leaves an entry it could not
// read untouched on the next save.
class CloudApiService : public QObject
{
    Q_OBJECT
public:
    static CloudApiService &instance();

    // Where the list and the active id are kept (the secret store and the
    // preferences by default; tests give their own).
    struct Storage {
        // The stored list objects with their secrets in place; nullopt when absent.
        std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>()> loadList;
        std::function<QCoro::Task<void>(nlohmann::ordered_json list)> saveList;
        std::function<std::optional<QString>()> loadActiveId;
        std::function<void(const std::optional<QString> &id)> saveActiveId;
    };
    void setStorage(Storage storage);

    QCoro::Task<> load(bool force = false);
    QList<CloudApiProvider> providers() const { return m_providers; }
    std::optional<CloudApiProvider> activeProvider() const;
    bool isCloudActive() const;
    bool isLoaded() const { return m_loaded; }
    QCoro::Task<> saveProvider(CloudApiProvider provider);
    QCoro::Task<> setActiveProvider(std::optional<QString> id);
    QCoro::Task<> removeProvider(QString id);
    QCoro::Task<> _persist();

    HttpHeaders _requestHeaders(const CloudApiProvider &provider) const;
    bool _isUnderRelay(const QString &url) const;

    // Pairing data of the home host; both none while remote access is off.
    std::optional<QString> remoteAuthToken;
    std::optional<QString> remoteServerUrl;
    // The failure text of the last connection test.
    std::optional<QString> lastError;

    // Never fails but for an authentication refusal (401/403), which throws
    // HttpError with a sentence saying so; other failures give an empty list.
    QCoro::Task<QList<CloudModelInfo>> fetchModelsDetailed(CloudApiProvider provider);
    QCoro::Task<QStringList> fetchModels(CloudApiProvider provider);
    QCoro::Task<bool> testConnection(CloudApiProvider provider);

    QCoro::Task<QList<CloudModelInfo>> _fetchOpenAiModelsList(CloudApiProvider provider, QString url);
    QCoro::Task<QList<CloudModelInfo>> _fetchOllamaTagsModels(CloudApiProvider provider, QString url);
    QCoro::Task<QList<CloudModelInfo>> _applyLlamaServerPropsVision(CloudApiProvider provider,
                                                                    QList<CloudModelInfo> models);
    QCoro::Task<QList<CloudModelInfo>> _mergeOmlxModelStatus(CloudApiProvider provider, QList<CloudModelInfo> models);

    static constexpr int kListTimeoutMs = 15000;
    static constexpr int kPropsTimeoutMs = 5000;
    static constexpr int kOmlxStatusTimeoutMs = 8000;
    static constexpr int kTestTimeoutMs = 10000;

Q_SIGNALS:
    void changed();

private:
    explicit CloudApiService(QObject *parent = nullptr);
    void notifyListeners() { Q_EMIT changed(); }

    Storage m_storage;
    QList<CloudApiProvider> m_providers;
    std::optional<QString> m_activeId;
    bool m_loaded = false;
};
