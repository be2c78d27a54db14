/*
 * Builds the bug report form and takes it one way from editing through sending to sent. State
 * changes go through setState, and refresh derives the button text, its enabled state and the
 * thanks line from the state and the title. submit copies the fields and hands them to the static
 * coroutine deliver, which submits them, waits a second and calls the close callback even if the
 * form is gone by then.
 */
#include "UI/VNKBugReportView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

#include <qcoro/qcorotimer.h>

#include "UI/VNKDefaultButton.h"
#include "UI/VNKSheet.h"
#include "UI/VNKStyle.h"
#include "UI/VNKText.h"
#include "Client/VantelKit.h"

namespace vnk {

using namespace Style;

VNKBugReportView::VNKBugReportView(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_title(new QLineEdit(this)),
      m_details(nullptr), m_thanks(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), tr("Thanks! Sent."), Font::Caption, Color::Green, this)),
      m_send(button(tr("Send"), QStringLiteral("send"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);
    setMinimumWidth(360);

    layout->addWidget(label(tr("Report a bug"), Font::Headline));
    layout->addWidget(label(tr("Sent to the team via VantelKit."), Font::Caption, Color::Secondary));
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(tr("Short title"));
    layout->addWidget(m_title);
    layout->addWidget(label(tr("What happened? What did you expect?"), Font::Caption, Color::Secondary));
    auto *box = new EditorBox(QStringLiteral("details"), 120, this);
    m_details = box->editor();
    layout->addWidget(box, 1);

    QPushButton *cancel = addSendRow(layout, m_thanks, tr("Cancel"), m_send, this);

    VNKDefaultButton::install(this, m_send);
    // Only the title decides whether sending is allowed; the details may stay blank and need no
    // connection.
    connect(m_title, &QLineEdit::textChanged, this, &VNKBugReportView::refresh);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // A copy: the callback may end this form.
        const std::function<void()> close = m_onClose;
        if (close)
            close();
    });
    connect(m_send, &QPushButton::clicked, this, &VNKBugReportView::submit);
    setFocusProxy(m_title);
    refresh();
}

void VNKBugReportView::refresh()
{
    m_send->setText(m_state == SubmitState::Sending ? tr("Sending…") : tr("Send"));
    // After Sent the text reads "Send" again but the button stays disabled: nothing leads back to
    // Editing, so one form sends once.
    m_send->setEnabled(m_state == SubmitState::Editing && !isBlankText(m_title->text(), BlankSet::SpacesAndTabs));
    m_thanks->setVisible(m_state == SubmitState::Sent);
}

void VNKBugReportView::setState(SubmitState state)
{
    m_state = state;
    refresh();
}

void VNKBugReportView::submit()
{
    if (m_state != SubmitState::Editing || isBlankText(m_title->text(), BlankSet::SpacesAndTabs))
        return;
    // Has to precede deliver, which runs at once up to its first suspension. With no kit started
    // it sets Sent before it returns, and a later Sending would overwrite that.
    setState(SubmitState::Sending);
    // The task is dropped and the coroutine runs on by itself, so it gets copies. A callback set
    // through setOnClose after this point is not the one it calls.
    deliver(QPointer<VNKBugReportView>(this), m_onClose, m_title->text(), m_details->toPlainText());
}

QCoro::Task<void> VNKBugReportView::deliver(QPointer<VNKBugReportView> form, std::function<void()> onClose, QString title, QString details)
{
    // The shared_ptr keeps the kit alive until the submission has ended, even if the shared one is
    // replaced meanwhile.
    if (std::shared_ptr<VantelKit> kit = VantelKit::shared()) {
        BugReportInput input;
        input.title = title;
        input.description = details;
        input.currentScreen = QStringLiteral("BugReport");
        input.type = BugReportType::Bug;
        input.severity = BugSeverity::Medium;
        input.category = BugCategory::Functional;
        try {
            co_await kit->submitBugReportDurable(std::move(input));
        } catch (const std::exception &) {
            // Queued or not, the form has no error to show.
        }
    }
    if (form)
        form->setState(SubmitState::Sent);
    // Leaves the thanks line on screen for a second before the callback closes the form.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1000));
    if (onClose)
        onClose();
}

SheetPresenter *vnkBugReportSheet(QWidget *host, SheetBinding *isPresented)
{
    return vnkClosingSheet<VNKBugReportView>(host, isPresented);
}

} // namespace vnk
