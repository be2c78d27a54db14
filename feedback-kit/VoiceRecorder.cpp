/*
 * Records the default audio input as AAC in an MPEG-4 container and reports the end of each
 * recording through one stopped signal. The format is settled in the constructor, so record() only
 * sets the target and starts. m_started links the two signal handlers: whichever sees the end
 * first clears it, and the other stays silent.
 */
#include "VoiceRecorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

namespace vnk {

namespace {

class MediaVoiceRecorder : public VoiceRecorder
{
public:
    explicit MediaVoiceRecorder(const QAudioDevice &device) : m_input(device)
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        // The container is the same whatever suffix the path given to record() has.
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(44100);
        m_recorder.setAudioChannelCount(1);
        m_recorder.setQuality(QMediaRecorder::NormalQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState && m_started) {
                m_started = false;
                Q_EMIT stopped(m_recorder.error() == QMediaRecorder::NoError);
            }
        });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error, const QString &) {
            // Catches a start that fails without a state change; while the recorder still runs,
            // the state handler reports the end.
            if (m_started && m_recorder.recorderState() == QMediaRecorder::StoppedState) {
                m_started = false;
                Q_EMIT stopped(false);
            }
        });
    }

    ~MediaVoiceRecorder() override
    {
        // The microphone is released with the recorder, never left running.
        if (m_recorder.recorderState() != QMediaRecorder::StoppedState)
            m_recorder.stop();
    }

    void record(const QString &filePath) override
    {
        m_recorder.setOutputLocation(QUrl::fromLocalFile(filePath));
        // Has to precede record(), or an error raised within that call would go unreported.
        m_started = true;
        m_recorder.record();
    }

    void stop() override { m_recorder.stop(); }

    bool isRecording() const override { return m_recorder.recorderState() == QMediaRecorder::RecordingState; }

private:
    // The session is declared after the input and the recorder so that it is destroyed before
    // them.
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    QMediaCaptureSession m_session;
    bool m_started = false;
};

bool canEncodeAac()
{
    QMediaFormat format(QMediaFormat::MPEG4);
    if (!format.supportedFileFormats(QMediaFormat::Encode).contains(QMediaFormat::MPEG4))
        return false;
    // Lists the codecs for the container chosen above, not for the whole backend.
    return format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC);
}

} // namespace

std::unique_ptr<VoiceRecorder> makeMediaVoiceRecorder()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull() || !canEncodeAac())
        return nullptr;
    return std::make_unique<MediaVoiceRecorder>(device);
}

} // namespace vnk
