/*
 * Drives a spoken bug report through phases, with refresh() deriving what is visible from m_phase,
 * m_sending and m_sent. start() makes the file and the recorder, stop() only asks the recorder to
 * finish, and recorderStopped() reads and removes the file before extract() passes the bytes to
 * the kit. The answer fills the review page, from which submit() hands the edited text to
 * deliver(). Failed has no way back to Idle. Both coroutines are static and hold the view through
 * a QPointer, so the view may be destroyed while they wait.
 */
#include "UI/VNKVoiceBugInput.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorotimer.h>

#include "UI/VNKDefaultButton.h"
#include "UI/VNKSheet.h"
#include "UI/VNKStyle.h"
#include "UI/VNKSymbols.h"
#include "UI/VNKText.h"
#include "Client/VantelKit.h"

namespace vnk {

using namespace Style;

namespace {

// Shared by all views and empty until set; start() then falls back to the desktop's recorder.
VoiceRecorderFactory &recorderFactory()
{
    static VoiceRecorderFactory factory;
    return factory;
}

std::chrono::milliseconds &stopTimeout()
{
    static std::chrono::milliseconds timeout(10000);
    return timeout;
}

// A new, empty recording file that no one else made: created exclusively
// (never through an existing name or link), readable by the user only.
std::optional<QString> createRecordingFile()
{
    // Only a name already taken is worth another try with a new UUID. Any other error, such as a
    // directory that can't be written, ends the loop at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString path = QDir::tempPath() + QStringLiteral("/vnk-voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                             + QStringLiteral(".m4a");
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays behind to hold the name; the recorder is later given the path,
            // not this descriptor.
            return path;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// The whole recording, read without following a link, from a regular file
// of at most the largest size sent. A file the recorder made itself has the
// umask's mode; it is made the user's alone before it is read.
std::optional<QByteArray> readRecording(const QString &path)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path turns out to be a FIFO; the
    // S_ISREG test below then turns it down.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    QByteArray bytes;
    // The checks go through the descriptor, not the path, so they describe the very file that is
    // read even if the name is replaced meanwhile. The mode is changed only when it is not already
    // 0600.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= VNKVoiceBugInputView::maxRecordingBytes
              && ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
    if (ok) {
        QFile file;
        // DontCloseHandle leaves the descriptor to the one close() below, which runs whether or
        // not this open succeeds.
        ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        if (ok) {
            // Asking for one byte more than the limit reveals a file that grew after fstat():
            // 67,108,864 bytes pass, while 67,108,865 fail the size test.
            bytes = file.read(VNKVoiceBugInputView::maxRecordingBytes + 1);
            ok = file.error() == QFileDevice::NoError && bytes.size() <= VNKVoiceBugInputView::maxRecordingBytes;
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return bytes;
}

QPushButton *prominent(const QString &text, const QString &name, const QString &symbol, Color tint, QWidget *parent)
{
    QPushButton *b = button(text, name, parent);
    b->setIcon(Symbols::icon(symbol, Qt::white, 14));
    Symbols::tag(b, symbol);
    // The tint is resolved once from the parent's palette and written into the style sheet as
    // fixed values, so a later palette change does not recolour the button.
    const QColor c = color(tint, parent->palette());
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: 1px solid %2; border-radius: 6px; padding: 5px 14px; }"
                                    "QPushButton:pressed { background: %2; }")
                         .arg(c.name(), c.darker(115).name()));
    return b;
}

// The layout has to stay a QVBoxLayout, because the constructor casts page layouts to that type in
// order to align its buttons.
QWidget *page(QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    return w;
}

} // namespace

void VNKVoiceBugInputView::setRecorderFactory(VoiceRecorderFactory factory)
{
    recorderFactory() = std::move(factory);
}

void VNKVoiceBugInputView::setStopTimeout(std::chrono::milliseconds timeout)
{
    stopTimeout() = timeout;
}

QString VNKVoiceBugInputView::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Idle:
        return QStringLiteral("idle");
    case Phase::Recording:
        return QStringLiteral("recording");
    case Phase::Extracting:
        return QStringLiteral("extracting");
    case Phase::Review:
        return QStringLiteral("review");
    case Phase::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

// m_details starts as null because its editor belongs to the EditorBox made in the body. refresh()
// reads the title and the send button, so it may run only once the widgets exist.
VNKVoiceBugInputView::VNKVoiceBugInputView(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_idle(page(this)), m_recording(page(this)), m_extracting(page(this)), m_review(page(this)),
      m_failed(label(tr("Recording or transcription didn't work. You can type the report instead."), Font::Caption, Color::Red, this)),
      m_title(new QLineEdit(this)), m_details(nullptr),
      m_thanks(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), tr("Thanks! Sent."), Font::Caption, Color::Green, this)),
      m_send(button(tr("Send report"), QStringLiteral("send"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);
    setMinimumWidth(380);
    layout->addWidget(label(tr("Describe the bug out loud"), Font::Headline));

    m_idle->layout()->addWidget(label(tr("Tap record and say what happened — in your own words, any language."), Font::Caption, Color::Secondary));
    QPushButton *record = prominent(tr("Record"), QStringLiteral("record"), QStringLiteral("mic.fill"), Color::Accent, m_idle);
    static_cast<QVBoxLayout *>(m_idle->layout())->addWidget(record, 0, Qt::AlignLeft);
    layout->addWidget(m_idle);

    auto *recordingLabel = new SymbolLabel(QStringLiteral("waveform"), tr("Recording… tap stop when you're done."), Font::Caption, Color::Red, m_recording);
    recordingLabel->setObjectName(QStringLiteral("recordingLabel"));
    m_recording->layout()->addWidget(recordingLabel);
    QPushButton *stopButton = prominent(tr("Stop"), QStringLiteral("stop"), QStringLiteral("stop.fill"), Color::Red, m_recording);
    static_cast<QVBoxLayout *>(m_recording->layout())->addWidget(stopButton, 0, Qt::AlignLeft);
    layout->addWidget(m_recording);

    auto *progress = new QProgressBar(m_extracting);
    // An empty range turns the bar into a busy indicator, as the length of the extraction is not
    // known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    m_extracting->layout()->addWidget(progress);
    m_extracting->layout()->addWidget(label(tr("Turning your words into a report…"), Font::Caption, Color::Secondary));
    layout->addWidget(m_extracting);

    m_review->layout()->addWidget(label(tr("Check what we understood — edit anything, then send."), Font::Caption, Color::Secondary));
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(tr("Title"));
    m_title->setParent(m_review);
    m_review->layout()->addWidget(m_title);
    auto *box = new EditorBox(QStringLiteral("details"), 100, m_review);
    m_details = box->editor();
    m_review->layout()->addWidget(box);
    layout->addWidget(m_review, 1);

    m_failed->setObjectName(QStringLiteral("failure"));
    m_failed->setWordWrap(true);
    layout->addWidget(m_failed);

    QPushButton *cancelButton = addSendRow(layout, m_thanks, tr("Cancel"), m_send, this);

    VNKDefaultButton::install(this, m_send);
    m_stopLimit.setSingleShot(true);
    // Testing m_recorder as well as the phase matters: recorderStopped() takes the recorder away
    // while the phase stays Extracting, and from then on a late timeout must not fail an upload
    // that is under way.
    connect(&m_stopLimit, &QTimer::timeout, this, [this] {
        // The recorder never finished its file.
        if (m_phase == Phase::Extracting && m_recorder)
            fail();
    });
    connect(record, &QPushButton::clicked, this, &VNKVoiceBugInputView::start);
    connect(stopButton, &QPushButton::clicked, this, &VNKVoiceBugInputView::stop);
    connect(cancelButton, &QPushButton::clicked, this, &VNKVoiceBugInputView::cancel);
    connect(m_send, &QPushButton::clicked, this, &VNKVoiceBugInputView::submit);
    connect(m_title, &QLineEdit::textChanged, this, &VNKVoiceBugInputView::refresh);
    refresh();
}

VNKVoiceBugInputView::~VNKVoiceBugInputView()
{
    discard();
}

// Closing a widget need not destroy it, so the recorder and the file are given up here and not
// left to the destructor. Unlike cancel(), this does not call m_onClose.
void VNKVoiceBugInputView::closeEvent(QCloseEvent *event)
{
    discard();
    QWidget::closeEvent(event);
}

void VNKVoiceBugInputView::setPhase(Phase phase)
{
    m_phase = phase;
    refresh();
}

void VNKVoiceBugInputView::refresh()
{
    m_idle->setVisible(m_phase == Phase::Idle);
    m_recording->setVisible(m_phase == Phase::Recording);
    m_extracting->setVisible(m_phase == Phase::Extracting);
    m_review->setVisible(m_phase == Phase::Review);
    m_failed->setVisible(m_phase == Phase::Failed);
    m_thanks->setVisible(m_sent);
    m_send->setVisible(m_phase == Phase::Review);
    m_send->setText(m_sending ? tr("Sending…") : tr("Send report"));
    // A title of blanks alone keeps the button off; the description may be empty. The title's
    // textChanged signal leads here, so the button follows each edit.
    m_send->setEnabled(!m_sending && !isBlankText(m_title->text(), BlankSet::SpacesAndTabs));
}

void VNKVoiceBugInputView::start()
{
    if (m_phase != Phase::Idle)
        return;
    const std::optional<QString> path = createRecordingFile();
    // The factory is looked up when recording starts, not when the view is built, so a factory set
    // in between still takes effect.
    const VoiceRecorderFactory &factory = recorderFactory();
    std::unique_ptr<VoiceRecorder> recorder = path ? (factory ? factory() : makeMediaVoiceRecorder()) : nullptr;
    if (!recorder) {
        // The empty file was made before the recorder was known to exist, and m_filePath does not
        // hold it yet, so discard() would not find it.
        if (path)
            QFile::remove(*path);
        setPhase(Phase::Failed);
        return;
    }
    m_filePath = path;
    m_recorder = std::move(recorder);
    // Connected before record(), so that no signal sent from within that call is missed.
    connect(m_recorder.get(), &VoiceRecorder::stopped, this, &VNKVoiceBugInputView::recorderStopped);
    m_recorder->record(*m_filePath);
    setPhase(Phase::Recording);
}

void VNKVoiceBugInputView::stop()
{
    if (m_phase != Phase::Recording || !m_recorder)
        return;
    // The phase and the timer are set before the recorder is told to stop, because it may emit
    // stopped from inside stop(). In the Recording phase recorderStopped() would ignore that
    // signal, and only the time limit would end the wait.
    setPhase(Phase::Extracting);
    m_stopLimit.start(stopTimeout());
    // The file is read once the recorder says it is complete.
    m_recorder->stop();
}

void VNKVoiceBugInputView::recorderStopped(bool ok)
{
    if (m_phase != Phase::Extracting || !m_recorder)
        return;
    m_stopLimit.stop();
    // This runs inside the recorder's own signal, so destroying it here would pull the sender from
    // under its emit; deleteLater() waits for the event loop. Emptying m_recorder also makes a
    // second signal or a late timeout do nothing.
    std::unique_ptr<VoiceRecorder> done = std::move(m_recorder);
    done->disconnect(this);
    // Must come before the recorder is given up, since only the recorder knows where it wrote.
    const bool known = noteWrittenPath(*done);
    done.release()->deleteLater();
    if (!ok || !known) {
        fail();
        return;
    }
    const std::optional<QByteArray> audio = readRecording(m_writtenPath.value_or(*m_filePath));
    // Removed whether or not the read succeeded; from here on the audio exists only in memory.
    removeFile();
    if (!audio) {
        fail();
        return;
    }
    extract(QPointer<VNKVoiceBugInputView>(this), *audio);
}

void VNKVoiceBugInputView::fail()
{
    m_stopLimit.stop();
    discard();
    setPhase(Phase::Failed);
}

// Can be called repeatedly: a second call finds neither a recorder nor a path. Disconnecting comes
// first so that stop() can't lead back into recorderStopped(), and the written path is noted
// before the recorder is destroyed, or a file with an added suffix would stay on disk.
void VNKVoiceBugInputView::discard()
{
    if (m_recorder) {
        m_recorder->disconnect(this);
        noteWrittenPath(*m_recorder);
        if (m_recorder->isRecording())
            m_recorder->stop();
        m_recorder.reset();
    }
    removeFile();
}

// With m_filePath "/tmp/a.m4a", the answers "" and "/tmp/a.m4a" leave m_writtenPath unset and
// "/tmp/a.m4a.mp4" is stored. "/tmp/a.m4a.", "/tmp/a.m4a.x/y" and "/tmp/b.mp4" are refused, so
// this view neither reads nor removes them.
bool VNKVoiceBugInputView::noteWrittenPath(const VoiceRecorder &recorder)
{
    if (!m_filePath)
        return false;
    const QString written = recorder.actualLocation();
    if (written.isEmpty() || written == *m_filePath)
        return true;
    const QString own = *m_filePath + QLatin1Char('.');
    if (!written.startsWith(own) || written.size() == own.size() || written.mid(own.size()).contains(QLatin1Char('/')))
        return false;
    m_writtenPath = written;
    return true;
}

void VNKVoiceBugInputView::removeFile()
{
    // Removes names, never what a link there points at.
    if (m_writtenPath) {
        QFile::remove(*m_writtenPath);
        m_writtenPath.reset();
    }
    if (m_filePath) {
        QFile::remove(*m_filePath);
        m_filePath.reset();
    }
}

void VNKVoiceBugInputView::cancel()
{
    discard();
    // A copy: the callback may end this view.
    const std::function<void()> close = m_onClose;
    if (close)
        close();
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references would dangle after the first co_await.
QCoro::Task<void> VNKVoiceBugInputView::extract(QPointer<VNKVoiceBugInputView> view, QByteArray audio)
{
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    if (!kit) {
        if (view)
            view->setPhase(Phase::Failed);
        co_return;
    }
    const QString encoded = QString::fromLatin1(audio.toBase64());
    // Drops this coroutine's hold on the raw bytes before the long wait. At the 64 MiB limit the
    // Base64 text has 89,478,488 characters, which a QString stores in two bytes each.
    audio.clear();
    try {
        const VoiceBugExtractResponse answer = co_await kit->voiceExtractBugFields(encoded, QStringLiteral("audio/mp4"));
        // The view may have been destroyed during the wait, so it is tested again before it is
        // touched.
        if (!view)
            co_return;
        view->m_title->setText(answer.title);
        view->m_details->setPlainText(answer.description);
        view->setPhase(Phase::Review);
        view->m_title->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception &) {
        if (view)
            view->setPhase(Phase::Failed);
    }
}

// m_sending is never set back to false, so one view sends at most one report, however often the
// button is pressed.
void VNKVoiceBugInputView::submit()
{
    if (m_phase != Phase::Review || m_sending || isBlankText(m_title->text(), BlankSet::SpacesAndTabs))
        return;
    m_sending = true;
    refresh();
    // The callback and both texts are passed as copies, so delivery and closing go on even if the
    // view is destroyed first.
    deliver(QPointer<VNKVoiceBugInputView>(this), m_onClose, m_title->text(), m_details->toPlainText());
}

QCoro::Task<void> VNKVoiceBugInputView::deliver(QPointer<VNKVoiceBugInputView> view, std::function<void()> onClose, QString title, QString details)
{
    if (std::shared_ptr<VantelKit> kit = VantelKit::shared()) {
        BugReportInput input;
        input.title = title;
        input.description = details;
        input.currentScreen = QStringLiteral("VoiceBugInput");
        input.type = BugReportType::Bug;
        input.severity = BugSeverity::Medium;
        input.category = BugCategory::Functional;
        try {
            co_await kit->submitBugReportDurable(std::move(input));
        } catch (const std::exception &) {
            // Queued or not, there is no error to show.
        }
    }
    if (view) {
        view->m_sent = true;
        view->refresh();
    }
    // Keeps the thanks line up for 800 ms before closing. The view may go away in this time, so
    // only the coroutine's own onClose is used afterwards.
    co_await QCoro::sleepFor(std::chrono::milliseconds(800));
    if (onClose)
        onClose();
}

SheetPresenter *vnkVoiceBugSheet(QWidget *host, SheetBinding *isPresented)
{
    return vnkSheet(host, isPresented, [](std::function<void()> dismiss) {
        auto *view = new VNKVoiceBugInputView(dismiss);
        // The sheet's cancel callback may outlive the view; the guard then makes it do nothing.
        QPointer<VNKVoiceBugInputView> guard(view);
        return SheetContent{view, [guard] {
                                if (guard)
                                    guard->cancel();
                            }};
    });
}

} // namespace vnk
