#include "MathEngine.h"

#include <mutex>

using namespace Qt::Literals::StringLiterals;

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace
{

// Configuration evaluated before MathJax's own files.
constexpr auto kMathJaxConfig = R"JS(
var MathJax = {
  loader: { load: [] },
  startup: { typeset: false, document: '', ready: function () {} },
  tex: {
    packages: { '[-]': ['noundefined', 'noerrors', 'require'] },
    formatError: function (jax, err) { throw err; }
  },
  svg: { fontCache: 'none' }
};
)JS";

// Starts MathJax, speeds up a slow path, and defines the typesetting function.
constexpr auto kMathJaxBoot = R"JS(
MathJax.startup.getComponents();
MathJax.startup.makeMethods();
(function () {
  // Only "is it one?" is ever asked, so counting past two does no good; the
  // full count is quadratic on long rows.
  var mrow = MathJax._.core.MmlTree.MmlNodes.mrow.MmlMrow;
  mrow.prototype.nonSpaceLength = function () {
    var n = 0, c = this.childNodes;
    for (var i = 0; i < c.length; i++) if (c[i] && !c[i].isSpacelike && ++n >= 2) break;
    return n;
  };
})();
function parvelTypeset(tex, display) {
  MathJax.texReset();
  var handlers = MathJax.startup.input[0].parseOptions.handlers;
  ['new-Command', 'new-Environment', 'new-Delimiter'].forEach(function (name) {
    var map = handlers.retrieve(name);
    if (map && map.map) map.map.clear();
  });
  var node = MathJax.tex2svg(tex, { display: display });
  var adaptor = MathJax.startup.adaptor;
  return adaptor.innerHTML(node);
}
)JS";

constexpr auto kMathJaxResourceDir = ":/parvel/mathjax/";

QtMessageHandler g_previousMessageHandler = nullptr;

// Drops the script compiler's remarks on MathJax's own files; everything else
// goes on to the handler before it.
void quietScriptCompiler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "qt.qml.compiler") == 0 && message.contains(u"/parvel/mathjax/"))
        return;
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

// Interrupting JIT-compiled script crashes this Qt (6.4) now and then, and the
// watchdog has to interrupt MathJax. Qt reads the switch once, when the first
// script engine of the process is made, so it is set as this library loads,
// before any engine exists and while one thread runs. Measured: MathJax and
// the screens (whose bindings are compiled ahead of time) run as fast without
// the JIT.
const bool kScriptInterpreterOnly = [] {
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER")) qputenv("QV4_FORCE_INTERPRETER", "1");
    return true;
}();

const char *const kMathJaxFiles[] = {
    "startup.js", "core.js", "adaptors/liteDOM.js", "input/tex-full.js", "output/svg.js", "output/svg/fonts/tex.js",
};

} // namespace

// Lives on the worker thread and owns the script engine.
class MathWorker : public QObject
{
    Q_OBJECT

public:
    QJSEngine *engine() const { return m_engine.get(); }
    // Set from the UI thread before the worker starts its first job.
    std::atomic<QJSEngine *> liveEngine{nullptr};
    // The job being typeset, so a watchdog that fires late never stops the next one.
    std::atomic<quint64> runningJob{0};

public Q_SLOTS:
    void typeset(const QString &key, const QString &tex, bool display)
    {
        const quint64 job = ++m_jobs;
        runningJob.store(job);
        Q_EMIT started(key, job, !m_engine);
        MathFormula result;
        result.state = MathFormula::Failed;
        if (!start()) {
            result.error = m_startError;
            runningJob.store(0);
            Q_EMIT finished(key, result);
            return;
        }
        m_engine->setInterrupted(false);
        const QJSValue value = m_engine->globalObject().property(QStringLiteral("parvelTypeset")).call({tex, display});
        if (m_engine->isInterrupted()) {
            // The next formula gets a clean engine state.
            m_engine->setInterrupted(false);
            result.error = QStringLiteral("Formula took too long");
        } else if (!value.isString()) {
            // MathJax throws its own error objects, not Error instances.
            result.error = value.property(QStringLiteral("message")).toString();
            if (result.error.isEmpty()) result.error = value.toString();
        } else {
            const QByteArray svg = value.toString().toUtf8();
            if (svg.contains("data-mjx-error")) {
                static const QRegularExpression errorText(QStringLiteral("data-mjx-error=\"([^\"]*)\""));
                result.error = errorText.match(QString::fromUtf8(svg)).captured(1);
            } else {
                result.svg = adaptMathSvgForQt(svg);
                if (readMathSvgMetrics(result.svg, result))
                    result.state = MathFormula::Ready;
                else
                    result.error = QStringLiteral("Unreadable output");
            }
        }
        runningJob.store(0);
        Q_EMIT finished(key, result);
    }

Q_SIGNALS:
    // starting: this job also starts MathJax.
    void started(const QString &key, quint64 job, bool starting);
    void finished(const QString &key, const MathFormula &result);

private:
    bool start()
    {
        if (m_engine) return m_startError.isEmpty();
        m_engine = std::make_unique<QJSEngine>();
        liveEngine.store(m_engine.get());
        auto evaluate = [&](const QString &code, const QString &name) {
            const QJSValue r = m_engine->evaluate(code, name);
            if (r.isError() || m_engine->isInterrupted()) {
                m_startError = QStringLiteral("%1: %2").arg(name, r.toString());
                return false;
            }
            return true;
        };
        if (!evaluate(QString::fromUtf8(kMathJaxConfig), QStringLiteral("config"))) return false;
        for (const char *name : kMathJaxFiles) {
            QFile file(QLatin1String(kMathJaxResourceDir) + QLatin1String(name));
            if (!file.open(QIODevice::ReadOnly)) {
                m_startError = QStringLiteral("missing %1").arg(QLatin1String(name));
                return false;
            }
            if (!evaluate(QString::fromUtf8(file.readAll()),
                          u"qrc"_s + QLatin1String(kMathJaxResourceDir) + QLatin1String(name)))
                return false;
        }
        return evaluate(QString::fromUtf8(kMathJaxBoot), QStringLiteral("boot"));
    }

    std::unique_ptr<QJSEngine> m_engine;
    QString m_startError;
    quint64 m_jobs = 0;
};

MathEngine &MathEngine::instance()
{
    // A child of the application object, so the worker ends before it goes.
    static QPointer<MathEngine> engine;
    if (!engine) {
        engine = new MathEngine;
        engine->setParent(QCoreApplication::instance());
    }
    return *engine;
}

MathEngine::MathEngine()
{
    qRegisterMetaType<MathFormula>();
    // The script compiler remarks on MathJax's minified code by the hundred.
    static std::once_flag filtered;
    std::call_once(filtered, [] { g_previousMessageHandler = qInstallMessageHandler(quietScriptCompiler); });
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        if (!m_worker || m_worker->runningJob.load() != m_watchedJob) return;
        if (QJSEngine *engine = m_worker->liveEngine.load()) engine->setInterrupted(true);
    });
}

MathEngine::~MathEngine()
{
    if (m_thread) {
        if (QJSEngine *engine = m_worker->liveEngine.load()) engine->setInterrupted(true);
        m_thread->quit();
        m_thread->wait();
        delete m_worker;
    }
}

QString MathEngine::keyFor(const QString &tex, bool display)
{
    return (display ? u"D:" : u"T:") + tex;
}

void MathEngine::ensureWorker()
{
    if (m_thread) return;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("MathJax"));
    m_worker = new MathWorker;
    m_worker->moveToThread(m_thread);
    connect(m_worker, &MathWorker::started, this, &MathEngine::onStarted);
    connect(m_worker, &MathWorker::finished, this, &MathEngine::onFinished);
    m_thread->start(QThread::LowPriority);
}

MathFormula MathEngine::formula(const QString &tex, bool display)
{
    const QString key = keyFor(tex, display);
    if (std::optional<MathFormula> hit = cached(tex, display)) return *hit;
    if (!m_pending.contains(key)) {
        ensureWorker();
        m_pending.insert(key, true);
        QMetaObject::invokeMethod(m_worker, "typeset", Qt::QueuedConnection, Q_ARG(QString, key), Q_ARG(QString, tex),
                                  Q_ARG(bool, display));
    }
    return {};
}

std::optional<MathFormula> MathEngine::cached(const QString &tex, bool display) const
{
    QMutexLocker lock(&m_cacheMutex);
    if (const MathFormula *hit = m_cache.object(keyFor(tex, display))) return *hit;
    return std::nullopt;
}

void MathEngine::onStarted(const QString &, quint64 job, bool starting)
{
    m_watchedJob = job;
    // Starting MathJax takes a while (much longer on a loaded or instrumented
    // build); only a hang should stop it.
    m_watchdog->start(starting ? std::max(m_timeoutMs, kStartTimeoutMs) : m_timeoutMs);
}

void MathEngine::onFinished(const QString &key, const MathFormula &result)
{
    m_watchdog->stop();
    m_pending.remove(key);
    {
        QMutexLocker lock(&m_cacheMutex);
        m_cache.insert(key, new MathFormula(result), std::max<qsizetype>(1, result.svg.size() / 4096));
    }
    Q_EMIT formulaFinished(key);
}

bool readMathSvgMetrics(const QByteArray &svg, MathFormula &out)
{
    static const QRegularExpression viewBox(QStringLiteral("viewBox=\"([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+)\""));
    const auto m = viewBox.match(QString::fromUtf8(svg.left(2048)));
    if (!m.hasMatch()) return false;
    const double minY = m.captured(2).toDouble();
    const double width = m.captured(3).toDouble();
    const double height = m.captured(4).toDouble();
    if (width <= 0 || height <= 0) return false;
    out.widthEm = width / 1000.0;
    out.ascentEm = -minY / 1000.0;
    out.descentEm = (minY + height) / 1000.0;
    return true;
}

QByteArray adaptMathSvgForQt(const QByteArray &svg)
{
    QString s = QString::fromUtf8(svg);
    // Nested <svg x y width height viewBox> -> <g transform>; the outer one stays.
    static const QRegularExpression nested(QStringLiteral("<svg\\b([^>]*)>"));
    static const QRegularExpression attr(QStringLiteral("\\b([a-zA-Z:-]+)=\"([^\"]*)\""));
    QString out;
    qsizetype pos = 0;
    int depth = 0;
    auto it = nested.globalMatch(s);
    bool first = true;
    while (it.hasNext()) {
        const auto m = it.next();
        if (first) {
            first = false;
            continue;
        }
        QHash<QString, QString> a;
        auto ai = attr.globalMatch(m.captured(1));
        while (ai.hasNext()) {
            const auto am = ai.next();
            a.insert(am.captured(1), am.captured(2));
        }
        const double x = a.value(QStringLiteral("x")).toDouble();
        const double y = a.value(QStringLiteral("y")).toDouble();
        QString transform = QStringLiteral("translate(%1,%2)").arg(x).arg(y);
        const QStringList box = a.value(QStringLiteral("viewBox")).split(u' ', Qt::SkipEmptyParts);
        if (box.size() == 4) {
            const double w = a.value(QStringLiteral("width")).toDouble();
            const double h = a.value(QStringLiteral("height")).toDouble();
            const double bw = box[2].toDouble();
            const double bh = box[3].toDouble();
            if (w > 0 && h > 0 && bw > 0 && bh > 0)
                transform += QStringLiteral(" scale(%1,%2)").arg(w / bw).arg(h / bh);
            transform += QStringLiteral(" translate(%1,%2)").arg(-box[0].toDouble()).arg(-box[1].toDouble());
        }
        out += QStringView(s).mid(pos, m.capturedStart() - pos);
        out += QStringLiteral("<g data-svg=\"nested\" transform=\"%1\">").arg(transform);
        pos = m.capturedEnd();
        ++depth;
    }
    out += QStringView(s).mid(pos);
    // Every closing tag but the last belongs to a nested one.
    for (int i = 0; i < depth; ++i) {
        const qsizetype last = out.lastIndexOf(QStringLiteral("</svg>"));
        const qsizetype close = out.lastIndexOf(QStringLiteral("</svg>"), last - 1);
        if (close < 0) break;
        out.replace(close, 6, QStringLiteral("</g>"));
    }
    // Table rules and frames are styled by MathJax's style sheet only.
    static const QRegularExpression ruleLine(QStringLiteral("<line\\b(?=[^>]*data-line)"));
    out.replace(ruleLine, QStringLiteral("<line stroke-width=\"70\" fill=\"none\""));
    static const QRegularExpression frameRect(QStringLiteral("<rect\\b(?=[^>]*data-frame)"));
    out.replace(frameRect, QStringLiteral("<rect stroke-width=\"70\" fill=\"none\""));
    out.replace(QStringLiteral("class=\"mjx-dashed\""), QStringLiteral("stroke-dasharray=\"140\""));
    out.replace(QStringLiteral("class=\"mjx-dotted\""),
                QStringLiteral("stroke-linecap=\"round\" stroke-dasharray=\"0,140\""));
    return out.toUtf8();
}

#include "MathEngine.moc"
