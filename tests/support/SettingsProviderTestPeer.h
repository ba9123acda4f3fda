#pragma once

#include "providers/settings/SettingsProvider.h"

#include <QMetaMethod>

#include <utility>

// Test set-up: the settings owner's record and live state, written in place before the
// code under test reads it (no save, no notification), as the owner's own operations
// would have left them.
struct SettingsProviderTestPeer {
    static AppSettings &record(SettingsProvider &owner) { return owner.m_settings; }
    static std::optional<QString> &connectionError(SettingsProvider &owner) { return owner.m_connectionError; }
    static std::optional<QString> &loadingModelId(SettingsProvider &owner) { return owner.m_loadingModelId; }
    static QList<LMStudioModel> &availableModels(SettingsProvider &owner) { return owner.m_availableModels; }
    static std::optional<QString> &lmStudioDownloadJobId(SettingsProvider &owner)
    {
        return owner.m_lmStudioDownloads->m_jobId;
    }
    static std::optional<QString> &lmStudioDownloadLabel(SettingsProvider &owner)
    {
        return owner.m_lmStudioDownloads->m_label;
    }
    static std::optional<QVariantMap> &lmStudioDownloadStatus(SettingsProvider &owner)
    {
        return owner.m_lmStudioDownloads->m_status;
    }
    static bool &isLmStudioDownloading(SettingsProvider &owner) { return owner.m_lmStudioDownloads->m_isDownloading; }
    static std::optional<QString> &unslothEnsuredKey(SettingsProvider &owner)
    {
        return owner.m_unslothLoading->m_ensuredKey;
    }
    static std::optional<QString> &unslothDeclinedKey(SettingsProvider &owner)
    {
        return owner.m_unslothLoading->m_declinedKey;
    }
    // A fetch that a newer one overtook waits for the newer one to settle.
    static bool awaitsModelListSettlement(SettingsProvider &owner)
    {
        return owner.isSignalConnected(QMetaMethod::fromSignal(&SettingsProvider::_modelListSettled));
    }
    // No model-list fetch is running, or none was started.
    static bool modelListSettled(SettingsProvider &owner)
    {
        return owner.m_modelListSettledGeneration == owner.m_modelListGeneration;
    }
    // Returns the time it replaces.
    static int setLmStudioDownloadPollMs(int milliseconds)
    {
        return std::exchange(LmStudioDownloads::s_pollMs, milliseconds);
    }
};
