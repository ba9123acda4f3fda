#include "screens/home/FolderDialogModel.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>

namespace
{

// What the dialog hands to its caller on save.
QStringList savedBy(FolderDialogModel &dialog)
{
    QSignalSpy spy(&dialog, &FolderDialogModel::saved);
    if (!dialog.save() || spy.isEmpty()) return {};
    return {spy.first().at(1).toString(), spy.first().at(2).toString()};
}

} // namespace

TEST(FolderDialogModel, OpeningAndSavingKeepTheStoredColourText)
{
    struct Case {
        QString stored;
        int dots;
        QString selected;
        bool imageMode;
        QString savedColor;
    };
    const QList<Case> cases = {
        {"", 10, "#FF6B6B", false, "#FF6B6B"},
        // A colour outside the palette shows as an eleventh dot but is saved back as stored.
        {"#abcdef", 11, "#abcdef", false, "#abcdef"},
        // A palette colour in lower case selects its dot and adds none.
        {"#ff6b6b", 10, "#ff6b6b", false, "#ff6b6b"},
        {"img:images/cover.png", 10, "#FF6B6B", true, "img:images/cover.png"},
    };
    for (const Case &c : cases) {
        FolderDialogModel dialog;
        dialog.begin(c.stored.isEmpty() ? QString() : QStringLiteral("f1"), QStringLiteral("  Work  "), c.stored);
        EXPECT_EQ(dialog.allColors().size(), c.dots) << c.stored.toStdString();
        EXPECT_EQ(dialog.selectedColor(), c.selected) << c.stored.toStdString();
        EXPECT_EQ(dialog.imageMode(), c.imageMode) << c.stored.toStdString();
        EXPECT_EQ(savedBy(dialog), QStringList({"Work", c.savedColor})) << c.stored.toStdString();
    }
}

TEST(FolderDialogModel, ImageRemovalCustomColoursAndBlankNames)
{
    FolderDialogModel dialog;
    dialog.begin(QStringLiteral("f1"), QStringLiteral("Trips"), QStringLiteral("img:images/x.png"));
    dialog.removeImage();
    EXPECT_EQ(savedBy(dialog), QStringList({"Trips", "#FF6B6B"}));

    dialog.pickCustomColor(QColor(255, 0, 0));
    EXPECT_EQ(dialog.allColors().size(), 11);
    EXPECT_EQ(dialog.allColors().last(), QStringLiteral("#FF0000"));
    // A picked colour equal to a palette entry only selects it.
    dialog.pickCustomColor(QColor(QStringLiteral("#4ECDC4")));
    EXPECT_EQ(dialog.allColors().size(), 11);
    EXPECT_EQ(savedBy(dialog), QStringList({"Trips", "#4ECDC4"}));

    // Image mode without an image saves the colour.
    dialog.setImageMode(true);
    EXPECT_EQ(savedBy(dialog), QStringList({"Trips", "#4ECDC4"}));

    dialog.setName(QStringLiteral("   "));
    QSignalSpy spy(&dialog, &FolderDialogModel::saved);
    EXPECT_FALSE(dialog.save());
    EXPECT_TRUE(spy.isEmpty());
}

TEST(FolderDialogModel, PreviewOfAnUnreadableColourIsIndigo)
{
    FolderDialogModel dialog;
    dialog.begin(QStringLiteral("f1"), QStringLiteral("Odd"), QStringLiteral("#zzzzzz"));
    EXPECT_EQ(dialog.previewColor(), QStringLiteral("#6366f1"));
    dialog.selectColor(QStringLiteral("#45B7D1"));
    EXPECT_EQ(dialog.previewColor(), QStringLiteral("#45b7d1"));
}
