#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The panel shown in place of a part of the screen that failed to build: it
// picks the title, the body (help texts for failures the app can explain, the
// error itself otherwise) and whether to offer a report, and writes the report.
class CrashErrorWidgetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString exception READ exception NOTIFY changed)
    Q_PROPERTY(QString stack READ stack NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool quiet READ quiet NOTIFY changed)
    Q_PROPERTY(int bodyMaxLines READ bodyMaxLines NOTIFY changed)
    Q_PROPERTY(QString reportFile READ reportFile NOTIFY reported)
public:
    // Below this height the panel shows only an icon (or an icon button).
    static constexpr double kCompactHeight = 88;

    explicit CrashErrorWidgetModel(QObject *parent = nullptr);

    Q_INVOKABLE void setError(const QString &exception, const QString &stack = QString());

    QString exception() const { return m_exception; }
    QString stack() const { return m_stack; }
    QString title() const;
    QString body() const;
    QString buttonLabel() const;
    // A failure the app already explains: no report is offered.
    bool quiet() const { return m_quiet; }
    int bodyMaxLines() const { return m_localhost ? 16 : 10; }
    QString reportFile() const { return m_reportFile; }

    // Writes the error report for this failure and hands it to whoever opens
    // the support ticket (`reportRequested`). Returns the file, or "" when it
    // could not be written.
    Q_INVOKABLE QString _report();

    // The error-view builder for a piece of QML: the compile errors of `source`
    // (empty when it builds). The first classifier that knows the error only
    // logs it and the caller shows an empty box (`showPanel` false); anything
    // else is captured as a toolkit error and gets the panel.
    Q_INVOKABLE QString failureOf(const QUrl &source) const;
    Q_INVOKABLE bool handleBuildFailure(const QString &exception, const QString &stack = QString());

Q_SIGNALS:
    void changed();
    void reported();
    void reportRequested(const QString &error, const QString &stack, const QString &file);

private:
    QString text(const char *key, const char *english) const;

    QString m_exception;
    QString m_stack;
    QString m_reportFile;
    bool m_localhost = false;
    bool m_quiet = false;
    enum class Body { error, localhost, ggmlScheduler, terminated, droppedBody } m_body = Body::error;
};
