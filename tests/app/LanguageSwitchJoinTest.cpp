// The language chosen in Settings reaches every screen at once: a user picks
// Deutsch, then 中文, in the language picker by clicks, and without a restart
// the settings sidebar, the Transcription page's dialog and the theme editor
// show the catalogue's texts of that language, while the rail, the Connect
// with phone page and the editor's tabs keep their fixed English.
#include "ComposedApp.h"

#include "l10n/AppLocalizations.h"
#include "screens/settings/SettingsNavTree.h"

namespace
{

QString l10n(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

class LanguageSwitchApp : public ComposedApp
{
protected:
    QQuickItem *settingsTab() const { return shown("shellSettings"); }
    QQuickItem *nav() const { return settingsTab() ? QuickItems::findShown(settingsTab(), "settingsNav") : nullptr; }
    QQuickItem *navEntry(const QString &title) const
    {
        QQuickItem *list = nav();
        return list ? QuickItems::findShownWith(list, "text", title) : nullptr;
    }
    // A shown item under `root` whose text, label, title or placeholder is `value`.
    static QQuickItem *showing(QQuickItem *root, const QString &value)
    {
        for (const char *property : {"text", "label", "title", "placeholderText"}) {
            if (QQuickItem *found = QuickItems::findShownWith(root, property, value)) return found;
        }
        return nullptr;
    }

    // Every shown text under `root`, for a failure's message.
    static std::string shownTexts(QQuickItem *root)
    {
        QStringList texts;
        for (QObject *object : QuickItems::allObjects(root)) {
            auto *item = qobject_cast<QQuickItem *>(object);
            if (!item || !item->isVisible()) continue;
            for (const char *property : {"text", "label", "title"}) {
                const QString value = item->property(property).toString();
                if (!value.isEmpty() && !texts.contains(value)) texts.append(value);
            }
        }
        return texts.join(QStringLiteral(" | ")).toStdString();
    }

    void openSettings()
    {
        startApp();
        if (HasFatalFailure()) return;
        QQuickItem *rail = shown("railSettings");
        ASSERT_NE(rail, nullptr);
        QuickItems::click(*view, rail);
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav() != nullptr; }, 10000));
        dismissGetReady(3000);
        closeModelSheet();
    }

    void clickNav(const QString &title)
    {
        QQuickItem *entry = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = navEntry(title)) != nullptr; }, 5000))
            << "no sidebar entry " << title.toStdString();
        QuickItems::click(*view, entry);
    }

    // The sidebar's Language entry, the language row, then the language by its own name.
    void chooseLanguage(const QString &name, const QString &code)
    {
        clickNav(stripSettingsSectionCase(l10n("languageSection")));
        if (HasFatalFailure()) return;
        QQuickItem *row = nullptr;
        // The sidebar's entry scrolls the settings list to the row.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                row = shown("settingsRow_language");
                if (!row) return false;
                const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
                return centre.y() > 0 && centre.y() < view->height();
            },
            5000))
            << "the language row is not in view";
        QuickItems::click(*view, row);
        QQuickItem *choice = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (choice = QuickItems::findShownWith(view->contentItem(), "text", name)) != nullptr; }, 5000))
            << "the picker offers no " << name.toStdString();
        QuickItems::click(*view, choice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return AppLocalizations::instance().localeName() == code; }, 5000))
            << AppLocalizations::instance().localeName().toStdString();
        EXPECT_EQ(settings()->settings().locale.value_or(QString()), code) << "the choice is not stored";
    }

    // The sidebar in the current language, at once, with no two entries alike.
    void expectSidebar(const QString &englishModels)
    {
        for (const char *key : {"modelsSection", "voiceTab", "languageSection", "dataSection", "legalSection"}) {
            const QString title = stripSettingsSectionCase(l10n(key));
            EXPECT_TRUE(QTest::qWaitFor([&] { return navEntry(title) != nullptr; }, 3000))
                << "the sidebar does not show " << key << " as " << title.toStdString();
        }
        EXPECT_EQ(navEntry(englishModels), nullptr) << "the sidebar still reads English";
        EXPECT_NE(stripSettingsSectionCase(l10n("voiceTab")), stripSettingsSectionCase(l10n("languageSection")));
    }

    // The rail's labels are fixed English in every language.
    void expectRail()
    {
        const std::pair<const char *, const char *> entries[] = {{"railChats", "Chats"},
                                                                 {"railSettings", "Settings"},
                                                                 {"railAccount", "Account"},
                                                                 {"railSupport", "Support"}};
        for (const auto &[name, label] : entries) {
            QQuickItem *item = shown(name);
            ASSERT_NE(item, nullptr) << name;
            EXPECT_EQ(item->property("label").toString(), QString::fromLatin1(label)) << name;
        }
    }

    // The page writes its texts in English; its Help dialog speaks the language.
    void expectTranscriptionPage()
    {
        clickNav(l10n("transcription"));
        if (HasFatalFailure()) return;
        QQuickItem *page = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (page = shown("transcriptionPage")) != nullptr; }, 10000));
        QQuickItem *help = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (help = showing(page, QStringLiteral("Help"))) != nullptr; }, 5000))
            << shownTexts(page);
        QuickItems::click(*view, help);
        const QString title = l10n("voiceWhisperBiggerBetterTitle");
        EXPECT_TRUE(QTest::qWaitFor([&] { return showing(view->contentItem(), title) != nullptr; }, 5000))
            << title.toStdString();
        EXPECT_TRUE(showing(view->contentItem(), l10n("voiceWhisperBiggerBetterBody")) != nullptr);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return showing(view->contentItem(), title) == nullptr; }, 5000))
            << "the dialog stays open";
    }

    // The Connect with phone page is English by design; without a relay its
    // security card says phones connect directly.
    void expectDesktopHostPage()
    {
        clickNav(QStringLiteral("Desktop Host"));
        if (HasFatalFailure()) return;
        QQuickItem *page = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (page = shown("settingsDesktopHostPage")) != nullptr; }, 10000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return showing(page, QStringLiteral("Connection security")) != nullptr; }, 5000))
            << shownTexts(page);
        EXPECT_TRUE(showing(page, QStringLiteral("Encrypted in transit (HTTPS). Phones on the same network connect "
                                                 "directly to this computer; chats are not end-to-end encrypted.")))
            << shownTexts(page);
    }

    // Appearance → the theme row → Create, then back out of both pages.
    void expectThemeEditor()
    {
        clickNav(l10n("appearance"));
        if (HasFatalFailure()) return;
        QQuickItem *themeRow = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (themeRow = shown("themeRow")) != nullptr; }, 10000));
        QuickItems::click(*view, themeRow);
        QQuickItem *themes = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (themes = shown("themeSettings")) != nullptr; }, 10000));
        QQuickItem *create = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (create = QuickItems::findShown(themes, "themeCreate")) != nullptr; }, 5000));
        QTest::qWait(300);
        QuickItems::click(*view, create);
        QQuickItem *editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = shown("themeEditor")) != nullptr; }, 10000));
        // Its Save is the catalogue's; its tabs are English by design.
        EXPECT_TRUE(QTest::qWaitFor([&] { return showing(editor, l10n("save")) != nullptr; }, 3000))
            << l10n("save").toStdString() << " not in " << shownTexts(editor);
        for (const char *tab : {"Colors", "Style", "Preview"})
            EXPECT_NE(showing(editor, QString::fromLatin1(tab)), nullptr) << tab;
        // Back from the editor and from the themes page by their back buttons
        // (the shared page header's tooltip speaks the language).
        for (const char *name : {"themeEditor", "themeSettings"}) {
            QQuickItem *page = shown(name);
            ASSERT_NE(page, nullptr) << name;
            QQuickItem *back = QuickItems::findShownWith(page, "tooltip", l10n("backTooltip"));
            ASSERT_NE(back, nullptr) << name;
            QuickItems::click(*view, back);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown(name) == nullptr; }, 5000)) << name << " stays open";
        }
    }
};

TEST_F(LanguageSwitchApp, GermanThenChineseReachTheSidebarAndThePagesAtOnce)
{
    openSettings();
    if (HasFatalFailure()) return;
    ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("en"));
    const QString englishModels = stripSettingsSectionCase(l10n("modelsSection"));
    ASSERT_NE(navEntry(englishModels), nullptr);

    chooseLanguage(QStringLiteral("Deutsch"), QStringLiteral("de"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(stripSettingsSectionCase(l10n("voiceTab")), QStringLiteral("Stimme"));
    expectSidebar(englishModels);
    expectRail();
    expectTranscriptionPage();
    expectDesktopHostPage();
    expectThemeEditor();
    if (HasFatalFailure()) return;

    chooseLanguage(QStringLiteral("中文"), QStringLiteral("zh"));
    if (HasFatalFailure()) return;
    expectSidebar(englishModels);
    expectRail();
    expectTranscriptionPage();
    expectDesktopHostPage();
    expectThemeEditor();
}

} // namespace
