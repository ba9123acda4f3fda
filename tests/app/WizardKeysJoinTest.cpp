// The welcome wizard by keys, the rest of the way: one Tab stop per card,
// the focus kept on the server's card after its sheet connected, a ring on
// the look page's sliders, arrows in the language sheet, and an opened card
// brought into view clear of the floating "Continue".
#include "KeyboardWalk.h"

#include "screens/welcome/WelcomeWizardModel.h"

using namespace ComposedAppSupport;
using KeyboardWalkSupport::describe;

namespace
{

QString wizardText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

class WizardKeys : public KeyboardWalk
{
protected:
    QQuickItem *label(const QString &shownText) const
    {
        return QuickItems::findShownWith(view->contentItem(), "text", shownText);
    }
};

TEST_F(WizardKeys, CardsTakeOneStopTheFocusStaysAfterConnectingAndSlidersShowARing)
{
    WelcomeWizardModel *wizard = startWizard({1178, 774});
    ASSERT_NE(wizard, nullptr);
    const QString download = wizardText("onboardingDownloadModelTitle");
    const QString computer = wizardText("onboardingConnectComputerTitle");
    ASSERT_TRUE(tabToText(download)) << "Tab never reaches \"" << download.toStdString() << "\"; it is on "
                                     << describe(focus()).toStdString();
    key(Qt::Key_Tab);
    EXPECT_TRUE(focusOver(label(computer)))
        << "the next Tab after the first card is on " << describe(focus()).toStdString() << ", not on the next card";
    ASSERT_TRUE(focusOver(label(computer)) || tabToText(computer, 4));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(QStringLiteral("JAN AI")) != nullptr; }, 5000));
    ASSERT_TRUE(tabToText(QStringLiteral("JAN AI"))) << "Tab never reaches JAN AI";
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->sheetOpen() && shown("connectSheetButton") != nullptr; }, 5000));
    ASSERT_TRUE(typeServerPortByKeys()) << "Tab does not reach the port field; it is on "
                                        << describe(focus()).toStdString();
    ASSERT_TRUE(tabUntil([&] { return focusIn(shown("connectSheetButton")); }, 8));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->sheetOpen(); }, 15000)) << "Enter on Connect did not connect";
    ASSERT_EQ(settings()->settings().activeProviderKind, QStringLiteral("jan"));
    // The keyboard user goes on from the card they opened the sheet from.
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusOver(label(QStringLiteral("JAN AI"))); }, 3000))
        << "after connecting the focus is on " << describe(focus()).toStdString();
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << "the server's card shows no ring";

    ASSERT_TRUE(tabToItem("wizardContinue")) << "Tab never reaches Continue";
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("welcomeLookPage") != nullptr; }, 5000));
    ASSERT_TRUE(tabUntil([&] { return focus() && focus()->inherits("QQuickSlider"); }, 20))
        << "Tab never reaches a slider; it is on " << describe(focus()).toStdString();
    QQuickItem *slider = focus();
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(slider))) << "the slider shows no focus ring";
    const double before = slider->property("value").toDouble();
    key(Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->property("value").toDouble() > before; }, 2000))
        << "Right did not move the slider";
    EXPECT_EQ(focus(), slider) << "the arrow moved the focus off the slider";
}

// The language sheet opened by Enter: Down moves from row to row (each with
// its ring), Up comes back, Enter picks the language of the focused row.
TEST_F(WizardKeys, TheLanguageSheetMovesWithTheArrows)
{
    WelcomeWizardModel *wizard = startWizard({1178, 774});
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(tabToText(wizard->languageName())) << "Tab never reaches the language button";
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("wizardLanguageRow") != nullptr; }, 5000));
    QList<QQuickItem *> rows;
    collectShown(view->contentItem(), QStringLiteral("wizardLanguageRow"), rows);
    ASSERT_GE(rows.size(), 3);
    const auto focusedRow = [&]() -> qsizetype {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (focusIn(rows.at(i))) return i;
        return -1;
    };
    key(Qt::Key_Down);
    const qsizetype first = focusedRow();
    ASSERT_GE(first, 0) << "Down put the focus on no row; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(focusedRow(), first + 2) << "Down does not move from row to row";
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << "the row shows no focus ring";
    key(Qt::Key_Up);
    const qsizetype chosen = focusedRow();
    EXPECT_EQ(chosen, first + 1) << "Up does not move back";
    ASSERT_GE(chosen, 0);
    const QString wanted = rows.at(chosen)->property("modelData").toMap().value(QStringLiteral("code")).toString();
    ASSERT_NE(wanted, wizard->effectiveLanguageCode()) << "the row is the language in use: this says nothing";
    key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wizard->effectiveLanguageCode() == wanted; }, 5000))
        << "Enter did not choose the focused language";
}

// At 1178 x 774 the servers' card opened by a click comes into view with
// what it holds: its last server lies above the floating "Continue", and
// its own title stays in sight.
TEST_F(WizardKeys, AnOpenedCardShowsItsLastEntryAboveContinue)
{
    WelcomeWizardModel *wizard = startWizard({1178, 774});
    ASSERT_NE(wizard, nullptr);
    QQuickItem *title = label(wizardText("onboardingConnectComputerTitle"));
    ASSERT_NE(title, nullptr);
    WindowInput::click(*view, title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->connectExpanded(); }, 5000));
    QQuickItem *next = shown("wizardContinue");
    ASSERT_NE(next, nullptr);
    QQuickItem *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = label(QStringLiteral("Unsloth"))) != nullptr; }, 5000));
    while (page && !page->inherits("QQuickFlickable"))
        page = page->parentItem();
    ASSERT_NE(page, nullptr) << "the server cards lie in no list";
    const auto lastBottom = [&] {
        qreal bottom = 0;
        for (QObject *card : QuickItems::madeFrom(page, QStringLiteral("WizardProviderCard")))
            if (auto *item = qobject_cast<QQuickItem *>(card); item && item->isVisible())
                bottom = std::max(bottom, WindowInput::sceneRect(item).bottom());
        return bottom;
    };
    const qreal limit = WindowInput::sceneRect(next).top() - 8;
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastBottom() > 0 && lastBottom() <= limit; }, 3000))
        << "the last server ends at " << lastBottom() << ", Continue starts at " << limit + 8;
    QTest::qWait(400); // nothing moves on afterwards
    EXPECT_LE(lastBottom(), limit);
    EXPECT_GE(WindowInput::sceneRect(title).top(), WindowInput::sceneRect(page).top())
        << "the card's title went out of sight";
    screenshot(QStringLiteral("wizard-servers-open"));
}

} // namespace
