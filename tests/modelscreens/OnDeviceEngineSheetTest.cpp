// The on-device engine sheet: its options on machines with and without Apple
// silicon, switching engines (and the message when the model was deselected),
// and freeing memory.
#include "ModelScreensFixture.h"

#include "screens/models/OnDeviceEngineSheetModel.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace
{

// Shared setup for the sheet's tests: the settings start on the GGUF engine with a model selected,
// so that a switch to MLX is a real change and there is a model to lose.
class EngineSheet : public ModelScreensFixture
{
protected:
    // A settings owner whose reconciliation keeps the selected model only when `keepModel`.
    SettingsProvider &owner(bool keepModel)
    {
        auto &settings = settingsOwner([keepModel](SettingsProvider::Services &s) {
            // Stands in for the check that decides whether the selected model fits the new engine.
            // Clearing the id is how it reports a deselected model, and the sheet's message
            // depends on that.
            s.models.reconcileOnDeviceSelection = [keepModel](AppSettings a,
                                                              bool keepEngine) -> QCoro::Task<AppSettings> {
                // A switch has to ask for the chosen engine to be kept; with false the
                // reconciliation would be free to change it.
                EXPECT_TRUE(keepEngine);
                if (!keepModel) a.selectedLocalModelId.reset();
                co_return a;
            };
        });
        SettingsProviderTestPeer::record(settings).activeProviderKind = u"onDeviceGguf"_s;
        SettingsProviderTestPeer::record(settings).selectedLocalModelId = u"some-gguf"_s;
        return settings;
    }

    // The tests rely on the order of the options: index 0 is the GGUF engine and index 1 is MLX.
    static QVariantMap option(const OnDeviceEngineSheetModel &sheet, int index)
    {
        return sheet.options().at(index).toMap();
    }
};

} // namespace

TEST_F(EngineSheet, MlxNeedsAppleSiliconAndCountsAsMissingUntilAnswered)
{
    struct Case {
        const char *name;
        bool appleSilicon;
        QString subtitle;
    };
    for (const Case &c : QList<Case>{{"no Apple silicon", false, u"Requires Apple Silicon"_s},
                                     {"Apple silicon", true, u"Apple Silicon • faster"_s}}) {
        DeviceCapabilityService::instance().setCapabilityForTesting(machine(16, c.appleSilicon));
        // This replaces the settings owner of the previous case. The sheet that pointed to the old
        // one is gone by then, because it lives inside the loop body.
        auto &settings = owner(true);
        OnDeviceEngineSheetModel sheet;
        sheet.setSettingsProvider(&settings);
        EXPECT_FALSE(option(sheet, 1).value(u"enabled"_s).toBool()) << c.name; // before the answer
        EXPECT_TRUE(option(sheet, 0).value(u"selected"_s).toBool()) << c.name;
        EXPECT_EQ(option(sheet, 0).value(u"subtitle"_s).toString(), u"Cross-platform • GGUF"_s) << c.name;
        // The machine is asked only from here on and the answer may come later, so the subtitle is
        // polled. It differs between the two cases, which makes it the sign that the answer is in.
        sheet.start();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return option(sheet, 1).value(u"subtitle"_s).toString() == c.subtitle; }, 3000))
            << c.name;
        EXPECT_EQ(option(sheet, 1).value(u"enabled"_s).toBool(), c.appleSilicon) << c.name;
        // A dimmed tile ignores taps.
        sheet.select(u"onDeviceMlx"_s);
        // Gives a wrongly accepted tap time to change the settings; without the wait the check
        // below could pass before anything had happened.
        QTest::qWait(20);
        if (!c.appleSilicon) {
            EXPECT_EQ(settings.settings().activeProviderKind, u"onDeviceGguf"_s) << c.name;
        }
    }
}

// Choosing the current engine must end in a close alone: no message, and no saved settings. The
// task is awaited, so the counts are read after it has finished.
TEST_F(EngineSheet, TheEngineInUseOnlyClosesTheSheet)
{
    auto &settings = owner(true);
    OnDeviceEngineSheetModel sheet;
    sheet.setSettingsProvider(&settings);
    QSignalSpy closes(&sheet, &OnDeviceEngineSheetModel::closeRequested);
    QSignalSpy notices(&sheet, &OnDeviceEngineSheetModel::notice);
    TestUtil::await(sheet._select(u"onDeviceGguf"_s));
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_TRUE(fake.saves.isEmpty());
}

TEST_F(EngineSheet, SwitchingSaysWhetherTheModelWasDeselected)
{
    // The fixture's machine has no Apple silicon, on which MLX is not on offer, so the switch
    // needs a different one.
    DeviceCapabilityService::instance().setCapabilityForTesting(machine(16, true));
    struct Case {
        const char *name;
        bool keepModel;
        QString message;
    };
    const QList<Case> cases = {
        {"model kept", true, u"Switched to MLX. The previous model was unloaded."_s},
        {"model deselected", false,
         u"Switched to MLX. Your previous model isn't compatible with this engine and was deselected — pick one "
         u"in On-Device Models."_s},
    };
    for (const Case &c : cases) {
        auto &settings = owner(c.keepModel);
        OnDeviceEngineSheetModel sheet;
        sheet.setSettingsProvider(&settings);
        // Both signals write into one list, so the test checks their order and not only their
        // number. For a kept model it must read close and then the message that the previous model
        // was unloaded; a notice sent first would reverse it.
        QStringList order;
        QObject::connect(&sheet, &OnDeviceEngineSheetModel::closeRequested, [&] { order.append(u"close"_s); });
        QObject::connect(&sheet, &OnDeviceEngineSheetModel::notice,
                         [&](const QString &text, bool) { order.append(text); });
        TestUtil::await(sheet._select(u"onDeviceMlx"_s));
        EXPECT_EQ(settings.settings().activeProviderKind, u"onDeviceMlx"_s) << c.name;
        EXPECT_EQ(order, QStringList({u"close"_s, c.message})) << c.name;
        // The busy state has to end with the switch, or the sheet would stay locked for the next
        // choice.
        EXPECT_FALSE(sheet.isBusy()) << c.name;
    }
}

TEST_F(EngineSheet, UnloadingWithNothingLoadedStillClosesAndSaysSo)
{
    auto &settings = owner(true);
    OnDeviceEngineSheetModel sheet;
    sheet.setSettingsProvider(&settings);
    QStringList order;
    QObject::connect(&sheet, &OnDeviceEngineSheetModel::closeRequested, [&] { order.append(u"close"_s); });
    QObject::connect(&sheet, &OnDeviceEngineSheetModel::notice, [&](const QString &text, bool) { order.append(text); });
    // No model was loaded in this test, yet the sheet must act as after a real unload: close
    // first, then the message.
    TestUtil::await(sheet._unloadModel());
    EXPECT_EQ(order, QStringList({u"close"_s, u"Model unloaded. It will reload on your next message."_s}));
}

TEST_F(EngineSheet, AFailedSwitchKeepsTheSheetOpenWithTheReason)
{
    DeviceCapabilityService::instance().setCapabilityForTesting(machine(16, true));
    auto &settings = settingsOwner([](SettingsProvider::Services &s) {
        s.models.reconcileOnDeviceSelection = [](AppSettings, bool) -> QCoro::Task<AppSettings> {
            // The co_return below is never reached, but it makes the lambda a coroutine. The
            // exception is therefore kept in the task and surfaces where that task is awaited, not
            // at the call itself.
            throw std::runtime_error("Could not save the settings.");
            co_return AppSettings{};
        };
    });
    SettingsProviderTestPeer::record(settings).activeProviderKind = u"onDeviceGguf"_s;
    OnDeviceEngineSheetModel sheet;
    sheet.setSettingsProvider(&settings);
    QSignalSpy closes(&sheet, &OnDeviceEngineSheetModel::closeRequested);
    QSignalSpy notices(&sheet, &OnDeviceEngineSheetModel::notice);
    TestUtil::await(sheet._select(u"onDeviceMlx"_s));
    // On failure the close is left out and the exception's text becomes the notice, with false as
    // its second value. Busy must be cleared on this path too, or no second try would be possible.
    EXPECT_EQ(closes.count(), 0);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), u"Could not save the settings."_s);
    EXPECT_FALSE(notices.first().at(1).toBool());
    EXPECT_FALSE(sheet.isBusy());
}
