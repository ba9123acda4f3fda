// The persona list in the desktop's settings, tapped as a user taps it: a
// row's or a card's menu and edit button do their own thing at the first tap
// (the row under them is not selected as well), and the menu is the app's own,
// inside the window.
#include "ComposedApp.h"

#include "support/WindowInput.h"

#include <QPointer>
#include <QWheelEvent>

#include <functional>

using namespace ComposedAppSupport;

namespace
{

class PersonaListMenuJoin : public ComposedApp
{
protected:
    void addPrompts()
    {
        AppSettings s = settings()->settings();
        QList<SystemPrompt> prompts = s.savedSystemPrompts.value_or(QList<SystemPrompt>());
        prompts.append(SystemPrompt{.id = QStringLiteral("persona_mira"),
                                    .name = QStringLiteral("Mira"),
                                    .content = QStringLiteral("You are Mira, a lighthouse keeper."),
                                    .createdAt = Timestamp::now(),
                                    .updatedAt = Timestamp::now(),
                                    .color = qint64(0xFF8E44AD)});
        prompts.append(SystemPrompt{.id = QStringLiteral("prompt_terse"),
                                    .name = QStringLiteral("Terse"),
                                    .content = QStringLiteral("Answer in one sentence."),
                                    .createdAt = Timestamp::now(),
                                    .updatedAt = Timestamp::now()});
        s.savedSystemPrompts = prompts;
        TestUtil::await(settings()->updateSettings(s));
    }

    QString selected() const { return settings()->settings().selectedSystemPromptId.value_or(QString()); }
    int promptCount() const
    {
        return int(settings()->settings().savedSystemPrompts.value_or(QList<SystemPrompt>()).size());
    }

    // The glass menu a trigger opened, once it is open and inside the window.
    QObject *openMenu(QQuickItem *item)
    {
        // A tap that selected the row rebuilds the list and takes the trigger with it.
        const QPointer<QQuickItem> trigger(item);
        QObject *popup = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                popup = trigger ? trigger->property("popup").value<QObject *>() : nullptr;
                return popup && popup->property("opened").toBool();
            },
            3000))
            << "the first tap opened no menu" << (trigger ? "" : " (the row was made again: it was selected)");
        if (!popup) return nullptr;
        const QRectF box(popup->property("x").toReal(), popup->property("y").toReal(),
                         popup->property("width").toReal(), popup->property("height").toReal());
        EXPECT_GE(box.left(), 0);
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.right(), view->width()) << "the menu is cut at the window's edge";
        EXPECT_LE(box.bottom(), view->height()) << "the menu is cut at the window's edge";
        return popup;
    }

    // Wheels the persona list until the item stands inside the window, as a user scrolls to it.
    void scrollIntoView(QQuickItem *item)
    {
        QQuickItem *list = shown("personaList");
        ASSERT_NE(list, nullptr);
        const QPoint over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
        for (int step = 0; step < 40; ++step) {
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (box.bottom() <= view->height() - 8 && box.top() >= 0) break;
            const int delta = box.bottom() > view->height() - 8 ? -120 : 120;
            QWheelEvent wheel(over, view->mapToGlobal(over), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.get(), &wheel);
            QTest::qWait(60);
        }
        QTest::qWait(300);
    }

    QQuickItem *lastShown(const char *name) const
    {
        QList<QQuickItem *> found;
        collectShown(view->contentItem(), QString::fromLatin1(name), found);
        return found.isEmpty() ? nullptr : found.last();
    }

    // The app at `size` with the prompts added, the last one's editor opened
    // from its card and its persona mode turned on.
    void openEditorInPersonaMode(QSize size)
    {
        startApp(size);
        connectJan(true);
        addPrompts();
        DesktopShellModel *shell = shellModel();
        ASSERT_NE(shell, nullptr);
        shell->openSettingsSection(QStringLiteral("models.personas"));
        QQuickItem *edit = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (edit = lastShown("promptEditButton")) != nullptr; }, 20000));
        scrollIntoView(edit);
        QuickItems::click(*view, edit);
        ASSERT_TRUE(QTest::qWaitFor(editorShown(), 5000));
        QQuickItem *personaMode = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (personaMode = QuickItems::findShownWith(view->contentItem(), "title",
                                                                QStringLiteral("Persona mode"))) != nullptr;
            },
            5000));
        QQuickItem *toggle = findItem(personaMode, [](QQuickItem *i) { return i->inherits("QQuickSwitch"); });
        ASSERT_NE(toggle, nullptr);
        QuickItems::click(*view, toggle);
    }
    std::function<bool()> editorShown() const
    {
        return [this] {
            return QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Edit System Prompt")) !=
                   nullptr;
        };
    }
};

TEST_F(PersonaListMenuJoin, MenusAndEditButtonsActAtTheFirstTapAndSelectNothing)
{
    startApp({1280, 820});
    connectJan(true);
    addPrompts();
    const QString before = selected();
    const int count = promptCount();
    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    shell->openSettingsSection(QStringLiteral("models.personas"));

    // The persona's card in the grid: its menu, then "Duplicate".
    QQuickItem *cardMenu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cardMenu = shown("portraitAction_menu")) != nullptr; }, 20000));
    scrollIntoView(cardMenu);
    QuickItems::click(*view, cardMenu);
    ASSERT_NE(openMenu(cardMenu), nullptr);
    EXPECT_EQ(selected(), before) << "the tap on the menu selected the persona";
    screenshot(QStringLiteral("app-persona-card-menu"));
    QQuickItem *duplicate = QuickItems::findShownWith(view->contentItem(), "label", QStringLiteral("Duplicate"));
    ASSERT_NE(duplicate, nullptr);
    QuickItems::click(*view, duplicate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return promptCount() == count + 1; }, 5000)) << "nothing was duplicated";
    EXPECT_EQ(selected(), before);

    // A plain prompt's row: its menu, closed by a tap beside it, then its edit button.
    QQuickItem *rowMenu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rowMenu = lastShown("promptMenuButton")) != nullptr; }, 5000));
    scrollIntoView(rowMenu);
    QuickItems::click(*view, rowMenu);
    ASSERT_NE(openMenu(rowMenu), nullptr);
    EXPECT_EQ(selected(), before) << "the tap on the menu selected the prompt";
    screenshot(QStringLiteral("app-prompt-row-menu"));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(view->width() / 2, 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rowMenu->property("open").toBool(); }, 3000));
    EXPECT_EQ(selected(), before);

    QTest::qWait(300);
    QQuickItem *edit = lastShown("promptEditButton");
    ASSERT_NE(edit, nullptr);
    scrollIntoView(edit);
    QuickItems::click(*view, edit);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Edit System Prompt")) !=
                   nullptr;
        },
        5000))
        << "the edit button opened no editor";
    EXPECT_EQ(selected(), before) << "the tap on edit selected the prompt";
}

// An accent colour picked in the editor with the mouse and saved with one tap
// on the save button: the editor closes and the colour is stored.
TEST_F(PersonaListMenuJoin, AColourPickedInTheEditorIsSavedWithOneTap)
{
    // Persona mode on: the colour swatches show.
    openEditorInPersonaMode({1280, 900});
    if (HasFatalFailure()) return;
    QQuickItem *swatch = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (swatch = shown("accentSwatch")) != nullptr; }, 5000));
    QQuickItem *flick = shown("editorFlick");
    ASSERT_NE(flick, nullptr);
    // The persona sections are laid out after they show.
    QTest::qWait(500);
    // Wheeled into view inside the editor, over its margin (the text boxes take a wheel for themselves).
    const QRectF area = WindowInput::sceneRect(flick).intersected(QRectF(0, 0, view->width(), view->height() - 40));
    const QPoint over(int(area.left()) + 6, int(area.center().y()));
    for (int step = 0; step < 30 && !area.contains(WindowInput::sceneRect(swatch)); ++step)
        WindowInput::wheel(*view, over, -1, 60);
    ASSERT_TRUE(area.contains(WindowInput::sceneRect(swatch))) << "the swatches cannot be wheeled into view";
    QTest::qWait(300);
    QTest::mouseMove(view.get(), WindowInput::centreOf(swatch), 50);
    QuickItems::click(*view, swatch);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return swatch->property("border").value<QObject *>()->property("width").toInt() > 0; }, 3000))
        << "the swatch was not picked";
    const QRgb picked = swatch->property("color").value<QColor>().rgba();
    QTest::mouseMove(view.get(), WindowInput::centreOf(swatch) + QPoint(40, 0), 50);
    QTest::mouseMove(view.get(), WindowInput::centreOf(shown("editorSave")), 50);
    QuickItems::click(*view, shown("editorSave"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editorShown()(); }, 5000)) << "one tap on save did not save";
    std::optional<qint64> colour;
    for (const SystemPrompt &p : settings()->settings().savedSystemPrompts.value_or(QList<SystemPrompt>()))
        if (p.id == QLatin1String("prompt_terse")) colour = p.color;
    ASSERT_TRUE(colour.has_value()) << "the colour was not stored";
    EXPECT_EQ(quint32(*colour), picked);
}

// The wheel turned over the editor's prompt field (which shows all its text,
// so has nothing of its own to scroll) scrolls the editor, as it does over
// the rest of the page.
TEST_F(PersonaListMenuJoin, TheWheelOverThePromptFieldScrollsTheEditor)
{
    // Persona mode on: the form grows past the editor's height.
    openEditorInPersonaMode({1280, 900});
    if (HasFatalFailure()) return;
    QQuickItem *field = shown("promptContentField");
    QQuickItem *flick = shown("editorFlick");
    ASSERT_TRUE(field && flick);
    QTest::qWait(500); // the persona sections are laid out
    ASSERT_GT(flick->property("contentHeight").toReal(), flick->height())
        << "the editor does not scroll: this says nothing";
    const QRectF box = WindowInput::sceneRect(field).intersected(QRectF(0, 0, view->width(), view->height()));
    ASSERT_FALSE(box.isEmpty());
    const QPoint over(int(box.center().x()), int(box.bottom()) - 20);
    // As a person who has just typed in it: the field holds the focus.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, over);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->activeFocusItem() && field->isAncestorOf(view->activeFocusItem()); }, 3000))
        << "the click did not put the caret in the field";
    const qreal before = flick->property("contentY").toReal();
    WindowInput::wheel(*view, over, -2, 80);
    EXPECT_TRUE(QTest::qWaitFor([&] { return flick->property("contentY").toReal() > before + 10; }, 3000))
        << "the wheel over the prompt field did not scroll the editor";
}

} // namespace
