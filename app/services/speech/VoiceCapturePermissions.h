#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// The answer of the host's privacy channel for voice input.
struct VoiceCapturePermissionResult {
    bool microphone = false;
    // The host found no microphone at all (rather than one it may not use).
    bool microphoneMissing = false;
    // "notDetermined", "denied", "restricted", "authorized", "unknown",
    // "skipped" or "unavailable"; none when the host gave none.
    std::optional<QString> speechRecognition;
};

// Microphone (and, where wanted, speech-recognition) permission, asked of the
// host over "parvel/macos_privacy". The host may register the channel a moment
// after the App starts: a call without a handler is tried again (8 attempts,
// 50 ms more wait each time). No host answer counts as a refused microphone.
class VoiceCapturePermissions
{
public:
    VoiceCapturePermissions() = delete;

    static QCoro::Task<bool> ensureForVoiceInput(bool requestSpeechRecognition = false);
    static QCoro::Task<VoiceCapturePermissionResult> requestForVoiceInput(bool requestSpeechRecognition);
    // What a refused microphone tells the user: none found, or access refused
    // (`accessText`, the caller's own sentence for that case).
    static QString refusalText(const VoiceCapturePermissionResult &result, const QString &accessText);
    // The store edition's sandbox: the environment holds "APP_SANDBOX_CONTAINER_ID".
    static bool isSandboxed();
};
