#pragma once

#include "services/arena/ArenaClock.h"
#include "services/arena/ArenaStreamEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

// A clock the test moves by hand.
class ManualArenaClock : public ArenaClock
{
public:
    double nowMs() const override { return now; }
    double now = 0;
};

// Every event of an arena stream.
inline QCoro::Task<QList<ArenaStreamEvent>> collectArenaEvents(QCoro::AsyncGenerator<ArenaStreamEvent> stream)
{
    QList<ArenaStreamEvent> events;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        events.append(*it);
        co_await ++it;
    }
    co_return events;
}

// One server-sent event of LM Studio's chat API.
inline QByteArray lmStudioEvent(const QByteArray &type, const QByteArray &data)
{
    return "event: " + type + "\ndata: " + data + "\n\n";
}

// One OpenAI-style stream line.
inline QByteArray sseData(const QByteArray &json)
{
    return "data: " + json + "\n\n";
}

inline QByteArray contentDelta(const QByteArray &text)
{
    return sseData(R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})");
}
