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
// Audio per voice-activity request: 5 minutes at 16 kHz (under 20 MB a frame).
inline constexpr int kVadChunkSamples = 16000 * 300;
// The recogniser keeps about 30 s of its input; every decode stays below that.
inline constexpr int kWindowSamples = 16000 * 28;
inline constexpr float kMaxSpeechSeconds = 28.0f;
} // namespace FileWorkerProtocol
