#pragma once

#include "models/LMStudioModel.h"
#include "services/ondevice/models/LocalModelEntry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The dialog that asks for a provider and a model before a chat can start. A
// provider chip makes its kind active at once (so its models can be listed);
// "Cancel" puts back the kind that was active when the dialog opened.
class ProviderModelSetupModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(QString providerKind READ providerKind NOTIFY changed)
    Q_PROPERTY(QVariantList providerChips READ providerChips NOTIFY changed)
    Q_PROPERTY(QVariantList modelOptions READ modelOptionRows NOTIFY changed)
    Q_PROPERTY(QString selection READ selectionText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
public:
    struct ModelOption {
        QString value;
        QString label;
        QString status;
    };
    struct ProviderChip {
        QString kind;
        QString label;
    };

    explicit ProviderModelSetupModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    // Opens the dialog on the current settings and lists the models.
    Q_INVOKABLE void begin();
    QCoro::Task<void> reloadModels();

    QString providerKind() const { return m_providerKind; }
    QList<ProviderChip> chips() const;
    QVariantList providerChips() const;
    QList<ModelOption> modelOptions() const;
    QVariantList modelOptionRows() const;
    std::optional<QString> selection() const { return m_selection; }
    QString selectionText() const { return m_selection.value_or(QString()); }
    bool loading() const { return m_loading; }
    QString emptyText() const;
    bool canContinue() const { return !m_selection.value_or(QString()).isEmpty() && !m_closing; }

    Q_INVOKABLE void selectProvider(const QString &kind);
    QCoro::Task<void> chooseProvider(QString kind);
    Q_INVOKABLE void selectModel(const QString &value);
    // "Continue": writes the choice; true when the dialog closes with it.
    Q_INVOKABLE void confirm();
    QCoro::Task<bool> runConfirm();
    // "Cancel": the kind active at the opening comes back.
    Q_INVOKABLE void cancel();
    QCoro::Task<void> runCancel();

    static QString modelLabel(const QString &id);

Q_SIGNALS:
    void changed();
    void finished(bool confirmed);

private:
    QPointer<SettingsProvider> m_settings;
    QString m_providerKind;
    QString m_kindAtOpening;
    std::optional<QString> m_selection;
    bool m_loading = false;
    bool m_closing = false;
    QList<LMStudioModel> m_serverModels;
    QList<LocalModelEntry> m_onDeviceEntries;
};
