#pragma once

// The file transcriber's requests to parvel-speech-worker's "file" role, on the
// frames of SpeechWorkerProtocol.h. Header-only: the worker compiles it too.
//
//   decode ('d'): 32-bit float samples -> ok with JSON {"text", "tokens", "timestamps"}
//   voice activity ('v'): a 4-byte little-endian flag word, then samples ->
//       ok with JSON {"segments": [[start sample, sample count], ...]}: the
//       stretches of speech that ended within these samples. kVadReset starts
//       a new clip (starts count from its first sample); kVadFlush ends it.

#include <QtGlobal>

namespace FileWorkerProtocol
{
inline constexpr char kVoiceActivity = 'v';
inline constexpr quint32 kVadReset = 1u;
inline constexpr quint32 kVadFlush = 2u;
// Audio per voice-activity request: 20 s at 16 kHz (1.3 MB a frame). Each
// frame is built and queued on the UI thread, so a long recording goes in
// many small frames: 5-minute frames (19 MB) held the UI thread up to a third
// of a second each.
inline constexpr int kVadChunkSamples = 16000 * 20;
// The recogniser keeps about 30 s of its input; every decode stays below that.
inline constexpr int kWindowSamples = 16000 * 28;
inline constexpr float kMaxSpeechSeconds = 28.0f;
} // namespace FileWorkerProtocol
