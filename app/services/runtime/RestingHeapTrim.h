#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Gives the heap's free pages back to the system once the app rests after a
// burst of work (a streamed reply). A reply frees thousands of blocks of
// every size among the ones it keeps (its text, its stored rows), and the
// allocator keeps the pages of those holes resident: over a day of replies
// the process held tens of MB it no longer used. One release a few seconds
// after the work, none while it runs and none while the app is at rest.
class RestingHeapTrim : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultRestMs = 3000;

    // `release` gives the free pages back (glibc's malloc_trim by default).
    explicit RestingHeapTrim(std::function<void()> release = {}, int restMs = kDefaultRestMs,
                             QObject *parent = nullptr);

    // Work began (the pending release waits) or ended (released after the rest).
    void setBusy(bool busy);

    static void releaseFreePages();

private:
    std::function<void()> m_release;
    QTimer m_rest;
};
