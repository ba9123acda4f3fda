#pragma once

#include <QObject>

// A change on a regular beat is being made now and will be drawn (a
// streaming reply's display refresh): whoever makes one says so, and small
// decorative motion (widgets/PacedMotion) moves in the same pass, so the two
// share one frame instead of drawing one each.
class FramePass : public QObject
{
    Q_OBJECT
public:
    static FramePass &instance();

    void announce() { Q_EMIT announced(); }

Q_SIGNALS:
    void announced();

private:
    FramePass() = default;
};
