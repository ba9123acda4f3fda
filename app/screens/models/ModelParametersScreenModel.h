#pragma once

#include "models/ParamPreset.h"
#include "screens/models/ModelParametersVisibility.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <optional>

class SettingsProvider;

// State and rules of the model parameters screen and its form: which tab
// edits what (the global values or the selected model's preset), where edits
// go, which rows show, and the values of the rows that do more than pass a
// value through.
class ModelParametersScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(QString chosenTab READ chosenTab NOTIFY changed)
    Q_PROPERTY(QString shownTab READ shownTab NOTIFY changed)
    Q_PROPERTY(QString segmentTab READ segmentTab NOTIFY changed)
    Q_PROPERTY(bool modelSelected READ modelSelected NOTIFY changed)
    Q_PROPERTY(QString modelTabLabel READ modelTabLabel NOTIFY changed)
    Q_PROPERTY(bool hasModelPreset READ hasModelPreset NOTIFY changed)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
    Q_PROPERTY(QVariantMap preset READ presetMap NOTIFY changed)
    Q_PROPERTY(QVariantMap visibility READ visibilityMap NOTIFY changed)
    Q_PROPERTY(QString modelId READ modelId NOTIFY changed)
    Q_PROPERTY(qint64 maxContextLength READ maxContextLength NOTIFY changed)
    Q_PROPERTY(QString formIdentity READ formIdentity NOTIFY changed)
    Q_PROPERTY(QString storageKey READ storageKey NOTIFY changed)
    Q_PROPERTY(QString providerBanner READ providerBanner NOTIFY changed)
    Q_PROPERTY(QString onDeviceBanner READ onDeviceBanner NOTIFY changed)
    // Context-length row.
    Q_PROPERTY(int contextLowerBound READ contextLowerBound CONSTANT)
    Q_PROPERTY(int contextUpperBound READ contextUpperBound NOTIFY changed)
    Q_PROPERTY(int contextShownValue READ contextShownValue NOTIFY changed)
    Q_PROPERTY(QString contextPill READ contextPill NOTIFY changed)
    Q_PROPERTY(QString contextTitleKey READ contextTitleKey NOTIFY changed)
    Q_PROPERTY(QString contextDescription READ contextDescription NOTIFY changed)
    // Reasoning, verbosity and context-fit rows.
    Q_PROPERTY(bool reasoningEnabled READ reasoningEnabled NOTIFY changed)
    Q_PROPERTY(QStringList reasoningOptions READ reasoningOptions NOTIFY changed)
    Q_PROPERTY(QString reasoningValue READ reasoningValue NOTIFY changed)
    Q_PROPERTY(QString reasoningDescription READ reasoningDescription NOTIFY changed)
    Q_PROPERTY(QString verbosityValue READ verbosityValue NOTIFY changed)
    Q_PROPERTY(QString contextFitValue READ contextFitValue NOTIFY changed)

public:
    explicit ModelParametersScreenModel(QObject *parent = nullptr);
    ~ModelParametersScreenModel() override;

    SettingsProvider *settingsProvider() const { return m_settings; }
    void setSettingsProvider(SettingsProvider *provider);

    QString chosenTab() const { return m_chosenTab; }
    QString shownTab() const;
    QString segmentTab() const { return m_pendingTab.value_or(shownTab()); }
    bool modelSelected() const;
    QString modelTabLabel() const;
    bool hasModelPreset() const;
    QString statusKey() const;
    // The preset the form edits.
    ParamPreset editedPreset() const;
    QVariantMap presetMap() const;
    ModelParametersVisibility visibility() const;
    QVariantMap visibilityMap() const { return visibility().toVariantMap(); }
    QString modelId() const;
    qint64 maxContextLength() const;
    QString formIdentity() const;
    QString storageKey() const { return QStringLiteral("params-") + shownTab(); }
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

    // Chooses "global" or "model": the segment shows at once, the tab changes
    // after the current frame (so a focused number field commits to its own tab).
    Q_INVOKABLE void chooseTab(const QString &tab);
    // One edit of the shown form; false for an unknown field or a wrong value.
    Q_INVOKABLE bool setField(const QString &field, const QVariant &value);
    // Number fields: the text to show after a commit (Enter, focus loss, removal).
    Q_INVOKABLE QString commitNumber(const QString &field, const QString &text);
    Q_INVOKABLE void clearOptionalNumber(const QString &field);
    Q_INVOKABLE void contextDragged(double position);
    Q_INVOKABLE void contextDragEnded(double position);
    // "Use Global params": removes the selected model's preset.
    Q_INVOKABLE void useGlobalParams();
    Q_INVOKABLE QString sectionLabel(const QString &label) const;

Q_SIGNALS:
    void changed();
    // The context length was committed where a loaded model may need a reload.
    void contextLengthCommitted();

private:
    void applyPreset(const ParamPreset &preset);
    std::optional<QString> presetKey() const;

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QString m_chosenTab = QStringLiteral("global");
    std::optional<QString> m_pendingTab;
};
