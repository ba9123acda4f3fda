#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class MathWorker;
class QThread;
class QTimer;

// A typeset formula: MathJax's SVG and its size in em (baseline at y = 0).
struct MathFormula {
    enum State { Pending, Ready, Failed };
    State state = Pending;
    QByteArray svg; // ready to draw with QtSvg; "currentColor" still to be replaced
    double widthEm = 0;
    double ascentEm = 0;
    double descentEm = 0;
    QString error;
};

// TeX to SVG with MathJax, run in a QJSEngine on a worker thread that starts
// with the first formula. Results are cached by TeX and style; a formula
// that runs too long is interrupted by a watchdog and counts as failed.
class MathEngine : public QObject
{
    Q_OBJECT

public:
    static MathEngine &instance();
    ~MathEngine() override;

    static QString keyFor(const QString &tex, bool display);

    // The formula's state now; an unknown formula is queued for typesetting and
    // reported through formulaFinished.
    MathFormula formula(const QString &tex, bool display);
    // The cached result only, from any thread (the picture provider's).
    std::optional<MathFormula> cached(const QString &tex, bool display) const;

    // How long one formula may run (the first one also waits for the start).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

Q_SIGNALS:
    void formulaFinished(const QString &key);

private:
    MathEngine();
    void ensureWorker();
    void onStarted(const QString &key, quint64 job, bool starting);
    void onFinished(const QString &key, const MathFormula &result);

    QThread *m_thread = nullptr;
    MathWorker *m_worker = nullptr;
    QTimer *m_watchdog = nullptr;
    quint64 m_watchedJob = 0;
    mutable QMutex m_cacheMutex;
    QCache<QString, MathFormula> m_cache{4000};
    QHash<QString, bool> m_pending;
    int m_timeoutMs = 10000;
    static constexpr int kStartTimeoutMs = 180000;
};

// Parses MathJax's SVG into the size of the formula; false when it has no viewBox.
bool readMathSvgMetrics(const QByteArray &svg, MathFormula &out);
// Rewrites MathJax's SVG into what QtSvg draws: nested <svg> become groups,
// styles MathJax sets only through its style sheet become attributes.
QByteArray adaptMathSvgForQt(const QByteArray &svg);
