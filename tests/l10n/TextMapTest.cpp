// The texts QML reads: one object that mirrors the current catalogue and
// changes in place, so bindings follow a change of language.
#include "l10n/AppLocalizations.h"
#include "l10n/MessageCatalogue.h"
#include "support/QmlTestHarness.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

namespace
{

// Goes from the catalogue to the map, so it proves that no plain text is missing or stale. Plural
// messages are not part of texts() and are not looked at here.
TEST(TextMap, MirrorsEveryPlainTextOfEveryLanguage)
{
    auto &l10n = AppLocalizations::instance();
    // Fetched once, before the loop, and read again after each switch: the object must be updated
    // in place, not replaced by a new one.
    QObject *map = l10n.texts();
    ASSERT_NE(map, nullptr);
    for (const QString &language : AppLocalizations::supportedLocales()) {
        l10n.setLanguage(language);
        const MessageCatalogue &catalogue = MessageCatalogue::forLanguage(language);
        // An empty catalogue would let the loop below pass without a single comparison.
        ASSERT_FALSE(catalogue.texts().isEmpty()) << language.toStdString();
        for (auto it = catalogue.texts().cbegin(); it != catalogue.texts().cend(); ++it) {
            EXPECT_EQ(map->property(it.key().toUtf8().constData()).toString().toStdString(), it.value().toStdString())
                << language.toStdString() << " " << it.key().toStdString();
            EXPECT_EQ(l10n.text(it.key()).toStdString(), it.value().toStdString());
        }
    }
    // A plain TEST has no TearDown, so the shared language is put back by hand.
    l10n.setLanguage(QStringLiteral("en"));
}

TEST(TextMap, BindingsFollowALanguageChange)
{
    auto &l10n = AppLocalizations::instance();
    l10n.setLanguage(QStringLiteral("en"));
    QQmlEngine engine;
    // Must come before setData(), which compiles the source and resolves its imports.
    engine.addImportPath(TestPaths::qmlImportDir());
    QQmlComponent component(&engine);
    component.setData(R"QML(
import QtQml
import Parvel.App
QtObject {
    readonly property var t: AppLocalizations.texts
    property string direct: AppLocalizations.texts.copy ?? ""
    property string viaAlias: t.regenerate ?? ""
    property string unknown: AppLocalizations.texts.noSuchKeyAnywhere ?? "fallback"
    property string counted: AppLocalizations.current.plural("aiModelsCount", 2)
    property string filled: AppLocalizations.current.format("onDeviceNowUsing", { modelName: "Qwen" })
}
)QML",
                      QUrl(QStringLiteral("file:///tests/TextMap.qml")));
    // Imports may finish loading later, and create() gives no object while the component is still
    // loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }));
    // The caller owns what create() returns. Declared after the engine, the object is destroyed
    // before it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("direct").toString(), QStringLiteral("Copy"));
    EXPECT_EQ(object->property("viaAlias").toString(), QStringLiteral("Regenerate"));
    EXPECT_EQ(object->property("unknown").toString(), QStringLiteral("fallback"));

    // The English results are kept so that the checks after the switch can show that the text
    // changed, not just that it matches.
    const QString countedEn = object->property("counted").toString();
    const QString filledEn = object->property("filled").toString();
    EXPECT_TRUE(filledEn.contains(QStringLiteral("Qwen"))) << filledEn.toStdString();

    // Nothing is created again from here on; whatever changes in the object does so because its
    // bindings were evaluated anew.
    l10n.setLanguage(QStringLiteral("de"));
    EXPECT_EQ(object->property("direct").toString(), QStringLiteral("Kopieren"));
    // Texts with placeholders and counts follow the language too.
    EXPECT_EQ(object->property("counted").toString(), l10n.plural(QStringLiteral("aiModelsCount"), 2));
    EXPECT_NE(object->property("counted").toString(), countedEn);
    EXPECT_EQ(object->property("filled").toString(),
              l10n.format(QStringLiteral("onDeviceNowUsing"), {{QStringLiteral("modelName"), QStringLiteral("Qwen")}}));
    EXPECT_NE(object->property("filled").toString(), filledEn);
    EXPECT_EQ(object->property("viaAlias").toString(), QStringLiteral("Neu generieren"));
    l10n.setLanguage(QStringLiteral("en"));
    EXPECT_EQ(object->property("direct").toString(), QStringLiteral("Copy"));
}

TEST(MessageCatalogue, ParsesPlainTextsAndPluralForms)
{
    const MessageCatalogue c =
        MessageCatalogue::parse(R"({"a": "Text A", "n": {"one": "1 thing", "other": "{count} things"}, "bad": 3})");
    // Fatal because the next line dereferences the pointer; text() gives null for a key without a
    // plain text.
    ASSERT_NE(c.text(QStringLiteral("a")), nullptr);
    EXPECT_EQ(*c.text(QStringLiteral("a")), QStringLiteral("Text A"));
    // Plain and plural messages are looked up separately: a plural key is no plain text, even
    // though it is in the catalogue.
    EXPECT_EQ(c.text(QStringLiteral("n")), nullptr);
    ASSERT_NE(c.pluralForms(QStringLiteral("n")), nullptr);
    EXPECT_EQ(c.pluralForms(QStringLiteral("n"))->value(QStringLiteral("other")), QStringLiteral("{count} things"));
    EXPECT_EQ(c.text(QStringLiteral("missing")), nullptr);
    // The numeric entry "bad" is still listed as a key, and the order is alphabetical although the
    // source has "n" before "bad".
    EXPECT_EQ(c.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("bad"), QStringLiteral("n")}));
    // Unreadable input gives an empty catalogue, not an error.
    EXPECT_TRUE(MessageCatalogue::parse("not json").keys().isEmpty());
}

TEST(AppLocalizations, FillReplacesEachPlaceholderOnceAndLeavesTheRest)
{
    struct Case {
        const char *text;
        QVariantMap args;
        const char *expected;
    };
    // The text must be filled in one pass. Replacing a and then b in "{a} and {b}" would give "{b}
    // and {b}" and then "x and x", changing the user's own value. Numbers go in without digit
    // grouping, and in "{{n}}" only the inner braces are used up.
    const Case cases[] = {
        {"Now using {name} on-device", {{"name", "Qwen"}}, "Now using Qwen on-device"},
        // A value that looks like a placeholder stays as the user wrote it.
        {"{a} and {b}", {{"a", "{b}"}, {"b", "x"}}, "{b} and x"},
        {"{b} and {a}", {{"a", "{b}"}, {"b", "x"}}, "x and {b}"},
        {"{count} of {count}", {{"count", 3}}, "3 of 3"},
        {"{unknown} {n}", {{"n", qint64(1234567)}}, "{unknown} 1234567"},
        {"braces { and } alone {n", {{"n", 1}}, "braces { and } alone {n"},
        {"{{n}}", {{"n", 2}}, "{2}"},
        {"", {{"n", 1}}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppLocalizations::fill(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
}

TEST(TextMap, ScreensReadFormattedTextsThroughTheCurrentLanguage)
{
    // A binding that calls AppLocalizations.format() directly reads no property
    // and would keep the old language's text after a switch.
    const QRegularExpression direct(QStringLiteral("AppLocalizations\\.(format|plural|text)\\("));
    // Searches the QML sources as plain text, so a call in a comment or in a branch that rarely
    // runs is found too.
    for (const QmlTestHarness::QmlFile &file : QmlTestHarness::moduleFiles()) {
        QFile source(TestPaths::appSourceDir() + QLatin1Char('/') + file.relativePath);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << file.relativePath.toStdString();
        const QString text = QString::fromUtf8(source.readAll());
        const QRegularExpressionMatch match = direct.match(text);
        EXPECT_FALSE(match.hasMatch()) << file.relativePath.toStdString() << ": " << match.captured().toStdString()
                                       << " (use AppLocalizations.current." << match.captured(1).toStdString() << ")";
    }
}

} // namespace
