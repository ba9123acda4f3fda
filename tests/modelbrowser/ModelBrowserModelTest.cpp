/*
 * Feeds rows of PickableModel into a ModelBrowserModel and checks what the screen would get back.
 * Most tests call setModels, change the filter, query, pins, grouping or width, and then read
 * either the filtered ids or the flattened entry list. Both are reduced to string lists, so one
 * comparison covers content and order together. The column, subtitle and row-map functions are
 * static and are checked without going through the browser's own rows.
 */
#include "screens/models/ModelBrowserModel.h"

#include "l10n/AppLocalizations.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// The title equals the id, so a search for an id hits both. An empty family leaves the group unset
// instead of storing an empty string; such rows end up under "Other" when grouped.
PickableModel browserRow(const QString &id, const QString &family = {}, const QString &availability = u"ready"_s)
{
    PickableModel m;
    m.id = id;
    m.title = id;
    if (!family.isEmpty()) m.group = family;
    m.availability = availability;
    return m;
}

// Reads the filtered rows directly, so filter checks do not depend on how the entries are laid
// out.
QStringList visibleIds(const ModelBrowserModel &browser)
{
    QStringList ids;
    for (const PickableModel &m : browser._visible())
        ids.append(m.id);
    return ids;
}

// Every entry of the browser as one short line: "h:Qwen", "m:id", "c:a,b", "l:QWEN".
QStringList entryLines(ModelBrowserModel &browser)
{
    QStringList lines;
    for (const ModelBrowserEntries::Entry &e : browser.entries()->entries()) {
        // There is no default branch: an entry of another kind would add no line and go unnoticed,
        // so a new kind needs its own prefix here.
        switch (e.kind) {
        case ModelBrowserEntries::HeaderEntry:
            lines.append(u"h:"_s + e.title);
            break;
        case ModelBrowserEntries::ModelEntry:
            lines.append(u"m:"_s + e.item.value(u"id"_s).toString());
            break;
        case ModelBrowserEntries::GridLabelEntry:
            lines.append(u"l:"_s + e.title);
            break;
        // One card line is a single row of the entry model that holds several cards, hence the
        // joined ids.
        case ModelBrowserEntries::CardLineEntry: {
            QStringList ids;
            for (const QVariant &card : e.cards)
                ids.append(card.toMap().value(u"id"_s).toString());
            lines.append(u"c:"_s + ids.join(u','));
            break;
        }
        }
    }
    return lines;
}

class ModelBrowser : public ::testing::Test
{
protected:
    // The expectations spell out English words, and the localisation object is shared by the whole
    // process, so the language is set again before each test.
    void SetUp() override { AppLocalizations::instance().applyLocaleSetting(u"en"_s); }
    ModelBrowserModel browser;
    // Must stay below browser: members are built in order of declaration, and this one needs the
    // entry model to exist already. In fatal mode a broken model signal ends the test program
    // instead of failing one expectation.
    QAbstractItemModelTester tester{browser.entries(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ModelBrowser, FiltersBySegmentAndEverySearchableField)
{
    PickableModel quant = browserRow(u"a"_s);
    quant.quantizationLabel = u"Q4_K_M"_s;
    PickableModel publisher = browserRow(u"b"_s, {}, u"downloaded"_s);
    // A detail has a label and a value; the queries "publisher" and "lmstudio" below hit one each,
    // so both sides are searched.
    publisher.details = {{u"Publisher"_s, u"lmstudio-community"_s}};
    PickableModel status = browserRow(u"c"_s, u"Gemma"_s, u"catalog"_s);
    status.statusText = u"Fits this Mac"_s;
    browser.setModels({quant, publisher, status});

    struct Case {
        QString filter;
        QString query;
        QStringList ids;
    };
    // Blanks around a query are dropped and case is ignored, as " LMSTUDIO " and "q4" show. In the
    // last case "fits" does match c, but c belongs to the catalog segment, so the ready segment
    // yields nothing: a row has to pass filter and query.
    const QList<Case> cases{
        {u"all"_s, u""_s, {u"a"_s, u"b"_s, u"c"_s}},
        {u"all"_s, u"   "_s, {u"a"_s, u"b"_s, u"c"_s}},
        {u"downloaded"_s, u""_s, {u"b"_s}},
        {u"all"_s, u"q4"_s, {u"a"_s}},
        {u"all"_s, u" LMSTUDIO "_s, {u"b"_s}},
        {u"all"_s, u"publisher"_s, {u"b"_s}},
        {u"all"_s, u"gemma"_s, {u"c"_s}},
        {u"catalog"_s, u"fits"_s, {u"c"_s}},
        {u"ready"_s, u"fits"_s, {}},
    };
    for (const Case &c : cases) {
        // The cases share one browser, so each sets both values and none inherits a leftover from
        // the case before.
        browser.setSelectedFilter(c.filter);
        browser.setQuery(c.query);
        EXPECT_EQ(visibleIds(browser), c.ids) << c.filter.toStdString() << " / " << c.query.toStdString();
    }
    // A query of blanks is no query: the clear button stays hidden.
    browser.setQuery(u"   "_s);
    EXPECT_TRUE(browser.query().isEmpty());
}

TEST_F(ModelBrowser, PinnedModelsLeadThePlainListAndCountForTheEmptyState)
{
    browser.setModels({browserRow(u"x"_s), browserRow(u"y"_s)});
    browser.setPinned({browserRow(u"y"_s)});
    // A pinned row is added in front and not moved: y shows once as pinned and again in its normal
    // place.
    EXPECT_EQ(entryLines(browser), QStringList({u"m:y"_s, u"m:x"_s, u"m:y"_s}));
    EXPECT_FALSE(browser.isEmpty());

    // The query also applies to pinned rows. If y stayed pinned in spite of "zzz", the list would
    // not be empty.
    browser.setQuery(u"zzz"_s);
    EXPECT_TRUE(browser.isEmpty());
    EXPECT_TRUE(entryLines(browser).isEmpty());

    // The grouped and grid forms show no pinned rows.
    browser.setQuery({});
    browser.setAvailableWidth(1000);
    EXPECT_EQ(entryLines(browser), QStringList({u"c:x,y"_s}));
}

TEST_F(ModelBrowser, GroupsFollowTheFamilyOrderThenFirstMeeting)
{
    browser.setModels({browserRow(u"g1"_s, u"Gemma"_s), browserRow(u"n1"_s), browserRow(u"l1"_s, u"Llama"_s),
                       browserRow(u"q1"_s, u"Qwen"_s), browserRow(u"g2"_s, u"Gemma"_s)});
    // Phi has no rows and so gets no header. Families missing from this order follow in the order
    // they are first met: n1 without a family comes before l1, which puts "Other" ahead of
    // "Llama".
    browser.setFamilyOrder({u"Qwen"_s, u"Gemma"_s, u"Phi"_s});
    browser.setGroupByFamily(true);
    // 600 is below the 760 at which the card grid starts, so the groups appear as headers that
    // open and close.
    browser.setAvailableWidth(600);
    // Only the first section is open at first.
    EXPECT_EQ(entryLines(browser), QStringList({u"h:Qwen"_s, u"m:q1"_s, u"h:Gemma"_s, u"h:Other"_s, u"h:Llama"_s}));

    browser.toggleGroup(u"Gemma"_s);
    browser.toggleGroup(u"Qwen"_s);
    // A refresh with new rows keeps the open sections.
    browser.setModels(browser.models());
    // The two toggles opened Gemma and closed Qwen. Falling back to the initial state on setModels
    // would show q1 again and hide g1 and g2.
    EXPECT_EQ(entryLines(browser),
              QStringList({u"h:Qwen"_s, u"h:Gemma"_s, u"m:g1"_s, u"m:g2"_s, u"h:Other"_s, u"h:Llama"_s}));

    // On a wide window the groups become labelled card lines, members unsorted.
    browser.setAvailableWidth(1300);
    // Cards ignore the open state: q1 is shown although its section was closed above.
    EXPECT_EQ(entryLines(browser), QStringList({u"l:QWEN"_s, u"c:q1"_s, u"l:GEMMA"_s, u"c:g1,g2"_s, u"l:OTHER"_s,
                                                u"c:n1"_s, u"l:LLAMA"_s, u"c:l1"_s}));
}

TEST_F(ModelBrowser, SortsMembersAndSummarisesTheirFormatsAndSizes)
{
    auto member = [](const QString &id, const QString &format, const QString &quant, const QString &size,
                     bool recommended) {
        PickableModel m = browserRow(id, u"Qwen"_s);
        m.formatLabel = format;
        if (!quant.isEmpty()) m.quantizationLabel = quant;
        if (!size.isEmpty()) m.sizeLabel = size;
        m.isRecommended = recommended;
        return m;
    };
    browser.setModels({member(u"mlx"_s, u"MLX"_s, u"4bit"_s, u"4.8 GB"_s, false),
                       member(u"q8"_s, u"GGUF"_s, u"Q8_0"_s, {}, false),
                       member(u"q4"_s, u"GGUF"_s, u"Q4_K_M"_s, u"1.2 GB"_s, false),
                       member(u"best"_s, u"MLX"_s, {}, u"2.0 GB"_s, true)});
    browser.setGroupByFamily(true);
    browser.setAvailableWidth(500);
    // The recommended row leads although it was added last. The GGUF rows come before the MLX one,
    // and q4 before q8, both against the order of input.
    EXPECT_EQ(entryLines(browser), QStringList({u"h:Qwen"_s, u"m:best"_s, u"m:q4"_s, u"m:q8"_s, u"m:mlx"_s}));
    // The count is of members, not of distinct format labels. The range joins the first and last
    // size labels in display order: best has 2.0 GB, q4 1.2 GB, q8 none and mlx 4.8 GB, which
    // gives 2.0 to 4.8 and not the smallest to the largest.
    EXPECT_EQ(browser.entries()->entries().first().subtitle, u"4 formats · 2.0 GB – 4.8 GB"_s);

    EXPECT_EQ(ModelBrowserModel::groupSubtitle({browserRow(u"one"_s)}), u"1 format"_s);
    PickableModel a = browserRow(u"a"_s), b = browserRow(u"b"_s), c = browserRow(u"c"_s);
    a.sizeLabel = u"1.2 GB"_s;
    c.sizeLabel = u"4.8 GB"_s;
    // A member without a size, here b, is counted but skipped for the range. With only one size
    // left, as in the next check, it stands alone without a dash.
    EXPECT_EQ(ModelBrowserModel::groupSubtitle({a, b, c}), u"3 formats · 1.2 GB – 4.8 GB"_s);
    EXPECT_EQ(ModelBrowserModel::groupSubtitle({a, b}), u"2 formats · 1.2 GB"_s);
}

TEST_F(ModelBrowser, SingleColumnOpensTheSectionsThatMatter)
{
    PickableModel loaded = browserRow(u"l"_s, u"Llama"_s);
    loaded.isLoaded = true;
    PickableModel selected = browserRow(u"s"_s, u"Phi"_s);
    selected.isSelected = true;
    browser.setSingleColumn(true);
    browser.setGroupByFamily(true);
    browser.setAvailableWidth(1400); // single column never turns into the grid
    browser.setModels({browserRow(u"g"_s, u"Gemma"_s), loaded, selected});
    EXPECT_FALSE(browser.gridForm());
    // Gemma comes first yet stays closed; Llama opens for its loaded row and Phi for its selected
    // one. This differs from the normal list, where the first section starts open.
    EXPECT_EQ(entryLines(browser), QStringList({u"h:Gemma"_s, u"h:Llama"_s, u"m:l"_s, u"h:Phi"_s, u"m:s"_s}));
}

TEST_F(ModelBrowser, CardColumnsFollowTheWidth)
{
    struct Case {
        double width;
        int columns;
    };
    // The limits 720 and 1200 already belong to the larger column count.
    for (const Case &c : {Case{719, 1}, Case{720, 2}, Case{1199, 2}, Case{1200, 3}})
        EXPECT_EQ(ModelBrowserModel::columnsFor(c.width), c.columns) << c.width;
    // The gaps between cards are taken off before dividing: three columns have two gaps of 14, two
    // columns have one, so a width of 900 gives cards of 443.
    EXPECT_DOUBLE_EQ(ModelBrowserModel::cardWidthFor(1200), (1200.0 - 28.0) / 3.0);
    EXPECT_DOUBLE_EQ(ModelBrowserModel::cardWidthFor(900), (900.0 - 14.0) / 2.0);

    browser.setModels({browserRow(u"1"_s), browserRow(u"2"_s), browserRow(u"3"_s), browserRow(u"4"_s)});
    // Two columns would fit from 720, but the grid form starts only at 760; at 759 the browser is
    // still a list.
    browser.setAvailableWidth(759);
    EXPECT_FALSE(browser.gridForm());
    browser.setAvailableWidth(760);
    EXPECT_EQ(entryLines(browser), QStringList({u"c:1,2"_s, u"c:3,4"_s}));
    browser.setAvailableWidth(1200);
    // Four rows in three columns leave a short last line that is not filled up.
    EXPECT_EQ(entryLines(browser), QStringList({u"c:1,2,3"_s, u"c:4"_s}));
}

TEST_F(ModelBrowser, RowsShowLoadStateOnlyForLmStudioModels)
{
    PickableModel lm = browserRow(u"lm"_s);
    lm.isSelected = true;
    lm.statusText = u"Not loaded"_s;
    QVariantMap map = ModelBrowserModel::rowMap(lm);
    EXPECT_EQ(map.value(u"accent"_s), u"needsLoading"_s);
    EXPECT_EQ(map.value(u"statusTone"_s), u"error"_s);
    // An assertion that stops the test, because the next line takes element 0 of this list.
    ASSERT_EQ(map.value(u"pills"_s).toList().size(), 1);
    EXPECT_EQ(map.value(u"pills"_s).toList()[0].toMap().value(u"text"_s), u"Not loaded"_s);

    // Only the provider changes, so the same selected row with the same status text must lose its
    // accent, its error tone and its pill.
    for (ModelProviderKind kind : {ModelProviderKind::ollama, ModelProviderKind::cloud}) {
        lm.providerKind = kind;
        map = ModelBrowserModel::rowMap(lm);
        EXPECT_EQ(map.value(u"accent"_s), QString());
        EXPECT_EQ(map.value(u"statusTone"_s), u"muted"_s);
        EXPECT_TRUE(map.value(u"pills"_s).toList().isEmpty());
    }
}

TEST_F(ModelBrowser, PillsAndBadgesComeInTheirOrder)
{
    PickableModel m = browserRow(u"m"_s);
    m.isLoaded = true;
    m.isSelected = true;
    m.isRecommended = true;
    m.supportsVision = true;
    m.supportsReasoning = true;
    m.quantizationLabel = u"Q4_K_M"_s;
    m.formatLabel = u"GGUF"_s;
    const QVariantMap map = ModelBrowserModel::rowMap(m);
    QStringList pills;
    for (const QVariant &p : map.value(u"pills"_s).toList())
        pills.append(p.toMap().value(u"text"_s).toString() + u'/' + p.toMap().value(u"tone"_s).toString());
    const QString recommended = AppLocalizations::instance().text(u"modelRecommended"_s);
    // Pills and badges are built separately: vision reads "Images" and follows reasoning here, but
    // reads "Vision" and precedes it among the badges. The recommendation appears only as a pill,
    // the format only as a badge.
    EXPECT_EQ(pills, QStringList({recommended + u"/primary"_s, u"Loaded/green"_s, u"Q4_K_M/amber"_s,
                                  u"Reasoning/lilac"_s, u"Images/blue"_s}));
    QStringList badges;
    for (const QVariant &b : map.value(u"badges"_s).toList())
        badges.append(b.toMap().value(u"text"_s).toString());
    // Loaded, so no "Selected" badge.
    EXPECT_EQ(badges, QStringList({u"Loaded"_s, u"GGUF"_s, u"Q4_K_M"_s, u"Vision"_s, u"Reasoning"_s}));
    EXPECT_EQ(map.value(u"accent"_s), u"loaded"_s);

    // Once the row is no longer loaded, its selection becomes visible as the first badge.
    m.isLoaded = false;
    m.isLoading = true;
    const QVariantMap loading = ModelBrowserModel::rowMap(m);
    EXPECT_EQ(loading.value(u"accent"_s), u"loading"_s);
    EXPECT_EQ(loading.value(u"statusTone"_s), u"loading"_s);
    EXPECT_EQ(loading.value(u"badges"_s).toList()[0].toMap().value(u"text"_s), u"Selected"_s);
}

TEST_F(ModelBrowser, MetaLineProgressAndDescriptionFallBackSensibly)
{
    PickableModel m = browserRow(u"m"_s);
    // Progress is held between 0 and 1: 1.3 becomes 1.0, and -0.5 further down becomes 0.0.
    m.downloadProgress = 1.3;
    QVariantMap map = ModelBrowserModel::rowMap(m);
    EXPECT_EQ(map.value(u"progress"_s).toDouble(), 1.0);
    EXPECT_TRUE(map.value(u"hasProgress"_s).toBool());
    EXPECT_EQ(map.value(u"metaLine"_s), QString());
    // The description takes the status text if there is one, then the family, and last the
    // provider's name, as here.
    EXPECT_EQ(map.value(u"description"_s), u"lmStudio"_s);

    m.downloadProgress = -0.5;
    m.sizeLabel = u"4.2 GB"_s;
    m.group = u"Qwen"_s;
    map = ModelBrowserModel::rowMap(m);
    EXPECT_EQ(map.value(u"progress"_s).toDouble(), 0.0);
    EXPECT_EQ(map.value(u"metaLine"_s), u"4.2 GB"_s);
    EXPECT_EQ(map.value(u"description"_s), u"Qwen"_s);
    m.formatLabel = u"GGUF"_s;
    m.statusText = u"Ready"_s;
    map = ModelBrowserModel::rowMap(m);
    // Only the parts that are present are joined, so a size alone, as above, has no separator.
    EXPECT_EQ(map.value(u"metaLine"_s), u"4.2 GB · GGUF"_s);
    EXPECT_EQ(map.value(u"description"_s), u"Ready"_s);
}

TEST_F(ModelBrowser, AnEditedRowChangesInPlace)
{
    browser.setModels({browserRow(u"a"_s), browserRow(u"b"_s)});
    // The spies are attached after the first fill, so they count only what the edit causes.
    QSignalSpy resets(browser.entries(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(browser.entries(), &QAbstractItemModel::dataChanged);
    QList<PickableModel> rows = browser.models();
    rows[1].statusText = u"Downloading"_s;
    browser.setModels(rows);
    // A reset would make attached views rebuild their rows. With ids and order unchanged, the edit
    // must arrive as a single dataChanged.
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    // The first signal argument is the top left index. Without pins or headers, entry row 1 is the
    // second model.
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
}

} // namespace
