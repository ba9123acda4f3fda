#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

enum class AppleIntelligenceStatus;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The first-run card that offers the operating system's built-in model. Its
// status is asked once per card; it takes no space where the model cannot be
// had (as on this platform, whose host answers that it is unavailable).
class AppleIntelligenceCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool inUse READ isInUse NOTIFY changed)
    Q_PROPERTY(bool showUseButton READ showUseButton NOTIFY changed)
    Q_PROPERTY(bool tappable READ isTappable NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)

public:
    explicit AppleIntelligenceCardModel(QObject *parent = nullptr);
    ~AppleIntelligenceCardModel() override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    // The status, asked anew of the host on each call.
    static QCoro::Task<AppleIntelligenceStatus> status();
    // Asks the status once; the card follows that one answer.
    Q_INVOKABLE void start();
    QCoro::Task<void> fetchStatus();
    std::optional<AppleIntelligenceStatus> knownStatus() const;

    bool isShown() const;
    QString subtitle() const;
    bool isInUse() const;
    bool showUseButton() const;
    bool isTappable() const { return showUseButton() && !m_busy; }
    bool isBusy() const { return m_busy; }

    Q_INVOKABLE void use();
    // Switches the app to the system model; a failure clears busy and is passed on.
    QCoro::Task<void> _use();

Q_SIGNALS:
    void changed();
    void notice(const QString &text, bool success);

private:
    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    int m_status = -1; // an AppleIntelligenceStatus once known
    bool m_started = false;
    bool m_busy = false;
};
