// The Ollama catalogue's row: which chips it shows for an entry, and that a
// tap reports the entry's tag.
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// One row type is run through several entries. Each case names the labels that must be seen and
// those that must not, so a chip that appears for every category fails too.
TEST(OllamaCatalogRow, ChipsFollowTheEntryAndATapReportsItsTag)
{
    struct Case {
        const char *name;
        QString category;
        QString sizeLabel;
        QStringList shown;
        QStringList hidden;
    };
    const QList<Case> cases = {
        {"reasoning", u"reasoning"_s, u"4.7 GB"_s, {u"Reasoning"_s, u"4.7 GB"_s}, {u"Images"_s}},
        {"vision", u"vision"_s, u"2 GB"_s, {u"Images"_s, u"2 GB"_s}, {u"Reasoning"_s}},
        {"code shows its size alone", u"code"_s, u"1 GB"_s, {u"1 GB"_s}, {u"Reasoning"_s, u"Images"_s}},
        {"no size, no size chip", u"reasoning"_s, {}, {u"Reasoning"_s}, {u"Images"_s}},
    };
    for (const Case &c : cases) {
        // Each case builds its own view, so no chip or signal from the previous entry can carry
        // over.
        ShownQmlView shown(u"ModelRowLikeOllama"_s,
                           {{u"tag"_s, u"qwen3:8b"_s},
                            {u"name"_s, u"Qwen 3"_s},
                            {u"description"_s, u"A model."_s},
                            {u"category"_s, c.category},
                            {u"sizeLabel"_s, c.sizeLabel}},
                           {420, 120});
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        QObject *root = shown.root;
        QQuickItem *item = shown.item();
        for (const QString &label : c.shown)
            EXPECT_NE(QuickItems::findShownWith(item, "text", label), nullptr) << c.name << ": " << label.toStdString();
        // For hidden labels a null result is the success, and it is looked up once without
        // waiting.
        for (const QString &label : c.hidden)
            EXPECT_EQ(QuickItems::findShownWith(item, "text", label), nullptr) << c.name << ": " << label.toStdString();

        // The signal is connected by its text signature, because one declared in QML has no C++
        // member to point to.
        QSignalSpy chosen(root, SIGNAL(chosen(QString)));
        // The click lands on the name's text, so it also shows that the label does not swallow the
        // tap. What comes back is the tag qwen3:8b, not the name Qwen 3.
        QuickItems::click(shown.view, QuickItems::findShownWith(item, "text", u"Qwen 3"_s));
        ASSERT_EQ(chosen.count(), 1) << c.name;
        EXPECT_EQ(chosen.first().first().toString(), u"qwen3:8b"_s);
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    }
}

} // namespace
