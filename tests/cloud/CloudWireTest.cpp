// Reading the host's document lists: a list read in pieces side by side is the
// list read whole, and a live message reads the same whichever way it is
// laid out.
#include "services/cloud/CloudWire.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/RemoteLiveChannel.h"
#include "utils/JsonInput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using json = nlohmann::ordered_json;

namespace
{

// Documents whose text has commas, brackets, quotes and escapes inside
// strings, non-ASCII text, nesting and numbers of each kind.
std::string awkwardList(int count)
{
    // The index goes into the id, the title and the nested list, so documents that are swapped,
    // lost or repeated when pieces are joined show up in the comparison.
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        // A reader that cut the text at any comma or bracket, without tracking strings and escaped
        // quotes, would cut inside these values.
        list.push_back({{"id", "doc, [" + std::to_string(i) + "] \"q\""},
                        {"data",
                         {{"title", "a,b]{c} \\\"d\\\" caf\u00e9 \U0001F600 " + std::to_string(i)},
                          {"nested", {{"list", {i, -i, 0.5, nullptr, true, json::array()}}, {"empty", json::object()}}},
                          {"escaped", "line\nbreak\ttab \x01"}}}});
    }
    return list.dump();
}

// The sizes are compared first and fatally, so the loop cannot run past the end of the second
// list. The json type keeps its keys in order, so comparing the dumps also catches fields that
// have changed places.
void expectSameDocuments(const QList<CloudDocument> &a, const QList<CloudDocument> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id) << i;
        EXPECT_EQ(a[i].data.dump(), b[i].data.dump()) << i;
    }
}

TEST(CloudWire, AListReadInPiecesIsTheListReadWhole)
{
    // The pairs include more pieces than documents, such as 5 documents in 7 pieces or 200 in 500,
    // and an empty list in several pieces. The number of pieces must not change the result in any
    // of them.
    for (const int count : {0, 1, 5, 200}) {
        const std::string text = awkwardList(count);
        const QList<CloudDocument> whole = CloudWire::documentsFromJson(JsonInput::parse<json>(text));
        for (const int pieces : {1, 2, 3, 7, 500}) {
            SCOPED_TRACE(testing::Message() << count << " documents in " << pieces << " pieces");
            expectSameDocuments(CloudWire::documentsFromText(text, pieces), whole);
        }
    }
    // Space around and between the elements is JSON too.
    expectSameDocuments(
        CloudWire::documentsFromText(" [ {\"id\":\"a\",\"data\":{}} ,\n{\"id\":\"b\",\"data\":{}} ] ", 2),
        CloudWire::documentsFromJson(
            JsonInput::parse<json>(std::string(R"([{"id":"a","data":{}},{"id":"b","data":{}}])"))));
}

TEST(CloudWire, AMalformedListIsRefusedInPiecesAsWhole)
{
    // The rows cover text that is cut short, a wrong outer type, elements of the wrong shape, and
    // commas that are extra or absent. The comma cases matter most for reading in pieces: each
    // element is valid by itself, so the separators between them have to be checked too. In the
    // last row "1." is not a JSON number.
    const char *const malformed[] = {
        "",
        "[",
        "{}",
        "[1]",
        "[{}]",
        R"([{"id":1,"data":{}}])",
        R"([{"id":"a","data":[]}])",
        R"([{"id":"a","data":{}},])",
        R"([,{"id":"a","data":{}}])",
        R"([{"id":"a","data":{}} {"id":"b","data":{}}])",
        R"([{"id":"a","data":{}}]])",
        R"([{"id":"a","data":{"x":"open}])",
        R"([{"id":"a","data":{"x":1.}}])",
    };
    for (const char *text : malformed) {
        for (const int pieces : {1, 4}) {
            // The type matters: an exception of the JSON library that got through unchanged would
            // fail this check just as a missing one would.
            EXPECT_THROW(CloudWire::documentsFromText(text, pieces), CloudError) << text << " in " << pieces;
        }
    }
}

TEST(CloudWire, ALiveMessageReadsTheSameWhateverItsLayout)
{
    const std::string list = awkwardList(50);
    // The same content laid out twice, compact and with spaces, so that any difference in what is
    // read comes from the layout alone.
    const QByteArray hostForm = QByteArray::fromStdString(R"({"id":42,"documents":)" + list + "}");
    const QByteArray spaced = QByteArray::fromStdString("{ \"id\" : 42, \"documents\" : " + list + " }");
    const RemoteLiveChannel::Message quick = RemoteLiveChannel::readMessage(hostForm);
    const RemoteLiveChannel::Message general = RemoteLiveChannel::readMessage(spaced);
    ASSERT_TRUE(quick.readable);
    ASSERT_TRUE(general.readable);
    EXPECT_EQ(quick.id, 42);
    EXPECT_EQ(general.id, 42);
    ASSERT_TRUE(quick.documents && general.documents);
    expectSameDocuments(*quick.documents, *general.documents);

    // A page of a larger result carries its marks in either layout.
    const struct {
        // Raw text with a leading comma, so it can follow the id in both layouts built below.
        const char *marks;
        bool continued, more;
    } pages[] = {{R"(,"more":true)", false, true},
                 {R"(,"continued":true,"more":true)", true, true},
                 {R"(,"continued":true)", true, false}};
    for (const auto &page : pages) {
        const QByteArray host =
            QByteArray::fromStdString(std::string(R"({"id":42)") + page.marks + R"(,"documents":)" + list + "}");
        // Here the documents come first and the id and marks after them, so a reader that relied
        // on the order of the keys would fail.
        const QByteArray other =
            QByteArray::fromStdString(std::string(R"({ "documents" : )") + list + R"(, "id" : 42)" + page.marks + "}");
        for (const QByteArray &text : {host, other}) {
            const RemoteLiveChannel::Message read = RemoteLiveChannel::readMessage(text);
            ASSERT_TRUE(read.readable && read.documents) << page.marks;
            EXPECT_EQ(read.id, 42) << page.marks;
            EXPECT_EQ(read.continued, page.continued) << page.marks;
            EXPECT_EQ(read.more, page.more) << page.marks;
            expectSameDocuments(*read.documents, *quick.documents);
        }
    }

    struct Case {
        const char *text;
        bool readable;
        bool documents;
        const char *code;
    };
    // A documents value that is no list still gives a readable message with the code unknown,
    // while a list with a bad element makes the message unreadable. So do an id with a leading
    // zero, which is not valid JSON, an id given as a string, and text after the closing bracket.
    const Case cases[] = {
        {R"({"id":7,"code":"permission-denied","message":"no"})", true, false, "permission-denied"},
        // A result that is no list ends the watch in either layout.
        {R"({"id":7,"documents":5})", true, false, "unknown"},
        {R"({ "id":7, "documents":5})", true, false, "unknown"},
        {R"({"id":7,"documents":[1]})", false, false, ""},
        {R"({"id":07,"documents":[]})", false, false, ""},
        {R"({"id":7,"documents":[]}x)", false, false, ""},
        {R"({"id":"7","documents":[]})", false, false, ""},
        {"not json", false, false, ""},
    };
    for (const Case &c : cases) {
        const RemoteLiveChannel::Message read = RemoteLiveChannel::readMessage(QByteArray(c.text));
        EXPECT_EQ(read.readable, c.readable) << c.text;
        // An unreadable message has no further fields worth checking, so the last two columns of
        // those rows are not used.
        if (!c.readable) continue;
        EXPECT_EQ(read.id, 7) << c.text;
        EXPECT_EQ(read.documents.has_value(), c.documents) << c.text;
        EXPECT_EQ(read.code, QString::fromLatin1(c.code)) << c.text;
    }
}

} // namespace
