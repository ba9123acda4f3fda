/*
 * Hands out the process-wide back-end, created on first use and never deleted; a test override
 * wins, and the ready flag belongs to neither.
 */
#include "premium/CloudBackend.h"

#include "premium/LocalCloudBackend.h"

namespace
{
CloudBackend *g_override = nullptr;
bool g_ready = false;
} // namespace

CloudBackend &CloudBackend::instance()
{
    if (g_override) return *g_override;
    static LocalCloudBackend *local = new LocalCloudBackend;
    return *local;
}

void CloudBackend::setInstanceForTests(CloudBackend *backend)
{
    g_override = backend;
}

bool CloudBackend::ready()
{
    return g_ready;
}

void CloudBackend::markReady()
{
    g_ready = true;
}
