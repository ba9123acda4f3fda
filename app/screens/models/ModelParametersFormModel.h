#pragma once

#include "models/ParamPreset.h"
#include "screens/models/ModelParametersVisibility.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// What the model parameters form shows and how its edits become presets,
// shared by its two owners: the model parameters screen and the "Adjust
// params" dialog. An owner says which preset is edited, for which model and
// provider, and where an edited preset goes.
class ModelParametersFormModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The form's owners (the parameters screen, the params dialog) provide it")
    Q_PROPERTY(QVariantMap preset READ presetMap NOTIFY changed)
    Q_PROPERTY(QVariantMap visibility READ visibilityMap NOTIFY changed)
    Q_PROPERTY(QString modelId READ modelId NOTIFY changed)
    Q_PROPERTY(qint64 maxContextLength READ maxContextLength NOTIFY changed)
    Q_PROPERTY(QString providerBanner READ providerBanner NOTIFY changed)
    Q_PROPERTY(QString onDeviceBanner READ onDeviceBanner NOTIFY changed)
    Q_PROPERTY(int contextLowerBound READ contextLowerBound CONSTANT)
    Q_PROPERTY(int contextUpperBound READ contextUpperBound NOTIFY changed)
    Q_PROPERTY(int contextShownValue READ contextShownValue NOTIFY changed)
    Q_PROPERTY(QString contextPill READ contextPill NOTIFY changed)
    Q_PROPERTY(QString contextTitleKey READ contextTitleKey NOTIFY changed)
    Q_PROPERTY(QString contextDescription READ contextDescription NOTIFY changed)
    Q_PROPERTY(bool reasoningEnabled READ reasoningEnabled NOTIFY changed)
    Q_PROPERTY(QStringList reasoningOptions READ reasoningOptions NOTIFY changed)
    Q_PROPERTY(QString reasoningValue READ reasoningValue NOTIFY changed)
    Q_PROPERTY(QString reasoningDescription READ reasoningDescription NOTIFY changed)
    Q_PROPERTY(QString verbosityValue READ verbosityValue NOTIFY changed)
    Q_PROPERTY(QString contextFitValue READ contextFitValue NOTIFY changed)

public:
    using QObject::QObject;

    // The preset the form edits.
    virtual ParamPreset editedPreset() const = 0;
    virtual ModelParametersVisibility visibility() const = 0;
    virtual QString modelId() const = 0;
    virtual qint64 maxContextLength() const = 0;

    QVariantMap presetMap() const;
    QVariantMap visibilityMap() const { return visibility().toVariantMap(); }
    QString providerBanner() const;
    QString onDeviceBanner() const;
    int contextLowerBound() const;
    int contextUpperBound() const;
    int contextShownValue() const;
    QString contextPill() const;
    QString contextTitleKey() const;
    QString contextDescription() const;
    bool reasoningEnabled() const;
    QStringList reasoningOptions() const;
    QString reasoningValue() const;
    QString reasoningDescription() const;
    QString verbosityValue() const;
    QString contextFitValue() const;

    // One edit of the form; false for an unknown field or a wrong value.
    Q_INVOKABLE bool setField(const QString &field, const QVariant &value);
    // Number fields: the text to show after a commit (Enter, focus loss, removal).
    Q_INVOKABLE QString commitNumber(const QString &field, const QString &text);
    Q_INVOKABLE void clearOptionalNumber(const QString &field);
    Q_INVOKABLE void contextDragged(double position);
    Q_INVOKABLE void contextDragEnded(double position);
    Q_INVOKABLE QString sectionLabel(const QString &label) const;

Q_SIGNALS:
    void changed();
    // The context length was committed where a loaded model may need a reload.
    void contextLengthCommitted();

protected:
    // Where an edited preset goes.
    virtual void applyPreset(const ParamPreset &preset) = 0;
    // Whether the end of a context drag asks about a reload (the dialog never does).
    virtual bool offersContextReload() const { return true; }
};
