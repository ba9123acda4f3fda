// The transcription screens drawn in a real window (ctest runs them once more
// on an X server): the job list with a job of each status, the transcribe
// dialog with a trimmed file, the job card in its chat bubble and the progress
// banner at 43%. Each lays out without QML warnings and shows what it holds.
#include "TranscriptionTestKit.h"
#include "support/FakeClipPlayer.h"

#include "providers/chat/ChatProvider.h"
#include "screens/transcription/TranscribeConfigModel.h"
#include "services/transcription/TranscriptionRepository.h"
#include "services/transcription/TranscriptionService.h"
#include "support/ShownQmlView.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Puts jobs into the repository or the service, loads one QML component into a shown window and
// waits until the expected items or texts appear. Each test then checks sizes and texts by walking
// the visual tree, requires that no QML warning was collected, and saves a picture of the window.
// Most tests repeat this at a narrow and a wide size with a new view each time. The waits matter,
// because the screens load their jobs asynchronously and a picture taken too early would show an
// empty one.
QString shotPath(const QString &name)
{
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // The tag keeps the pictures of several runs apart: with the tag "x" a picture "a" is saved as
    // a-x.png, without one as a.png, and a second run with the same tag overwrites the first.
    const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
    return dir + u'/' + name + (tag.isEmpty() ? QString() : u'-' + tag) + QStringLiteral(".png");
}

// Items of the visual tree (Repeater and Loader items are not QObject children).
QList<QQuickItem *> shotItems(QQuickItem *root, const std::function<bool(QQuickItem *)> &keep)
{
    QList<QQuickItem *> found;
    // A missing root gives an empty list, so a lookup can be repeated while the item does not
    // exist yet.
    if (!root) return found;
    // A parent comes before its children and siblings keep their order, so the result follows the
    // tree from the top down.
    if (keep(root)) found << root;
    for (QQuickItem *child : root->childItems())
        found << shotItems(child, keep);
    return found;
}

bool shotShowsText(QQuickItem *root, const QString &text)
{
    return !shotItems(root, [&](QQuickItem *item) {
                // The whole text has to match, not a part of it. isVisible also takes the parents
                // into account, so a text inside a hidden panel does not count.
                return item->isVisible() && item->property("text").toString() == text;
            }).isEmpty();
}

class TranscriptionShots : public TranscriptionHome
{
protected:
    void TearDown() override
    {
        // The banner test leaves a running job in the service singleton, which would otherwise
        // show up in later tests.
        TranscriptionService::instance().setActiveJobForTesting(std::nullopt);
        TranscriptionHome::TearDown();
    }
    // Times and titles follow from the id, which therefore has to be a number: job 4 is created
    // three minutes after job 1, which gives the list a clear order. The audio path does not
    // exist.
    static TranscriptionJob shotJob(const QString &id, TranscriptionJobStatus status)
    {
        TranscriptionJob job;
        job.id = id;
        job.title = QStringLiteral("Interview part ") + id;
        job.sourceAudioPath = QStringLiteral("/nowhere/interview-%1.mp3").arg(id);
        job.status = status;
        job.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000LL + id.toLongLong() * 60000);
        job.updatedAt = job.createdAt;
        return job;
    }
};

TEST_F(TranscriptionShots, TheJobListWithEachStatus)
{
    TranscriptionJob pending = shotJob(QStringLiteral("1"), TranscriptionJobStatus::pending);
    TranscriptionJob running = shotJob(QStringLiteral("2"), TranscriptionJobStatus::running);
    running.progress = 0.43;
    running.progressLabel = QStringLiteral("Transcribing segment 3…");
    TranscriptionJob complete = shotJob(QStringLiteral("3"), TranscriptionJobStatus::complete);
    complete.progress = 1;
    complete.conversationId = QStringLiteral("c3");
    complete.segments = {{0, 2400, QStringLiteral("Thanks for joining us today.")}};
    complete.plainText = QStringLiteral("Thanks for joining us today.");
    complete.durationMs = 2400;
    TranscriptionJob failed = shotJob(QStringLiteral("4"), TranscriptionJobStatus::failed);
    failed.error = QStringLiteral("Could not read audio from /nowhere/interview-4.mp3");
    // All four are stored before a view is made, so each screen finds them on its first load.
    for (const TranscriptionJob &job : {pending, running, complete, failed})
        TestUtil::await(TranscriptionRepository::instance().upsert(job));

    for (const int width : {700, 1200}) {
        ShownQmlView shown(QStringLiteral("TranscriptionSettingsScreen"), {}, QSize(width, 1000));
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        const auto rows = [&] {
            // The QML engine adds a generated ending to the class name of a component, so only the
            // beginning is compared.
            return shotItems(shown.item(), [](QQuickItem *item) {
                return QString::fromLatin1(item->metaObject()->className()).startsWith(u"TranscriptionJobRow");
            });
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 4; }, 10000)) << rows().size();
        // Newest first.
        EXPECT_TRUE(shotShowsText(shown.item(), failed.title));
        const QList<QQuickItem *> shownRows = rows();
        // Rows that overlap or stand out of order would fail here: each must begin lower than the
        // one before it in the tree.
        for (qsizetype i = 1; i < shownRows.size(); ++i)
            EXPECT_LT(shownRows[i - 1]->mapToScene({0, 0}).y(), shownRows[i]->mapToScene({0, 0}).y());
        for (QQuickItem *row : shownRows)
            EXPECT_LE(row->width(), width) << "a row runs past the window at " << width;
        // A short pause lets late bindings and layout steps run, so that their warnings are
        // collected before the check and the picture is settled.
        QTest::qWait(100);
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(shown.view.grabWindow().save(shotPath(QStringLiteral("transcription-jobs-%1").arg(width))));
    }
}

TEST_F(TranscriptionShots, TheDialogWithATrimmedFile)
{
    const QString audio = path(QStringLiteral("interview.wav"));
    TranscriptionKit::writePcmWav(audio, 16000, TranscriptionKit::toneSamples(16000, 12));
    for (const QSize size : {QSize(700, 900), QSize(1200, 900)}) {
        ShownQmlView shown(QStringLiteral("TranscribeFlow"), {}, size);
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(shown.root, "open"));
        QObject *dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The dialog is looked up anew on every try, until it exists and its opening
                // transition is over.
                dialog = shown.root->findChild<QObject *>(QStringLiteral("transcribeConfigDialog"));
                return dialog && dialog->property("opened").toBool();
            },
            5000));
        auto *config = dialog->property("config").value<TranscribeConfigModel *>();
        ASSERT_NE(config, nullptr);
        // A player that knows the file's length at once and plays nothing: the
        // pictures need the dialog's state, not the media back-end.
        config->setPlayerFactory([] {
            auto player = std::make_unique<FakeClipPlayer>();
            // The same length as the twelve seconds of tone written above. This factory makes a
            // new player on every call, so the config may ask more than once.
            player->lengthMs = 12000;
            player->reportsLengthOnLoad = true;
            return player;
        });
        config->chooseFile(QUrl::fromLocalFile(audio));
        // Trimming waits for the length, because the range is set within it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !config->probing() && config->durationMs() > 0; }, 5000));
        EXPECT_EQ(config->durationMs(), 12000);
        config->setTrim(2000, 7000);
        EXPECT_EQ(config->trimStartText(), QStringLiteral("00:02"));
        EXPECT_EQ(config->trimEndText(), QStringLiteral("00:07"));
        // A popup's content is placed in the window's overlay and not below the item that declares
        // it, so the text search starts from the content item itself.
        auto *popup = qobject_cast<QQuickItem *>(dialog->property("contentItem").value<QObject *>());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shotShowsText(popup, QStringLiteral("interview.wav")); }, 5000));
        // The dialog keeps this upper limit in the wide window too, instead of growing with it.
        EXPECT_LE(dialog->property("width").toReal(), 460);
        QTest::qWait(150);
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(
            shown.view.grabWindow().save(shotPath(QStringLiteral("transcribe-dialog-trimmed-%1").arg(size.width()))));
        // Closed before the view goes out of scope at the end of the round.
        QMetaObject::invokeMethod(dialog, "close");
    }
}

TEST_F(TranscriptionShots, TheCardInItsBubble)
{
    const QString audio = path(QStringLiteral("memo.wav"));
    TranscriptionKit::writePcmWav(audio, 16000, TranscriptionKit::toneSamples(16000, 9));
    TranscriptionJob job = shotJob(QStringLiteral("7"), TranscriptionJobStatus::complete);
    job.title = QStringLiteral("memo.wav");
    // The stored path points to a real file, unlike the source path from shotJob, so the card is
    // drawn for a job whose audio exists.
    job.storedAudioPath = audio;
    job.durationMs = 9000;
    job.options.timestampGranularity = QStringLiteral("word");
    job.options.language = QStringLiteral("de");
    job.options.trimStartMs = 1000;
    job.options.trimEndMs = 6000;
    TestUtil::await(TranscriptionRepository::instance().upsert(job));

    // The bubble receives only the job's id; the card inside it has to load the rest from the
    // repository.
    ShownQmlView shown(QStringLiteral("MessageBubble"),
                       {{QStringLiteral("messageId"), QStringLiteral("m1")},
                        {QStringLiteral("role"), QStringLiteral("user")},
                        {QStringLiteral("content"), QStringLiteral("Transcribe memo.wav")},
                        {QStringLiteral("answer"), QStringLiteral("Transcribe memo.wav")},
                        {QStringLiteral("transcriptionJobId"), job.id},
                        {QStringLiteral("fullWidth"), false}},
                       QSize(700, 320));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    // This text appears only after the card has read its job, so the measurements below are not
    // those of a card still loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shotShowsText(shown.item(), QStringLiteral("Transcribed")); }, 10000));
    const QList<QQuickItem *> cards = shotItems(shown.item(), [](QQuickItem *item) {
        return QString::fromLatin1(item->metaObject()->className()).startsWith(u"TranscriptionJobCard");
    });
    ASSERT_EQ(cards.size(), 1);
    EXPECT_TRUE(cards.first()->isVisible());
    // A card that was created but not laid out would have almost no height.
    EXPECT_GT(cards.first()->height(), 40);
    // The bubble is as wide as its card: the card lies inside the bubble and the window.
    const QRectF card = cards.first()->mapRectToScene(QRectF(0, 0, cards.first()->width(), cards.first()->height()));
    // value(0) gives null when no frame has this name, where first() on an empty list would be
    // undefined. The name ends in the message id passed above.
    QQuickItem *frame = shotItems(shown.item(), [](QQuickItem *item) {
                            return item->objectName() == QStringLiteral("bubbleFrame_m1");
                        }).value(0);
    ASSERT_NE(frame, nullptr);
    const QRectF bubble = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
    EXPECT_TRUE(bubble.contains(card)) << card.x() << "+" << card.width() << " in " << bubble.x() << "+"
                                       << bubble.width();
    // The window is 700 wide, so the bubble must not run past its right edge.
    EXPECT_LE(bubble.right(), 700);
    // The section chip shows the trim from 1000 to 6000 ms, not the 9 seconds of the clip.
    EXPECT_TRUE(shotShowsText(shown.item(), QStringLiteral("00:01 – 00:06")));
    QTest::qWait(150);
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(shown.view.grabWindow().save(shotPath(QStringLiteral("transcription-card-in-bubble"))));
}

TEST_F(TranscriptionShots, TheBannerAt43Percent)
{
    ChatProvider chat;
    DatabaseService db;
    chat.setDatabaseService(&db);
    TestUtil::await(chat.createNewConversation({.title = QStringLiteral("Interview")}));
    TranscriptionJob job = shotJob(QStringLiteral("9"), TranscriptionJobStatus::running);
    // The banner shows a job only in the chat it belongs to, so the job takes the id of the
    // conversation just created.
    job.conversationId = chat.currentConversationId();
    job.progress = 0.43;
    job.progressLabel = QStringLiteral("Transcribing segment 3…");
    // The job is active before the banner is loaded, so the banner has to read the present state
    // and cannot rely on a change signal.
    TranscriptionService::instance().setActiveJobForTesting(job);

    for (const int width : {700, 1200}) {
        ShownQmlView shown(QStringLiteral("TranscriptionProgressBanner"),
                           {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)}}, QSize(width, 72));
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        // The banner is hidden while it has no matching job; becoming visible is the sign that it
        // found this one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.item()->isVisible(); }, 5000));
        EXPECT_TRUE(shotShowsText(shown.item(), QStringLiteral("43%")));
        EXPECT_TRUE(shotShowsText(shown.item(), QStringLiteral("Transcribing segment 3…")));
        QTest::qWait(150);
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(shown.view.grabWindow().save(shotPath(QStringLiteral("transcription-banner-43-%1").arg(width))));
    }
}
} // namespace
