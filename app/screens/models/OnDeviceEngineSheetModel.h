#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The on-device engine sheet: llama.cpp or MLX as the engine of on-device
// models (the active provider kind), and freeing the memory of the loaded model.
class OnDeviceEngineSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // [{kind, title, subtitle, selected, enabled}], llama.cpp first.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(bool mlxSupported READ mlxSupported NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)

public:
    explicit OnDeviceEngineSheetModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QVariantList options() const;
    bool mlxSupported() const { return m_mlxSupported; }
    bool isBusy() const { return m_busy; }

    // Asks once whether MLX can run here; MLX counts as unavailable until the answer.
    Q_INVOKABLE void start();
    Q_INVOKABLE void select(const QString &kind);
    Q_INVOKABLE void unloadModel();
    QCoro::Task<void> _select(QString kind);
    QCoro::Task<void> _unloadModel();

    static QString engineName(const QString &kind);

Q_SIGNALS:
    void changed();
    // The sheet closes (before any message).
    void closeRequested();
    void notice(const QString &text, bool success);

private:
    // Runs one step with the sheet marked busy; a failure is shown and gives false.
    QCoro::Task<bool> runBusy(std::function<QCoro::Task<void>()> work);

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    bool m_mlxSupported = false;
    bool m_started = false;
    bool m_busy = false;
};
