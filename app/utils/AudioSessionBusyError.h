#pragma once

#include <QString>

// The audio device is held by another program (its error codes say so); the
// app explains it where it records or plays, so the error hooks only log it.
namespace AudioSessionBusyError
{
bool matches(const QString &error);
}
