#pragma once

#include <qcoro/qcorotask.h>

class AppBootstrap;

// Connects home sync to the app's state holders once the settings have loaded:
// the settings owner's persona actions, the reload after a pass that changed
// something, the generation test, and the screens' settings actions.
namespace HomeSyncWiring
{

void attach(AppBootstrap &root);
// The periodic and on-resume pass; reloads folders, chats and the open chat
// when it changed something (the attached reload does that).
QCoro::Task<bool> syncDown();
void detach();

} // namespace HomeSyncWiring
