/*
 * Turns each QML file that the harness lists into a test of its own, which creates the component
 * and fails if the object is null or the harness collected a warning. Initial property values come
 * from a JSON fixture keyed by type name. A second test gives the harness a binding that cannot
 * resolve, so that an empty warning list in the first is known to mean something.
 */
#include "support/QmlTestHarness.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>

namespace
{

// Components with required properties get their values from this fixture.
QVariantMap initialPropertiesFor(const QString &typeName)
{
    static const QJsonObject all =
        QJsonDocument::fromJson(TestUtil::fixture(QStringLiteral("qml/initial_properties.json"))).object();
    // A type without an entry gets an empty map, since a missing key converts to an empty object.
    return all.value(typeName).toObject().toVariantMap();
}

class QmlModuleLoad : public ::testing::TestWithParam<QmlTestHarness::QmlFile>
{
};

TEST_P(QmlModuleLoad, LoadsWithoutWarnings)
{
    const auto &file = GetParam();
    QmlTestHarness harness;
    QObject *object = harness.create(file.typeName, initialPropertiesFor(file.typeName), file.module);
    harness.settle();
    EXPECT_NE(object, nullptr) << file.relativePath.toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << file.relativePath.toStdString() << ":\n"
                                              << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryFile, QmlModuleLoad, ::testing::ValuesIn(QmlTestHarness::moduleFiles()), [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so "a/B.qml" becomes
        // "a_B_qml".
        QString name = info.param.relativePath;
        name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
        return name.toStdString();
    });

TEST(QmlTestHarness, ReportsBrokenBindings)
{
    // The harness itself must notice what it is there to catch.
    QmlTestHarness harness;
    QQmlComponent component(&harness.engine());
    component.setData("import QtQuick\nItem { width: undefinedName.width }\n",
                      QUrl(QStringLiteral("file:///broken.qml")));
    std::unique_ptr<QObject> object(component.create());
    harness.settle(10);
    EXPECT_FALSE(harness.warnings().isEmpty());
}

} // namespace
