/*
 * Shows one CodeBlock per language with the same text and looks for its share button. Where the
 * button is expected, a click must put the block's exact text on the clipboard.
 */
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

namespace
{

// Subtitle blocks (written by the transcription) offer Share, which hands the
// whole text on (here: to the clipboard); other code offers Copy only.
TEST(CodeBlockShare, SubtitleBlocksAreSharedWhole)
{
    const QString subtitles = QStringLiteral("1\n00:00:00,000 --> 00:00:02,000\nHello there.\n");
    // The upper-case entry checks that case does not matter: both "srt" and "SRT" must show the
    // button, and "python" must not.
    for (const char *language : {"srt", "SRT", "python"}) {
        SCOPED_TRACE(language);
        ShownQmlView shown(QStringLiteral("CodeBlock"),
                           {{QStringLiteral("blockText"), subtitles},
                            {QStringLiteral("language"), QString::fromLatin1(language)},
                            {QStringLiteral("highlighted"), subtitles.toHtmlEscaped()},
                            {QStringLiteral("indent"), 0},
                            {QStringLiteral("quoteLevel"), 0}},
                           {520, 240});
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        auto *root = qobject_cast<QQuickItem *>(shown.root);
        QQuickItem *share = QuickItems::findShown(root, "codeBlockShare");
        const bool subtitleBlock = QString::fromLatin1(language).toLower() == QLatin1String("srt");
        ASSERT_EQ(share != nullptr, subtitleBlock);
        if (share) {
            // Without this, the text copied in the "srt" round would satisfy the wait in the "SRT"
            // round even if the click did nothing.
            QGuiApplication::clipboard()->clear();
            // The button can be found before layout has given it a size, and a click needs an area
            // to land on.
            ASSERT_TRUE(QTest::qWaitFor([&] { return share->width() > 0; }, 3000));
            QuickItems::click(shown.view, share);
            EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == subtitles; }, 3000));
        }
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join('\n').toStdString();
    }
}

} // namespace
