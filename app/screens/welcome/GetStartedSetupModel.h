#pragma once

#include "models/LocalModelSpec.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class SettingsProvider;
class ProviderConnectModel;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
Q_MOC_INCLUDE("screens/welcome/ProviderConnectModel.h")

// "Get ready to chat": for a user without a working model it recommends one
// on-device model and downloads it, offers to connect LM Studio, or sends the
// user to the settings. The back-end switches to the model only once its
// download succeeded; closing the dialog never stops a download.
class GetStartedSetupModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(ProviderConnectModel *connectSheet READ connectSheet CONSTANT)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString devicePill READ devicePill NOTIFY changed)
    Q_PROPERTY(bool hasRecommendation READ hasRecommendation NOTIFY changed)
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
public:
    explicit GetStartedSetupModel(QObject *parent = nullptr);
    ~GetStartedSetupModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);
    ProviderConnectModel *connectSheet() const { return m_sheet; }
    bool sheetOpen() const { return m_sheetOpen; }
    bool loading() const { return m_loading; }
    // "Best for your device · 16 GB RAM", empty while the memory is unknown.
    QString devicePill() const;
    bool hasRecommendation() const { return m_recommendation.has_value(); }
    std::optional<LocalModelSpec> recommendation() const { return m_recommendation; }
    bool starting() const { return m_starting; }
    // {name, details, description, downloading, ready, progress, buttonText, buttonEnabled, failure}
    // (failure: "Download failed: " and the store's reason after a failed download, else empty)
    QVariantMap card() const;

    // Works out the recommendation for this machine.
    Q_INVOKABLE void begin();
    QCoro::Task<void> bootstrap();
    // The card's button: "Download ..." starts the download, "Ready — continue" closes.
    Q_INVOKABLE void pressCard();
    QCoro::Task<void> downloadRecommended();
    Q_INVOKABLE void connectLmStudio();
    Q_INVOKABLE void closeSheet();
    Q_INVOKABLE void openSettings();

    // "~850 MB", "~2.3 GB".
    static QString sizeLabel(qint64 sizeMb);
    // "0.6B · Q4_K_M · ~400 MB"; "MLX" in place of the quantization for an MLX model.
    static QString detailsLine(const LocalModelSpec &modelInfo);
    // "16 GB RAM" from bytes, rounded to whole gigabytes.
    static QString ramLabel(qint64 bytes);

    // The machine's memory in bytes, none when unknown (tests set it).
    void setMemorySource(std::function<std::optional<qint64>()> source) { m_memory = std::move(source); }

Q_SIGNALS:
    void changed();
    void closeRequested();
    void settingsRequested();

private:
    void onSheetFinished(bool connected);

    QPointer<SettingsProvider> m_settings;
    ProviderConnectModel *m_sheet;
    bool m_sheetOpen = false;
    bool m_loading = true;
    bool m_starting = false;
    bool m_began = false;
    std::optional<qint64> m_ramBytes;
    std::optional<LocalModelSpec> m_recommendation;
    std::function<std::optional<qint64>()> m_memory;
};
