/*
 * Asks three optional questions and a comment, then ends the testing session through the kit. Each
 * question keeps its answer and its buttons together; choose() stores the answer and tint()
 * recolours the buttons by their checked state. submit() passes copies of the answers to finish(),
 * a coroutine that sends the demand signal first and ends the session second. Failures in either
 * call are swallowed, so the dialog ends up as done and asks to be closed in each case.
 */
#include "UI/VNKSessionEndDialog.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

#include <qcoro/qcorotimer.h>

#include "UI/VNKDefaultButton.h"
#include "UI/VNKSheet.h"
#include "UI/VNKStyle.h"
#include "Client/VantelKit.h"

namespace vnk {

using namespace Style;

namespace {

QString rgba(const QColor &c, float alpha)
{
    // The given alpha is scaled by the colour's own: 0.14 gives 0.140 for an opaque colour and
    // about 0.070 for a half-transparent one. A plain %4 writes a decimal point in every locale,
    // as a style sheet needs.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(double(alpha * c.alphaF()), 0, 'f', 3);
}

} // namespace

// m_duration is null until the body creates the label, so refresh() has to wait until the layout
// is complete.
VNKSessionEndDialog::VNKSessionEndDialog(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_duration(nullptr), m_comment(new QLineEdit(this)),
      m_done(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), tr("Session ended."), Font::Caption, Color::Green, this)),
      m_end(button(tr("End session"), QStringLiteral("end"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);
    setMinimumWidth(380);

    layout->addWidget(label(tr("End this testing session"), Font::Headline));
    m_duration = label(QString(), Font::Caption, Color::Secondary, this);
    layout->addWidget(m_duration);
    // The questions and their answers are shown as they stand.
    layout->addWidget(questionRow(QStringLiteral("Would you use this app yourself?"), QStringLiteral("use"), m_use));
    layout->addWidget(questionRow(QStringLiteral("Would you pay for it?"), QStringLiteral("pay"), m_pay));
    layout->addWidget(questionRow(QStringLiteral("Would you recommend it to others?"), QStringLiteral("recommend"), m_recommend));
    m_comment->setObjectName(QStringLiteral("comment"));
    m_comment->setPlaceholderText(tr("Anything to add? (optional)"));
    layout->addWidget(m_comment);

    auto *row = new QHBoxLayout;
    m_done->setObjectName(QStringLiteral("done"));
    row->addWidget(m_done);
    row->addStretch(1);
    QPushButton *keep = button(tr("Keep testing"), QStringLiteral("keepTesting"), this);
    row->addWidget(keep);
    row->addWidget(m_end);
    layout->addLayout(row);

    VNKDefaultButton::install(this, m_end);
    connect(keep, &QPushButton::clicked, this, [this] {
        // Runs a copy, which survives if the callback replaces m_onClose or deletes the dialog.
        const std::function<void()> close = m_onClose;
        if (close)
            close();
    });
    connect(m_end, &QPushButton::clicked, this, &VNKSessionEndDialog::submit);
    tint();
    refresh();
}

QString VNKSessionEndDialog::formatDuration(qint64 seconds)
{
    // 59 gives "59 s" and 125 gives "2 min 5 s". There is no hour unit, so 3600 gives "60 min 0
    // s".
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60) + QStringLiteral(" s");
}

// The click handlers keep a reference to question, so it must live as long as the buttons do. The
// callers pass members of this dialog.
QWidget *VNKSessionEndDialog::questionRow(const QString &text, const QString &prefix, Question &question)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(label(text, Font::Caption, std::nullopt, box));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const QList<QPair<DemandAnswer, QString>> answers{
        {DemandAnswer::Yes, QStringLiteral("Yes")}, {DemandAnswer::Maybe, QStringLiteral("Maybe")}, {DemandAnswer::No, QStringLiteral("No")}};
    auto *group = new QButtonGroup(box);
    // In an exclusive group a click on the checked button leaves it checked, so an answer can be
    // changed but not withdrawn.
    group->setExclusive(true);
    for (const auto &[answer, title] : answers) {
        QPushButton *b = button(title, prefix + QLatin1Char('-') + rawValue(answer), box);
        b->setCheckable(true);
        group->addButton(b);
        question.buttons.append(b);
        buttons->addWidget(b);
        // Before C++20 a lambda can't capture a structured binding, so this plain copy is captured
        // instead.
        const DemandAnswer chosen = answer;
        connect(b, &QPushButton::clicked, this, [this, &question, chosen] { choose(question, chosen); });
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    return box;
}

void VNKSessionEndDialog::choose(Question &question, DemandAnswer answer)
{
    question.answer = answer;
    // Qt updates the checked state before it emits clicked, so tint() already sees the new choice.
    tint();
}

void VNKSessionEndDialog::tint()
{
    const QColor accent = color(Color::Accent, palette());
    const QColor secondary = color(Color::Secondary, palette());
    for (Question *q : {&m_use, &m_pay, &m_recommend}) {
        for (QPushButton *b : q->buttons) {
            // One base colour gives the text at full strength, the fill at 0.14 and the border at
            // 0.35, so a button changes as a whole.
            const QColor c = b->isChecked() ? accent : secondary;
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; "
                                            "padding: 3px 12px; }")
                                 .arg(rgba(c, 1.0f), rgba(c, 0.14f), rgba(c, 0.35f)));
        }
    }
}

void VNKSessionEndDialog::changeEvent(QEvent *event)
{
    // The colours are written into the style sheets as fixed numbers, so a new palette needs new
    // strings.
    if (event->type() == QEvent::ApplicationPaletteChange)
        tint();
    QWidget::changeEvent(event);
}

void VNKSessionEndDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    // Read once, when the dialog is first shown.
    m_loaded = true;
    // Without a kit the duration keeps its initial value. Later shows don't read it again, so the
    // displayed time stays the same while the dialog lives.
    if (std::shared_ptr<VantelKit> kit = VantelKit::shared())
        m_durationSeconds = kit->sessionSnapshot().foregroundSeconds;
    refresh();
}

void VNKSessionEndDialog::setState(SubmitState state)
{
    m_state = state;
    refresh();
}

void VNKSessionEndDialog::refresh()
{
    m_duration->setText(tr("Tested for %1. Three quick questions — they help the app's team, answering is optional.")
                            .arg(formatDuration(m_durationSeconds)));
    m_end->setText(m_state == SubmitState::Sending ? tr("Ending…") : tr("End session"));
    m_end->setEnabled(m_state == SubmitState::Editing);
    m_done->setVisible(m_state == SubmitState::Done);
}

void VNKSessionEndDialog::submit()
{
    // Stops a second run while one is under way or finished; ending a session is not repeated from
    // the same dialog.
    if (m_state != SubmitState::Editing)
        return;
    setState(SubmitState::Sending);
    finish(QPointer<VNKSessionEndDialog>(this), m_onClose, m_use.answer, m_pay.answer, m_recommend.answer, m_comment->text());
}

QCoro::Task<void> VNKSessionEndDialog::finish(QPointer<VNKSessionEndDialog> dialog, std::function<void()> onClose,
                                              std::optional<DemandAnswer> use, std::optional<DemandAnswer> pay,
                                              std::optional<DemandAnswer> recommend, QString comment)
{
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    // With no kit there is nothing to send or wait for, so the dialog closes at once, without the
    // pause used below.
    if (!kit) {
        if (dialog)
            dialog->setState(SubmitState::Done);
        if (onClose)
            onClose();
        co_return;
    }
    // The signal needs all three answers. With two given and one left open, neither they nor the
    // comment are sent, and the session just ends.
    if (use && pay && recommend) {
        try {
            co_await kit->submitDemandSignal(*use, *pay, *recommend, comment, std::nullopt);
        } catch (const std::exception &) {
            // No open session, no network or refused: the session still ends.
        }
    }
    try {
        // Comes after the signal, which has to go out while the session is still open.
        co_await kit->endSession(EndSessionReason::Completed, std::nullopt, std::nullopt, std::nullopt);
    } catch (const std::exception &) {
        // Shown as ended all the same.
    }
    // The dialog may have been deleted during either wait; onClose is a separate copy and is
    // called regardless.
    if (dialog)
        dialog->setState(SubmitState::Done);
    // Leaves "Session ended." on screen for a moment before the sheet closes.
    co_await QCoro::sleepFor(std::chrono::milliseconds(800));
    if (onClose)
        onClose();
}

SheetPresenter *vnkSessionEndSheet(QWidget *host, SheetBinding *isPresented)
{
    return vnkClosingSheet<VNKSessionEndDialog>(host, isPresented);
}

} // namespace vnk
