#pragma once

#include <qcoro/qcorotask.h>

class AppBootstrap;

// Connects home sync to the app's state holders once the settings have loaded:
// the settings owner's persona actions, the reload after a pass that changed
// something, the generation test, and the screens' settings actions.
namespace HomeSyncWiring
{

void attach(AppBootstrap &root);
// The periodic and on-resume pass: the iCloud pull, then the home-sync pull
// (both always run); reloads folders, chats and the open chat when either
// changed something (home sync's attached reload does that for its own).
QCoro::Task<bool> syncDown(AppBootstrap &root);
void detach();

} // namespace HomeSyncWiring
