#include "widgets/FileDialogSupport.h"

#include "widgets/GlassToast.h"

#include <QQmlComponent>
#include <QQmlEngine>

FileDialogSupport::FileDialogSupport(QQmlEngine *engine) : QObject(nullptr), m_engine(engine) {}

FileDialogSupport *FileDialogSupport::create(QQmlEngine *engine, QJSEngine *)
{
    return new FileDialogSupport(engine);
}

QString FileDialogSupport::unavailableReason()
{
    if (m_reason) return *m_reason;
    QString reason;
    if (!m_engine) {
        reason = QStringLiteral("The file dialog cannot open here.");
    } else {
        // What Qt's non-native file and folder dialogs import. A local URL:
        // the component compiles at once, with nothing fetched.
        QQmlComponent probe(m_engine);
        probe.setData("import QtQml\nimport QtQuick.Dialogs.quickimpl\nimport Qt.labs.folderlistmodel\nQtObject {}\n",
                      QUrl(QStringLiteral("qrc:/parvel/FileDialogProbe.qml")));
        if (probe.isError())
            reason = QStringLiteral("The file dialog cannot open: Qt's folder list module is not installed "
                                    "(Debian package qml6-module-qt-labs-folderlistmodel).");
    }
    m_reason = reason;
    return reason;
}

bool FileDialogSupport::open(QObject *dialog)
{
    QString reason = unavailableReason();
    if (reason.isEmpty() && !dialog) reason = QStringLiteral("The file dialog could not be created.");
    if (!reason.isEmpty()) {
        GlassToast::instance().showFor(QStringLiteral("error"), reason, 8000);
        return false;
    }
    return QMetaObject::invokeMethod(dialog, "open");
}
