#include "utils/LogRedaction.h"
#include "services/logging/DebugLogBuffer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

struct RedactionCase {
    const char *name;
    QString input;
    QString expected;
};

TEST(LogRedaction, Table)
{
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.sig_part-1");
    const RedactionCase cases[] = {
        {"query key", QStringLiteral("GET https://x.io/v1?key=abc123&model=m"),
         QStringLiteral("GET https://x.io/v1?key=[redacted]&model=m")},
        {"query token and password", QStringLiteral("u?Token=t1#frag &password=p w"),
         QStringLiteral("u?Token=[redacted]#frag &password=[redacted] w")},
        {"json api_key pair", QStringLiteral(R"(body {"api_key": "sk-1", "x": 1})"),
         QStringLiteral(R"(body {"api_key": "[redacted]", "x": 1})")},
        {"json escaped value", QStringLiteral(R"(x "password":"a\"b" y)"),
         QStringLiteral(R"(x "password":"[redacted]" y)")},
        {"json camel key", QStringLiteral(R"(x "apiKey":"k" "cfAccessClientSecret":"s" "token":"t")"),
         QStringLiteral(R"(x "apiKey":"[redacted]" "cfAccessClientSecret":"[redacted]" "token":"[redacted]")")},
        {"header line with bearer", QStringLiteral("Authorization: Bearer abc.def\nnext line"),
         QStringLiteral("Authorization: [redacted]\nnext line")},
        {"xi-api-key header", QStringLiteral("xi-api-key:  secret-value"), QStringLiteral("xi-api-key:  [redacted]")},
        {"cookie headers", QStringLiteral("Cookie: a=b; c=d\nSet-Cookie: s=1; HttpOnly"),
         QStringLiteral("Cookie: [redacted]\nSet-Cookie: [redacted]")},
        {"bare bearer", QStringLiteral("sent bearer abcDEF123== ok"), QStringLiteral("sent Bearer [redacted] ok")},
        {"jwt", QStringLiteral("token ") + jwt + QStringLiteral(" end"), QStringLiteral("token [redacted-jwt] end")},
        {"600 chars stay", QString(600, QLatin1Char('a')), QString(600, QLatin1Char('a'))},
        {"601 chars cut", QString(601, QLatin1Char('a')),
         QString(42, QLatin1Char('a')) + QStringLiteral("…[537 chars trimmed]…") + QString(22, QLatin1Char('a'))},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        const QString once = redactLogSecrets(c.input);
        EXPECT_EQ(once, c.expected) << c.name;
        EXPECT_EQ(redactLogSecrets(once), once) << c.name << " (second pass)";
    }
}

TEST(LogRedaction, JsonMessageKeepsHarmlessHeadersAndShortensLongFields)
{
    const QString content(100, QLatin1Char('c'));
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString(978, QLatin1Char('A'));
    const QString message =
        QStringLiteral(R"({"headers":{"Content-Type":"application/json","X-Custom":"v"},"api_key":42,"content":")") +
        content + QStringLiteral(R"(","image_url":")") + dataUrl + QStringLiteral(R"("})");
    const QString out = redactLogSecrets(message);
    const auto doc = nlohmann::ordered_json::parse(out.toStdString());
    EXPECT_EQ(doc["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(doc["headers"]["X-Custom"], "[redacted]");
    EXPECT_EQ(doc["api_key"], "[redacted]");
    EXPECT_EQ(QString::fromStdString(doc["content"].get<std::string>()),
              QString(42, QLatin1Char('c')) + QStringLiteral("…[36 chars trimmed]…") + QString(22, QLatin1Char('c')));
    EXPECT_EQ(QString::fromStdString(doc["image_url"].get<std::string>()),
              QStringLiteral("data:image/png;base64,[omitted 978 chars]"));
    EXPECT_EQ(redactLogSecrets(out), out);
}

TEST(LogRedaction, EmptyPasswordStaysEmptyOnlyThroughJsonEncode)
{
    const nlohmann::ordered_json body = {{"password", ""}, {"name", "x"}};
    EXPECT_TRUE(jsonEncodeForLog(body).contains(QStringLiteral(R"("password": "")")));
    EXPECT_TRUE(redactLogSecrets(QStringLiteral(R"({"password": ""})")).contains(QStringLiteral("[redacted]")));
}

TEST(LogRedaction, JsonStringsHoldingABearerTokenAreRedactedInAnyCase)
{
    const struct {
        const char *value;
        bool redacted;
    } cases[] = {
        {"Bearer sk-1", true},      {"  BEARER sk-2", true},        {"bEaReR sk-3", true},
        {"Bearerless sk-4", false}, {"no bearer sk-5 here", false},
    };
    for (const auto &c : cases) {
        const QString out = jsonEncodeForLog(nlohmann::ordered_json{{"note", c.value}});
        EXPECT_EQ(out.contains(QStringLiteral("\"Bearer [redacted]\"")), c.redacted)
            << c.value << " -> " << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("sk-")), !c.redacted) << c.value;
    }
}

TEST(DebugLogBuffer, KeepsTheNewest800AndRedactsQtMessages)
{
    auto &buffer = DebugLogBuffer::instance();
    buffer.install();
    buffer.clear();
    for (int i = 0; i < 801; ++i)
        buffer.addLine(QStringLiteral("line %1").arg(i));
    const QStringList lines = buffer.lines();
    ASSERT_EQ(lines.size(), 800);
    EXPECT_EQ(lines.first(), QStringLiteral("line 1"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 800"));

    // Qt's own messages pass the hook too.
    qWarning("request failed: Authorization: Bearer sk-live-123");
    EXPECT_EQ(buffer.lines().last(), QStringLiteral("request failed: Authorization: [redacted]"));
    int notified = 0;
    const int id = buffer.addListener([&] { ++notified; });
    buffer.addLine(QString());
    EXPECT_EQ(notified, 0) << "empty lines are not kept";
    buffer.addLine(QStringLiteral("x"));
    EXPECT_EQ(notified, 1);
    buffer.removeListener(id);
}

} // namespace

namespace
{

TEST(LogRedaction, ShorteningALongLineNeverSplitsACharacter)
{
    // Both cut points of a 1,402-unit line fall inside a surrogate pair.
    QString line = QStringLiteral("a");
    for (int i = 0; i < 700; ++i)
        line += QStringLiteral("\U0001F600");
    line += QStringLiteral("b");
    const QString shortened = redactLogSecrets(line);
    ASSERT_TRUE(shortened.contains(QStringLiteral("chars trimmed]")));
    EXPECT_EQ(QString::fromUtf8(shortened.toUtf8()), shortened);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral("b")));
}

} // namespace
