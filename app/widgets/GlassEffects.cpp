#include "widgets/GlassEffects.h"

#include <QQmlEngine>

GlassEffects &GlassEffects::instance()
{
    static GlassEffects *self = new GlassEffects;
    return *self;
}

GlassEffects *GlassEffects::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void GlassEffects::applySettings(bool glassEffectsEnabled, bool lowBatteryMode)
{
    const bool before = enabled();
    m_glassEffectsEnabled = glassEffectsEnabled;
    m_lowBatteryMode = lowBatteryMode;
    if (before != enabled()) Q_EMIT enabledChanged();
}
