/*
 * Works out the memory, chip and usable performance cores of this machine and judges from them how
 * well a local model fits. Raw system texts are gathered in one step and turned into a record in a
 * second step that touches no system state, so the parsing can run on made-up facts. The service
 * keeps the first record it gets, and later calls and verdicts read that copy. Verdicts asked for
 * before detection rest on the default record.
 */
#include "services/device/DeviceCapabilityService.h"

#include "models/LocalModelSpec.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <cmath>

#include <sched.h>
#include <sys/utsname.h>

using namespace Qt::StringLiterals;

QString DeviceCapability::ramDisplayLabel() const
{
    // Rounds to whole GiB, so a machine that reports 15.6 because the kernel holds some memory
    // back shows "16 GB RAM".
    return QString::number(std::llround(ramGb)) + u" GB RAM"_s;
}

DeviceCapabilityService &DeviceCapabilityService::instance()
{
    static DeviceCapabilityService service;
    return service;
}

QCoro::Task<DeviceCapability> DeviceCapabilityService::get()
{
    if (!m_cached) {
        try {
            m_cached = fromFacts(readFacts());
        } catch (...) {
            // The fallback is cached as well, so a failed detection is not tried again.
            m_cached = DeviceCapability{};
        }
    }
    // A copy: co_return of a non-const lvalue moves from it (QCoro 0.8), which
    // left every later caller with an empty device name.
    co_return DeviceCapability(*m_cached);
}

// Gives runs or tight. With 16 GiB a model runs when its estimated runtime memory is at most 9011
// MB (1024 * 16 * 0.55) and its stated minimum is at most 13.6 GB (16 * 0.85). An MLX model is
// tight on a machine without Apple silicon, whatever its size.
ModelFit DeviceCapabilityService::verdict(const LocalModelSpec &modelInfo,
                                          const std::optional<DeviceCapability> &capability) const
{
    const DeviceCapability device = capability.value_or(m_cached.value_or(DeviceCapability{}));
    const double ram = device.ramGb;
    if (modelInfo.engine == LocalEngine::mlx && !device.isAppleSilicon) return ModelFit::tight;
    if (double(modelInfo.estimatedRuntimeMb()) > 1024.0 * ram * 0.55) return ModelFit::tight;
    if (modelInfo.minRamGb > ram * 0.85) return ModelFit::tight;
    return ModelFit::runs;
}

namespace
{

QString readProcText(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty text, which the parsers treat as a missing fact. Some
    // paths read here do not exist on many machines.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The value of the first "key : value" line of a /proc text with that key.
QString procField(const QString &text, const QString &key)
{
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        // Splits at the first colon, so a value may hold more of them. An absent key and an empty
        // value both give an empty text.
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed() == key) return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The CPU numbers of a kernel CPU list such as "0-3,8,10-11".
QSet<int> kernelCpuList(const QString &text)
{
    QSet<int> cpus;
    for (const QString &part : text.trimmed().split(u',', Qt::SkipEmptyParts)) {
        const QStringList range = part.split(u'-');
        bool okFirst = false, okLast = false;
        const int first = range.value(0).trimmed().toInt(&okFirst);
        const int last = range.size() > 1 ? range.value(1).trimmed().toInt(&okLast) : first;
        // Skips a malformed or reversed part and keeps the others. The width limit stops a damaged
        // range from filling the set with a huge run of numbers.
        if (!okFirst || (range.size() > 1 && !okLast) || last < first || last - first > 4096) continue;
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.insert(cpu);
    }
    return cpus;
}

} // namespace

// Counts distinct cores among the performance CPUs. Eight blocks whose ids pair up as 0:0 to 0:3
// give 4; if the process may run on only 2 logical CPUs, the result is 2.
int DeviceCapabilityService::performanceCoresFrom(const Facts &facts)
{
    const QSet<int> performance = kernelCpuList(facts.coreCpus);
    // One block of /proc/cpuinfo per logical CPU; hyper-threads of one core share
    // its physical id and core id.
    QSet<QString> cores;
    int logical = 0;
    for (const QString &block : facts.cpuInfo.split(u"\n\n"_s, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int cpu = procField(block, u"processor"_s).toInt(&ok);
        if (!ok) continue;
        // An empty performance list means the processor is not known to be hybrid, so its CPUs are
        // counted without a filter.
        if (!performance.isEmpty() && !performance.contains(cpu)) continue;
        ++logical;
        const QString core = procField(block, u"core id"_s);
        // Core ids repeat across sockets, so the physical id is part of the key. Where the text
        // has no core id, as on many ARM machines, the CPU number stands in and each CPU counts as
        // a core.
        cores.insert(core.isEmpty() ? QString::number(cpu) : procField(block, u"physical id"_s) + u':' + core);
    }
    int count = cores.isEmpty() ? logical : int(cores.size());
    // An unknown limit is 0 and must not cap the count.
    if (facts.allowedCpus > 0 && count > facts.allowedCpus) count = facts.allowedCpus;
    return count;
}

DeviceCapabilityService::Facts DeviceCapabilityService::readFacts()
{
    Facts facts;
    facts.hostName = QSysInfo::machineHostName();
    struct utsname names {
    };
    if (uname(&names) == 0) facts.architecture = QString::fromUtf8(names.machine);
    facts.cpuInfo = readProcText(u"/proc/cpuinfo"_s);
    facts.memInfo = readProcText(u"/proc/meminfo"_s);
    // Device tree strings end in a zero byte, which would otherwise stay in the name and defeat
    // comparisons.
    facts.modelName = readProcText(u"/sys/firmware/devicetree/base/model"_s).remove(QChar(0)).trimmed();
    facts.coreCpus = readProcText(u"/sys/devices/cpu_core/cpus"_s).trimmed();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Process id 0 means the calling thread. On failure allowedCpus stays 0, which leaves the core
    // count uncapped.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) facts.allowedCpus = CPU_COUNT(&allowed);
    return facts;
}

// Builds the record from the facts alone, with a fallback for each missing one. The ARM test comes
// first, so an x86 machine whose model name mentions Apple is not taken for Apple silicon.
DeviceCapability DeviceCapabilityService::fromFacts(const Facts &facts)
{
    DeviceCapability device;
    device.deviceName = facts.hostName.isEmpty() ? u"Unknown device"_s : facts.hostName;
    device.modelId = facts.modelId;
    const QString arch = facts.architecture.toLower();
    // Linux on an Apple chip reports an ARM machine whose CPU implementer is Apple (0x61);
    // other ARM boards are not Apple silicon.
    const bool arm = arch.contains(u"arm") || arch.contains(u"aarch64");
    const bool appleImplementer = procField(facts.cpuInfo, u"CPU implementer"_s).toLower() == u"0x61";
    const bool appleModel = facts.modelName.contains(u"Apple"_s) || facts.modelId.toLower().contains(u"mac");
    device.isAppleSilicon = arm && (appleImplementer || appleModel);
    if (device.isAppleSilicon) {
        const std::optional<ChipSpec> chip = _macSpec(facts.modelId, facts.modelName);
        device.chip = chip ? chip->chip : AppleChip::unknown;
        // An Apple machine whose model is not recognised keeps the unknown chip but still counts
        // as Apple silicon.
        device.chipLabel = chip ? chip->label : u"Apple Silicon"_s;
    } else {
        device.chip = AppleChip::unknown;
        // The processor's own name; "Intel" only when the system names none.
        const QString cpuName = procField(facts.cpuInfo, u"model name"_s);
        device.chipLabel = cpuName.isEmpty() ? u"Intel"_s : cpuName.simplified();
    }
    // MemTotal is in kB (KiB).
    static const QRegularExpression memTotal(u"^MemTotal:\\s*(\\d+)\\s*kB"_s, QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = memTotal.match(facts.memInfo);
    const double bytes = match.hasMatch() ? match.captured(1).toDouble() * 1024.0 : 0.0;
    // 16384000 kB gives 15.625 GiB. When MemTotal cannot be read, 8 GiB is assumed, not the 4 of a
    // default record.
    device.ramGb = bytes > 0 ? bytes / double(1LL << 30) : 8.0;
    device.performanceCores = performanceCoresFrom(facts);
    return device;
}

// Finds a chip name inside longer text: "MacBook Pro (M3 Pro)" gives the family m3 with the label
// "M3 Pro". The label keeps the case of the text; the family is raised to upper case for the
// lookup.
std::optional<DeviceCapabilityService::ChipSpec> DeviceCapabilityService::_chipLabelFromText(const QString &text)
{
    static const QRegularExpression pattern(u"\\b(M[1-9](?:\\s+(Pro|Max|Ultra))?)\\b"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QString label = match.captured(1).simplified();
    const QString family = label.section(u' ', 0, 0).toUpper();
    static const QHash<QString, AppleChip> families{{u"M1"_s, AppleChip::m1},
                                                    {u"M2"_s, AppleChip::m2},
                                                    {u"M3"_s, AppleChip::m3},
                                                    {u"M4"_s, AppleChip::m4},
                                                    {u"M5"_s, AppleChip::m5}};
    const auto it = families.constFind(family);
    // The pattern accepts M1 to M9, so a family without an entry in the table ends here.
    if (it == families.constEnd()) return std::nullopt;
    return ChipSpec{*it, label};
}

std::optional<DeviceCapabilityService::ChipSpec> DeviceCapabilityService::_macSpec(const QString &modelId,
                                                                                   const QString &modelName)
{
    // A chip named in the model text wins over the identifier tables.
    if (std::optional<ChipSpec> fromName = _chipLabelFromText(modelName)) return fromName;
    const QString id = modelId.toUpper();
    struct Exact {
        QStringList ids;
        AppleChip chip;
        const char *label;
    };
    static const QList<Exact> exact{
        {{u"MAC16,1"_s, u"MAC16,7"_s, u"MAC16,8"_s, u"MAC16,9"_s, u"MAC16,10"_s, u"MAC16,11"_s, u"MAC16,12"_s},
         AppleChip::m4,
         "M4"},
        {{u"MAC16,2"_s, u"MAC16,5"_s}, AppleChip::m4, "M4 Pro"},
        {{u"MAC16,3"_s, u"MAC16,6"_s}, AppleChip::m4, "M4 Max"},
        {{u"MAC15,3"_s, u"MAC15,4"_s, u"MAC15,8"_s, u"MAC15,9"_s}, AppleChip::m3, "M3 Pro"},
        {{u"MAC15,6"_s, u"MAC15,7"_s, u"MAC15,10"_s, u"MAC15,11"_s}, AppleChip::m3, "M3 Max"},
        {{u"MAC15,12"_s, u"MAC15,13"_s}, AppleChip::m3, "M3"},
        {{u"MAC14,5"_s, u"MAC14,6"_s, u"MAC14,9"_s, u"MAC14,10"_s, u"MAC14,15"_s}, AppleChip::m2, "M2"},
        {{u"MAC14,7"_s, u"MAC14,8"_s, u"MAC14,13"_s, u"MAC14,14"_s}, AppleChip::m2, "M2 Pro"},
        {{u"MAC14,11"_s, u"MAC14,12"_s}, AppleChip::m2, "M2 Max"},
        {{u"MAC13,5"_s, u"MAC13,6"_s, u"MAC13,7"_s}, AppleChip::m2, "M2 Ultra"},
        {{u"MACBOOKPRO17,1"_s, u"MACBOOKPRO18,1"_s, u"MACBOOKPRO18,2"_s, u"MACBOOKPRO18,3"_s, u"MACBOOKPRO18,4"_s,
          u"MAC13,1"_s, u"MAC13,2"_s},
         AppleChip::m1,
         "M1 Pro"},
        {{u"MAC13,3"_s, u"MAC13,4"_s}, AppleChip::m1, "M1 Max"},
    };
    // Exact identifiers go before prefixes because they carry the finer label: "Mac16,3" gives "M4
    // Max" here, while the "MAC16," prefix would give plain "M4".
    for (const Exact &row : exact)
        if (row.ids.contains(id)) return ChipSpec{row.chip, QString::fromLatin1(row.label)};
    struct Prefix {
        const char *prefix;
        AppleChip chip;
        const char *label;
    };
    static const Prefix prefixes[] = {{"MAC17,", AppleChip::m5, "M5"}, {"MAC16,", AppleChip::m4, "M4"},
                                      {"MAC15,", AppleChip::m3, "M3"}, {"MAC14,", AppleChip::m2, "M2"},
                                      {"MAC13,", AppleChip::m1, "M1"}, {"MACBOOKPRO", AppleChip::m1, "M1"}};
    // The comma in the numbered prefixes keeps a longer model number that starts with the same
    // digits from matching.
    for (const Prefix &row : prefixes)
        if (id.startsWith(QLatin1String(row.prefix))) return ChipSpec{row.chip, QString::fromLatin1(row.label)};
    return std::nullopt;
}

int DeviceCapabilityService::generationThreads(int performanceCores)
{
    // llama.cpp's threads spin while they wait for each other, so one that
    // shares a core with the interface or another program holds all of them
    // back: on a larger machine one core stays free for the rest.
    if (performanceCores <= 0) return 0;
    // 4 cores give 4 threads, 5 also give 4, and 8 give 7.
    return performanceCores > 4 ? performanceCores - 1 : performanceCores;
}
