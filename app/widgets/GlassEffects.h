#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The global glass switch: blur is on unless the settings turned glass effects
// off or low-battery mode on. Without settings (early start-up, previews) it is on.
class GlassEffects : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // The layer glass surfaces blur: the root's backdrop (null: no blur source).
    Q_PROPERTY(QQuickItem *backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
public:
    static GlassEffects &instance();
    static GlassEffects *create(class QQmlEngine *, class QJSEngine *);

    bool enabled() const { return m_glassEffectsEnabled && !m_lowBatteryMode; }
    // Called whenever the settings change.
    Q_INVOKABLE void applySettings(bool glassEffectsEnabled, bool lowBatteryMode);

    QQuickItem *backdrop() const { return m_backdrop; }
    void setBackdrop(QQuickItem *item)
    {
        if (m_backdrop == item) return;
        m_backdrop = item;
        Q_EMIT backdropChanged();
    }

Q_SIGNALS:
    void enabledChanged();
    void backdropChanged();

private:
    GlassEffects() = default;
    bool m_glassEffectsEnabled = true;
    bool m_lowBatteryMode = false;
    QPointer<QQuickItem> m_backdrop;
};
