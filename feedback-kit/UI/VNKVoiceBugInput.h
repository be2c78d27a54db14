#pragma once

// A bug report spoken instead of typed: the tester records what happened,
// the service turns the recording into a title and a description, the
// tester edits both and sends the report into the kit's durable outbox.
//
// The recording is a file of this view alone: made before recording,
// exclusively and readable by the user only, and removed once its bytes
// were read, on every failure, on "Cancel" and when the view goes away.
// Cancelling or ending the view while it records stops the recorder, so
// the microphone is never left running.

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "UI/VoiceRecorder.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vnk {

class SheetBinding;
class SheetPresenter;

namespace Style {
class SymbolLabel;
}

class VNKVoiceBugInputView : public QWidget
{
    Q_OBJECT
public:
    enum class Phase { Idle, Recording, Extracting, Review, Failed };

    explicit VNKVoiceBugInputView(std::function<void()> onClose, QWidget *parent = nullptr);
    ~VNKVoiceBugInputView() override;

    const std::function<void()> &onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    Phase phase() const { return m_phase; }
    // "idle", "recording", "extracting", "review", "failed".
    static QString phaseName(Phase phase);
    // The recording file while there is one.
    std::optional<QString> recordingPath() const { return m_filePath; }

    // Where new views get their recorder; nothing: the desktop's.
    static void setRecorderFactory(VoiceRecorderFactory factory);
    // How long a stopped recorder may take to finish its file.
    static void setStopTimeout(std::chrono::milliseconds timeout);
    // The largest recording that is sent.
    static constexpr qint64 maxRecordingBytes = 64LL * 1024 * 1024;

    // "Cancel": stops a running recording, removes its file and calls
    // `onClose`.
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void start();
    void stop();
    void submit();
    void recorderStopped(bool ok);
    void fail();
    void setPhase(Phase phase);
    void refresh();
    // Stops a running recorder without waiting for its file, and removes
    // the file.
    void discard();
    void removeFile();
    // Takes the recorder's word for where it wrote, but only for this
    // view's own file or that name with a suffix added; false when it
    // names any other place.
    bool noteWrittenPath(const VoiceRecorder &recorder);
    static QCoro::Task<void> extract(QPointer<VNKVoiceBugInputView> view, QByteArray audio);
    static QCoro::Task<void> deliver(QPointer<VNKVoiceBugInputView> view, std::function<void()> onClose, QString title, QString details);

    std::function<void()> m_onClose;
    Phase m_phase = Phase::Idle;
    std::unique_ptr<VoiceRecorder> m_recorder;
    std::optional<QString> m_filePath;
    // The file the recorder actually wrote, when it is not m_filePath.
    std::optional<QString> m_writtenPath;
    bool m_sending = false;
    bool m_sent = false;
    QTimer m_stopLimit;

    QWidget *m_idle;
    QWidget *m_recording;
    QWidget *m_extracting;
    QWidget *m_review;
    QLabel *m_failed;
    QLineEdit *m_title;
    QPlainTextEdit *m_details;
    Style::SymbolLabel *m_thanks;
    QPushButton *m_send;
};

// Shows a new voice input in a sheet over `host` while `isPresented` is
// true; its close sets it false. Esc and the close button act as "Cancel".
SheetPresenter *vnkVoiceBugSheet(QWidget *host, SheetBinding *isPresented);

} // namespace vnk
