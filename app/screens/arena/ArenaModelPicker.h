#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/LMStudioModel.h"
#include "services/arena/ArenaContestant.h"
#include "services/device/DeviceCapability.h"
#include "services/ondevice/models/LocalModelEntry.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ArenaSetupModel;
Q_MOC_INCLUDE("screens/arena/ArenaSetupModel.h")
class SettingsProvider;

// Where an arena contestant can come from, then which model: step 1 lists
// the places (this machine's downloaded models, LM Studio, the home host and
// what it shares, local OpenAI-style servers, cloud providers) with their
// model counts, step 2 the models of the chosen place. A pick goes into the
// set-up's race. It also makes the suggested mix that pre-fills an empty race.
class ArenaModelPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(ArenaSetupModel *setupModel READ setupModel WRITE setSetupModel NOTIFY setupModelChanged)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QString chosenLabel READ chosenLabel NOTIFY changed)
    Q_PROPERTY(QString chosenIcon READ chosenIcon NOTIFY changed)
    Q_PROPERTY(QVariantList providerRows READ providerRows NOTIFY changed)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    enum class Place { onDevice, lmStudio, parvelHome, ollama, omlx, jan, unsloth, cloud };
    static QString placeName(Place place);

    struct Option {
        Place id = Place::onDevice;
        QString label;
        QString subtitle;
        QString icon;
        int count = 0;
        std::optional<CloudApiProvider> provider{};
    };
    struct Pickable {
        QString title;
        QString subtitle;
        ArenaContestant contestant;
    };
    // What the lists are made from, read again at every step.
    struct Sources {
        AppSettings settings;
        QList<LMStudioModel> availableModels;
        QStringList visibleRemoteBackends;
        QList<CloudApiProvider> providers;
        QList<LocalModelEntry> ready;
        std::optional<DeviceCapability> device;
        // What each local server (by provider id) answered when asked for its
        // models; a server that could not be asked, or listed nothing, is absent.
        QHash<QString, QStringList> listed;
    };
    using LiveFetch = std::function<QCoro::Task<QList<LMStudioModel>>(QString kind)>;
    // The model ids a configured provider's server lists (empty when it cannot say).
    using ProviderListing = std::function<QCoro::Task<QStringList>(CloudApiProvider)>;
    // One model a provider offers; `suggested` marks a suggestion of its type.
    struct OfferedModel {
        QString id;
        bool suggested = false;
    };

    explicit ArenaModelPicker(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    ArenaSetupModel *setupModel() const;
    void setSetupModel(ArenaSetupModel *model);

    int step() const { return m_chosen ? 2 : 1; }
    QString chosenLabel() const { return m_chosen ? m_chosen->label : QString(); }
    QString chosenIcon() const { return m_chosen ? m_chosen->icon : QString(); }
    // {label, subtitle, icon, count, enabled}
    QVariantList providerRows() const;
    // {title, subtitle}
    QVariantList modelRows() const;
    bool loading() const { return m_loading; }

    static QList<Option> providersFor(const Sources &sources);
    static QList<Pickable> modelsFor(const Option &option, const Sources &sources, quint32 color);
    static QList<Pickable> liveModels(const QList<LMStudioModel> &models, const QString &kind, quint32 color);
    // The provider's chosen model, then its type's suggestions, once each.
    static QStringList cloudModelIds(const CloudApiProvider &provider);
    // What a provider offers in the race: for a local server that listed its
    // models, those only (its chosen model first, suggestions marked); else
    // the chosen model and the type's suggestions.
    static QList<OfferedModel> offeredModels(const CloudApiProvider &provider, const Sources &sources);
    // At most two contestants that need no asking: a fitting on-device model,
    // plus a desktop or local-server model, or else a second on-device model.
    static QList<ArenaContestant> suggestedContestants(const Sources &sources);

    // Step 1 with fresh lists.
    Q_INVOKABLE void start();
    Q_INVOKABLE void chooseOption(int index);
    Q_INVOKABLE void back();
    // Adds the model of step 2's row to the race; true when the sheet closes.
    Q_INVOKABLE bool pick(int row);
    // "Suggest phone + desktop": the suggestions replace the race.
    Q_INVOKABLE void suggestMix();
    // An empty race gets the suggestions (nothing said when there are none).
    Q_INVOKABLE void prefillEmptyRace();

    void setSourcesForTesting(std::function<Sources()> sources) { m_sourcesForTesting = std::move(sources); }
    void setLiveFetchForTesting(LiveFetch fetch) { m_liveFetch = std::move(fetch); }
    void setProviderListingForTesting(ProviderListing listing) { m_providerListing = std::move(listing); }
    QCoro::Task<void> chooseOptionAwaited(int index);

Q_SIGNALS:
    void settingsProviderChanged();
    void setupModelChanged();
    void changed();
    void message(const QString &text);

private:
    Sources sources() const;
    quint32 pickColor() const;
    // Asks every local server of step 1 for its models, once per opening.
    void listLocalServers();
    QCoro::Task<void> listProvider(CloudApiProvider provider, int generation);

    QPointer<SettingsProvider> m_settings;
    QPointer<ArenaSetupModel> m_setup;
    std::function<Sources()> m_sourcesForTesting;
    LiveFetch m_liveFetch;
    ProviderListing m_providerListing;
    QHash<QString, QStringList> m_listed;
    QSet<QString> m_listing; // providers being asked now
    QList<Option> m_options;
    std::optional<Option> m_chosen;
    QList<Pickable> m_models;
    bool m_loading = false;
    int m_generation = 0; // a live list that comes back after the user moved on is dropped
};
