/*
 * Keeps a preset together with the model id, visibility and context limit that the inherited form
 * reads through the overridden getters. open() fills these fields, and openWith() reaches it after
 * converting QML values. An edit comes back through applyPreset(), which replaces the copy and
 * hands it on by callback and by signal.
 */
#include "screens/models/ParamPresetDialogModel.h"
#include "models/ProviderKind.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/models/ModelParametersFormRules.h"
#include "utils/JsonFormatError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

ParamPresetDialogModel::ParamPresetDialogModel(QObject *parent) : ModelParametersFormModel(parent) {}

void ParamPresetDialogModel::open(const ParamPreset &preset, qint64 maxContextLength, OnPresetChanged onChanged,
                                  const QString &modelId, const ModelParametersVisibility &visibility)
{
    m_preset = preset;
    m_maxContextLength = maxContextLength;
    m_onChanged = std::move(onChanged);
    m_modelId = modelId;
    m_visibility = visibility;
    m_open = true;
    // The fields are complete before either signal, and the form is refreshed before the dialog is
    // announced as open.
    Q_EMIT changed();
    Q_EMIT openChanged();
}

void ParamPresetDialogModel::openWith(const QVariantMap &preset, qint64 maxContextLength, const QString &modelId,
                                      const QString &providerKind, const QString &cloudType)
{
    ParamPreset start;
    try {
        const QByteArray bytes = QJsonDocument(QJsonObject::fromVariantMap(preset)).toJson(QJsonDocument::Compact);
        // The map passes through Qt's JSON text because ParamPreset reads nlohmann JSON. If
        // parsing or reading throws, the assignment never happens and `start` keeps its defaults.
        start = ParamPreset::fromJson(nlohmann::ordered_json::parse(bytes.toStdString()));
    } catch (const std::exception &) {
        // A preset of the wrong shape opens with the defaults rather than not at all.
    }
    const bool cloud = ProviderKinds::isCloudProviderKindName(providerKind);
    // The cloud type is looked up only for a cloud provider; for other kinds `cloudType` is
    // ignored.
    const auto type = cloud ? CloudApiTypes::fromName(cloudType) : std::nullopt;
    const auto visibility = ModelParametersVisibility::resolve(
        cloud, modelId.isEmpty() ? std::nullopt : std::optional<QString>(modelId), providerKind, type);
    // The null callback replaces one left by an earlier open(), so edits made for QML do not reach
    // a former C++ caller.
    open(start, maxContextLength, nullptr, modelId, visibility);
}

void ParamPresetDialogModel::close()
{
    // The copy and the callback stay: a number field that commits while the
    // dialog goes away still reaches the caller.
    if (!m_open) return;
    m_open = false;
    Q_EMIT openChanged();
}

void ParamPresetDialogModel::applyPreset(const ParamPreset &preset)
{
    // Stored before the signals, so a listener that reads editedPreset() gets the new values.
    m_preset = preset;
    Q_EMIT changed();
    if (m_onChanged) m_onChanged(preset);
    Q_EMIT presetEdited(ModelParametersFormRules::toVariantMap(preset));
}
