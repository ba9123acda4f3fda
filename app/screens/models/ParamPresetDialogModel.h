#pragma once

#include "screens/models/ModelParametersFormModel.h"

#include <QQmlEngine>

#include <functional>

// The "Adjust params" dialog: the parameter form over the dialog's own copy of
// a preset (a persona's own parameters). Every edit replaces the copy and goes
// to the caller at once; there is no save or cancel step.
class ParamPresetDialogModel : public ModelParametersFormModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)

public:
    using OnPresetChanged = std::function<void(const ParamPreset &)>;
    explicit ParamPresetDialogModel(QObject *parent = nullptr);

    // Opens the dialog over `preset`; `onChanged` receives every edited preset.
    void open(const ParamPreset &preset, qint64 maxContextLength, OnPresetChanged onChanged, const QString &modelId,
              const ModelParametersVisibility &visibility);
    // From QML: a preset in its JSON form (keys as ParamPreset's); edits arrive
    // through presetEdited.
    Q_INVOKABLE void openWith(const QVariantMap &preset, qint64 maxContextLength, const QString &modelId,
                              const QString &providerKind, const QString &cloudType);
    Q_INVOKABLE void close();
    bool isOpen() const { return m_open; }

    ParamPreset editedPreset() const override { return m_preset; }
    ModelParametersVisibility visibility() const override { return m_visibility; }
    QString modelId() const override { return m_modelId; }
    qint64 maxContextLength() const override { return m_maxContextLength; }

Q_SIGNALS:
    void openChanged();
    // Every edit, in ParamPreset's JSON form.
    void presetEdited(const QVariantMap &preset);

protected:
    void applyPreset(const ParamPreset &preset) override;
    bool offersContextReload() const override { return false; }

private:
    ParamPreset m_preset;
    ModelParametersVisibility m_visibility;
    QString m_modelId;
    qint64 m_maxContextLength = 0;
    OnPresetChanged m_onChanged;
    bool m_open = false;
};
