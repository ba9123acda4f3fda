// The transcribe flow in a shown window: its dialogs lay out without warnings.

#include "support/ShownQmlView.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Opens the transcribe flow's model-required dialog in a wide and in a narrow window, and checks
// its width and height and that no QML warnings were collected. It also saves a picture of each
// run.
TEST(TranscribeFlowView, ModelRequiredDialogOpensWithoutWarnings)
{
    for (const QSize size : {QSize(1100, 800), QSize(380, 700)}) {
        ShownQmlView shown(QStringLiteral("TranscribeFlow"), {}, size);
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        QObject *dialog = shown.root->findChild<QObject *>(QStringLiteral("whisperModelRequiredDialog"));
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog, "open");
        // The size is read only once the dialog reports that it is open, so a half-finished layout
        // is not measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
        QTest::qWait(50);
        const qreal width = dialog->property("width").toReal();
        EXPECT_GT(width, 200);
        EXPECT_LE(width, 420);
        EXPECT_GT(dialog->property("height").toReal(), 80);
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
        const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        // The window width in the name keeps the two pictures apart.
        shown.view.grabWindow().save(dir + QStringLiteral("/transcribe-model-required-%1.png").arg(size.width()));
    }
}

} // namespace
