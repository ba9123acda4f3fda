#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The global glass switch: blur is on unless the settings turned glass effects
// off or low-battery mode on. Without settings (early start-up, previews) it is on.
class GlassEffects : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
public:
    static GlassEffects &instance();
    static GlassEffects *create(class QQmlEngine *, class QJSEngine *);

    bool enabled() const { return m_glassEffectsEnabled && !m_lowBatteryMode; }
    // Called whenever the settings change.
    Q_INVOKABLE void applySettings(bool glassEffectsEnabled, bool lowBatteryMode);

Q_SIGNALS:
    void enabledChanged();

private:
    GlassEffects() = default;
    bool m_glassEffectsEnabled = true;
    bool m_lowBatteryMode = false;
};
