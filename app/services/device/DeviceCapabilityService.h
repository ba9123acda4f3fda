#pragma once

#include "services/device/DeviceCapability.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

struct LocalModelSpec;

// Detects this machine's memory and chip once per process and judges whether a
// model fits. On Linux the facts come from /proc/meminfo, /proc/cpuinfo and uname.
class DeviceCapabilityService
{
public:
    static DeviceCapabilityService &instance();

    // The cached record, else a detection (quick file reads, done once); never fails.
    QCoro::Task<DeviceCapability> get();
    // The cached record when detection has finished.
    std::optional<DeviceCapability> cached() const { return m_cached; }

    // Without a capability: the cached one, else the fallback record (4 GB).
    ModelFit verdict(const LocalModelSpec &modelInfo,
                     const std::optional<DeviceCapability> &capability = std::nullopt) const;

    // The raw facts of a machine, as the system reports them.
    struct Facts {
        QString hostName;
        QString architecture; // uname's machine, e.g. "x86_64", "aarch64"
        QString cpuInfo;      // the text of /proc/cpuinfo
        QString memInfo;      // the text of /proc/meminfo
        QString modelId;      // hardware model identifier, when known
        QString modelName;    // hardware model name, when known
        QString coreCpus;     // the performance CPUs of a hybrid processor ("0-7"), else empty
        int allowedCpus = 0;  // logical CPUs this process may run on; 0 when unknown
    };
    // The record for the given facts (pure; tests feed their own).
    static DeviceCapability fromFacts(const Facts &facts);
    // This machine's facts.
    static Facts readFacts();

    struct ChipSpec {
        AppleChip chip = AppleChip::unknown;
        QString label;
    };
    // Recognises a Mac from its model name text, else from its identifier.
    static std::optional<ChipSpec> _macSpec(const QString &modelId, const QString &modelName);
    static std::optional<ChipSpec> _chipLabelFromText(const QString &text);
    // Physical performance cores from /proc/cpuinfo, limited to the CPUs this
    // process may use; 0 when the text names no processor.
    static int performanceCoresFrom(const Facts &facts);
    // Threads for generating on this machine, in the app and in the llama-server
    // sidecar alike; 0 when the core count is unknown.
    static int generationThreads(int performanceCores);

    // Tests: a fixed record instead of detection; nothing forgets the cache.
    void setCapabilityForTesting(std::optional<DeviceCapability> capability) { m_cached = std::move(capability); }

private:
    DeviceCapabilityService() = default;
    std::optional<DeviceCapability> m_cached;
};
