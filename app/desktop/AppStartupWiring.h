#pragma once

// Fills the start-up hooks with the application's real services and state
// holders. The executable calls it before the App is loaded; tests that load
// the root without it get a start-up that touches no store on disk.
class AppStartupWiring
{
public:
    static void install();
};
