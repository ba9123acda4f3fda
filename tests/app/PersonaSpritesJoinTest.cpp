// The expression-sprite generator as a user meets it in the composed app: the
// persona's profile, its sprite page, "Generate", a run, then the sheet opened
// again for another run, also after it was closed in the middle of one. The
// images come from an AUTOMATIC1111 server on 127.0.0.1 this test starts.
#include "ComposedApp.h"

#include "support/FakeA1111.h"

using namespace ComposedAppSupport;

namespace
{

class PersonaSpritesJoin : public ComposedApp
{
protected:
    static constexpr const char *kPersonaId = "persona_ava";

    void SetUp() override
    {
        ComposedApp::SetUp();
        ASSERT_TRUE(a1111.listen());
        a1111.http.route("POST", QStringLiteral("/sdapi/v1/txt2img"), [this](const FakeHttpServer::Request &) {
            ++txt2img;
            auto response = FakeHttpServer::Response::json("{\"images\":[\"" + FakeA1111::png().toBase64() +
                                                           "\"],\"parameters\":{},\"info\":\"{}\"}");
            response.delayMs = delayMs;
            return response;
        });
    }

    void addPersonaAndImageServer()
    {
        AppSettings s = settings()->settings();
        QList<SystemPrompt> prompts = s.savedSystemPrompts.value_or(QList<SystemPrompt>());
        prompts.append(SystemPrompt{.id = QString::fromLatin1(kPersonaId),
                                    .name = QStringLiteral("Ava"),
                                    .content = QStringLiteral("## Ava\nSilver hair, green coat."),
                                    .createdAt = Timestamp::now(),
                                    .updatedAt = Timestamp::now(),
                                    .color = qint64(0xFF3366FF)});
        s.savedSystemPrompts = prompts;
        s.imageGenProvider = QStringLiteral("a1111");
        s.imageGenServerUrl = a1111.baseUrl();
        TestUtil::await(settings()->updateSettings(s));
    }

    int storedSprites() const
    {
        for (const SystemPrompt &p : settings()->settings().savedSystemPrompts.value_or(QList<SystemPrompt>()))
            if (p.id == QLatin1String(kPersonaId))
                return int(p.expressionSprites.value_or(SystemPrompt::SpriteMap()).size());
        return -1;
    }

    bool sheetOpen() const
    {
        for (QObject *sheet : view->contentItem()->findChildren<QObject *>(QStringLiteral("spriteGeneratorSheet")))
            if (sheet->property("opened").toBool()) return true;
        return false;
    }

    QQuickItem *waitShown(const char *name, int ms = 10000)
    {
        QQuickItem *item = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (item = shown(name)) != nullptr && item->isEnabled(); }, ms))
            << name << " is not shown";
        return item;
    }

    // "Generate" on the sprite page; the sheet opens idle.
    void openSheet()
    {
        QQuickItem *generate = waitShown("spritesGenerate");
        ASSERT_NE(generate, nullptr);
        QuickItems::click(*view, generate);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen(); }, 5000));
        QTest::qWait(300);
        EXPECT_EQ(shown("spriteCancel"), nullptr) << "the sheet opens on a run";
    }

    // A tap once the item stands still (sheets and pages slide in).
    void press(const char *name)
    {
        QQuickItem *item = waitShown(name);
        ASSERT_NE(item, nullptr);
        QPointF at;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QPointF now = item->mapToScene(QPointF(0, 0));
                const bool still = now == at;
                at = now;
                QTest::qWait(120);
                return still;
            },
            5000));
        QuickItems::click(*view, item);
    }

    FakeA1111 a1111;
    int txt2img = 0;
    int delayMs = 0;
};

TEST_F(PersonaSpritesJoin, TheGeneratorRunsAgainAfterItClosedItselfAndAfterItWasClosed)
{
    startApp({640, 820});
    connectJan(true);
    addPersonaAndImageServer();
    homeModel()->openPersona(QString::fromLatin1(kPersonaId));
    press("profileSprites");

    // First run: the eight core expressions; the sheet closes itself when done.
    openSheet();
    press("spriteStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return txt2img == 8 && storedSprites() == 8 && !sheetOpen(); }, 30000))
        << txt2img << " images asked for, " << storedSprites() << " stored";

    // Second run, all 28 with only the missing ones: twenty more.
    openSheet();
    press("spriteChoiceAll");
    press("spriteStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return txt2img == 28 && storedSprites() == 28 && !sheetOpen(); }, 60000))
        << "the second run stays at " << txt2img << " images; sheet open: " << sheetOpen();

    // A run closed by a tap above the sheet while its image is on its way...
    openSheet();
    press("spriteOnlyMissingSwitch");
    delayMs = 500;
    press("spriteStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return txt2img == 29 && shown("spriteProgress") != nullptr; }, 10000));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(view->width() / 2, 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, 5000));
    delayMs = 0;
    // ...and the next one, opened at once, runs to its end.
    openSheet();
    press("spriteOnlyMissingSwitch");
    press("spriteStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return txt2img == 37 && !sheetOpen(); }, 30000))
        << "the run after a close stays at " << txt2img << " images; sheet open: " << sheetOpen();
    EXPECT_EQ(storedSprites(), 28);
}

} // namespace
