// The parameter form in a shown window, in German: the texts it reads alike in
// every language (the verbosity levels, the context-fit title, the resize
// switch, "Auto") stay English while the context-fit choices are translated,
// picking by mouse writes the preset, and every row sits in a framed card
// behind its icon tile.
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"
#include "support/WindowInput.h"

#include "l10n/AppLocalizations.h"
#include "screens/models/ParamPresetDialogModel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// The language belongs to one process-wide instance, so it is set to German before a test builds
// its form and put back to English afterwards; otherwise later tests in the same run that compare
// English texts would read German ones.
class ParamFormView : public ::testing::Test
{
protected:
    void SetUp() override { AppLocalizations::instance().setLanguage(u"de"_s); }
    void TearDown() override { AppLocalizations::instance().setLanguage(u"en"_s); }

    // The view receives only a pointer to the form, so the form must outlive the returned view.
    // The tests declare the form first, which makes it the last of the two to be destroyed.
    std::unique_ptr<ShownQmlView> show(ParamPresetDialogModel &form)
    {
        auto shown = std::make_unique<ShownQmlView>(
            u"ModelParametersForm"_s, QVariantMap{{u"form"_s, QVariant::fromValue(&form)}}, QSize(900, 1800));
        return shown;
    }

    // A shown item whose text is `text` (a button, a label), once it shows.
    static QQuickItem *shownText(ShownQmlView &shown, const QString &text)
    {
        // The waiting condition also does the assigning: each poll searches again and leaves its
        // latest result in item. After a timeout the failure is recorded but the test runs on with
        // null, so a caller that clicks the result has to assert on it first.
        QQuickItem *item = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (item = QuickItems::findShownWith(shown.view.contentItem(), "text", text)) != nullptr; },
            5000))
            << text.toStdString() << " is not shown";
        return item;
    }

    // Every shown row of the form: each has its tile and lies in a card.
    static void expectTilesInCards(ShownQmlView &shown)
    {
        int rows = 0;
        // Hidden rows and rows without a title are passed over, since a form holds rows for
        // options that the current model does not offer.
        for (QObject *object : QuickItems::madeFrom(shown.root, u"ParamRowText"_s)) {
            auto *row = qobject_cast<QQuickItem *>(object);
            if (!row || !row->isVisible() || row->property("title").toString().isEmpty()) continue;
            ++rows;
            const std::string title = row->property("title").toString().toStdString();
            EXPECT_TRUE(row->property("hasTile").toBool()) << title << " has no icon tile";
            // The tile is taken to be the row's first child. For a row without children value(0)
            // gives null, which the assertion below catches; that assertion leaves this helper
            // only, not the calling test.
            QQuickItem *tile = row->childItems().value(0);
            ASSERT_NE(tile, nullptr) << title;
            EXPECT_EQ(tile->width(), 40) << title;
            EXPECT_EQ(tile->height(), 40) << title;
            bool inCard = false;
            // Walks up from the row through its parents, and for each parent through its class and
            // base classes. QML appends a generated suffix to the class names of its types, so the
            // name is compared by its beginning; an exact comparison would miss the card.
            for (QQuickItem *up = row->parentItem(); up && !inCard; up = up->parentItem())
                for (const QMetaObject *type = up->metaObject(); type && !inCard; type = type->superClass())
                    inCard = QString::fromLatin1(type->className()).startsWith(u"GlassSettingsCard"_s);
            EXPECT_TRUE(inCard) << title << " is not in a card";
        }
        // Without a lower limit the loop would pass when it finds no rows at all.
        EXPECT_GE(rows, 4);
    }
};

TEST_F(ParamFormView, AGptFiveFormKeepsItsVerbosityLevelsInEnglishAndStoresThePick)
{
    ParamPresetDialogModel form;
    QSignalSpy edited(&form, &ParamPresetDialogModel::presetEdited);
    form.openWith({}, 0, u"gpt-5"_s, u"cloud"_s, u"openai"_s);
    // The menu searched for below depends on this flag, so a wrong visibility rule stops the test
    // here and not as a missing item.
    ASSERT_TRUE(form.visibility().showVerbosity);
    auto shown = show(form);
    ASSERT_TRUE(shown->error.isEmpty()) << shown->error.toStdString();

    QQuickItem *menu = QuickItems::findShown(shown->view.contentItem(), "verbosityMenu");
    ASSERT_NE(menu, nullptr);
    // The form was opened with an empty preset, so Medium is what it shows while nothing has been
    // picked.
    EXPECT_EQ(menu->property("displayText").toString(), u"Medium"_s);
    WindowInput::click(shown->view, menu);
    // The entries appear only after the click has opened the menu, hence the waiting search and
    // not a single look.
    QQuickItem *low = shownText(*shown, u"Low"_s);
    ASSERT_NE(low, nullptr);
    EXPECT_NE(shownText(*shown, u"High"_s), nullptr);
    WindowInput::click(shown->view, low);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edited.isEmpty(); }, 5000)) << "the pick was not stored";
    // The label and the stored value differ: picking Low stores the lower-case low. The last
    // signal is read, because earlier edits may have been reported too.
    EXPECT_EQ(edited.last().at(0).toMap().value(u"verbosity"_s).toString(), u"low"_s);
    EXPECT_EQ(menu->property("displayText").toString(), u"Low"_s);

    // The context-fit title stays English, its choices are German; a click writes the mode and shows its help.
    AppLocalizations &texts = AppLocalizations::instance();
    EXPECT_NE(shownText(*shown, u"When context is full"_s), nullptr);
    EXPECT_NE(shownText(*shown, texts.text(u"contextFitOff"_s)), nullptr);
    EXPECT_NE(shownText(*shown, texts.text(u"contextFitCutMiddle"_s)), nullptr);
    // The searches around this line take their text from the same catalogue as the form, so they
    // would also pass if German fell back to English. This comparison rules that out for one of
    // the choices.
    EXPECT_NE(texts.text(u"contextFitRoll"_s), u"Roll"_s) << "the choices are not translated";
    QQuickItem *roll = shownText(*shown, texts.text(u"contextFitRoll"_s));
    ASSERT_NE(roll, nullptr);
    WindowInput::click(shown->view, roll);
    // The preset keeps the language-independent name roll, whatever the button's label says.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.editedPreset().contextFitMode == u"roll"_s; }, 5000));
    EXPECT_NE(shownText(*shown, texts.text(u"contextFitRollHelp"_s)), nullptr);
    expectTilesInCards(*shown);
    // Checked at the end, so that warnings raised by the menu and the clicks count as well as
    // those from loading.
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(u'\n').toStdString();
}

TEST_F(ParamFormView, AnLmStudioFormShowsTheLoadOptionsTitledAsTheCatalogueHasThem)
{
    ParamPresetDialogModel form;
    form.openWith({}, 32768, u"qwen3-8b"_s, u"lmStudio"_s, QString());
    // The load options hang on the provider kind given above; the GPT-5 form of the other test is
    // opened for a cloud provider instead.
    ASSERT_TRUE(form.visibility().showLoadOptions);
    auto shown = show(form);
    ASSERT_TRUE(shown->error.isEmpty()) << shown->error.toStdString();

    AppLocalizations &texts = AppLocalizations::instance();
    // The title is searched for as a literal while the form is in German, so translating it would
    // fail here. The two searches below go by catalogue key and follow the language.
    EXPECT_NE(shownText(*shown, u"Resize images for physical batch"_s), nullptr) << "translated, or worded otherwise";
    EXPECT_NE(shownText(*shown, texts.text(u"evalBatchSize"_s)), nullptr);
    EXPECT_NE(shownText(*shown, texts.text(u"numExperts"_s)), nullptr);
    // A placeholder is not in the text property, so shownText would not find it. One look is
    // enough, as the searches above have already waited for the form.
    EXPECT_TRUE(QuickItems::findShownWith(shown->view.contentItem(), "placeholderText", u"Auto"_s))
        << "the experts field's placeholder is not Auto";
    expectTilesInCards(*shown);
    EXPECT_TRUE(shown->warnings.isEmpty()) << shown->warnings.join(u'\n').toStdString();
}

} // namespace
