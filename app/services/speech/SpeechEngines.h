#pragma once

#include "services/speech/TtsEngine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The process-wide speech engines by id. The system voices are always there;
// an engine that this build does not have (or that is not set up) is missing,
// and callers speak with the system voices instead.
class SpeechEngines : public QObject
{
    Q_OBJECT
public:
    static SpeechEngines &instance();

    SpeechEngine *native();
    // The engine of this id, or nullptr ("native" gives the system voices).
    SpeechEngine *engine(const QString &id);
    // Every engine there is, the system voices first.
    QList<SpeechEngine *> all();
    // Tests and the composition put engines in place; nullptr removes one.
    void setEngine(const QString &id, SpeechEngine *engine);
    // Stops every engine, one after the other.
    void stopAll();

Q_SIGNALS:
    void enginesChanged();

private:
    using QObject::QObject;
    QHash<QString, QPointer<SpeechEngine>> m_engines;
    QPointer<SpeechEngine> m_native;
    bool m_nativeReplaced = false;
};
