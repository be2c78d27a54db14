#include "Views/Feedback/BugReportView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "Services/Integration/FeedbackSettings.h"
#include "Services/Integration/VantelKitService.h"
#include "UI/VNKDefaultButton.h"
#include "UI/VNKScreenshotAnnotationEditor.h"
#include "UI/VNKSheet.h"
#include "Views/Feedback/FeedbackTexts.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

namespace {

// The editor's outline: a rounded rectangle (radius 6, continuous corners)
// in the quaternary colour, 1 point wide, around the borderless editor.
class EditorFrame : public QWidget
{
public:
    EditorFrame(QWidget *editor, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(editor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Style::foreground(Style::Emphasis::Quaternary, palette()), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(DesignKit::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6.0));
    }
};

QLabel *captionLabel(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *label = PanelPieces::label(text, Style::TextStyle::Caption, parent,
                                       Style::foreground(Style::Emphasis::Secondary, parent->palette()));
    label->setObjectName(name);
    // A large font wraps the notes rather than widening the form.
    label->setWordWrap(true);
    return label;
}

} // namespace

BugReportView::BugReportView(std::optional<QByteArray> snapshot, std::function<void()> onClose,
                             VantelKitService &service, QWidget *parent)
    : QWidget(parent),
      m_snapshot(std::move(snapshot)),
      m_noService(!FeedbackSettings::hasServiceAddress()),
      m_onClose(std::move(onClose)),
      m_service(service),
      m_showAnnotationEditor(new vnk::SheetBinding(false, this))
{
    setObjectName(QStringLiteral("bugReportView"));
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseDelayMs);
    connect(&m_closeTimer, &QTimer::timeout, this, [this]() {
        if (m_onClose)
            m_onClose();
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    if (m_noService) {
        // In place of the note: without a service nothing goes to the team.
        auto *noService = PanelPieces::label(FeedbackTexts::noService(), Style::TextStyle::Caption, this);
        noService->setObjectName(QStringLiteral("noService"));
        noService->setWordWrap(true);
        column->addWidget(noService);
    } else {
        column->addWidget(captionLabel(FeedbackTexts::note(), this, QStringLiteral("note")));
    }

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(FeedbackTexts::titlePlaceholder());
    column->addWidget(m_title);

    column->addWidget(captionLabel(FeedbackTexts::detailsPrompt(), this, QStringLiteral("detailsPrompt")));

    m_details = new QPlainTextEdit(this);
    m_details->setFrameShape(QFrame::NoFrame);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setFont(Style::font(Style::TextStyle::Body));
    // Tab moves on to the next control, as in any form.
    m_details->setTabChangesFocus(true);
    auto *frame = new EditorFrame(m_details, this);
    // 130 points at the desktop's usual font: the editor takes the form's
    // spare height, so it shows at least that. A large font makes the rest
    // of the form taller; then the editor gives way down to four lines and
    // scrolls, so the form keeps to its window instead of overlapping.
    const int fourLines = 4 * QFontMetrics(m_details->font()).lineSpacing()
                          + 2 * int(m_details->document()->documentMargin()) + 2;
    frame->setMinimumHeight(std::min(130, fourLines));
    column->addWidget(frame, 1);

    if (m_snapshot) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        const QColor secondary = Style::foreground(Style::Emphasis::Secondary, palette());
        m_screenshotSymbol = new SymbolLabel(QStringLiteral("camera.viewfinder"),
                                             Style::spec(Style::TextStyle::Caption).points, secondary, this);
        m_screenshotSymbol->setObjectName(QStringLiteral("screenshotSymbol"));
        m_screenshotNote = captionLabel(FeedbackTexts::screenshotAttached(), this, QStringLiteral("screenshotNote"));
        // A narrow font wraps the note rather than cutting it.
        m_screenshotNote->setWordWrap(true);
        // A tool button: a push button's margins would leave the note no room.
        auto *annotate = new QToolButton(this);
        annotate->setText(FeedbackTexts::annotate());
        annotate->setObjectName(QStringLiteral("annotate"));
        annotate->setFont(Style::font(Style::TextStyle::Caption));
        connect(annotate, &QToolButton::clicked, this, [this]() { m_showAnnotationEditor->set(true); });
        row->addWidget(m_screenshotSymbol);
        // The note takes the free space up to the button, so it wraps only
        // when it must.
        row->addWidget(m_screenshotNote, 1);
        row->addWidget(annotate);
        column->addLayout(row);

        // Marking up again starts from the last marked-up picture.
        m_annotationSheet = vnk::vnkSheet(this, m_showAnnotationEditor, [this](std::function<void()> dismiss) {
            const QByteArray picture = m_annotated.value_or(m_snapshot.value_or(QByteArray()));
            QPointer<BugReportView> self(this);
            auto *editor = new vnk::VNKScreenshotAnnotationEditor(
                picture,
                [self, dismiss](QByteArray marked) {
                    if (!self)
                        return;
                    self->m_annotated = std::move(marked);
                    self->refresh();
                    dismiss();
                },
                dismiss);
            editor->resize(560, 460);
            return vnk::SheetContent{editor, dismiss};
        });
    }

    if (!m_snapshot) {
        // Said, so the user knows the report goes out as text only.
        QLabel *none = captionLabel(FeedbackTexts::noScreenshot(), this, QStringLiteral("noScreenshot"));
        none->setWordWrap(true);
        column->addWidget(none);
    }

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    m_statusRow = new QWidget(this);
    m_statusRow->setObjectName(QStringLiteral("statusRow"));
    auto *statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(4);
    m_statusSymbol = new SymbolLabel(QString(), Style::spec(Style::TextStyle::Caption).points, QColor(), m_statusRow);
    m_statusText = PanelPieces::label(QString(), Style::TextStyle::Caption, m_statusRow);
    m_statusText->setObjectName(QStringLiteral("status"));
    // The label wraps rather than being cut beside the two buttons.
    m_statusText->setWordWrap(true);
    statusLayout->addWidget(m_statusSymbol);
    statusLayout->addWidget(m_statusText, 1);
    // The status takes the free space while it is shown, the spacer when not.
    bottom->addWidget(m_statusRow, 1);
    bottom->addStretch(0);
    auto *cancel = new QPushButton(FeedbackTexts::cancel(), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, [this]() {
        if (m_onClose)
            m_onClose();
    });
    // Escape is "Abbrechen". Not while the mark-up sheet is in front: that
    // is another window and takes its own Escape.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, cancel, &QPushButton::click);
    m_send = new QPushButton(FeedbackTexts::send(), this);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, [this]() {
        if (canSend())
            submit();
    });
    // Return sends from the title field too: the window is no dialog.
    vnk::VNKDefaultButton::install(this, m_send);
    bottom->addWidget(cancel);
    bottom->addWidget(m_send);
    column->addLayout(bottom);

    connect(m_title, &QLineEdit::textChanged, this, [this]() { refresh(); });
    setFixedWidth(kWidth);
    refresh();
}

BugReportView::~BugReportView() = default;

std::optional<QByteArray> BugReportView::screenshotToSend() const
{
    return m_annotated ? m_annotated : m_snapshot;
}

bool BugReportView::canSend() const
{
    return !m_noService && !m_title->text().trimmed().isEmpty() && m_status != SubmitStatus::Sending;
}

void BugReportView::submit()
{
    setStatus(SubmitStatus::Sending);
    // Sent as typed: the blanks trimmed only for the check above.
    send(QPointer<BugReportView>(this), &m_service, m_title->text(), m_details->toPlainText(), screenshotToSend());
}

QCoro::Task<> BugReportView::send(QPointer<BugReportView> view, VantelKitService *service, QString title,
                                  QString details, std::optional<QByteArray> screenshot)
{
    const QString screen = FeedbackTexts::screenName();
    const bool sent = co_await service->reportBug(title, details, screen, screenshot);
    // The window may have been closed and a new one opened meanwhile: only
    // the view that sent, if it is still there, takes the answer, and its
    // close closes its own window.
    if (!view)
        co_return;
    view->setStatus(sent ? SubmitStatus::Sent : SubmitStatus::Failed);
    if (sent)
        view->m_closeTimer.start();
}

void BugReportView::setStatus(SubmitStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    refresh();
    Q_EMIT statusChanged(status);
}

void BugReportView::refresh()
{
    if (m_screenshotNote) {
        m_screenshotNote->setText(m_annotated ? FeedbackTexts::annotatedAttached() : FeedbackTexts::screenshotAttached());
        m_screenshotSymbol->setSymbol(m_annotated ? QStringLiteral("pencil.and.outline")
                                                  : QStringLiteral("camera.viewfinder"));
    }
    const bool failed = m_status == SubmitStatus::Failed;
    const bool sent = m_status == SubmitStatus::Sent;
    m_statusRow->setVisible(failed || sent);
    if (failed || sent) {
        const QColor colour = Style::color(failed ? Style::SystemColor::Orange : Style::SystemColor::Green, palette());
        m_statusSymbol->setSymbol(failed ? QStringLiteral("exclamationmark.triangle.fill")
                                         : QStringLiteral("checkmark.circle.fill"));
        m_statusSymbol->setColor(colour);
        m_statusText->setText(failed ? FeedbackTexts::failed() : FeedbackTexts::sent());
        Style::setTextColor(m_statusText, colour);
    }
    m_send->setText(m_status == SubmitStatus::Sending ? FeedbackTexts::sending() : FeedbackTexts::send());
    m_send->setEnabled(canSend());
}

} // namespace tolvar
