#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/LMStudioModel.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class LMStudioService;
class ModelLoadPresenter;

// Unsloth Studio holds one model in memory, loaded explicitly with a maximum
// sequence length: ensured before chats, loaded and unloaded on request, and
// reloaded on offer when the wanted context length changed.
//
// It remembers which model and length it made sure of (and which reload the user
// declined) and reaches the settings owner only through the steps its owner hands it.
class UnslothLoading : public QObject
{
    Q_OBJECT

public:
    // The settings owner's steps the loading works through.
    struct Owner {
        std::function<const AppSettings &()> settings;
        std::function<std::optional<CloudApiProvider>()> resolveCloudProvider;
        // The registered providers (none when the owner keeps no registry).
        std::function<QList<CloudApiProvider>()> cloudProviders;
        // The owner's own client, whose relay the Unsloth clients share.
        std::function<const LMStudioService &()> ownerClient;
        std::function<std::optional<LMStudioModel>(const std::optional<QString> &modelId)> resolveModel;
        std::function<std::optional<LMStudioModel>(const QString &modelId)> findModel;
        std::function<void(std::optional<QString>)> setConnectionError;
        std::function<void(std::optional<QString>)> setLoadingModelId;
        std::function<void()> notify;
        std::function<QCoro::Task<void>()> loadModels;
        // The owner's one reload offer at a time (shared with LM Studio's).
        std::function<bool()> isReloadPromptActive;
        std::function<void(bool)> setReloadPromptActive;
    };

    explicit UnslothLoading(Owner owner, QObject *parent = nullptr);
    ~UnslothLoading() override;

    // Before a chat: loads the request's model with its context length unless the
    // server holds it so already (`onLoading` is called when a load starts).
    QCoro::Task<void> ensureLoadContext(AppSettings requestSettings, std::function<void()> onLoading = {});
    QCoro::Task<bool> loadFromSelection(QString modelId);
    QCoro::Task<bool> unloadFromSelection(QString modelId);
    QCoro::Task<void> promptContextReload(QPointer<ModelLoadPresenter> presenter);
    static std::optional<qint64> wantedLength(const AppSettings &settings);

private:
    // Tests set up what was ensured or declined (tests/support/SettingsProviderTestPeer.h).
    friend struct SettingsProviderTestPeer;

    std::unique_ptr<LMStudioService> _client(const std::optional<CloudApiProvider> &provider = std::nullopt) const;

    Owner m_owner;
    std::optional<QString> m_ensuredKey;
    std::optional<QString> m_declinedKey;
};
