// Cost of saving the settings document, and what a burst of setter calls (a slider
// being dragged) costs with coalesced saves, against one write per call.
#include "BenchMain.h"
#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"
#include "support/SettingsProviderTestPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

namespace
{

// One scratch settings store on disk. The members build on each other from top to bottom: the
// preferences file lies in the temporary folder, and the service is given the preferences and the
// secrets. They are destroyed in reverse, so the folder goes last; keep this order.
struct Store {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.json"))};
    SecretStore secrets{std::make_unique<InMemorySecureStore>()};
    SettingsService service{prefs, secrets};
};

// A realistic document: a dozen personas, presets and MCP servers, and secrets.
AppSettings typicalSettings()
{
    AppSettings s;
    s.apiToken = QStringLiteral("sk-test-token");
    s.voiceElevenLabsApiKey = QStringLiteral("el-key");
    QList<SystemPrompt> personas;
    for (int i = 0; i < 12; ++i) {
        SystemPrompt p;
        p.id = QStringLiteral("sp_%1").arg(i);
        p.name = QStringLiteral("Persona %1").arg(i);
        // Twelve personas of 600 characters put 7,200 characters of prompt text into each saved
        // document.
        p.content = QString(600, QLatin1Char('x'));
        p.createdAt = p.updatedAt = Timestamp::now();
        personas.append(p);
    }
    s.savedSystemPrompts = personas;
    for (int i = 0; i < 10; ++i)
        s.modelParamPresets.insert(QStringLiteral("lmStudio::model-%1").arg(i), ParamPreset{});
    QList<McpServerConfig> servers;
    for (int i = 0; i < 4; ++i)
        servers.append({QStringLiteral("mcp%1").arg(i), QStringLiteral("https://mcp%1.example").arg(i),
                        QStringLiteral("Bearer secret"), std::nullopt});
    s.mcpServers = servers;
    return s;
}

void BM_SaveDocumentOnce(benchmark::State &state)
{
    Store store;
    AppSettings s = typicalSettings();
    for (auto _ : state) {
        // Flips between 14 and 15, so no save gets a document equal to the one before it. Both
        // values are exact as doubles, which makes the comparison reliable.
        s.chatFontSize = s.chatFontSize == 14.0 ? 15.0 : 14.0;
        QCoro::waitFor(store.service.saveSettings(s));
    }
}
BENCHMARK(BM_SaveDocumentOnce)->Unit(benchmark::kMicrosecond);

// 100 setter calls, each in its own turn of the event loop as slider moves arrive.
void runBurst(benchmark::State &state, bool coalesced)
{
    Store store;
    int writes = 0;
    double totalMs = 0;
    for (auto _ : state) {
        auto services = SettingsProvider::defaultServices();
        // Counts each write, then does it for real. The lambda holds `writes` and `store` by
        // reference; both are declared outside the loop and outlive each provider.
        services.store.saveSettings = [&](AppSettings settings) -> QCoro::Task<void> {
            ++writes;
            co_await store.service.saveSettings(settings);
        };
        SettingsProvider provider(services);
        // Filled in before the timer starts, so building the document is not part of the burst's
        // time.
        SettingsProviderTestPeer::record(provider) = typicalSettings();
        if (!coalesced) provider.setSaveDelay(0);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 100; ++i) {
            // Runs from 10.0 (i = 0) to 19.9 (i = 99), so each call brings a new value.
            provider.updateChatFontSize(10.0 + i * 0.1);
            if (!coalesced) QCoro::waitFor(provider.flushPendingSave()); // what one write per call costs
            QCoreApplication::processEvents();
        }
        // Inside the timed span, so that the coalesced burst also pays for the write it still has
        // pending.
        QCoro::waitFor(provider.flushPendingSave());
        totalMs += timer.nsecsElapsed() / 1e6;
    }
    // Both sums run over all bursts: 40 writes in 20 bursts would report 2 per burst.
    state.counters["writes_per_burst"] = benchmark::Counter(double(writes) / state.iterations());
    state.counters["ms_per_burst"] = benchmark::Counter(totalMs / state.iterations());
}

void BM_HundredSetterCallsCoalesced(benchmark::State &state)
{
    runBurst(state, true);
}
void BM_HundredSetterCallsOneWriteEach(benchmark::State &state)
{
    runBurst(state, false);
}
BENCHMARK(BM_HundredSetterCallsCoalesced)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HundredSetterCallsOneWriteEach)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
