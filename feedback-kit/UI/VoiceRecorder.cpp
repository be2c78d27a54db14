/*
 * Records the default audio input through a Qt capture session and folds Qt's state and error
 * signals into a single stopped signal for each recording. makeMediaVoiceRecorder() first checks
 * that a device and an AAC encoder exist; record() then picks the container to suit the path. Both
 * signal handlers share m_started, which marks a recording whose end has not been reported yet.
 */
#include "UI/VoiceRecorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

namespace vnk {

namespace {

bool canEncodeAac(QMediaFormat::FileFormat container)
{
    QMediaFormat format(container);
    if (!format.supportedFileFormats(QMediaFormat::Encode).contains(container))
        return false;
    // The codec list is limited to the container set in format, so AAC has to be available in this
    // very container.
    return format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC);
}

QMediaFormat::FileFormat containerFor(const QString &filePath)
{
    // A backend without an MPEG-4 audio muxer still writes AAC in plain
    // MPEG-4; Qt then appends ".mp4", which actualLocation() reports.
    if (filePath.endsWith(QLatin1String(".m4a")) && canEncodeAac(QMediaFormat::Mpeg4Audio))
        return QMediaFormat::Mpeg4Audio;
    return QMediaFormat::MPEG4;
}

class MediaVoiceRecorder : public VoiceRecorder
{
public:
    explicit MediaVoiceRecorder(const QAudioDevice &device) : m_input(device)
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        m_recorder.setAudioSampleRate(44100);
        m_recorder.setAudioChannelCount(1);
        m_recorder.setQuality(QMediaRecorder::NormalQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState && m_started) {
                // Cleared before the emit, so neither the error handler nor a nested call can
                // report the same end twice.
                m_started = false;
                Q_EMIT stopped(m_recorder.error() == QMediaRecorder::NoError);
            }
        });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error, const QString &) {
            // Covers a recording that fails before it ever runs and so brings no state change. An
            // error while the recorder still runs is left to the state handler.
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
        // Qt appends the container's own suffix to a path without it, so
        // the container follows the path: an ".m4a" path is MPEG-4 audio.
        QMediaFormat format(containerFor(filePath));
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setOutputLocation(QUrl::fromLocalFile(filePath));
        // Set before record(), because an error raised inside that call is reported only if
        // m_started is already true.
        m_started = true;
        m_recorder.record();
    }

    void stop() override { m_recorder.stop(); }

    bool isRecording() const override { return m_recorder.recorderState() == QMediaRecorder::RecordingState; }

    QString actualLocation() const override
    {
        const QUrl location = m_recorder.actualLocation();
        return location.isLocalFile() ? location.toLocalFile() : QString();
    }

private:
    // Members are destroyed in reverse order, so the session goes before the recorder and the
    // input it points to.
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    QMediaCaptureSession m_session;
    bool m_started = false;
};

} // namespace

std::unique_ptr<VoiceRecorder> makeMediaVoiceRecorder()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // Either container will do, since containerFor() falls back to plain MPEG-4.
    if (device.isNull() || !(canEncodeAac(QMediaFormat::Mpeg4Audio) || canEncodeAac(QMediaFormat::MPEG4)))
        return nullptr;
    return std::make_unique<MediaVoiceRecorder>(device);
}

} // namespace vnk
