#include "support/QmlTestHarness.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace
{

// The style's busy indicator keeps turning while `running` holds, even when it
// or a sheet around it is hidden, and a turning indicator makes the window draw
// every frame. So each one's `running` must follow a visibility (`visible`, or
// `opened` of its sheet). Returns the `running` bindings of the busy indicators
// in `qml` that do not.
QStringList unguardedSpinners(const QString &qml)
{
    QStringList found;
    static const QRegularExpression start(QStringLiteral(R"(\bBusyIndicator\s*\{)"));
    static const QRegularExpression running(QStringLiteral(R"(\brunning\s*:\s*([^;\n}]*))"));
    auto blocks = start.globalMatch(qml);
    while (blocks.hasNext()) {
        const QRegularExpressionMatch block = blocks.next();
        // The indicator's own block: up to its closing brace.
        qsizetype depth = 1;
        qsizetype end = block.capturedEnd();
        for (; end < qml.size() && depth > 0; ++end) {
            if (qml[end] == QLatin1Char('{')) ++depth;
            if (qml[end] == QLatin1Char('}')) --depth;
        }
        const QString body = qml.mid(block.capturedEnd(), end - block.capturedEnd());
        const QRegularExpressionMatch binding = running.match(body);
        const QString value = binding.hasMatch() ? binding.captured(1).trimmed() : QStringLiteral("(default)");
        if (!value.contains(QLatin1String("visible")) && !value.contains(QLatin1String("opened"))) found << value;
    }
    return found;
}

TEST(QmlMotionDiscipline, RuleCatchesSpinnersThatTurnUnseen)
{
    struct Case {
        const char *qml;
        bool violates;
    };
    const Case cases[] = {
        {"BusyIndicator { running: model.loading; visible: running }", true},
        {"BusyIndicator {\n  anchors.centerIn: parent\n  running: true\n}", true},
        {"BusyIndicator { anchors.centerIn: parent }", true},
        {"BusyIndicator { visible: model.loading; running: visible }", false},
        {"BusyIndicator {\n  visible: a && b\n  running: visible\n}", false},
        {"BusyIndicator { running: generator.busy && visible; width: 36 }", false},
        {"contentItem: BusyIndicator { running: blocking.visible; width: 36 }", false},
        {"Item { running: true }\nBusyIndicator { running: sheet.opened && busy }", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!unguardedSpinners(QString::fromUtf8(c.qml)).isEmpty(), c.violates) << c.qml;
}

TEST(QmlMotionDiscipline, EveryBusyIndicatorTurnsOnlyWhileShown)
{
    const QDir root(TestPaths::appSourceDir());
    QStringList report;
    for (const auto &file : QmlTestHarness::moduleFiles()) {
        QFile qml(root.filePath(file.relativePath));
        ASSERT_TRUE(qml.open(QIODevice::ReadOnly)) << file.relativePath.toStdString();
        for (const QString &binding : unguardedSpinners(QString::fromUtf8(qml.readAll())))
            report << QStringLiteral("%1: running: %2").arg(file.relativePath, binding);
    }
    EXPECT_TRUE(report.isEmpty()) << "Bind a busy indicator's running to its visibility "
                                     "(visible: <condition>; running: visible):\n"
                                  << report.join(QLatin1Char('\n')).toStdString();
}

} // namespace
