#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// How a list the board loads stands: still loading, failed, loaded empty, or
// loaded with rows. QML names them as CommunityFeedState.List, ...
class CommunityFeedState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holds the states of the board's lists")
public:
    enum State { Loading, Error, Empty, List };
    Q_ENUM(State)

    using QObject::QObject;
};
