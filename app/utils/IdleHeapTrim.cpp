/*
 * Restarts a single-shot timer on every poke and trims the heap when it runs out.
 */
#include "utils/IdleHeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

IdleHeapTrim::IdleHeapTrim(int quietMs, std::function<bool()> busy, QObject *parent)
    : QObject(parent), m_busy(std::move(busy))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(quietMs);
    connect(&m_timer, &QTimer::timeout, this, &IdleHeapTrim::trimIfQuiet);
}

void IdleHeapTrim::poke()
{
    m_timer.start();
}

void IdleHeapTrim::trimIfQuiet()
{
    // Without a busy function the app counts as idle.
    if (m_busy && m_busy()) return;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    // Also counted where malloc_trim is compiled out.
    ++m_trims;
}
