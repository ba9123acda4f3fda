/*
 * Drives the model download sheet and its quantization picker against a fake hub server, from
 * typed searches and pasted references to files on disk. The HubSheet tests set up routes first,
 * then open the sheet or picker and wait for loading to end before reading any result. A choice in
 * the picker goes to a selection handler where a test sets one, and otherwise to the download
 * services, which are process-wide and are asked directly for entries and jobs. The HubSheetRules
 * tests need no server and check the picker's static text and key functions.
 */
#include "ondevice/OnDeviceFixture.h"
#include "support/TestUtil.h"

#include "l10n/AppLocalizations.h"
#include "screens/models/HfQuantPickerModel.h"
#include "screens/models/HuggingFaceDownloadSheetModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace
{

// A listed file with only what the picker's rules read.
HfGgufFile ggufFile(const QString &quantization, const QString &fileName = {}, qint64 size = 0)
{
    // The path is left empty, which the file key check at the end relies on.
    HfGgufFile file;
    file.quantization = quantization;
    file.fileName = fileName;
    file.size = size;
    return file;
}

// By default the hub answers every search with the same two models, one for chat and one for
// embeddings, and the term of each search is kept in order. That shows both how many searches went
// out and what they asked. A test that routes the same path again replaces this answer.
class HubSheet : public OnDeviceFixture
{
protected:
    void SetUp() override
    {
        OnDeviceFixture::SetUp();
        // The tests compare English texts, so the language is fixed whatever the machine uses.
        AppLocalizations::instance().applyLocaleSetting(u"en"_s);
        server.route("GET", u"/api/models"_s, [this](const FakeHttpServer::Request &request) {
            // Full decoding turns percent escapes back into the typed text. A request without the
            // parameter is recorded as an empty string, which is how the default listing appears
            // in the list.
            searches.append(QUrlQuery(request.query).queryItemValue(u"search"_s, QUrl::FullyDecoded));
            return FakeHttpServer::Response::json(R"([
                {"modelId":"owner/chat-GGUF","downloads":1500,"pipeline_tag":"text-generation","tags":["gguf"]},
                {"modelId":"owner/embed-GGUF","downloads":20,"pipeline_tag":"feature-extraction","tags":["lmstudio"]}])");
        });
    }

    int searchRequests() const { return int(searches.size()); }

    QStringList searches;
};

TEST_F(HubSheet, TypingSendsOneDebouncedSearchAndTheChatFilterNeverAsksTheHub)
{
    HuggingFaceDownloadSheetModel sheet;
    sheet.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.loading(); }));
    // Opening the sheet sends exactly one search, without a term.
    ASSERT_EQ(searches, QStringList({QString()}));
    // The chat filter is on at first: the embedding model is hidden.
    ASSERT_EQ(sheet.shownModels().size(), 1);
    // 1500 downloads are shortened to 1.5K, while the 20 of the other model are later shown as
    // they are.
    EXPECT_EQ(sheet.results()[0].toMap().value(u"chips"_s).toStringList(),
              QStringList({u"1.5K downloads"_s, u"Chat"_s}));

    // The five edits run without a return to the event loop, so the debounce timer cannot fire
    // between them. Only the last text is searched, with its blanks trimmed: " qwen3 " is sent as
    // "qwen3".
    for (const QString &text : {u"q"_s, u"qw"_s, u"qwe"_s, u"qwen"_s, u" qwen3 "_s})
        sheet.setSearchText(text);
    // Two requests: the one from opening and the one for the last text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchRequests() == 2 && !sheet.loading(); }));
    // One more debounce period and a margin pass, so that a leftover timer would show up as a
    // third search.
    QTest::qWait(HuggingFaceDownloadSheetModel::kSearchDebounceMs + 100);
    EXPECT_EQ(searches, QStringList({QString(), u"qwen3"_s}));

    // The filter works on the list already held: the second model appears and the request count
    // stays at 2.
    sheet.setChatModelsFilter(false);
    EXPECT_EQ(sheet.shownModels().size(), 2);
    EXPECT_EQ(sheet.results()[1].toMap().value(u"chips"_s).toStringList(), QStringList({u"20 downloads"_s, u"GGUF"_s}));
    EXPECT_EQ(searchRequests(), 2);

    // Clearing the field searches the default listing again.
    sheet.setSearchText(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchRequests() == 3; }));
    EXPECT_EQ(searches.last(), QString());
}

TEST_F(HubSheet, OnlyTheNewestSearchDecidesAndFailuresOfferRetry)
{
    // Only "slow" gets a usable answer, and 400 ms late; everything else, the opening search
    // included, fails with 503.
    server.route("GET", u"/api/models"_s, [this](const FakeHttpServer::Request &request) {
        const QString query = QUrlQuery(request.query).queryItemValue(u"search"_s);
        searches.append(query);
        if (query == u"slow") {
            auto late =
                FakeHttpServer::Response::json(R"([{"modelId":"old/answer","pipeline_tag":"text-generation"}])");
            late.delayMs = 400;
            return late;
        }
        return FakeHttpServer::Response::withStatus(503);
    });
    HuggingFaceDownloadSheetModel sheet;
    sheet.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.loading(); }));
    EXPECT_EQ(sheet.error(), u"Hub search failed (HTTP 503)"_s);

    // Calling the load directly goes round the debounce, so both searches are under way at once
    // and the older one answers last.
    sheet._loadModels(u"slow"_s);
    sheet._loadModels(u"fast"_s);
    // Loading ends with the newer search's failure, without waiting for the overtaken one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.loading(); }));
    QTest::qWait(600); // nothing-happens wait: the overtaken answer arrives and must change nothing
    EXPECT_EQ(sheet.error(), u"Hub search failed (HTTP 503)"_s);
    // Had the late answer been taken, its model would be listed here, as it passes the chat
    // filter.
    EXPECT_TRUE(sheet.shownModels().isEmpty());
    EXPECT_FALSE(sheet.loading());
}

TEST_F(HubSheet, PastedReferencesOpenThePickerOrAreHandedToLmStudio)
{
    HuggingFaceDownloadSheetModel sheet;
    QList<HuggingFaceDownloadSelection> handed;
    // The handler only records what it is given, so nothing is downloaded. The selection is taken
    // by value, which keeps it alive in the coroutine's own frame.
    sheet.setSelectionHandler([&handed](HuggingFaceDownloadSelection s) -> QCoro::Task<void> {
        handed.append(s);
        co_return;
    });
    QSignalSpy notices(&sheet, &HuggingFaceDownloadSheetModel::notice);
    sheet.open();

    // The address is built from the service's own base, so the test holds whichever host is
    // configured.
    const QString hubPage = HuggingFaceHubService::hubBaseUrl() + u"/owner/repo/tree/main"_s;
    // A bare reference, a path to a file with blanks around it and a page address all come down to
    // owner/repo.
    for (const QString &text : {u"owner/repo"_s, u"  owner/repo/blob/main/x.gguf "_s, hubPage}) {
        EXPECT_TRUE(sheet.submitPaste(text)) << text.toStdString();
        EXPECT_EQ(sheet.quantRepo(), u"owner/repo"_s) << text.toStdString();
        // Going back empties the repository, so the next round cannot pass on the value of the one
        // before.
        sheet.backToBrowse();
    }
    // For a download to this device a name without an owner and a path on another host are both
    // refused with a notice, and no picker opens.
    for (const QString &text : {u"lmstudio-community-model"_s, u"example.com/owner/repo"_s}) {
        EXPECT_FALSE(sheet.submitPaste(text)) << text.toStdString();
        EXPECT_EQ(notices.last()[0].toString(), u"Enter a valid Hugging Face URL or owner/repo."_s);
        EXPECT_TRUE(sheet.quantRepo().isEmpty());
    }
    EXPECT_TRUE(handed.isEmpty());

    // With LM Studio as the target, text that is no hub reference is handed on as it stands
    // instead of being refused; the two texts refused above are accepted below.
    sheet.setLmStudio(true);
    // A hub address that names no repository is no LM Studio model id either.
    const QString hub = HuggingFaceHubService::hubBaseUrl();
    for (const QString &text : QStringList{hub, hub + u"/owner"_s, hub + u"/models"_s}) {
        // Clearing first lets the size check prove that each refusal gives exactly one notice.
        notices.clear();
        EXPECT_FALSE(sheet.submitPaste(text)) << text.toStdString();
        ASSERT_EQ(notices.size(), 1) << text.toStdString();
        EXPECT_EQ(notices.last()[0].toString(), u"Enter a valid Hugging Face URL or owner/repo."_s);
    }
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_TRUE(sheet.submitPaste(u"lmstudio-community-model"_s));
    EXPECT_TRUE(sheet.submitPaste(u"example.com/owner/repo"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed.size() == 2; }));
    // The flag marks a reference that was typed rather than picked from a listing, so no file
    // comes with it.
    EXPECT_TRUE(handed[0].isPastedReference);
    EXPECT_EQ(handed[0].repo, u"lmstudio-community-model"_s);
    EXPECT_TRUE(handed[0].file.path.isEmpty());
    EXPECT_EQ(handed[1].repo, u"example.com/owner/repo"_s);
    EXPECT_TRUE(sheet.quantRepo().isEmpty());
    // A hub reference still opens the picker for LM Studio.
    EXPECT_TRUE(sheet.submitPaste(u"owner/repo"_s));
    EXPECT_EQ(sheet.quantRepo(), u"owner/repo"_s);
}

TEST_F(HubSheet, SplitModelsInSubFoldersAreOneChoiceAndDownloadEveryPart)
{
    // Each file has its own length and content, so parts that were swapped or cut short would fail
    // the comparison.
    const QByteArray part1 = blob(3000, 'a');
    const QByteArray part2 = blob(2000, 'k');
    const QByteArray single = blob(1000, 'q');
    // The top listing names only the folder; its files come from a second request for that folder.
    // They are listed with part two first, to show that the order of the listing does not decide
    // which part leads.
    server.route("GET", u"/api/models/owner/repo/tree/main"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"m-Q4_K_M.gguf","size":1000},
        {"type":"directory","path":"Q8_0"}])"));
    server.route("GET", u"/api/models/owner/repo/tree/main/Q8_0"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"Q8_0/m-Q8_0-00002-of-00002.gguf","size":2000},
        {"type":"file","path":"Q8_0/m-Q8_0-00001-of-00002.gguf","size":3000}])"));
    server.route("HEAD", u"/owner/repo/resolve/main/*"_s, FakeHttpServer::Response::text({}, 200));
    server.route("GET", u"/owner/repo/resolve/main/Q8_0/m-Q8_0-00001-of-00002.gguf"_s, fileWithRanges(part1, "\"p1\""));
    server.route("GET", u"/owner/repo/resolve/main/Q8_0/m-Q8_0-00002-of-00002.gguf"_s, fileWithRanges(part2, "\"p2\""));
    server.route("GET", u"/owner/repo/resolve/main/m-Q4_K_M.gguf"_s, fileWithRanges(single, "\"s\""));

    HuggingFaceDownloadSheetModel sheet;
    QSignalSpy notices(&sheet, &HuggingFaceDownloadSheetModel::notice);
    sheet.open();
    sheet.openQuantPicker(u"owner/repo"_s);
    HfQuantPickerModel *picker = sheet.picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }));
    ASSERT_FALSE(picker->failed()) << picker->errorText().toStdString();
    const QVariantList tiles = picker->fileTiles();
    // Three files make two choices, because both parts fold into one tile.
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(picker->countText(), u"2 GGUF file(s) available"_s);
    const QVariantMap split = tiles[0].toMap();
    // The split model's key is the path of its first part, and the same path ends the id of the
    // store entry below.
    EXPECT_EQ(split.value(u"key"_s), u"Q8_0/m-Q8_0-00001-of-00002.gguf"_s);
    EXPECT_EQ(split.value(u"title"_s), u"Higher quality"_s);
    // The size is the sum of the parts: 3000 + 2000 = 5000 bytes, and 5000 / 1024 is 4.88, shown
    // as 4.9 KB.
    EXPECT_EQ(split.value(u"subtitle"_s), u"Q8_0 · 4.9 KB"_s);
    EXPECT_EQ(split.value(u"parts"_s), 2);
    EXPECT_FALSE(split.value(u"recommended"_s).toBool());
    EXPECT_TRUE(tiles[1].toMap().value(u"recommended"_s).toBool());

    picker->select(split.value(u"key"_s).toString());
    // A second tap while the first is handed over is ignored.
    picker->select(tiles[1].toMap().value(u"key"_s).toString());
    // The key still names the first choice, so the second call changed nothing.
    EXPECT_EQ(picker->selectingKey(), split.value(u"key"_s).toString());
    // An empty repository means the hand-over went through and the picker was closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.quantRepo().isEmpty(); }));
    ASSERT_GE(notices.size(), 1);
    EXPECT_EQ(notices.last()[1].toString(), u"success"_s);

    LocalModelDownloadService &store = LocalModelDownloadService::instance();
    const QString id = u"owner/repo/Q8_0/m-Q8_0-00001-of-00002.gguf"_s;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto entry = store.entryById(id);
            return entry && entry->status == LocalModelStatus::ready;
        },
        20000));
    // Both parts live under a single entry, and the ignored second tap added none.
    EXPECT_EQ(store.entries().size(), 1);
    // The path can be dereferenced because the wait above ended with the entry ready.
    const QString first = *store.readyModelPath(id);
    EXPECT_EQ(readFile(first), part1);
    // Part two must lie beside part one under its own name, as the path handed out is that of the
    // first part alone.
    const QString second = QFileInfo(first).absolutePath() + u"/m-Q8_0-00002-of-00002.gguf"_s;
    EXPECT_EQ(readFile(second), part2);

    // Deleting the model removes every part, not the first one alone.
    TestUtil::await(store.deleteModel(id));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
}

TEST_F(HubSheet, CancellingASplitDownloadStopsThePartThatRuns)
{
    server.route("GET", u"/api/models/owner/split/tree/main"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"s-Q4_K_M-00001-of-00002.gguf","size":500},
        {"type":"file","path":"s-Q4_K_M-00002-of-00002.gguf","size":500}])"));
    server.route("HEAD", u"/owner/split/resolve/main/*"_s, FakeHttpServer::Response::text({}, 200));
    // Part one can be fetched in full while part two never gets an answer, so the download is sure
    // to be still running when it is cancelled.
    server.route("GET", u"/owner/split/resolve/main/s-Q4_K_M-00001-of-00002.gguf"_s,
                 fileWithRanges(blob(500), "\"a\""));
    server.route("GET", u"/owner/split/resolve/main/s-Q4_K_M-00002-of-00002.gguf"_s, [](const auto &) {
        FakeHttpServer::Response never;
        never.hang = true;
        return never;
    });
    HuggingFaceDownloadSheetModel sheet;
    sheet.open();
    sheet.openQuantPicker(u"owner/split"_s);
    HfQuantPickerModel *picker = sheet.picker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }));
    ASSERT_EQ(picker->files().size(), 1);
    picker->select(picker->fileTiles()[0].toMap().value(u"key"_s).toString());

    const QString id = u"owner/split/s-Q4_K_M-00001-of-00002.gguf"_s;
    // The second part has its own job in the engine, under the entry's id with "__part2" added.
    const QString secondJob = id + u"__part2"_s;
    ModelDownloadService &engine = ModelDownloadService::instance();
    // Cancelling before this job runs would not test the part in progress, so the wait is for its
    // downloading state.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto job = engine.job(secondJob);
        return job && job->status == ModelDownloadJobStatus::downloading;
    }));
    // The cancel names the model, not the job, and has to find the part that runs. The job then
    // reads cancelled, while the entry goes back to not downloaded.
    TestUtil::await(LocalModelDownloadService::instance().cancel(id));
    EXPECT_EQ(engine.job(secondJob)->status, ModelDownloadJobStatus::cancelled);
    EXPECT_EQ(LocalModelDownloadService::instance().entryById(id)->status, LocalModelStatus::notDownloaded);
}

TEST_F(HubSheet, AFailedHandOverKeepsThePickerAndExplainsItself)
{
    server.route("GET", u"/api/models/owner/repo/tree/main"_s,
                 FakeHttpServer::Response::json(R"([{"type":"file","path":"m-IQ4_XS.gguf","size":4563402752}])"));
    HuggingFaceDownloadSheetModel sheet;
    // The co_return is never reached, but it makes the lambda a coroutine, so the exception
    // travels in the task and surfaces where the task is awaited, not at the call.
    sheet.setSelectionHandler([](HuggingFaceDownloadSelection) -> QCoro::Task<void> {
        throw LocalModelStoreError(u"Disk full"_s);
        co_return;
    });
    QSignalSpy notices(&sheet, &HuggingFaceDownloadSheetModel::notice);
    sheet.open();
    sheet.openQuantPicker(u"owner/repo"_s);
    HfQuantPickerModel *picker = sheet.picker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }));
    // value(0) gives an empty map if there is no tile, so the checks fail instead of the index
    // asserting.
    const QVariantMap tile = picker->fileTiles().value(0).toMap();
    EXPECT_EQ(tile.value(u"title"_s), u"Balanced"_s);
    // A balanced label alone does not make a file recommended.
    EXPECT_FALSE(tile.value(u"recommended"_s).toBool());
    // 4563402752 / 1073741824 is exactly 4.25.
    EXPECT_EQ(tile.value(u"subtitle"_s), u"IQ4_XS · 4.25 GB"_s);

    picker->select(tile.value(u"key"_s).toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 1; }));
    // The notice carries the general message first and the error's own text as its third argument.
    EXPECT_EQ(notices[0][0].toString(), u"Could not start download."_s);
    EXPECT_EQ(notices[0][2].toString(), u"Disk full"_s);
    EXPECT_EQ(notices[0][3].toInt(), 0); // stays until dismissed
    EXPECT_EQ(sheet.quantRepo(), u"owner/repo"_s);
    // The key has to be cleared after a failure, since a choice still marked as being handed over
    // makes the picker ignore further taps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->selectingKey().has_value(); }));
    EXPECT_TRUE(picker->fileTiles().value(0).toMap().value(u"enabled"_s).toBool());
}

TEST_F(HubSheet, PickerErrorsNameTheCauseForTheirTarget)
{
    server.route("GET", u"/api/models/owner/gone/tree/main"_s, FakeHttpServer::Response::withStatus(404));
    HuggingFaceDownloadSheetModel sheet;
    sheet.open();
    sheet.openQuantPicker(u"owner/gone"_s);
    HfQuantPickerModel *picker = sheet.picker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }));
    EXPECT_TRUE(picker->failed());
    EXPECT_EQ(picker->errorText(), u"Failed to list repo files (HTTP 404)"_s);
    EXPECT_EQ(picker->errorHeadline(), u"Couldn't load quantizations."_s);
    EXPECT_FALSE(picker->showingDetails());

    // The new route replaces the 404, so the same picker can succeed on retry without being
    // reopened.
    server.route("GET", u"/api/models/owner/gone/tree/main"_s,
                 FakeHttpServer::Response::json(R"([{"type":"file","path":"x.gguf","size":5}])"));
    picker->retry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }));
    EXPECT_FALSE(picker->failed());
    // "x.gguf" names no quantization, so the tile falls back to the plain label.
    EXPECT_EQ(picker->fileTiles().value(0).toMap().value(u"title"_s), u"Download"_s);
}

TEST(HubSheetRules, ErrorPanelLinesDependOnTargetAndCause)
{
    // There is no fixture here to set the language.
    AppLocalizations::instance().applyLocaleSetting(u"en"_s);
    const QString localhostHelp = AppLocalizations::instance().text(u"localhostConnectionHelp"_s);
    const QString checkRunning = AppLocalizations::instance().text(u"checkLmStudioRunning"_s);
    struct Case {
        QString error;
        HuggingFaceDownloadTarget target;
        QString headline;
        QString second;
    };
    // The same refusal reads differently by target: for this device it gets the general headline,
    // for LM Studio the advice to check the server and a second line. An error that mentions
    // localhost gets the localhost help instead, though it also says refused, and an HTTP status
    // is no connection problem and stays general.
    const QList<Case> cases{
        {u"Connection refused"_s, HuggingFaceDownloadTarget::onDevice, u"Couldn't load quantizations."_s, {}},
        {u"Connection refused"_s, HuggingFaceDownloadTarget::lmStudio, checkRunning,
         u"Parvel couldn't reach your server."_s},
        {u"Failed to connect to localhost: connection refused"_s,
         HuggingFaceDownloadTarget::lmStudio,
         localhostHelp,
         {}},
        {u"HTTP 500"_s, HuggingFaceDownloadTarget::lmStudio, u"Couldn't load quantizations."_s, {}},
    };
    for (const Case &c : cases) {
        const bool lm = c.target == HuggingFaceDownloadTarget::lmStudio;
        EXPECT_EQ(HfQuantPickerModel::errorHeadlineFor(c.error, lm), c.headline) << c.error.toStdString();
        EXPECT_EQ(HfQuantPickerModel::errorSecondLineFor(c.error, lm), c.second) << c.error.toStdString();
    }
}

TEST(HubSheetRules, PlainLabelsKeysAndSubtitles)
{
    AppLocalizations::instance().applyLocaleSetting(u"en"_s);
    struct Case {
        QString quant;
        QString label;
    };
    for (const Case &c : QList<Case>{{u"Q2_K"_s, u"Smaller · faster"_s},
                                     {u"IQ3_XXS"_s, u"Smaller · faster"_s},
                                     {u"Q4_K_S"_s, u"Balanced"_s},
                                     {u"IQ4_NL"_s, u"Balanced"_s},
                                     {u"q6_k"_s, u"Higher quality"_s},
                                     {u"BF16"_s, u"Higher quality"_s},
                                     {u"F16"_s, u"Higher quality"_s},
                                     {u"Q1_0"_s, u"Download"_s},
                                     {u"F32"_s, u"Download"_s},
                                     {u"Unknown"_s, u"Download"_s}})
        EXPECT_EQ(HfQuantPickerModel::plainQuantLabel(c.quant), c.label) << c.quant.toStdString();

    // The match ignores case but needs the whole name: Q4_K_S has the same number and is still not
    // recommended.
    EXPECT_TRUE(HfQuantPickerModel::_isRecommended(ggufFile(u"q4_k_m"_s)));
    EXPECT_FALSE(HfQuantPickerModel::_isRecommended(ggufFile(u"Q4_K_S"_s)));
    // Neither file has a path, so the keys have to differ through the other fields; equal keys
    // would make two tiles one choice.
    const HfGgufFile a = ggufFile(u"Q4_K_M"_s, u"Q4_K_M"_s);
    const HfGgufFile b = ggufFile(u"Q8_0"_s, u"Q8_0"_s);
    EXPECT_NE(HfQuantPickerModel::_fileKey(a), HfQuantPickerModel::_fileKey(b));
    // Missing pieces are left out together with their separator: size alone gives "1.5 KB" (1536 /
    // 1024), quantization alone its name, and neither gives the default text.
    EXPECT_EQ(HfQuantPickerModel::tileSubtitle(HfGgufFile{}), u"Default file"_s);
    EXPECT_EQ(HfQuantPickerModel::tileSubtitle(ggufFile({}, {}, 1536)), u"1.5 KB"_s);
    EXPECT_EQ(HfQuantPickerModel::tileSubtitle(ggufFile(u"Q8_0"_s)), u"Q8_0"_s);
}

} // namespace
