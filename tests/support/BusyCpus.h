#pragma once

// A host busy with other work, for as long as this object lives: the calling
// thread (and every thread it starts meanwhile, which inherit its CPUs) is
// held to `cpus` of the CPUs it may use, and `hogsPerCpu` threads per CPU
// spin on those same CPUs. The scheduler shares each CPU among its threads,
// so the event loop gets a fraction of a CPU, as on a loaded two-core machine.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

class BusyCpus
{
public:
    BusyCpus(int cpus, int hogsPerCpu)
    {
        m_thread = pthread_self();
        m_pinned = pthread_getaffinity_np(m_thread, sizeof m_before, &m_before) == 0;
        if (!m_pinned) return;
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        for (int cpu = 0; cpu < CPU_SETSIZE && m_cpus < cpus; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &chosen);
                ++m_cpus;
            }
        m_pinned = pthread_setaffinity_np(m_thread, sizeof chosen, &chosen) == 0;
        // Started from the pinned thread: the hogs share its CPUs.
        for (int i = 0; i < m_cpus * hogsPerCpu; ++i)
            m_hogs.emplace_back([this] {
                unsigned spin = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin * 1664525u + 1013904223u;
                m_sink.fetch_add(spin, std::memory_order_relaxed);
            });
    }
    ~BusyCpus()
    {
        m_stop = true;
        for (std::thread &hog : m_hogs)
            hog.join();
        if (m_pinned) pthread_setaffinity_np(m_thread, sizeof m_before, &m_before);
    }
    BusyCpus(const BusyCpus &) = delete;
    BusyCpus &operator=(const BusyCpus &) = delete;

    // False when the thread could not be held to the CPUs (the hogs then
    // run wherever the scheduler puts them).
    bool pinned() const { return m_pinned; }
    int cpus() const { return m_cpus; }
    int hogs() const { return int(m_hogs.size()); }

private:
    pthread_t m_thread{};
    cpu_set_t m_before{};
    bool m_pinned = false;
    int m_cpus = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_sink{0};
    std::vector<std::thread> m_hogs;
};
