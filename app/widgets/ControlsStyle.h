#pragma once

// The style of the Qt Quick controls in every QML engine of the process: the
// app's own buttons over the desktop style. Called before the first engine
// loads a control.
class ControlsStyle
{
public:
    static void use();
};
