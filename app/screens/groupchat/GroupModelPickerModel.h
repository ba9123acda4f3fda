#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SettingsProvider;

// Where one group-chat participant's replies come from: a provider chip
// (LM Studio or the home host's back-ends, this machine's models, Apple
// Intelligence, each configured provider), then one model of its live list.
// The choice comes back as a provider kind, a model id and, where one
// applies, a cloud provider id, the words the participant record uses.
class GroupModelPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY changed)
    // [{key, label, selected}]; key is "" for LM Studio through the global connection.
    Q_PROPERTY(QVariantList providerRows READ providerRows NOTIFY changed)
    // [{id, label, checked}]
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QString selectedModel READ selectedModel NOTIFY changed)

public:
    static inline const QString kOnDevice = QStringLiteral("__on_device__");
    static inline const QString kApple = QStringLiteral("__apple__");

    // A provider chip: none is LM Studio through the global connection.
    struct Choice {
        std::optional<QString> id;
        QString label;
    };
    struct Entry {
        QString id;
        QString label;
    };
    struct Result {
        std::optional<QString> cloudProviderId;
        QString modelId;
        QString providerKind;
    };

    explicit GroupModelPickerModel(QObject *parent = nullptr);

    // The chips in their order; Apple only when available or already chosen.
    static QList<Choice> providerChoices(const AppSettings &settings, const QStringList &visibleRemoteBackends,
                                         const QList<CloudApiProvider> &providers, bool appleAvailable,
                                         const std::optional<QString> &selected);
    // The chip a caller's participant starts on.
    static std::optional<QString> initialProvider(const QString &providerKind, const QString &cloudProviderId);
    // Cloud model ids as entries: embedding models left out, labelled by their last segment.
    static QList<Entry> cloudEntries(const QStringList &ids);

    QVariantList providerRows() const;
    QVariantList modelRows() const;
    bool loading() const { return m_loading; }
    bool canConfirm() const { return m_selectedModel.has_value(); }
    QString selectedModel() const { return m_selectedModel.value_or(QString()); }
    const std::optional<QString> &selectedProvider() const { return m_selectedProvider; }
    const QList<Entry> &models() const { return m_models; }
    std::optional<Result> result() const;

    // Starts on the caller's participant; empty strings mean none.
    Q_INVOKABLE void open(const QString &cloudProviderId, const QString &providerKind, const QString &modelId);
    // The same, ending when the first list has loaded.
    QCoro::Task<void> openAwaited(QString cloudProviderId, QString providerKind, QString modelId);
    // Tapping a chip, also the selected one: its list loads afresh and its first model is chosen.
    Q_INVOKABLE void chooseProvider(int index);
    QCoro::Task<void> chooseProviderAwaited(int index);
    Q_INVOKABLE void chooseModel(int index);
    // {cloudProviderId, modelId, providerKind}, or an empty map while no model is chosen.
    Q_INVOKABLE QVariantMap resultMap() const;
    // The sheet went away: a list still loading is dropped.
    Q_INVOKABLE void close();

    void setAppleStatusForTesting(std::function<QCoro::Task<bool>()> check) { m_appleCheck = std::move(check); }
    void setRemoteBackendsForTesting(std::function<QStringList()> backends) { m_remoteBackends = std::move(backends); }

Q_SIGNALS:
    void changed();

private:
    AppSettings currentSettings() const;
    QStringList visibleRemoteBackends() const;
    QList<Choice> choices() const;
    QCoro::Task<void> checkApple(int session);
    QCoro::Task<void> load();
    QCoro::Task<std::optional<QList<Entry>>> fetchEntries(std::optional<QString> provider);

    QPointer<SettingsProvider> m_settings;
    std::optional<QString> m_selectedProvider;
    std::optional<QString> m_selectedModel;
    QList<Entry> m_models;
    bool m_loading = false;
    bool m_appleAvailable = false;
    bool m_open = false;
    // A list or check that answers after the sheet closed, reopened or moved on is dropped.
    int m_session = 0;
    int m_loadGeneration = 0;
    std::function<QCoro::Task<bool>()> m_appleCheck;
    std::function<QStringList()> m_remoteBackends;
};
