#pragma once

#include <QString>

#include <qcoro/qcorofwd.h>

// Web search, page reading and code runs handed to the cloud service's
// workers: a task document is added to the store, the worker writes its
// answer into it, the app takes the answer and deletes the document. Each
// operation gives the worker's text or throws std::runtime_error with a
// sentence for the model.
class CloudToolTasks
{
public:
    CloudToolTasks() = delete;

    static QCoro::Task<QString> search(QString query, qint64 numResults);
    static QCoro::Task<QString> readUrl(QString url);
    static QCoro::Task<QString> runCode(QString code, QString language, qint64 timeoutSec);

    // Tests shorten the poll interval and the waits (0 restores the defaults).
    static void setTimingForTests(int pollMs, int waitScalePercent);
};
