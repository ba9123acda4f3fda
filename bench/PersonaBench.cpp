// Persona pictures: the avatar palette of a 12 MP JPEG beside a bare 96 x 96
// scaled decode of the same file with QImageReader, as the ratio of medians of
// interleaved rounds (target: at most 1.2x, and the UI thread never blocked for
// more than 16 ms while the palette is made),
// and the portrait grid of 40 personas with 12 MP avatars to its first painted
// frame beside the same grid without avatars (target: at most 2x). The sprite
// grid with 28 sprites of 4000 x 4000 px beside 28 missing cells, with the
// longest gap between frames while the pictures come in (target: no gap over
// 50 ms), and the profile page left idle (target: no frame drawn).
#include "BenchMedian.h"
#include "BenchWait.h"
#include "models/SystemPrompt.h"
#include "providers/settings/SettingsProvider.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/personas/PersonaPalette.h"
#include "services/storage/AppPaths.h"
#include "support/SettingsProviderTestPeer.h"
#include "utils/ExpressionTags.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace
{

QTemporaryDir *g_dir = nullptr;

// A 4000 x 3000 photo-like JPEG (colour patches and gradients, so it does not
// compress to nothing), written once under the documents folder.
QString twelveMegapixelJpeg()
{
    static QString path;
    if (!path.isEmpty()) return path;
    QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images"));
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 0, 3000);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(230, 190, 150));
    painter.fillRect(photo.rect(), sky);
    for (int i = 0; i < 400; ++i)
        painter.fillRect((i * 977) % 3900, (i * 613) % 2900, 40 + i % 160, 30 + i % 120,
                         QColor::fromHsv((i * 37) % 360, 90 + i % 150, 80 + i % 170));
    painter.end();
    path = AppPaths::documentsDir() + QStringLiteral("/images/photo12mp.jpg");
    photo.save(path, "JPEG", 85);
    return path;
}

// The reference: the same file decoded at 96 x 96 with QImageReader, nothing else.
QImage bareScaledDecode(const QString &path)
{
    QImageReader reader(path);
    reader.setScaledSize(QSize(96, 96));
    return reader.read();
}

QCoro::Task<void> paletteOf(QString path, bool *done)
{
    co_await PersonaPalette::fromFileAsync(std::move(path), 0xFF3F51B5u, 0xFF9FA8DAu);
    *done = true;
}

// The palette as the editor makes it (off the UI thread, delivered back to it),
// timed from the call until the UI thread has the colours. The UI thread sleeps
// in its event loop meanwhile, as it does in the app.
qint64 paletteRoundNs(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    auto task = paletteOf(path, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return clock.nsecsElapsed();
}

// The longest stretch the UI thread's event loop went without a turn while one
// palette is made (the loop spins here, so every turn is seen).
qint64 paletteWorstUiGapNs(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    auto task = paletteOf(path, &done);
    qint64 last = clock.nsecsElapsed(), worst = 0;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
    return worst;
}

// The palette of a 12 MP JPEG beside the bare 96 x 96 decode of the same file.
// The machine is shared, so one decode alone swings by 2x: the two are run in
// turns (palette, then bare, 41 rounds per iteration, after a warm-up of each),
// and the figure is the ratio of their medians. The reported time is the
// palette's median; the UI thread's worst gap is taken in separate rounds.
void BM_PaletteVsBareDecode(benchmark::State &state)
{
    const QString path = twelveMegapixelJpeg();
    constexpr int kRounds = 41;
    benchmark::DoNotOptimize(bareScaledDecode(path));
    paletteRoundNs(path);
    QList<qint64> palette, bare;
    qint64 worstGapNs = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            palette.append(paletteRoundNs(path));
            QElapsedTimer clock;
            clock.start();
            benchmark::DoNotOptimize(bareScaledDecode(path));
            bare.append(clock.nsecsElapsed());
        }
        for (int round = 0; round < 5; ++round)
            worstGapNs = std::max(worstGapNs, paletteWorstUiGapNs(path));
        state.SetIterationTime(benchMedianMs(palette) / 1e3);
    }
    const double paletteMs = benchMedianMs(palette), bareMs = benchMedianMs(bare);
    state.counters["palette_median_ms"] = paletteMs;
    state.counters["bare_decode_median_ms"] = bareMs;
    state.counters["ratio"] = bareMs > 0 ? paletteMs / bareMs : 0;
    state.counters["max_ui_gap_ms"] = double(worstGapNs) / 1e6;
}
BENCHMARK(BM_PaletteVsBareDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The persona list's portrait grid with 40 personas, to its first painted frame:
// {0} without avatars, {1} each with its own 12 MP JPEG.
void BM_PortraitGridFirstFrame(benchmark::State &state)
{
    const bool pictures = state.range(0) != 0;
    const QString photo = twelveMegapixelJpeg();
    QList<SystemPrompt> prompts;
    for (int i = 0; i < 40; ++i) {
        SystemPrompt prompt{.id = QStringLiteral("p%1").arg(i),
                            .name = QStringLiteral("Persona %1").arg(i),
                            .content = QStringLiteral("You are persona %1.").arg(i),
                            .color = qint64(0xFF3F51B5)};
        if (pictures) {
            const QString stored = QStringLiteral("images/avatar%1.jpg").arg(i);
            const QString file = AppPaths::documentsDir() + QLatin1Char('/') + stored;
            if (!QFile::exists(file)) QFile::copy(photo, file);
            prompt.avatarPath = stored;
        }
        prompts.append(prompt);
    }
    auto services = SettingsProvider::defaultServices();
    services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
    services.store.writePreference = [](QString, QString) {};
    SettingsProvider settings(services);
    SettingsProviderTestPeer::record(settings) = settings.settings().copyWith({.savedSystemPrompts = prompts});
    for (auto _ : state) {
        QQuickView view;
        view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QElapsedTimer clock;
        std::optional<qint64> firstFrame;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
            if (!firstFrame) firstFrame = clock.nsecsElapsed();
        });
        clock.start();
        QQmlComponent component(view.engine());
        component.setData("import Parvel.App\nSystemPromptsScreen {}\n",
                          QUrl(QStringLiteral("file:///bench/Personas.qml")));
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)},
             {QStringLiteral("embedded"), true}});
        if (!object) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        view.setContent(component.url(), &component, object);
        view.resize(1400, 1000);
        view.show();
        benchWaitUntil([&] { return firstFrame.has_value(); }, 60000);
        state.SetIterationTime(double(firstFrame.value_or(0)) / 1e9);
        // The pictures finish loading before the window goes; the scene graph lets
        // go of their textures only in a frame drawn without them, so the screen
        // is hidden for one frame before it and its window go.
        benchWaitUntil([] { return false; }, 300);
        for (QQuickItem *child : view.contentItem()->childItems())
            child->setVisible(false);
        view.update();
        benchWaitUntil([] { return false; }, 150);
        delete view.rootObject();
        benchWaitUntil([] { return false; }, 100);
        view.releaseResources();
        benchWaitUntil([] { return false; }, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PortraitGridFirstFrame)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 4000 x 4000 JPEG sprite, written once.
QString bigSprite()
{
    static QString path;
    if (!path.isEmpty()) return path;
    QImage sprite(4000, 4000, QImage::Format_RGB32);
    QPainter painter(&sprite);
    QRadialGradient glow(2000, 1600, 2400);
    glow.setColorAt(0, QColor(250, 210, 160));
    glow.setColorAt(1, QColor(40, 50, 90));
    painter.fillRect(sprite.rect(), glow);
    for (int i = 0; i < 300; ++i)
        painter.fillRect((i * 911) % 3900, (i * 577) % 3900, 30 + i % 140, 30 + i % 110,
                         QColor::fromHsv((i * 53) % 360, 80 + i % 160, 90 + i % 160));
    painter.end();
    QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images/sprites/bench"));
    path = AppPaths::documentsDir() + QStringLiteral("/images/sprites/bench/big.jpg");
    sprite.save(path, "JPEG", 85);
    return path;
}

// A view of one Parvel.App type over the settings, shown; it tears down with
// one frame drawn without the type, so picture textures are let go of.
struct BenchView {
    QQuickView view;
    QElapsedTimer clock;
    QList<qint64> frames;
    QObject *object = nullptr;
    QString error;
    BenchView(const QByteArray &type, SettingsProvider &settings, const QVariantMap &extra, QSize size)
    {
        view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { frames.append(clock.nsecsElapsed()); });
        clock.start();
        QQmlComponent component(view.engine());
        component.setData("import Parvel.App\n" + type + " {}\n", QUrl(QStringLiteral("file:///bench/View.qml")));
        QVariantMap properties = extra;
        properties.insert(QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings));
        object = component.createWithInitialProperties(properties);
        if (!object) {
            error = component.errorString();
            return;
        }
        view.setContent(component.url(), &component, object);
        view.resize(size);
        view.show();
    }
    ~BenchView()
    {
        if (!object) return;
        for (QQuickItem *child : view.contentItem()->childItems())
            child->setVisible(false);
        view.update();
        benchWaitUntil([] { return false; }, 150);
        delete view.rootObject();
        benchWaitUntil([] { return false; }, 100);
        view.releaseResources();
        benchWaitUntil([] { return false; }, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qint64 worstGapNs() const
    {
        qint64 worst = 0;
        for (qsizetype i = 1; i < frames.size(); ++i)
            worst = std::max(worst, frames[i] - frames[i - 1]);
        return worst;
    }
};

SettingsProvider *benchSettings(const QList<SystemPrompt> &prompts)
{
    auto services = SettingsProvider::defaultServices();
    services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
    services.store.writePreference = [](QString, QString) {};
    auto *settings = new SettingsProvider(services);
    SettingsProviderTestPeer::record(*settings) = settings->settings().copyWith({.savedSystemPrompts = prompts});
    return settings;
}

// The sprite grid opened: {0} 28 missing cells, {1} 28 sprites of 4000 x 4000
// px. The time is until every picture is shown; the counter is the longest
// gap between two frames on the way.
void BM_SpriteGridOpen(benchmark::State &state)
{
    const bool pictures = state.range(0) != 0;
    SystemPrompt persona{.id = QStringLiteral("bench"), .name = QStringLiteral("Bench"), .color = qint64(0xFF3F51B5)};
    if (pictures) {
        const QString big = bigSprite();
        SystemPrompt::SpriteMap sprites;
        for (const QString &label : ExpressionTags::labels()) {
            const QString stored = QStringLiteral("images/sprites/bench/%1.jpg").arg(label);
            const QString file = AppPaths::documentsDir() + QLatin1Char('/') + stored;
            if (!QFile::exists(file)) QFile::copy(big, file);
            sprites.append({label, stored});
        }
        persona.expressionSprites = sprites;
    }
    std::unique_ptr<SettingsProvider> settings(benchSettings({persona}));
    qint64 worstGapNs = 0;
    for (auto _ : state) {
        BenchView bench("PersonaSpritesScreen", *settings, {{QStringLiteral("personaId"), QStringLiteral("bench")}},
                        QSize(900, 1400));
        if (!bench.error.isEmpty()) {
            state.SkipWithError(qPrintable(bench.error));
            return;
        }
        // Every picture decoded and drawn (or, without pictures, the first frame).
        const auto allShown = [&] {
            if (bench.frames.isEmpty()) return false;
            if (!pictures) return true;
            // The cells are a Repeater's: items of the visual tree, not QObject children.
            int ready = 0;
            std::function<void(QQuickItem *)> count = [&](QQuickItem *item) {
                if (item->inherits("QQuickImage") && item->property("status").toInt() == 1 &&
                    item->property("sourceSize").toSize().width() == 300)
                    ++ready;
                for (QQuickItem *child : item->childItems())
                    count(child);
            };
            if (auto *root = qobject_cast<QQuickItem *>(bench.object)) count(root);
            return ready >= 28;
        };
        benchWaitUntil(allShown, 120000);
        bench.view.update();
        benchWaitUntil([] { return false; }, 50);
        state.SetIterationTime(double(bench.frames.isEmpty() ? 0 : bench.frames.last()) / 1e9);
        worstGapNs = std::max(worstGapNs, bench.worstGapNs());
    }
    state.counters["max_frame_gap_ms"] = double(worstGapNs) / 1e6;
}
BENCHMARK(BM_SpriteGridOpen)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The profile page opened and then left alone for a second: the frames drawn
// in that second (target 0: nothing repaints without a change).
void BM_ProfileIdleFrames(benchmark::State &state)
{
    const QString photo = twelveMegapixelJpeg();
    SystemPrompt persona{.id = QStringLiteral("idle"),
                         .name = QStringLiteral("Idle"),
                         .content = QStringLiteral("You wait."),
                         .avatarPath = QStringLiteral("images/photo12mp.jpg"),
                         .color = qint64(0xFF3F51B5)};
    std::unique_ptr<SettingsProvider> settings(benchSettings({persona}));
    qint64 idleFrames = 0;
    for (auto _ : state) {
        BenchView bench("PersonaProfileScreen", *settings, {{QStringLiteral("personaId"), QStringLiteral("idle")}},
                        QSize(480, 900));
        if (!bench.error.isEmpty()) {
            state.SkipWithError(qPrintable(bench.error));
            return;
        }
        // Settled: the picture is shown, and nothing (the palette, the picture
        // itself) has been drawn for half a second; a page that keeps
        // repainting never settles and is measured after 15 s anyway.
        auto *root = qobject_cast<QQuickItem *>(bench.object);
        QQuickItem *backdrop = root ? root->findChild<QQuickItem *>(QStringLiteral("profileBackdrop")) : nullptr;
        benchWaitUntil([&] { return backdrop && backdrop->property("showsPicture").toBool(); }, 15000);
        benchWaitUntil(
            [&] { return !bench.frames.isEmpty() && bench.clock.nsecsElapsed() - bench.frames.last() > 500'000'000; },
            15000);
        const qsizetype before = bench.frames.size();
        QElapsedTimer idle;
        idle.start();
        benchWaitUntil([] { return false; }, 1000);
        state.SetIterationTime(double(idle.nsecsElapsed()) / 1e9);
        idleFrames = std::max<qint64>(idleFrames, bench.frames.size() - before);
    }
    state.counters["idle_frames"] = double(idleFrames);
}
BENCHMARK(BM_ProfileIdleFrames)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    AppPaths::setRootForTesting(dir.path());
    ImagePickerHelper::cacheDocsDir();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
