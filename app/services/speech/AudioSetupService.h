#pragma once

#include "models/AppSettings.h"

#include <qcoro/qcorotask.h>

// What decides whether voice is set up, gathered once.
struct AudioSetupFacts {
    bool systemRecognizerAvailable = false;
    bool sandboxed = false;
    bool whisperReady = false; // some Whisper model is ready
    bool kokoroReady = false;  // some voice pack is ready
};

// Whether the voice settings form a usable set-up: a recogniser that can run
// and a voice that can speak. Without a system recogniser (always on Linux)
// listening needs a Whisper model, whatever the stored engine says.
class AudioSetupService
{
public:
    AudioSetupService() = delete;

    static bool whisperOnly(const AudioSetupFacts &facts)
    {
        return facts.sandboxed || !facts.systemRecognizerAvailable;
    }
    static bool isConfiguredWith(const AppSettings &settings, const AudioSetupFacts &facts);
    static bool needsSetupWith(const AppSettings &settings, const AudioSetupFacts &facts)
    {
        return !settings.hasCompletedAudioSetup || !isConfiguredWith(settings, facts);
    }
    static QCoro::Task<AudioSetupFacts> facts();
    static QCoro::Task<bool> isConfigured(AppSettings settings);
    static QCoro::Task<bool> needsSetup(AppSettings settings);
};
