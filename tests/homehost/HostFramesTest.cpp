// The request message a phone sends, the frames the host answers with, and the
// back-ends record with its host URL functions and relay timing rules.
#include "desktop/homehost/proxy/HostFrames.h"
#include "desktop/homehost/proxy/DesktopRelayBackends.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

// Nothing here needs a fixture or a running host: each test calls a function or a small value type
// and compares exact results, mostly row by row from a table. Parsing tests turn JSON text into a
// HostRequestMessage and check its fields, and frame tests compare dumped text, so key order and
// escaping count as well as content. The fast Base64 frame writer is held to the output of the
// ordinary JSON one. State passes from call to call only in the UTF-8 decoder test, where the
// order of the pieces matters.
TEST(HostRequestMessage, ReadsTheFieldsWithTheirDefaults)
{
    // An id of std::nullopt means fromJson must return nothing; the other columns are then not
    // compared.
    struct Case {
        const char *json;
        std::optional<const char *> id;
        const char *method;
        const char *path;
        QByteArray body;
    };
    // An id may be a string, number or boolean and ends up as text, while a null or absent one
    // rejects the message. Methods are upper-cased and a path gains its leading slash. In a byte
    // array, values keep their low eight bits: 256 becomes 0, so that row needs the explicit
    // length 3 to keep its trailing NUL.
    const Case cases[] = {
        {R"({"type":"request","id":7})", "7", "GET", "/", {}},
        {R"({"type":"request","id":"a","method":"post","path":"v1/models?x=1"})", "a", "POST", "/v1/models?x=1", {}},
        {R"({"type":"request","id":1.5,"path":""})", "1.5", "GET", "/", {}},
        {R"({"type":"request","id":true,"body":"aGk=","bodyEncoding":"base64"})", "true", "GET", "/", "hi"},
        // Base64 text without the encoding is the characters themselves.
        {R"({"type":"request","id":2,"body":"aGk="})", "2", "GET", "/", "aGk="},
        {R"({"type":"request","id":3,"body":[104,105,256]})", "3", "GET", "/", QByteArray("hi\0", 3)},
        {R"({"type":"request","id":4,"body":""})", "4", "GET", "/", {}},
        {R"({"type":"request","id":null})", std::nullopt, "", "", {}},
        {R"({"type":"request"})", std::nullopt, "", "", {}},
        {R"([1,2])", std::nullopt, "", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<HostRequestMessage> message = HostRequestMessage::fromJson(OrderedJson::parse(c.json));
        // Must be an ASSERT: past it, message and c.id are either both set or both empty, which
        // the dereferences below rely on.
        ASSERT_EQ(message.has_value(), c.id.has_value());
        if (!message) continue;
        EXPECT_EQ(message->id, QString::fromUtf8(*c.id));
        EXPECT_EQ(message->method, QString::fromUtf8(c.method));
        EXPECT_EQ(message->path, QString::fromUtf8(c.path));
        EXPECT_EQ(message->body, c.body);
        EXPECT_FALSE(message->bodyError);
    }
}

TEST(HostRequestMessage, HeadersBecomeTextAndNonObjectsAreNoHeaders)
{
    // There is no "type" key here, so parsing does not depend on one.
    const auto message = HostRequestMessage::fromJson(
        OrderedJson::parse(R"({"id":1,"headers":{"X-A":"1","n":5,"list":["a","b"],"nul":null}})"));
    ASSERT_TRUE(message);
    // Names match whatever their case, in both directions: "X-A" is found as "x-a", and "n" as "N"
    // below.
    EXPECT_EQ(message->header(QStringLiteral("x-a")), QStringLiteral("1"));
    EXPECT_EQ(message->header(QStringLiteral("N")), QStringLiteral("5"));
    EXPECT_EQ(message->header(QStringLiteral("list")), QStringLiteral("a,b"));
    EXPECT_EQ(message->header(QStringLiteral("nul")), QStringLiteral("null"));
    // Headers of the wrong type do not reject the message; it just has none.
    const auto none = HostRequestMessage::fromJson(OrderedJson::parse(R"({"id":1,"headers":"x"})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->headers.isEmpty());
}

TEST(HostRequestMessage, Base64IsDecodedStrictly)
{
    // The failing rows are, in order: missing padding, a character outside the alphabet, padding
    // in the middle, a space inside, and padding alone.
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"aGVsbG8=", true}, {"aGVsbG8", false},   {"aGV*bG8=", false}, {"aG=sbG8=", false},
                 {"aGVsbA==", true}, {"aGVs bG8=", false}, {"====", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const StrictBase64Result result = decodeStrictBase64(c.text);
        EXPECT_EQ(!result.error, c.ok) << result.error.value_or(QString()).toStdString();
    }
    // A bad body still yields a message, with bodyError set, so its id remains available for an
    // error answer.
    const auto message =
        HostRequestMessage::fromJson(OrderedJson::parse(R"({"id":1,"body":"a*b=","bodyEncoding":"base64"})"));
    ASSERT_TRUE(message && message->bodyError);
    EXPECT_TRUE(message->bodyError->startsWith(QStringLiteral("Invalid Base64 body")));
}

TEST(HostFrames, HaveTheirFixedShapes)
{
    // The comparison is of text, so the order in which keys are inserted is part of the expected
    // shape.
    EXPECT_EQ(HostFrames::responseStart(QStringLiteral("7"), 200, HostFrames::jsonHeaders()).dump(),
              R"({"type":"response-start","id":"7","status":200,"headers":{"content-type":"application/json"}})");
    EXPECT_EQ(HostFrames::textChunk(QStringLiteral("7"), QStringLiteral("é")).dump(),
              "{\"type\":\"response-chunk\",\"id\":\"7\",\"data\":\"\xc3\xa9\"}");
    // The byte 0x89 cannot start a UTF-8 character, so such data travels as Base64 and the extra
    // "encoding" key tells the reader to decode it.
    EXPECT_EQ(HostFrames::binaryChunk(QStringLiteral("7"), QByteArray("\x89PNG", 4)).dump(),
              R"({"type":"response-chunk","id":"7","data":"iVBORw==","encoding":"base64"})");
    EXPECT_EQ(HostFrames::responseEnd(QStringLiteral("7")).dump(), R"({"type":"response-end","id":"7"})");
    EXPECT_EQ(HostFrames::responseError(QStringLiteral("7"), 502, QStringLiteral("x")).dump(),
              R"({"type":"response-error","id":"7","status":502,"error":"x"})");
    EXPECT_EQ(HostFrames::pong().dump(), R"({"type":"pong"})");
}

TEST(HostFrames, BinaryChunkTextIsTheJsonWritersFrameByteForByte)
{
    // Ids that need escaping, and body lengths around the 3-byte groups and
    // around the 16 bytes a wide step of the encoder loads.
    const QStringList ids{QStringLiteral("7"),       QStringLiteral("lan-12"),
                          QStringLiteral("a\"b\\c"), QStringLiteral("tab\tnew\nline\u0001"),
                          QStringLiteral("é€😀"),     QString()};
    QByteArray all(1000, Qt::Uninitialized);
    // Since 131 is odd, the first 256 entries hold each byte value once (7, 138, 13, ...), so
    // every Base64 digit comes up.
    for (int i = 0; i < all.size(); ++i)
        all[i] = char((i * 131 + 7) & 0xff);
    for (const QString &id : ids) {
        for (const qsizetype length : {0, 1, 2, 3, 4, 5, 6, 12, 15, 16, 17, 18, 27, 28, 29, 255, 256, 257, 1000}) {
            const QByteArray bytes = all.left(length);
            const QByteArray text = base64ChunkFrameText(id, bytes);
            EXPECT_EQ(text.toStdString(), HostFrames::binaryChunk(id, bytes).dump())
                << id.toStdString() << " " << length;
            // Checks against Qt's own encoder too, as the comparison above would miss a mistake
            // shared by both frame writers.
            EXPECT_EQ(OrderedJson::parse(text.toStdString())["data"].get<std::string>(),
                      bytes.toBase64().toStdString());
        }
    }
}

TEST(Utf8PieceDecoder, KeepsASplitCharacterForTheLaterPieceAndReplacesBadBytes)
{
    // The euro sign is E2 82 AC. Its first two bytes are held back after "a", and the next piece
    // completes it.
    Utf8PieceDecoder decoder;
    EXPECT_EQ(decoder.decode("a\xe2\x82"), QStringLiteral("a"));
    // The literal is split because "\xacb" would be read as one hex escape.
    EXPECT_EQ(decoder.decode("\xac"
                             "b"),
              QStringLiteral("€b"));
    EXPECT_EQ(decoder.decode("\xff"), QString(QChar(0xfffd)));
    // A fresh decoder puts the byte order mark at the very start of the stream, where it must be
    // kept as U+FEFF, not dropped.
    Utf8PieceDecoder bom;
    EXPECT_EQ(bom.decode("\xef\xbb\xbfx"), QString(QChar(0xfeff)) + QLatin1Char('x'));
}

TEST(DesktopRelayBackends, DefaultsAndDerivedValues)
{
    const DesktopRelayBackends &d = DesktopRelayBackends::defaults();
    EXPECT_EQ(d.a1111Port, 7860);
    EXPECT_EQ(d.comfyUiPort, 8188);
    EXPECT_EQ(d.kokoroHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d.kokoroPort, 9998);
    EXPECT_TRUE(d.advertiseBuiltin && d.advertiseLmStudio);
    EXPECT_FALSE(d.advertiseOllama || d.advertiseOmlx || d.advertiseJan || d.advertiseUnsloth || d.kokoroReady);
    EXPECT_FALSE(d.lanFingerprint);
    // A host of spaces alone counts as not set, while spaces around a real address do no harm.
    DesktopRelayBackends spaces;
    spaces.a1111Host = QStringLiteral("   ");
    spaces.comfyUiHost = QStringLiteral(" 10.0.0.2 ");
    EXPECT_FALSE(spaces.hasA1111());
    EXPECT_TRUE(spaces.hasComfyUi());
}

TEST(DesktopRelayBackends, BackoffAndSocketReplacement)
{
    // Indexed by attempt + 1, as attempts start at -1. Attempts -1 and 0 both give 1, then the
    // value doubles; attempt 4 would give 16 but is capped at 15.
    const int expected[] = {1, 1, 2, 4, 8, 15, 15, 15};
    for (int attempt = -1; attempt <= 6; ++attempt)
        EXPECT_EQ(desktopRelayBackoff(attempt).count(), expected[attempt + 1]) << attempt;
    // One fixed instant serves all calls, so the 60-second limit is tested exactly: an age of 60 s
    // replaces the socket, 59,999 ms does not.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(desktopRelayShouldReplaceSocket(true, false, now.addSecs(-1), now, true));
    EXPECT_TRUE(desktopRelayShouldReplaceSocket(true, true, now.addSecs(-1), now, true));
    EXPECT_TRUE(desktopRelayShouldReplaceSocket(true, false, now.addSecs(-60), now, true));
    EXPECT_FALSE(desktopRelayShouldReplaceSocket(true, false, now.addMSecs(-59999), now, true));
    // A recent time is not enough to keep the socket: a false first or last argument replaces it,
    // and so does having no time at all.
    EXPECT_TRUE(desktopRelayShouldReplaceSocket(false, false, now, now, true));
    EXPECT_TRUE(desktopRelayShouldReplaceSocket(true, false, std::nullopt, now, true));
    EXPECT_TRUE(desktopRelayShouldReplaceSocket(true, false, now, now, false));
}

TEST(DesktopRelayBackends, HostPortTexts)
{
    // Without a host the result is empty, not a URL with only a port.
    EXPECT_EQ(formatHostPort(QString(), 7860), QString());
    EXPECT_EQ(formatHostPort(QStringLiteral("10.0.0.9"), 7860), QStringLiteral("http://10.0.0.9:7860"));
    const struct {
        const char *text;
        std::optional<HostPort> expected;
    } cases[] = {
        {"192.168.1.9", HostPort{QStringLiteral("192.168.1.9"), 7860}},
        {"http://192.168.1.9:8189/", HostPort{QStringLiteral("192.168.1.9"), 8189}},
        {" https://box.local ", HostPort{QStringLiteral("box.local"), 7860}},
        {"   ", std::nullopt},
        {"http://", std::nullopt},
        {"http://[bad", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHostPort(QString::fromUtf8(c.text), 7860), c.expected);
    }
}
