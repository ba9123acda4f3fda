#include "services/display/FramePass.h"

FramePass &FramePass::instance()
{
    // Lives as long as the process; listeners go with their own objects.
    static FramePass *pass = new FramePass;
    return *pass;
}
