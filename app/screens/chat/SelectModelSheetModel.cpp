/*
 * Builds the rows of a model picker from the settings provider and passes the picked id back to
 * it. Loading is asynchronous and ends with rowsReady, after which rows can be read; rows itself
 * keeps no cache and reads the provider's list on each call.
 */
#include "screens/chat/SelectModelSheetModel.h"

#include "models/LMStudioModel.h"
#include "providers/settings/SettingsProvider.h"

#include <QVariantMap>

SelectModelSheetModel::SelectModelSheetModel(QObject *parent) : QObject(parent) {}

SettingsProvider *SelectModelSheetModel::settingsProvider() const
{
    return m_settings;
}

void SelectModelSheetModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    Q_EMIT settingsProviderChanged();
}

QVariantList SelectModelSheetModel::rows() const
{
    QVariantList out;
    if (!m_settings) return out;
    for (const LMStudioModel &model : m_settings->chatAvailableModels()) {
        QString title = LMStudioModel::friendlyLabel(model.v1DisplayName.value_or(model.id));
        // Keeps what follows the last slash: a label "group/name" becomes "name", and one without
        // a slash stays whole.
        if (const qsizetype slash = title.lastIndexOf(u'/'); slash >= 0) title = title.mid(slash + 1);
        const bool loaded = model.state == u"loaded";
        out.append(QVariantMap{{QStringLiteral("id"), model.id},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("loaded"), loaded},
                               {QStringLiteral("subtitle"), loaded || model.id == title ? QString() : model.id}});
    }
    return out;
}

void SelectModelSheetModel::load()
{
    loadAsync();
}

QCoro::Task<> SelectModelSheetModel::loadAsync()
{
    QPointer<SelectModelSheetModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    if (settings && settings->availableModels().isEmpty()) {
        try {
            co_await settings->loadAvailableModels(true);
        } catch (...) {
            // The settings owner keeps its connection error; the sheet shows the empty text.
        }
    }
    // Reached after a failed load as well, so a waiting sheet is released; the sheet may have been
    // destroyed meanwhile.
    if (self) Q_EMIT rowsReady();
}

void SelectModelSheetModel::pick(const QString &modelId)
{
    if (m_settings) m_settings->updateSelectedModel(modelId);
}
