/*
 * Typesets TeX through the shared MathEngine and checks the state, measures and SVG of the result.
 * A formula may be pending when first asked for, so the tests go through a helper that asks again
 * until it is ready or failed. The engine is a single instance for the whole program: a time limit
 * set in one test stays in force for the next, so tests that shorten it must raise it again.
 */
#include "widgets/content/MathEngine.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>

namespace
{

MathFormula typesetNow(const QString &tex, bool display)
{
    MathEngine &engine = MathEngine::instance();
    MathFormula f = engine.formula(tex, display);
    // qWaitFor runs the event loop between checks, for up to two minutes, and each check asks the
    // engine again. On a timeout the failure is recorded and the formula is returned still
    // Pending.
    const bool done = QTest::qWaitFor(
        [&] {
            f = engine.formula(tex, display);
            return f.state != MathFormula::Pending;
        },
        120000);
    EXPECT_TRUE(done) << tex.toStdString();
    return f;
}

struct FormulaCase {
    const char *name;
    QString tex;
    bool display;
    bool ok;
};

class MathTypesetting : public ::testing::TestWithParam<FormulaCase>
{
};

TEST_P(MathTypesetting, TypesetsOrFailsCleanly)
{
    const MathFormula f = typesetNow(GetParam().tex, GetParam().display);
    // A failed formula must also say why; the measures and the SVG are checked for ready ones
    // only.
    if (!GetParam().ok) {
        EXPECT_EQ(f.state, MathFormula::Failed);
        EXPECT_FALSE(f.error.isEmpty());
        return;
    }
    ASSERT_EQ(f.state, MathFormula::Ready) << f.error.toStdString();
    EXPECT_GT(f.widthEm, 0);
    EXPECT_GT(f.ascentEm + f.descentEm, 0);
    // What QtSvg cannot draw is gone: no nested <svg>, no unresolved style sheet classes.
    EXPECT_EQ(f.svg.count("<svg"), 1);
    EXPECT_FALSE(f.svg.contains("mjx-dashed"));
    // isValid tells that QtSvg could load the document, not that it draws every element, hence the
    // separate checks on the SVG text above.
    QSvgRenderer renderer(f.svg);
    EXPECT_TRUE(renderer.isValid());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MathTypesetting,
    ::testing::Values(FormulaCase{"inline", u"x^2 + \\frac{a}{b}"_qs, false, true},
                      FormulaCase{"display", u"\\int_0^1 x\\,dx"_qs, true, true},
                      FormulaCase{"matrixWithRules", u"\\begin{array}{c|c} a & b \\\\ \\hline c & d \\end{array}"_qs,
                                  true, true},
                      FormulaCase{"stretchy", u"\\left( \\frac{1}{2} \\right) \\overbrace{a+b}"_qs, true, true},
                      FormulaCase{"undefinedMacro", u"\\foo{x}"_qs, false, false},
                      FormulaCase{"unbalanced", u"\\frac{a"_qs, false, false},
                      FormulaCase{"requireIsOff", u"\\require{action} x"_qs, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MathEngine, MacrosOfOneFormulaDoNotLeakIntoTheNext)
{
    // The first formula must succeed, or the failure of the second would not show that the macro
    // was forgotten.
    ASSERT_EQ(typesetNow(u"\\newcommand{\\myop}{x} \\myop"_qs, false).state, MathFormula::Ready);
    EXPECT_EQ(typesetNow(u"\\myop"_qs, false).state, MathFormula::Failed);
}

TEST(MathEngine, InlineFormulaSitsOnTheBaseline)
{
    // "x" has no depth; "y" goes below the baseline.
    const MathFormula x = typesetNow(u"x"_qs, false);
    const MathFormula y = typesetNow(u"y"_qs, false);
    ASSERT_EQ(x.state, MathFormula::Ready);
    ASSERT_EQ(y.state, MathFormula::Ready);
    // One depth given to both formulas could not pass: it would have to be below 0.05 and above
    // 0.1.
    EXPECT_LT(x.descentEm, 0.05);
    EXPECT_GT(y.descentEm, 0.1);
}

TEST(MathEngine, NestedSvgBecomesAGroup)
{
    // The inner svg's x and y become the first translate, and its size over its viewBox the scale:
    // 50/100 and 40/80 both give 0.5. The last translate stands for the viewBox origin, here 0 0.
    const QByteArray adapted = adaptMathSvgForQt(
        R"(<svg viewBox="0 -500 100 600"><g><svg x="10" y="20" width="50" height="40" viewBox="0 0 100 80"><path d="M0 0"/></svg><line data-line="h" x1="0"/></g></svg>)");
    EXPECT_EQ(adapted.count("<svg"), 1);
    EXPECT_EQ(adapted.count("</svg>"), 1);
    EXPECT_TRUE(
        adapted.contains("<g data-svg=\"nested\" transform=\"translate(10,20) scale(0.5,0.5) translate(0,0)\">"))
        << adapted.toStdString();
    EXPECT_TRUE(adapted.contains("<line stroke-width=\"70\" fill=\"none\" data-line")) << adapted.toStdString();
}

TEST(MathEngine, AFormulaThatRunsTooLongIsInterruptedAndTheEngineGoesOn)
{
    MathEngine &engine = MathEngine::instance();
    ASSERT_EQ(typesetNow(u"a"_qs, false).state, MathFormula::Ready); // started
    engine.setTimeoutMs(1);
    QString huge;
    for (int i = 0; i < 3000; ++i)
        huge += u"\\frac{x_{"_qs + QString::number(i) + u"}}{y} + "_qs;
    const MathFormula slow = typesetNow(huge + u"z"_qs, true);
    // Raised again before the next formula, which would otherwise run under the 1 ms limit too.
    engine.setTimeoutMs(10000);
    EXPECT_EQ(slow.state, MathFormula::Failed);
    EXPECT_EQ(typesetNow(u"b^2"_qs, false).state, MathFormula::Ready);
}

} // namespace

// The watchdog stops formulas at every stage of their work; the script engine
// must survive each stop (interrupted compiled script used to crash it).
TEST(MathEngine, InterruptsAtAnyMomentLeaveTheEngineWorking)
{
    MathEngine &engine = MathEngine::instance();
    ASSERT_EQ(typesetNow(u"a"_qs, false).state, MathFormula::Ready);
    for (int k = 0; k < 60; ++k) {
        // 7 and 60 share no factor, so the 60 rounds use each limit from 1 to 60 ms once: 1, 8, 15
        // and so on.
        engine.setTimeoutMs(1 + (k * 7) % 60);
        QString f;
        // Between 50 and 749 terms: 50 for k = 0, 87 for k = 1, and 53 for k = 19, where 703 wraps
        // to 3.
        const int terms = 50 + (k * 37) % 700;
        for (int i = 0; i < terms; ++i)
            f += u"\\frac{x_{"_qs + QString::number(i) + u"}}{y_{"_qs + QString::number(k) + u"}} + "_qs;
        // The result is ignored because a round may finish or be stopped. Waiting for it still
        // matters: the next round changes the limit only after this formula has left Pending.
        typesetNow(f + u"z"_qs, true);
    }
    engine.setTimeoutMs(10000);
    EXPECT_EQ(typesetNow(u"b^2"_qs, false).state, MathFormula::Ready);
}
