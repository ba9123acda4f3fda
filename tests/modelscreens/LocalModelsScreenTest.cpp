// The on-device models screen's view model against the real model store: the
// installed and catalogue groups with their filters, activation (with the
// memory warning and a failing switch), pending downloads, imports, the disk
// line and the automatic switch to the system model.
#include "ModelScreensFixture.h"

#include "l10n/L10nText.h"
#include "screens/models/LocalModelRows.h"
#include "screens/models/LocalModelsScreenModel.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "support/QmlTestHarness.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace
{

// Each test prepares settings and store first and then calls `open()`, since loading the screen
// already acts on both. The helpers read the current screen, so they are valid only after
// `open()`.
class LocalModelsScreen : public ModelScreensFixture
{
protected:
    // Creates a fresh screen and returns once its first load is complete. It can be called again
    // within one test, which replaces the earlier screen. A test that needs settings calls
    // `settingsOwner()` beforehand; without a provider the screen runs with none.
    LocalModelsScreenModel &open(const QString &family = {})
    {
        screen = std::make_unique<LocalModelsScreenModel>();
        // The tester is attached while the list is still empty, so every later insert, removal and
        // reset is checked. In Fatal mode a broken item model rule aborts the run at the place
        // where it happens.
        tester = std::make_unique<QAbstractItemModelTester>(screen->browser()->entries(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        screen->setServices(screenServices.get());
        screen->setFamily(family);
        if (provider) screen->setSettingsProvider(provider.get());
        seenNotices.clear();
        // Connected before `_bootstrap()`, because the automatic switch to the system model
        // reports itself during loading. A spy made after `open()` would miss that notice.
        QObject::connect(screen.get(), &LocalModelsScreenModel::notice,
                         [this](const QString &text, bool) { seenNotices.append(text); });
        TestUtil::await(screen->_bootstrap());
        return *screen;
    }

    // The ids the browser shows, after its filter segment and search.
    QStringList ids() const
    {
        QStringList out;
        for (const PickableModel &model : screen->browser()->_visible())
            out.append(model.id);
        return out;
    }

    // Returns a copy, so it does not follow later changes and has to be fetched again after the
    // store changes. The result is empty when the id is not listed; callers that dereference it
    // directly rely on the model being there.
    std::optional<LocalModelRow> row(const QString &id) const
    {
        for (const LocalModelRow &r : screen->rows())
            if (r.model.id == id) return r;
        return std::nullopt;
    }

    // Writes a real file, since the disk line measures what is on disk. The content is filler, and
    // `size` matters only where bytes are counted.
    QString readyFile(const QString &name, int size = 1000)
    {
        const QString path = dir.filePath(u"models/"_s + name);
        writeFile(path, blob(size));
        return path;
    }

    void TearDown() override
    {
        // The tester watches an item model that belongs to the screen's browser, so it goes first.
        // The screen goes before the base takes down the services it was given.
        tester.reset();
        screen.reset();
        ModelScreensFixture::TearDown();
    }

    // A GGUF model that fits the 16 GB test machine, stored and ready.
    LocalModelSpec storeReadyModel()
    {
        // The conditions keep other rules out of the way: 3.0 billion parameters or more, so the
        // small-model filter does not hide the row, and memory needs low enough that activation
        // does not stop at the crash warning.
        const LocalModelSpec model = catalogueModel([](const LocalModelSpec &m) {
            return m.engine == LocalEngine::fllama && m.paramsB >= 3.0 && m.minRamGb <= 8 &&
                   m.estimatedRuntimeMb() < 8000;
        });
        LocalModelDownloadService::instance().setEntriesForTesting(
            {entryOf(model, LocalModelStatus::ready, readyFile(u"ready.gguf"_s))});
        return model;
    }

    std::unique_ptr<LocalModelsScreenModel> screen;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QStringList seenNotices;
};

// Gives the action names in menu order, so comparing with a list checks the order as well as the
// content.
QStringList menuValues(const LocalModelRow &row)
{
    QStringList values;
    for (const QVariant &item : row.menu)
        values.append(item.toMap().value(u"value"_s).toString());
    return values;
}

} // namespace

TEST_F(LocalModelsScreen, GroupsFiltersAndSizeTestDecideWhichRowsShow)
{
    // One model for each rule under test. The split lies at 3.0 billion parameters, and draft
    // models are left out where a row's visibility must depend on size and engine alone.
    const LocalModelSpec big = catalogueModel([](const LocalModelSpec &m) {
        return m.engine == LocalEngine::fllama && m.paramsB >= 3.0 && !LocalModelCatalog::isDraft(m);
    });
    const LocalModelSpec small = catalogueModel([](const LocalModelSpec &m) {
        return m.engine == LocalEngine::fllama && m.paramsB < 3.0 && !LocalModelCatalog::isDraft(m);
    });
    // Must differ from `small`: one small model is in the store and the other is only in the
    // catalogue, which is the difference the default case checks.
    const LocalModelSpec smallStored = catalogueModel([&](const LocalModelSpec &m) {
        return m.engine == LocalEngine::fllama && m.paramsB < 3.0 && m.id != small.id;
    });
    const LocalModelSpec mlx = catalogueModel([](const LocalModelSpec &m) {
        return m.engine == LocalEngine::mlx && m.paramsB >= 3.0 && !LocalModelCatalog::isDraft(m);
    });
    LocalModelDownloadService::instance().setEntriesForTesting(
        {entryOf(big, LocalModelStatus::ready, readyFile(u"big.gguf"_s)),
         entryOf(smallStored, LocalModelStatus::failed)});
    auto &m = open();

    struct Case {
        const char *name;
        QString engine;
        QString filter;
        bool small;
        QStringList present;
        QStringList absent;
    };
    // In the default case `small` is hidden for its size, but `smallStored` still shows: a model
    // with a store entry is listed whatever its size. Its entry has failed, and yet the
    // "downloaded" filter keeps it too, so that filter goes by the store entry and not by a
    // finished file.
    const QList<Case> cases = {
        {"default", u"all"_s, u"all"_s, false, {big.id, smallStored.id, mlx.id}, {small.id}},
        {"small models on", u"all"_s, u"all"_s, true, {big.id, small.id, smallStored.id, mlx.id}, {}},
        {"MLX only", u"mlx"_s, u"all"_s, true, {mlx.id}, {big.id, small.id, smallStored.id}},
        {"GGUF only", u"gguf"_s, u"all"_s, true, {big.id, small.id}, {mlx.id}},
        {"downloaded", u"all"_s, u"downloaded"_s, true, {big.id, smallStored.id}, {small.id, mlx.id}},
    };
    for (const Case &c : cases) {
        // Each case sets all three filters on the same screen, so nothing carries over from the
        // case before.
        m.setEngineFilter(c.engine);
        m.setFilterId(c.filter);
        m.setShowSmallModels(c.small);
        const QStringList shown = ids();
        for (const QString &id : c.present)
            EXPECT_TRUE(shown.contains(id)) << c.name << " misses " << id.toStdString();
        for (const QString &id : c.absent)
            EXPECT_FALSE(shown.contains(id)) << c.name << " shows " << id.toStdString();
        // A stored model is listed once, never also in the catalogue group.
        EXPECT_LE(shown.count(big.id), 1) << c.name;
    }
    // Small models stay switched on from the last case; only the engine and group filters are
    // reset before the rows are looked up.
    m.setEngineFilter(u"all"_s);
    m.setFilterId(u"all"_s);
    EXPECT_EQ(row(big.id)->model.availability, u"downloaded"_s);
    EXPECT_EQ(menuValues(*row(big.id)), QStringList({u"use"_s, u"delete"_s}));
    // A failed download offers another try and can also be deleted. A model known only from the
    // catalogue has nothing to delete.
    EXPECT_EQ(menuValues(*row(smallStored.id)), QStringList({u"download"_s, u"delete"_s}));
    EXPECT_EQ(menuValues(*row(mlx.id)), QStringList({u"download"_s}));
    // Rows of one model line sit together under its header.
    const QList<LocalModelRow> rows = m.rows();
    QStringList seen;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Skips rows that continue the current group. A key that starts a second run after another
        // group came between is already in `seen`, which means the group was split.
        if (i > 0 && rows[i].groupKey == rows[i - 1].groupKey) continue;
        EXPECT_FALSE(seen.contains(rows[i].groupKey)) << rows[i].groupKey.toStdString() << " is split";
        seen.append(rows[i].groupKey);
    }

    // After a delete the model returns to the catalogue group.
    TestUtil::await(LocalModelDownloadService::instance().deleteModel(big.id));
    // Stops here if the row is missing, because the next lines dereference it.
    ASSERT_TRUE(row(big.id));
    EXPECT_EQ(row(big.id)->model.availability, u"catalog"_s);
    EXPECT_TRUE(row(big.id)->model.statusText.startsWith(l10nText("modelRowNeedsDownload")))
        << row(big.id)->model.statusText.toStdString();
}

TEST_F(LocalModelsScreen, DiskLineCountsOnlyRealFilesOfReadyModels)
{
    // The unit is chosen before rounding: 524288000 / 1048576 = 500 MB, and one byte less than 1
    // GB stays in MB and is rounded to "1024 MB".
    EXPECT_EQ(LocalModelsScreenModel::_formatDisk(1073741824), u"1.0 GB"_s);
    EXPECT_EQ(LocalModelsScreenModel::_formatDisk(524288000), u"500 MB"_s);
    EXPECT_EQ(LocalModelsScreenModel::_formatDisk(1073741823), u"1024 MB"_s);

    // The two engines store differently: the GGUF model is a single file, the MLX model a folder
    // whose size is the sum over all its subfolders.
    const LocalModelSpec gguf = catalogueModel([](const LocalModelSpec &m) { return m.engine == LocalEngine::fllama; });
    const LocalModelSpec mlx = catalogueModel([](const LocalModelSpec &m) { return m.engine == LocalEngine::mlx; });
    const QString folder = dir.filePath(u"models/mlx-folder"_s);
    writeFile(folder + u"/config.json"_s, blob(100));
    writeFile(folder + u"/weights/part.safetensors"_s, blob(5000));
    // A link inside the folder to a big file elsewhere adds nothing.
    writeFile(dir.filePath(u"elsewhere/huge.bin"_s), blob(200000));
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere/huge.bin"_s), folder + u"/linked.safetensors"_s));
    // The third entry is still downloading, so its 70000 bytes must not be counted although the
    // file exists. It uses yet another model, so the three entries have different ids.
    LocalModelDownloadService::instance().setEntriesForTesting(
        {entryOf(gguf, LocalModelStatus::ready, readyFile(u"one.gguf"_s, 3000)),
         entryOf(mlx, LocalModelStatus::ready, folder),
         entryOf(catalogueModel([&](const LocalModelSpec &m) { return m.id != gguf.id && m.id != mlx.id; }),
                 LocalModelStatus::downloading, readyFile(u"partial.gguf"_s, 70000))});
    // 3000 for the GGUF file plus 100 and 5000 from the folder make 8100. Following the link would
    // have added 200000.
    EXPECT_EQ(TestUtil::await(LocalModelDownloadService::instance().totalDiskBytes()), 3000 + 100 + 5000);

    auto &m = open();
    EXPECT_EQ(m.diskBytes(), 8100);
    // 8100 bytes are far below half a megabyte and are rounded to "0 MB used". With no bytes at
    // all the part after the dot disappears, as the last check shows.
    EXPECT_EQ(m.machineLine(), u"16 GB RAM · 0 MB used"_s);
    // The line follows the store.
    LocalModelDownloadService::instance().setEntriesForTesting({});
    // The bytes are counted again asynchronously after the store changes, so the new value arrives
    // only after a wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.diskBytes() == 0; }, 5000));
    EXPECT_EQ(m.machineLine(), u"16 GB RAM"_s);
}

TEST_F(LocalModelsScreen, TappingAReadyModelMakesItTheChatBackEnd)
{
    // The provider must exist before `open()`, which hands it to the screen.
    auto &settings = settingsOwner();
    const LocalModelSpec model = storeReadyModel();
    auto &m = open();
    QSignalSpy notices(&m, &LocalModelsScreenModel::notice);
    // `tapRow` only starts the switch. The notice marks its end, and the settings are read after
    // that.
    m.tapRow(model.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() == 1; }, 5000));
    EXPECT_EQ(settings.settings().activeProviderKind, u"onDeviceGguf"_s);
    EXPECT_EQ(settings.settings().selectedLocalModelId, model.id);
    EXPECT_EQ(settings.settings().selectedModel, model.displayName);
    EXPECT_EQ(notices.first().at(0).toString(), u"Now using "_s + model.displayName + u" on-device"_s);
    // The mark for the model being activated may be cleared a moment after the notice, so it gets
    // its own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.activatingIdText().isEmpty(); }, 5000));
    EXPECT_FALSE(menuValues(*row(model.id)).contains(u"use"_s));

    // The model already in use: a tap does nothing.
    const int saves = int(fake.saves.size());
    m.tapRow(model.id);
    // A short pause gives a switch started by mistake time to save or to send a notice before the
    // counts are compared.
    QTest::qWait(50);
    EXPECT_EQ(int(fake.saves.size()), saves);
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(LocalModelsScreen, AFailedActivationSaysWhyAndKeepsTheEarlierModel)
{
    auto &settings = settingsOwner([](SettingsProvider::Services &s) {
        // Stands in for a step of the model switch and fails it. The unreachable `co_return` is
        // needed: it makes the lambda a coroutine, so the exception is stored in the task and
        // thrown where the task is awaited, not at the call.
        s.models.reconcileOnDeviceSelection = [](AppSettings, bool) -> QCoro::Task<AppSettings> {
            throw std::runtime_error("The settings file is read-only.");
            co_return AppSettings{};
        };
    });
    const LocalModelSpec model = storeReadyModel();
    auto &m = open();
    QSignalSpy notices(&m, &LocalModelsScreenModel::notice);
    // The failure must not escape as an exception: `_activate` returns false and turns the reason
    // into a notice that names the model.
    EXPECT_FALSE(TestUtil::await(m._activate(model)));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_FALSE(notices.first().at(1).toBool());
    const QString text = notices.first().at(0).toString();
    EXPECT_TRUE(text.contains(model.displayName)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"The settings file is read-only."_s)) << text.toStdString();
    EXPECT_TRUE(m.activatingIdText().isEmpty());
    // Nothing was written, so the earlier selection is still the stored one.
    EXPECT_TRUE(fake.saves.isEmpty());
    Q_UNUSED(settings);
}

TEST_F(LocalModelsScreen, ATightModelAsksBeforeItIsUsedOrDownloaded)
{
    // Replaces the fixture's 16 GB machine with one of 4 GB, so that memory becomes the deciding
    // factor.
    DeviceCapabilityService::instance().setCapabilityForTesting(machine(4, false));
    auto &settings = settingsOwner();
    // The limit is 85% of the memory: 4 * 0.85 = 3.4 GB. A model that asks for 4 GB therefore
    // qualifies, even though it equals the machine's total.
    const LocalModelSpec heavy = catalogueModel(
        [](const LocalModelSpec &m) { return m.engine == LocalEngine::fllama && m.minRamGb > 4 * 0.85; });
    LocalModelDownloadService::instance().setEntriesForTesting(
        {entryOf(heavy, LocalModelStatus::ready, readyFile(u"heavy.gguf"_s))});
    auto &m = open();
    QSignalSpy questions(&m, &LocalModelsScreenModel::riskyQuestion);

    // The question is raised before `menuAction` returns, so it can be checked without a wait. The
    // action itself stays suspended until `answerRisky` is called.
    m.menuAction(heavy.id, u"use"_s);
    ASSERT_EQ(questions.count(), 1);
    EXPECT_EQ(questions.first().at(0).toString(), u"This model may crash"_s);
    EXPECT_TRUE(questions.first().at(1).toString().startsWith(heavy.displayName + u" needs roughly "_s));
    EXPECT_TRUE(questions.first().at(1).toString().contains(u"about 4 GB available"_s));
    m.answerRisky(false);
    // Lets the declined action run to its end before checking that nothing was selected.
    QTest::qWait(20);
    EXPECT_FALSE(m.riskyQuestionOpen());
    EXPECT_NE(settings.settings().selectedLocalModelId, heavy.id);

    // Declining is not remembered: the same action asks again, and this time the answer lets it go
    // through.
    m.menuAction(heavy.id, u"use"_s);
    ASSERT_EQ(questions.count(), 2);
    m.answerRisky(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.settings().selectedLocalModelId == heavy.id; }, 5000));

    // Closing the screen while the warning is open ends it as declined.
    m.menuAction(heavy.id, u"download"_s);
    ASSERT_EQ(questions.count(), 3);
    // The download is still waiting for its answer here. Destroying the screen must end that wait
    // instead of leaving a suspended task that refers to a deleted object. The tester goes first,
    // as in `TearDown`, where resetting the two empty pointers again does nothing.
    tester.reset();
    screen.reset();
}

TEST_F(LocalModelsScreen, APickedModelWaitsForTheDownloadButton)
{
    // Chosen to fit the 16 GB machine with room to spare, so the crash warning does not come
    // between the button and the download.
    const LocalModelSpec model = catalogueModel([](const LocalModelSpec &m) {
        return m.engine == LocalEngine::fllama && m.paramsB >= 3.0 && m.minRamGb <= 8 && m.estimatedRuntimeMb() < 8000;
    });
    int fetched = 0;
    // Replaces the network fetch with one that reports full progress and ends at once. It counts
    // its calls through a reference to `fetched`, which shows that a tap alone fetches nothing and
    // that the button fetches exactly once.
    LocalModelDownloadService::instance().setDownloaderForTesting(
        [&](LocalModelSpec, std::function<void(double, qint64)> progress) -> QCoro::Task<QString> {
            ++fetched;
            progress(1.0, 1000);
            co_return QString();
        });
    auto &m = open();
    m.tapRow(model.id);
    // A tap on a model that is not stored only marks it as pending. The row text and the download
    // button follow from that mark.
    EXPECT_EQ(m.pendingIdText(), model.id);
    EXPECT_TRUE(m.showDownloadButton());
    EXPECT_TRUE(row(model.id)->model.statusText.startsWith(l10nText("modelRowSelectedTapDownload")))
        << row(model.id)->model.statusText.toStdString();
    EXPECT_EQ(fetched, 0);

    m.downloadPending();
    // The pending mark is cleared in the course of the download, so its absence is the sign to
    // wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.pendingIdText().isEmpty(); }, 5000));
    EXPECT_EQ(fetched, 1);
    EXPECT_FALSE(m.showDownloadButton());
}

TEST_F(LocalModelsScreen, AFailedDownloadSaysWhy)
{
    const LocalModelSpec model = catalogueModel([](const LocalModelSpec &m) {
        return m.engine == LocalEngine::fllama && m.paramsB >= 3.0 && m.minRamGb <= 8 && m.estimatedRuntimeMb() < 8000;
    });
    LocalModelDownloadService::instance().setDownloaderForTesting(
        [](LocalModelSpec, std::function<void(double, qint64)>) -> QCoro::Task<QString> {
            // The downloader reports a failure by returning its text, not by throwing. The screen
            // puts "Download failed: " in front and shows it as the notice.
            co_return u"The model hub could not be reached."_s;
        });
    auto &m = open();
    m.menuAction(model.id, u"download"_s);
    // Uses the list filled since `open()`, so the comparison also proves that no other notice came
    // before this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seenNotices.isEmpty(); }, 5000));
    EXPECT_EQ(seenNotices, QStringList{u"Download failed: The model hub could not be reached."_s});
    EXPECT_EQ(row(model.id)->status, u"failed"_s);
}

TEST_F(LocalModelsScreen, ImportsTakeOnlyGgufFiles)
{
    auto &m = open();
    QSignalSpy notices(&m, &LocalModelsScreenModel::notice);
    writeFile(dir.filePath(u"picked/notes.bin"_s), "x");
    writeFile(dir.filePath(u"picked/Tiny-Q4_K_M.GGUF"_s), blob(2048));
    struct Case {
        const char *name;
        QString picked;
        QString notice;
    };
    // The checks run in a fixed order: a path must be present, its suffix must be .gguf in any
    // letter case, and the file must exist. "gone.gguf" passes the first two and fails only at the
    // third. A file URL is accepted as well as a plain path, and underscores in the name become
    // spaces in the notice.
    const QList<Case> cases = {
        {"not gguf", dir.filePath(u"picked/notes.bin"_s), u"Please select a .gguf model file."_s},
        {"no path", QString(), u"Could not read the selected file. Try again from Files."_s},
        {"upper-case suffix as URL", QUrl::fromLocalFile(dir.filePath(u"picked/Tiny-Q4_K_M.GGUF"_s)).toString(),
         u"Imported Tiny-Q4 K M"_s},
        {"vanished", dir.filePath(u"picked/gone.gguf"_s), u"Import failed: Selected file no longer exists."_s},
    };
    for (const Case &c : cases) {
        // The spy keeps collecting, so it is emptied to make each case prove exactly one notice of
        // its own.
        notices.clear();
        TestUtil::await(m.importGgufTask(c.picked));
        ASSERT_EQ(notices.count(), 1) << c.name;
        EXPECT_EQ(notices.first().at(0).toString(), c.notice) << c.name;
        // The importing mark must be cleared on the failing paths too, not just after a successful
        // import.
        EXPECT_FALSE(m.isImporting()) << c.name;
    }
    EXPECT_EQ(LocalModelDownloadService::instance().entries().size(), 1); // only the .GGUF file came in
}

TEST_F(LocalModelsScreen, TheSystemModelIsChosenOnlyWhenNothingElseCanChat)
{
    const LocalModelSpec model =
        catalogueModel([](const LocalModelSpec &m) { return m.engine == LocalEngine::fllama; });
    struct Case {
        const char *name;
        QString kind;
        QString serverUrl;
        bool readyModel;
        QString family;
        bool switches;
    };
    // The switch happens only if no server address is set, no local model is ready and the page is
    // not limited to one family. Having the MLX engine selected does not prevent it, because an
    // engine without a ready model cannot chat.
    const QList<Case> cases = {
        {"nothing configured, nothing ready", u"lmStudio"_s, QString(), false, QString(), true},
        {"a ready local model", u"lmStudio"_s, QString(), true, QString(), false},
        {"LM Studio configured", u"lmStudio"_s, u"http://127.0.0.1:1234"_s, false, QString(), false},
        {"MLX engine without a ready model", u"onDeviceMlx"_s, QString(), false, QString(), true},
        {"a family page", u"lmStudio"_s, QString(), false, u"Qwen"_s, false},
    };
    hostReportsApple(u"available"_s, true);
    for (const Case &c : cases) {
        // Calls recorded in the previous case would make the last check of this one meaningless.
        appleCalls.clear();
        auto &settings = settingsOwner();
        // Settings and store are both filled before `open()`, since the decision is made once,
        // during loading.
        SettingsProviderTestPeer::record(settings).activeProviderKind = c.kind;
        SettingsProviderTestPeer::record(settings).serverUrl = c.serverUrl;
        LocalModelDownloadService::instance().setEntriesForTesting(
            c.readyModel ? QList<LocalModelEntry>{entryOf(model, LocalModelStatus::ready, readyFile(u"r.gguf"_s))}
                         : QList<LocalModelEntry>{});
        open(c.family);
        const bool switched = settings.settings().activeProviderKind == u"appleIntelligence";
        EXPECT_EQ(switched, c.switches) << c.name;
        EXPECT_EQ(seenNotices.contains(u"Now chatting with Apple Intelligence"_s), c.switches) << c.name;
        // The system model is asked about on every full page, even when no switch follows. A
        // family page does not ask at all.
        EXPECT_EQ(appleCalls.isEmpty(), !c.family.isEmpty()) << c.name;
    }
}

TEST_F(LocalModelsScreen, TheSettingsModelsPageShowsThemForAnOnDeviceEngine)
{
    struct Case {
        const char *name;
        QString kind;
        bool local;
    };
    // The same settings page is opened with both kinds of engine. A new harness for each keeps the
    // first page's objects and warnings out of the second.
    for (const Case &c :
         QList<Case>{{"on-device engine", u"onDeviceGguf"_s, true}, {"LM Studio", u"lmStudio"_s, false}}) {
        auto &settings = settingsOwner();
        SettingsProviderTestPeer::record(settings).activeProviderKind = c.kind;
        SettingsProviderTestPeer::record(settings).serverUrl =
            server.baseUrlString(); // the list request stays on the test's server
        QmlTestHarness harness;
        QObject *page = harness.create(u"SettingsScreen"_s, {{u"embedded"_s, true},
                                                             {u"initialNavId"_s, u"models.selection"_s},
                                                             {u"settingsProvider"_s, QVariant::fromValue(&settings)}});
        ASSERT_NE(page, nullptr) << harness.warnings().join(u'\n').toStdString();
        harness.settle();
        // Checks that the view model object exists at all, so for LM Studio the on-device section
        // must not even be created, let alone hidden.
        EXPECT_EQ(page->findChild<LocalModelsScreenModel *>() != nullptr, c.local) << c.name;
        EXPECT_TRUE(harness.warnings().isEmpty()) << c.name << harness.warnings().join(u'\n').toStdString();
    }
}

TEST(LocalModelsSections, LogosAreTheLineInitialOrTheOlderModelsMark)
{
    struct Case {
        QString key;
        QString logo;
    };
    // The initial is the first whole character in upper case. "E" followed by the combining accent
    // U+0301 must stay together, since cutting after one code unit would lose the accent. A blank
    // name falls back to "?", and the "Older models" group gets an icon instead of an "O".
    const QList<Case> cases = {
        {u"Qwen 3.5"_s, u"monogram:Q"_s}, {u"gemma 4"_s, u"monogram:G"_s},
        {u"Éclair"_s, u"monogram:É"_s},   {u"E\u0301clair"_s, u"monogram:E\u0301"_s},
        {u"  "_s, u"monogram:?"_s},       {u"Older models"_s, u"icon:history"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalModelsScreenModel::groupLogo(c.key), c.logo) << c.key.toStdString();
}

TEST_F(LocalModelsScreen, ThePageDrawsItsRowsThroughTheSharedBrowser)
{
    const LocalModelSpec ready = storeReadyModel();
    auto &settings = settingsOwner();
    // Marks the stored model as selected before the page is built, so that its section counts as
    // one that starts open.
    SettingsProviderTestPeer::record(settings).selectedLocalModelId = ready.id;
    ShownQmlView shown(u"LocalModelsScreen"_s, {{u"settingsProvider"_s, QVariant::fromValue(&settings)}}, {1000, 800});
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QQuickView &view = shown.view;
    QObject *root = shown.root;
    const QStringList &warnings = shown.warnings;
    auto *local = root->findChild<LocalModelsScreenModel *>();
    ASSERT_NE(local, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !local->isLoading(); }, 10000));
    // Loading is over, but the view still needs some event loop time to create and lay out its
    // rows.
    QTest::qWait(400);

    // The browser lists the page's rows, grouped under the model lines' own names.
    ModelBrowserModel *browser = local->browser();
    EXPECT_EQ(browser->modelCount(), local->rows().size());
    const QList<ModelBrowserEntries::Entry> &entries = browser->entries()->entries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().kind, ModelBrowserEntries::HeaderEntry);
    EXPECT_EQ(entries.first().title, LocalModelsScreenModel::groupTitle(entries.first().family));
    // The expected letter is built here from the family name, separately from `groupLogo`, so the
    // two can disagree if either changes.
    EXPECT_EQ(entries.first().logo, u"monogram:"_s + entries.first().family.left(1).toUpper());
    // The filter segment is the browser's: "Downloaded" keeps the stored model alone.
    local->setFilterId(u"downloaded"_s);
    ASSERT_EQ(browser->_visible().size(), 1);
    EXPECT_EQ(browser->_visible().first().id, ready.id);
    // The full list has to be back before the section checks below, which compare the headers with
    // all rows.
    local->setFilterId(u"all"_s);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();

    // Sections holding the recommended or the selected model start open; the others closed.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ModelBrowserEntries::Entry &entry = entries[i];
        // The open state is checked on header entries only; the model entries between them are
        // skipped.
        if (entry.kind != ModelBrowserEntries::HeaderEntry) continue;
        bool matters = false;
        // Works out the expected state from the rows themselves: one recommended or selected row
        // is enough to open its whole section.
        for (const LocalModelRow &row : local->rows())
            if (row.groupKey == entry.family) matters = matters || row.model.isRecommended || row.model.isSelected;
        EXPECT_EQ(entry.expanded, matters) << entry.family.toStdString();
    }
    QTest::qWait(300);
    const QString dir = TestPaths::binaryDir() + u"/screenshots"_s;
    // The picture is for looking at only. It is not compared with anything, and a failed save does
    // not fail the test.
    QDir().mkpath(dir);
    view.grabWindow().save(dir + u"/local-models.png"_s);

    // A row's trigger opens the page's one menu with that row's actions.
    auto *rootItem = qobject_cast<QQuickItem *>(root);
    // Finds a row through its visible menu icon. Which model that is depends on the catalogue, so
    // the id is read from the trigger instead of being assumed.
    QQuickItem *trigger = QuickItems::findShownWith(rootItem, "iconName", u"more_vert"_s);
    ASSERT_NE(trigger, nullptr);
    const QString rowId = trigger->property("modelId").toString();
    ASSERT_FALSE(rowId.isEmpty());
    QuickItems::click(view, trigger);
    QQuickItem *menu = QuickItems::findShown(rootItem, "localModelRowMenu");
    ASSERT_NE(menu, nullptr);
    // The menu opens asynchronously. Its `modelId` is compared afterwards because all rows share
    // one menu, which must have been set to the clicked row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("open").toBool(); }, 5000));
    EXPECT_EQ(menu->property("modelId").toString(), rowId);
    const QVariantList shownItems = menu->property("items").toList();
    const QVariantList rowItems = local->menuFor(rowId);
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ(shownItems.size(), rowItems.size());
    for (qsizetype i = 0; i < rowItems.size(); ++i) {
        const QVariantMap shown = shownItems[i].toMap();
        EXPECT_EQ(shown.value(u"value"_s), rowItems[i].toMap().value(u"value"_s));
        EXPECT_EQ(shown.value(u"label"_s), rowItems[i].toMap().value(u"label"_s));
        // The icon is only required to be present, while value and label must match what `menuFor`
        // returns for the row.
        EXPECT_FALSE(shown.value(u"icon"_s).toString().isEmpty());
    }
}
