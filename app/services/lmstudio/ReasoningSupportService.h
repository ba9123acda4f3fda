#pragma once

#include "models/LMStudioModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

// Remembers per model which values of the reasoning setting its server accepts:
// from LM Studio's listed options, and from refusals turned into permanent marks
// (no reasoning control; only "off"/"on") kept in the preferences across restarts.
//
// An allowed-values list: nullopt = nothing known, empty = no reasoning control
// (send no value), otherwise the accepted values.
class ReasoningSupportService
{
public:
    static ReasoningSupportService &instance();

    // Where the two mark lists live; the app's preferences by default.
    struct Store {
        std::function<std::optional<QStringList>(const QString &key)> load;
        std::function<void(const QString &key, const QStringList &value)> save;
    };
    // Replaces the store and forgets loaded marks and the catalogue (tests, restarts).
    void setStore(Store store);

    void ingestCatalog(const QList<LMStudioModel> &models);
    QCoro::Task<bool> isSupported(QString modelId);
    bool isSupportedSync(const QString &modelId) const;
    bool exposesReasoningApiSync(const QString &modelId) const;
    std::optional<QStringList> allowedOptionsSync(const QString &modelId) const;
    std::optional<QStringList> _catalogFor(const QString &modelId) const;
    QCoro::Task<> _ensureLoaded();
    QCoro::Task<> markUnsupported(QString modelId);
    QCoro::Task<> markOnOffOnly(QString modelId);
    QStringList dropdownOptionsSync(const QString &modelId) const;
    bool isLoaded() const { return m_loaded; }

    static std::optional<QString> extractMessage(const nlohmann::ordered_json &error);
    static std::optional<QString> messageFromHttpBody(const QString &body);
    static bool isReasoningConfigError(const nlohmann::ordered_json &error);
    static bool isReasoningConfigHttpBody(const QString &body);
    static QStringList parseSupportedSettings(const nlohmann::ordered_json &error);
    static bool isOnOffOnlyList(const QStringList &list);
    static std::optional<QString> coerceApiValue(const QString &value, const std::optional<QStringList> &allowed);
    static std::optional<QString> retryApiValue(const QString &value, const nlohmann::ordered_json &error);
    static QString dropdownValue(const QString &value, const QStringList &allowed);

    static constexpr const char *kUnsupportedKey = "models_without_reasoning";
    static constexpr const char *kOnOffOnlyKey = "models_reasoning_on_off_only";

private:
    ReasoningSupportService();

    Store m_store;
    bool m_loaded = false;
    QSet<QString> m_unsupported;
    QSet<QString> m_onOffOnly;
    QList<std::pair<QString, QStringList>> m_catalog; // catalogue order
};
