#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The chooser that starts adding a server: the local servers on the user's
// network (unless hidden) and the hosted providers. Each row's `target` is what
// the server connect sheet opens with ("lmStudio" or a cloud type name).
class AddServerSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hideLocalNetwork READ hideLocalNetwork WRITE setHideLocalNetwork NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // {group, target, icon, title, subtitle} in display order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    using QObject::QObject;
    bool hideLocalNetwork() const { return m_hideLocalNetwork; }
    void setHideLocalNetwork(bool hide);
    QString subtitle() const;
    QVariantList rows() const;

Q_SIGNALS:
    void changed();

private:
    bool m_hideLocalNetwork = false;
};
