#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// A child of the App (llama-server, the speech worker) ends when the App
// does, however it ends: a crash or a kill -9 leaves no model loaded in a
// process nobody owns. The kernel sends the child SIGKILL when the thread that
// started it ends, so start the child from the thread that lives as long as
// the App (the GUI thread). `extra` runs in the child too, before exec.
template <typename Extra> void endsWithApp(QProcess &process, Extra extra)
{
    const pid_t app = ::getpid();
    process.setChildProcessModifier([app, extra] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The App ended between the fork and the line above.
        if (::getppid() != app) ::_exit(1);
        extra();
    });
}

inline void endsWithApp(QProcess &process)
{
    endsWithApp(process, [] {});
}
