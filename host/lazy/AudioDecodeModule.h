#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The FFmpeg side of AudioDecode::convertAudioToWav, in the module
// libparvel-audio.so so that only a process that converts audio maps FFmpeg.
class AudioDecodeModule
{
public:
    // The module's file (libparvel-audio.so) and its entry,
    // extern "C" const AudioDecodeModule *parvelAudioDecodeModule();
    static constexpr char kModuleName[] = "parvel-audio";
    static constexpr char kModuleEntry[] = "parvelAudioDecodeModule";

    // Decodes the first audio track of `sourcePath` into *pcm as 16-bit mono
    // PCM at `sampleRate`; no value on success, else the failure's
    // description (AudioDecode's texts or FFmpeg's). Stops with
    // AudioDecode::tooLongForWav once the PCM passes `maxDataBytes`.
    virtual std::optional<QString> decodeToMonoPcm(const QString &sourcePath, int sampleRate, quint64 maxDataBytes,
                                                   QByteArray *pcm) const = 0;

protected:
    ~AudioDecodeModule() = default;
};
