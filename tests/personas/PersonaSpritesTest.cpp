/*
 * Checks the model behind a persona's expression sprites and the model that generates them,
 * against a temporary documents folder and a local fake image server. Cases that touch storage
 * save one persona with the id "ava", drive a model, then read back the stored persona and the
 * files its sprite map points to, since the two must stay in step. The text cases call static
 * functions and need no fixture. Generator cases have a fixed order: open() stores the persona and
 * attaches the model, answer() registers the reply, and only then may a run start.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaSpritesModel.h"
#include "screens/personas/SpriteGeneratorModel.h"
#include "support/FakeA1111.h"
#include "support/SettingsProviderTestPeer.h"
#include "utils/ExpressionTags.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

namespace
{

// A stored sprite file of the persona, as an import would have written it.
QString spriteFile(const QString &personaId, const QString &name, QColor colour = Qt::red)
{
    // The returned relative path is the form the sprite map stores; the absolute one serves only
    // to write the file. The folder has to be made first, because QImage::save creates no
    // directories.
    const QString relative = QStringLiteral("images/sprites/%1/%2").arg(personaId, name);
    const QString absolute = AppPaths::documentsDir() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    image.save(absolute);
    return relative;
}

// Takes the relative form, so the path from a map entry can be passed in unchanged.
bool documentHas(const QString &relative)
{
    return QFile::exists(AppPaths::documentsDir() + QLatin1Char('/') + relative);
}

// Picked images live in their own temporary folder, apart from the application's documents, as a
// user's files would. What a test finds under the documents folder was therefore copied there by
// the model or placed there by spriteFile() or picture().
struct PersonaSprites : PersonaScreenFixture {
    PersonaSpritesModel sprites;
    QTemporaryDir picks;

    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        sprites.setSettingsProvider(provider.get());
    }
    // Stores before setting the id, so the model finds the persona when it is told which one to
    // show. An empty optional means a persona without sprites, which is not the same as an empty
    // map.
    void storePersona(std::optional<SystemPrompt::SpriteMap> map)
    {
        store({SystemPrompt{.id = QStringLiteral("ava"),
                            .name = QStringLiteral("Ava"),
                            .color = qint64(0xFF3366FF),
                            .expressionSprites = map}});
        sprites.setPersonaId(QStringLiteral("ava"));
    }
    QUrl pick(const QString &name, QColor colour = Qt::blue)
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = picks.filePath(name);
        // With the format given, Qt ignores the suffix: "scared.jpg" also holds PNG bytes, and a
        // name such as "Smile.PNG" is still a readable image.
        image.save(path, "PNG");
        return QUrl::fromLocalFile(path);
    }
    QStringList cellLabels() const
    {
        QStringList out;
        for (const QVariant &c : sprites.cells())
            out.append(c.toMap().value(QStringLiteral("label")).toString());
        return out;
    }
};

TEST_F(PersonaSprites, CellsWithASpriteComeFirstThenTheRestInLabelOrder)
{
    const QString joy = spriteFile(QStringLiteral("ava"), QStringLiteral("joy_1.png"));
    // Sadness is written first and its file does not exist, so neither map order nor a mere
    // presence in the map can explain the order expected below.
    storePersona(SystemPrompt::SpriteMap{{QStringLiteral("sadness"), QStringLiteral("images/sprites/ava/gone.png")},
                                         {QStringLiteral("joy"), joy}});
    const QStringList labels = cellLabels();
    // There is a cell for each of 28 labels, although the map has only two entries.
    ASSERT_EQ(labels.size(), 28);
    // Joy leads, sadness follows because an entry counts even when its file is missing, and
    // admiration opens the labels that have none.
    EXPECT_EQ(labels.mid(0, 3),
              (QStringList{QStringLiteral("joy"), QStringLiteral("sadness"), QStringLiteral("admiration")}));
    // A file deleted outside the program shows as missing but still has its entry.
    const QVariantMap sadness = sprites.cells().at(1).toMap();
    EXPECT_TRUE(sadness.value(QStringLiteral("source")).toString().isEmpty());
    EXPECT_TRUE(sadness.value(QStringLiteral("hasEntry")).toBool());
    EXPECT_FALSE(sprites.cells().at(0).toMap().value(QStringLiteral("source")).toString().isEmpty());
}

TEST_F(PersonaSprites, ReplacingWritesANewFileAndDeletesTheOld)
{
    const QString old = spriteFile(QStringLiteral("ava"), QStringLiteral("joy_1.png"));
    storePersona(SystemPrompt::SpriteMap{{QStringLiteral("joy"), old}});
    sprites.replace(QStringLiteral("joy"), pick(QStringLiteral("Smile.PNG")));
    const SystemPrompt::SpriteMap now = stored(QStringLiteral("ava"))->expressionSprites.value();
    ASSERT_EQ(now.size(), 1);
    // The path has to change as well as the picture. Were the old file overwritten in place, the
    // two file checks below would contradict each other.
    EXPECT_NE(now.first().second, old);
    // The comparison is case-sensitive, so this also proves that the suffix of "Smile.PNG" was
    // lowered.
    EXPECT_TRUE(now.first().second.endsWith(QLatin1String(".png")));
    EXPECT_TRUE(documentHas(now.first().second));
    EXPECT_FALSE(documentHas(old));
    // A label without a sprite gets one added.
    sprites.replace(QStringLiteral("fear"), pick(QStringLiteral("scared.jpg")));
    EXPECT_EQ(stored(QStringLiteral("ava"))->expressionSprites->size(), 2);
}

TEST_F(PersonaSprites, RemovingTheLastSpriteLeavesThePersonaWithoutSprites)
{
    const QString joy = spriteFile(QStringLiteral("ava"), QStringLiteral("joy_1.png"));
    storePersona(SystemPrompt::SpriteMap{{QStringLiteral("joy"), joy}});
    EXPECT_TRUE(sprites.hasSprites());
    sprites.remove(QStringLiteral("joy"));
    // The map must become an empty optional, not an empty map, and the key must vanish from the
    // stored JSON too.
    EXPECT_FALSE(stored(QStringLiteral("ava"))->expressionSprites.has_value());
    EXPECT_FALSE(storedJson(QStringLiteral("ava")).contains("expressionSprites"));
    EXPECT_FALSE(documentHas(joy));
    EXPECT_FALSE(sprites.hasSprites());
}

TEST_F(PersonaSprites, RemoveAllDeletesEveryFileButNothingOutsideTheSpriteFolder)
{
    const QString joy = spriteFile(QStringLiteral("ava"), QStringLiteral("joy_1.png"));
    const QString outside = picture(QStringLiteral("keep.png"), Qt::green);
    // The anger entry starts with images/sprites/ as text but resolves to images/keep.png. A plain
    // prefix test would take it for a sprite and delete a picture that belongs to something else.
    storePersona(SystemPrompt::SpriteMap{{QStringLiteral("joy"), joy},
                                         {QStringLiteral("anger"), QStringLiteral("images/sprites/../keep.png")}});
    EXPECT_EQ(sprites.removeAllQuestion(), QStringLiteral("Remove all expression sprites from Ava?"));
    sprites.removeAll();
    EXPECT_FALSE(stored(QStringLiteral("ava"))->expressionSprites.has_value());
    EXPECT_FALSE(documentHas(joy));
    EXPECT_TRUE(documentHas(outside));
}

TEST_F(PersonaSprites, AnImportAddsMatchedImagesAndNamesFiveOfTheUnmatched)
{
    const QString oldJoy = spriteFile(QStringLiteral("ava"), QStringLiteral("joy_1.png"));
    storePersona(SystemPrompt::SpriteMap{{QStringLiteral("joy"), oldJoy}});
    // Nine files: two whose base name is an expression label and seven that match none. Five of
    // those seven are named in the notice, and extra6 and extra7 are left out without a remark.
    QList<QUrl> files{pick(QStringLiteral("joy.png")), pick(QStringLiteral("anger.png"))};
    for (int i = 1; i <= 7; ++i)
        files.append(pick(QStringLiteral("extra%1.png").arg(i)));
    // The spy must exist before the import starts, or the notice would be missed.
    QSignalSpy notices(&sprites, &PersonaSpritesModel::notice);
    TestUtil::await(sprites.importAwaited(files));
    ASSERT_EQ(notices.count(), 1);
    // The count covers replaced sprites as well as new ones: joy already had an entry and anger
    // did not, which gives 2.
    EXPECT_EQ(notices.first().first().toString(),
              QStringLiteral("2 sprites added\nSkipped (not an expression name): extra1.png, extra2.png, extra3.png, "
                             "extra4.png, extra5.png"));
    const SystemPrompt::SpriteMap now = stored(QStringLiteral("ava"))->expressionSprites.value();
    // Joy was replaced under its label and anger added, so the map holds two entries, not three.
    EXPECT_EQ(now.size(), 2);
    // The joy image the import replaced is gone.
    EXPECT_FALSE(documentHas(oldJoy));
    EXPECT_FALSE(sprites.importing());
}

TEST_F(PersonaSprites, AnUnreadableZipFailsWithItsReasonAndChangesNothing)
{
    storePersona(std::nullopt);
    const QString zip = picks.filePath(QStringLiteral("broken.zip"));
    QFile out(zip);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The bytes open with the signature of a zip entry but no archive follows, so a look at the
    // first bytes alone would accept the file and the failure has to come from reading it.
    out.write("PK\x03\x04 this is not a zip");
    // Closing flushes the buffered bytes to disk before the import opens the same path.
    out.close();
    QSignalSpy failures(&sprites, &PersonaSpritesModel::failed);
    TestUtil::await(sprites.importAwaited({QUrl::fromLocalFile(zip)}));
    EXPECT_EQ(failures.count(), 1);
    EXPECT_FALSE(stored(QStringLiteral("ava"))->expressionSprites.has_value());
    EXPECT_FALSE(sprites.importing());
}

// ---- The generator ----

TEST(SpriteGeneratorText, TheAppearanceComesFromTheCardSectionUnderThePersonasName)
{
    const QString longText(300, QLatin1Char('a'));
    // The rule behind the rows: the name alone when no heading matches it, otherwise the name, a
    // comma and the trimmed section up to the next heading. Section text over 240 characters is
    // cut there and gets an ellipsis, so the 300 letters become 240 plus one character.
    const struct {
        QString name, content, expected;
    } cases[] = {
        {QStringLiteral("Ava"), QStringLiteral("You are Ava."), QStringLiteral("Ava")},
        {QStringLiteral("Ava"), QStringLiteral("## Ava\nRed hair, green eyes.\n## Scenario\nA ship."),
         QStringLiteral("Ava, Red hair, green eyes.")},
        {QStringLiteral("Ava"), QStringLiteral("## Ava\n") + longText,
         QStringLiteral("Ava, ") + QString(240, QLatin1Char('a')) + QChar(0x2026)},
        // Regular-expression characters in the name are plain text.
        {QStringLiteral("A.(v)a\\1"), QStringLiteral("## A.(v)a\\1\n  Tall.  "), QStringLiteral("A.(v)a\\1, Tall.")},
        {QStringLiteral("Ava"), QStringLiteral("## Axa\nNot hers."), QStringLiteral("Ava")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpriteGeneratorModel::initialAppearance(SystemPrompt{.name = c.name, .content = c.content}),
                  c.expected)
            << c.content.left(40).toStdString();
    // Without a persona there is no name to fall back on, so the text is empty.
    EXPECT_EQ(SpriteGeneratorModel::initialAppearance(std::nullopt), QString());
}

TEST(SpriteGeneratorText, TheExtensionComesFromTheFirstBytes)
{
    // Lengths are given because some samples contain zero bytes, at which a plain string
    // constructor would stop. The pairs mark the limits: four bytes are enough for jpg but three
    // are not, and twelve bytes of RIFF and WEBP still count as png while sixteen give webp.
    // Whatever is not recognised, empty data included, becomes png.
    const std::pair<QByteArray, const char *> cases[] = {
        {QByteArray("\xFF\xD8\xFF\xE0", 4), "jpg"},
        {QByteArray("\xFF\xD8\xFF", 3), "png"},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
        {QByteArray("RIFF\0\0\0\0WEBP", 12), "png"},
        {QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0\0", 13), "png"},
        {QByteArray(), "png"},
    };
    for (const auto &[bytes, ext] : cases)
        EXPECT_EQ(SpriteGeneratorModel::extensionFor(bytes), QString::fromLatin1(ext)) << bytes.toHex().toStdString();
}

TEST(SpriteGeneratorText, TheNegativePromptLeavesOutWhatTheBackEndDoesNotUse)
{
    AppSettings settings;
    settings.imageGenNegativePrompt = QStringLiteral("blurry");
    settings.imageGenProvider = QStringLiteral("a1111");
    // The user's own text goes in front of the fixed list.
    EXPECT_EQ(SpriteGeneratorModel::negativePromptFor(settings),
              QStringLiteral("blurry, multiple people, text, watermark, cropped head"));
    settings.imageGenProvider = QStringLiteral("comfyui");
    settings.comfyUiUseNegativePrompt = false;
    // With the switch off only the user's "blurry" is dropped; the fixed list is sent all the
    // same.
    EXPECT_EQ(SpriteGeneratorModel::negativePromptFor(settings),
              QStringLiteral("multiple people, text, watermark, cropped head"));
    // The label itself is not put in the prompt: "joy" is turned into words that describe the
    // face.
    EXPECT_EQ(SpriteGeneratorModel::promptFor(QStringLiteral("Ava"), QStringLiteral("joy")),
              QStringLiteral("Ava, happy expression, big smile, solo, upper body portrait, looking at viewer, simple "
                             "plain background, same character design"));
}

// The model is held by pointer so that it can be destroyed at a chosen moment in TearDown. The
// prompts list doubles as the count of txt2img requests, which most checks below rely on.
struct SpriteGenerator : PersonaScreenFixture {
    FakeA1111 a1111;
    std::unique_ptr<SpriteGeneratorModel> generator;
    QStringList prompts;

    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no case runs against a
        // server that is not listening. The address is read only after this.
        ASSERT_TRUE(a1111.listen());
        SettingsProviderTestPeer::record(*provider).imageGenProvider = QStringLiteral("a1111");
        SettingsProviderTestPeer::record(*provider).imageGenServerUrl = a1111.baseUrl();
        generator = std::make_unique<SpriteGeneratorModel>();
    }
    void TearDown() override
    {
        // The model goes first, while the fake server and the base fixture's objects still exist.
        generator.reset();
        PersonaScreenFixture::TearDown();
    }
    // Starts no run. Settings and persona are attached here, so whatever should differ from the
    // start has to be passed in or changed afterwards.
    void open(std::optional<SystemPrompt::SpriteMap> map = std::nullopt, std::optional<qint64> seed = std::nullopt)
    {
        store({SystemPrompt{.id = QStringLiteral("ava"),
                            .name = QStringLiteral("Ava"),
                            .content = QStringLiteral("## Ava\nSilver hair."),
                            .color = qint64(0xFF3366FF),
                            .imageGenSeed = seed,
                            .expressionSprites = map}});
        generator->setSettingsProvider(provider.get());
        generator->setPersonaId(QStringLiteral("ava"));
    }
    // Answers txt2img with a picture, recording each prompt; `failAt` (1-based) answers 500.
    void answer(int failAt = 0)
    {
        // The handler runs once for each request and works on this fixture's members, so a test
        // can change its behaviour between requests.
        a1111.http.route("POST", QStringLiteral("/sdapi/v1/txt2img"), [this, failAt](const FakeHttpServer::Request &r) {
            const auto body = nlohmann::ordered_json::parse(r.body.toStdString(), nullptr, false);
            prompts.append(QString::fromStdString(body.value("prompt", std::string())));
            // The prompt is already appended, which makes the count 1-based: with failAt 2 the
            // second request fails. The default 0 never matches, as the list holds at least one
            // prompt by now.
            if (prompts.size() == failAt) return FakeHttpServer::Response::json(R"({"error":"out of memory"})", 500);
            auto response = FakeHttpServer::Response::json("{\"images\":[\"" + FakeA1111::png().toBase64() +
                                                           "\"],\"parameters\":{},\"info\":\"{}\"}");
            // Read at the time of the request, not when the route is set. A reply already being
            // delayed keeps its own delay when a test changes the value.
            response.delayMs = a1111.txt2imgDelayMs;
            return response;
        });
    }
    // Gives an empty map for a persona without sprites, so callers can ask for its size directly.
    SystemPrompt::SpriteMap storedSprites()
    {
        return stored(QStringLiteral("ava"))->expressionSprites.value_or(SystemPrompt::SpriteMap());
    }
};

TEST_F(SpriteGenerator, OnlyMissingCoreExpressionsAreMadeWithOneSeedAndStored)
{
    const QString joy = spriteFile(QStringLiteral("ava"), QStringLiteral("joy_1.png"));
    open(SystemPrompt::SpriteMap{{QStringLiteral("joy"), joy}}, 4242);
    EXPECT_EQ(generator->property("appearance").toString(), QStringLiteral("Ava, Silver hair."));
    EXPECT_EQ(generator->property("seedText").toString(), QStringLiteral("4242"));
    // Eight core expressions less the joy sprite that is already there.
    EXPECT_EQ(generator->labelCount(), 7);
    answer();
    QSignalSpy finished(generator.get(), &SpriteGeneratorModel::finished);
    TestUtil::await(generator->generateAsync());
    ASSERT_EQ(prompts.size(), 7);
    // The appearance is joined on as it stands, so its closing full stop is followed by a comma.
    // Neutral is the first expression made.
    EXPECT_TRUE(prompts.first().startsWith(QLatin1String("Ava, Silver hair., neutral expression, calm")));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toString(), QStringLiteral("7 expressions generated"));
    // Seven new sprites and the joy that was kept.
    EXPECT_EQ(storedSprites().size(), 8);
    for (const auto &[label, path] : storedSprites())
        EXPECT_TRUE(documentHas(path)) << label.toStdString();
    // Every request carried the one seed.
    for (const FakeHttpServer::Request &r : a1111.http.requests()) {
        // The server's log holds every request it received, so other paths are passed over. A
        // missing seed would read as 0 and fail.
        if (r.path.endsWith(QLatin1String("txt2img"))) {
            EXPECT_EQ(nlohmann::ordered_json::parse(r.body.toStdString()).value("seed", qint64(0)), 4242);
        }
    }
    // All eight core sprites there: nothing left to make.
    EXPECT_EQ(generator->labelCount(), 0);
}

TEST_F(SpriteGenerator, AFailureOnTheSecondExpressionKeepsTheFirstAndSaysWhere)
{
    open();
    answer(2);
    TestUtil::await(generator->generateAsync());
    // The failed request counts too, and none follows it: the run stops at the first error.
    EXPECT_EQ(prompts.size(), 2);
    // Each picture is stored as soon as it arrives, not at the end of the run, which is why
    // neutral survives the failure.
    EXPECT_EQ(storedSprites().size(), 1);
    EXPECT_EQ(storedSprites().first().first, QStringLiteral("neutral"));
    EXPECT_TRUE(generator->error().startsWith(QLatin1String("Stopped at joy: "))) << generator->error().toStdString();
    EXPECT_FALSE(generator->running());
    // Another run with only-missing on goes on from the failed expression.
    prompts.clear();
    answer();
    TestUtil::await(generator->generateAsync());
    EXPECT_EQ(prompts.size(), 7);
    EXPECT_TRUE(generator->error().isEmpty());
}

TEST_F(SpriteGenerator, ACancelStopsAfterTheImageInFlightWhichIsDropped)
{
    open();
    // The delay keeps the second request open long enough for the cancel to arrive during it.
    a1111.txt2imgDelayMs = 300;
    answer();
    // The task is kept rather than awaited, so the test can act while the run is under way.
    QCoro::Task<> run = generator->generateAsync();
    // One expression is finished here, and the run has moved on to the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return generator->done() == 1; }, 10000));
    generator->cancel();
    // The cancelled run is still awaited, so that no coroutine is left using the model when the
    // test ends.
    TestUtil::await(std::move(run));
    // The second request did reach the server, but its picture is not stored, and a cancel leaves
    // no error text.
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_EQ(storedSprites().size(), 1);
    EXPECT_FALSE(generator->running());
    EXPECT_TRUE(generator->error().isEmpty());
}

// The sheet stays made between openings: a close (also the one after a run
// that finished) must leave the model able to run again.
TEST_F(SpriteGenerator, ARunAfterTheSheetClosedGoesToItsEnd)
{
    open();
    answer();
    TestUtil::await(generator->generateAsync());
    ASSERT_EQ(prompts.size(), 8);
    generator->close();
    // Must come after close(), which puts this choice back to true. With it true nothing would be
    // missing after the first run, and no request would be sent.
    generator->setProperty("onlyMissing", false);
    // Created after the first run, so it counts only the second one's signal; the prompts list was
    // not cleared and reaches 8 + 8 = 16.
    QSignalSpy finished(generator.get(), &SpriteGeneratorModel::finished);
    TestUtil::await(generator->generateAsync());
    EXPECT_EQ(prompts.size(), 16);
    EXPECT_FALSE(generator->running());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(SpriteGenerator, ClosingDuringARunLeavesItIdleAndTheNextRunWorks)
{
    open();
    a1111.txt2imgDelayMs = 300;
    answer();
    QCoro::Task<> first = generator->generateAsync();
    // The handler records the prompt before the delay begins, so at this point the first image is
    // certainly in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.size() == 1; }, 10000));
    generator->close();
    // Idle at once, with the first choices, while the image in flight is still awaited.
    EXPECT_FALSE(generator->running());
    EXPECT_TRUE(generator->property("onlyMissing").toBool());
    EXPECT_EQ(generator->labelCount(), 8);
    // Affects only the new run; the first request keeps the 300 ms it was given.
    a1111.txt2imgDelayMs = 0;
    // The new run is awaited while the old one may still be waiting for its reply, so for a time
    // both share the model.
    TestUtil::await(generator->generateAsync());
    TestUtil::await(std::move(first));
    // The first run dropped its image; the second made all eight.
    EXPECT_EQ(prompts.size(), 9);
    EXPECT_EQ(storedSprites().size(), 8);
    EXPECT_FALSE(generator->running());
    // Checked after the old run has woken up and ended: it must not have touched the progress of
    // the run that replaced it.
    EXPECT_EQ(generator->done(), 8);
}

TEST_F(SpriteGenerator, ASeedThatIsNoNumberGivesARandomOneThatIsStored)
{
    open();
    generator->setProperty("seedText", QStringLiteral("abc"));
    answer();
    TestUtil::await(generator->generateAsync());
    // The seed that was drawn is saved with the persona, so it can be used again; the text typed
    // by the user stays as it was.
    const std::optional<qint64> seed = stored(QStringLiteral("ava"))->imageGenSeed;
    ASSERT_TRUE(seed);
    // Both ends are allowed; the upper one is the largest signed 32-bit integer.
    EXPECT_GE(*seed, 0);
    EXPECT_LE(*seed, 2147483647);
    EXPECT_EQ(generator->property("seedText").toString(), QStringLiteral("abc"));
}

TEST_F(SpriteGenerator, NothingRunsWithoutAnImageBackEndOrAnAppearance)
{
    open();
    answer();
    // Blank text counts as no appearance, and the run ends silently, with neither a request nor an
    // error.
    generator->setProperty("appearance", QStringLiteral("   "));
    TestUtil::await(generator->generateAsync());
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_TRUE(generator->error().isEmpty());

    // A usable appearance is put back first, or the next run would end at the earlier check and
    // never get to the back end.
    generator->setProperty("appearance", QStringLiteral("Ava"));
    // Cleared after the model was given its provider, so the run has to look at the settings as
    // they are now. Unlike a blank appearance, this gives a message.
    SettingsProviderTestPeer::record(*provider).imageGenServerUrl.clear();
    TestUtil::await(generator->generateAsync());
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(generator->error(), QStringLiteral("Set up image generation first in Settings → Image Generation."));
}

} // namespace
