#pragma once

// Recording the tester's voice into an AAC file, behind an interface so the
// voice input can be shown and tested without a microphone. The desktop's
// recorder is Qt Multimedia's capture session (AAC in an MPEG-4 audio file,
// 44100 Hz, mono, normal quality); where there is no audio input or no AAC
// encoder it cannot be made at all.
//
// A recorder may write elsewhere than it was asked to: Qt's recorder
// appends its container's suffix to a path that lacks it. The caller reads
// actualLocation() for the file that holds the recording.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vnk {

class VoiceRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts recording into `filePath`, an existing empty file, in the
    // container its suffix names where the recorder can write it.
    virtual void record(const QString &filePath) = 0;
    // Asks the recorder to stop; `stopped` follows once the file is
    // complete (true) or the recording broke off (false).
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // The file the recording goes to, known once recording has begun;
    // empty when the recorder does not say.
    virtual QString actualLocation() const = 0;

Q_SIGNALS:
    void stopped(bool ok);
};

// Makes a recorder, or nothing when none can record here.
using VoiceRecorderFactory = std::function<std::unique_ptr<VoiceRecorder>()>;

// The desktop's recorder: nothing without an audio input device, or
// without an MPEG-4 container and an AAC encoder.
std::unique_ptr<VoiceRecorder> makeMediaVoiceRecorder();

} // namespace vnk
