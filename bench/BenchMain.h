#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGlobal>
#include <benchmark/benchmark.h>

// A benchmark program's main: the Qt application it needs, then the
// benchmarks the command line names.
template <typename Application> int runBenchmarks(int argc, char **argv)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// For benchmarks that draw: offscreen unless the caller chose a platform.
inline int runGuiBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QGuiApplication>(argc, argv);
}
