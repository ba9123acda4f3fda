// The message catalogue: loading the current language at start-up (target
// <= 5 ms: read and parse the compiled-in file, fill the texts QML reads) and one
// lookup (target <= 1 us) from C++ and from a QML binding.
#include "BenchMain.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageCatalogue.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QVariantMap>

namespace
{

void BM_CatalogueReadAndParse(benchmark::State &state)
{
    for (auto _ : state) {
        MessageCatalogue c = MessageCatalogue::read(QStringLiteral("de"));
        benchmark::DoNotOptimize(c);
    }
    state.counters["keys"] = double(MessageCatalogue::read(QStringLiteral("de")).keys().size());
}
BENCHMARK(BM_CatalogueReadAndParse)->Unit(benchmark::kMicrosecond);

// What start-up does once: read the language and put its texts in place.
void BM_CatalogueStartUpLoad(benchmark::State &state)
{
    auto &l10n = AppLocalizations::instance();
    bool german = false;
    for (auto _ : state) {
        german = !german;
        const MessageCatalogue c = MessageCatalogue::read(QStringLiteral("de"));
        benchmark::DoNotOptimize(c);
        l10n.setLanguage(german ? QStringLiteral("de") : QStringLiteral("fr"));
    }
    l10n.setLanguage(QStringLiteral("en"));
}
BENCHMARK(BM_CatalogueStartUpLoad)->Unit(benchmark::kMicrosecond);

// A change of language in the settings: the texts change in place.
void BM_LanguageSwitch(benchmark::State &state)
{
    auto &l10n = AppLocalizations::instance();
    bool german = false;
    for (auto _ : state) {
        german = !german;
        l10n.setLanguage(german ? QStringLiteral("de") : QStringLiteral("fr"));
    }
    l10n.setLanguage(QStringLiteral("en"));
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMicrosecond);

void BM_LookupFromCpp(benchmark::State &state)
{
    const auto &l10n = AppLocalizations::instance();
    const QString key = QStringLiteral("welcomeWizardSetupSubtitleBeginner");
    for (auto _ : state) {
        QString text = l10n.text(key);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_LookupFromCpp);

void evaluateRepeatedly(benchmark::State &state, QQmlEngine &engine, const QString &expression)
{
    QQmlExpression e(engine.rootContext(), nullptr, expression);
    for (auto _ : state) {
        QVariant v = e.evaluate();
        benchmark::DoNotOptimize(v);
    }
    if (e.hasError()) state.SkipWithError(e.error().toString().toStdString().c_str());
}

void BM_LookupFromQml(benchmark::State &state)
{
    QQmlEngine engine;
    // The object QML screens read as a singleton (a bare expression cannot import).
    engine.rootContext()->setContextProperty(QStringLiteral("l10n"), &AppLocalizations::instance());
    evaluateRepeatedly(state, engine, QStringLiteral("l10n.texts.welcomeWizardSetupSubtitleBeginner"));
}
BENCHMARK(BM_LookupFromQml);

// The cost of evaluating an expression at all: one plain property of the same object.
void BM_QmlPropertyReadBaseline(benchmark::State &state)
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("l10n"), &AppLocalizations::instance());
    evaluateRepeatedly(state, engine, QStringLiteral("l10n.localeName"));
}
BENCHMARK(BM_QmlPropertyReadBaseline);

// For comparison: the same read when the texts reach QML as one QVariantMap,
// which QML turns into a new object of every key on each read.
void BM_LookupFromQmlVariantMapReference(benchmark::State &state)
{
    QQmlEngine engine;
    QVariantMap texts;
    const MessageCatalogue &c = MessageCatalogue::forLanguage(QStringLiteral("en"));
    for (auto it = c.texts().cbegin(); it != c.texts().cend(); ++it)
        texts.insert(it.key(), it.value());
    engine.rootContext()->setContextProperty(QStringLiteral("texts"), texts);
    evaluateRepeatedly(state, engine, QStringLiteral("texts.welcomeWizardSetupSubtitleBeginner"));
}
BENCHMARK(BM_LookupFromQmlVariantMapReference)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
