#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Hands the heap's free pages back to the system once the app has been quiet
// for a while. glibc keeps memory freed in the middle of its heaps (a closed
// chat's rows, a finished reply's text layouts) resident until something
// trims it, so over a day of chats the process grew by what it no longer used.
// Trimming walks every heap: it runs only after a quiet spell and never while
// `busy` says work is running (the next poke after it ends brings it back).
class IdleHeapTrim : public QObject
{
    Q_OBJECT

public:
    explicit IdleHeapTrim(int quietMs, std::function<bool()> busy = {}, QObject *parent = nullptr);

    // Something happened: the quiet spell starts again from now.
    void poke();
    // Trims made so far (a trim skipped as busy is not counted).
    int trims() const { return m_trims; }

private:
    void trimIfQuiet();

    QTimer m_timer;
    std::function<bool()> m_busy;
    int m_trims = 0;
};
