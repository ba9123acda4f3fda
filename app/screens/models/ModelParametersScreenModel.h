#pragma once

#include "screens/models/ModelParametersFormModel.h"

#include <QMetaObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <optional>

class ChatModelLoadPresenter;
class SettingsProvider;

// State and rules of the model parameters screen: which tab edits what (the
// global values or the selected model's preset), where edits go, which rows
// show, and the reload offer after a committed context length.
class ModelParametersScreenModel : public ModelParametersFormModel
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
    Q_PROPERTY(QString formIdentity READ formIdentity NOTIFY changed)
    Q_PROPERTY(QString storageKey READ storageKey NOTIFY changed)
    // Asks the questions of a reload offer (the screen's dialogs answer them).
    Q_PROPERTY(ChatModelLoadPresenter *loadPresenter READ loadPresenter CONSTANT)
    Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
    Q_MOC_INCLUDE("screens/chat/ChatModelLoadPresenter.h")

public:
    explicit ModelParametersScreenModel(QObject *parent = nullptr);
    ~ModelParametersScreenModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    ChatModelLoadPresenter *loadPresenter() const { return m_presenter; }

    QString chosenTab() const { return m_chosenTab; }
    QString shownTab() const;
    QString segmentTab() const { return m_pendingTab.value_or(shownTab()); }
    bool modelSelected() const;
    QString modelTabLabel() const;
    bool hasModelPreset() const;
    QString statusKey() const;
    ParamPreset editedPreset() const override;
    ModelParametersVisibility visibility() const override;
    QString modelId() const override;
    qint64 maxContextLength() const override;
    QString formIdentity() const;
    QString storageKey() const { return QStringLiteral("params-") + shownTab(); }

    // Chooses "global" or "model": the segment shows at once, the tab changes
    // after the current frame (so a focused number field commits to its own tab).
    Q_INVOKABLE void chooseTab(const QString &tab);
    // "Use Global params": removes the selected model's preset.
    Q_INVOKABLE void useGlobalParams();

protected:
    void applyPreset(const ParamPreset &preset) override;

private:
    std::optional<QString> presetKey() const;
    void offerReload();

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    ChatModelLoadPresenter *m_presenter = nullptr;
    QString m_chosenTab = QStringLiteral("global");
    std::optional<QString> m_pendingTab;
};
