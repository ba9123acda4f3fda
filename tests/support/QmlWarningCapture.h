#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The QML warnings printed while it lives: the engine's and the scripts'
// errors, which name their file. The app's own log lines are not counted.
// One at a time: it takes over the process's message handler.
class QmlWarningCapture
{
public:
    QmlWarningCapture()
    {
        lines().clear();
        s_previous = qInstallMessageHandler(&QmlWarningCapture::handle);
    }
    ~QmlWarningCapture() { qInstallMessageHandler(s_previous); }
    QmlWarningCapture(const QmlWarningCapture &) = delete;
    QmlWarningCapture &operator=(const QmlWarningCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if ((type == QtWarningMsg || type == QtCriticalMsg) &&
            (message.contains(u"qrc:/") || message.contains(u"file:///")))
            lines().append(message);
        if (s_previous) s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};
