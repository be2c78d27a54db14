/*
 * Gathers free text and an optional star rating and sends them through a coroutine that may
 * outlive the form. Edits, star clicks and palette changes end in refresh() or paintStars(), which
 * derive what is shown from m_state, m_rating and the text. submit() moves the state from Editing
 * to Sending and hands copies to deliver(), which reaches the dialog only through a QPointer. The
 * state does not go back to Editing, so one dialog sends at most once.
 */
#include "UI/VNKGeneralFeedbackDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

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
constexpr int kStarSize = 16;
}

// m_content stays null until the body has built the EditorBox that supplies the editor. refresh()
// reads it, so it must not run before that.
VNKGeneralFeedbackDialog::VNKGeneralFeedbackDialog(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_content(nullptr),
      m_thanks(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), tr("Thanks!"), Font::Caption, Color::Green, this)),
      m_send(button(tr("Send"), QStringLiteral("send"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);
    setMinimumWidth(360);

    layout->addWidget(label(tr("Share feedback"), Font::Headline));
    layout->addWidget(label(tr("Anything — praise, confusion, ideas. Goes straight to the team."), Font::Caption, Color::Secondary));
    auto *box = new EditorBox(QStringLiteral("content"), 100, this);
    m_content = box->editor();
    layout->addWidget(box, 1);

    auto *ratingRow = new QHBoxLayout;
    ratingRow->setSpacing(4);
    ratingRow->addWidget(label(tr("Rating (optional)"), Font::Caption, Color::Secondary));
    ratingRow->addStretch(1);
    for (qint64 value = 1; value <= 5; ++value) {
        auto *star = new QToolButton(this);
        star->setObjectName(QStringLiteral("star") + QString::number(value));
        star->setAutoRaise(true);
        star->setToolButtonStyle(Qt::ToolButtonIconOnly);
        star->setIconSize(QSize(kStarSize, kStarSize));
        star->setCursor(Qt::PointingHandCursor);
        star->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; background: transparent; }"));
        star->setAccessibleName(tr("Rate %1 of 5").arg(value));
        // The lambda holds its own copy of value, so each star reports its own number after the
        // loop has ended.
        connect(star, &QToolButton::clicked, this, [this, value] {
            m_rating = ratingAfterClick(m_rating, value);
            paintStars();
        });
        m_stars.append(star);
        ratingRow->addWidget(star);
    }
    layout->addLayout(ratingRow);

    QPushButton *cancel = addSendRow(layout, m_thanks, tr("Cancel"), m_send, this);

    VNKDefaultButton::install(this, m_send);
    connect(m_content, &QPlainTextEdit::textChanged, this, &VNKGeneralFeedbackDialog::refresh);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Calls a copy, so the function object stays alive even if the callback replaces m_onClose
        // or deletes this dialog.
        const std::function<void()> close = m_onClose;
        if (close)
            close();
    });
    connect(m_send, &QPushButton::clicked, this, &VNKGeneralFeedbackDialog::submit);
    setFocusProxy(m_content);
    paintStars();
    refresh();
}

qint64 VNKGeneralFeedbackDialog::ratingAfterClick(qint64 rating, qint64 value)
{
    // With a rating of 3, a click on star 3 gives 0, meaning no rating, and a click on star 2
    // gives 2.
    return rating == value ? 0 : value;
}

void VNKGeneralFeedbackDialog::paintStars()
{
    for (qsizetype i = 0; i < m_stars.size(); ++i) {
        // Index 0 is star 1, so a rating of 3 lights indexes 0 to 2 and a rating of 0 lights none.
        const bool lit = i + 1 <= m_rating;
        const QString symbol = lit ? QStringLiteral("star.fill") : QStringLiteral("star");
        Symbols::tag(m_stars.at(i), symbol);
        m_stars.at(i)->setIcon(Symbols::icon(symbol, color(lit ? Color::Yellow : Color::Secondary, palette()), kStarSize));
    }
}

void VNKGeneralFeedbackDialog::changeEvent(QEvent *event)
{
    // The icons are rendered in colours taken from the palette and would keep the old ones without
    // a repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        paintStars();
    QWidget::changeEvent(event);
}

void VNKGeneralFeedbackDialog::refresh()
{
    m_send->setText(m_state == SubmitState::Sending ? tr("Sending…") : tr("Send"));
    m_send->setEnabled(m_state == SubmitState::Editing && !isBlankText(m_content->toPlainText(), BlankSet::SpacesAndLineBreaks));
    m_thanks->setVisible(m_state == SubmitState::Sent);
}

void VNKGeneralFeedbackDialog::setState(SubmitState state)
{
    m_state = state;
    refresh();
}

void VNKGeneralFeedbackDialog::submit()
{
    // Repeats the condition that enables the button, so a call by another route can't send blank
    // text or send twice.
    if (m_state != SubmitState::Editing || isBlankText(m_content->toPlainText(), BlankSet::SpacesAndLineBreaks))
        return;
    setState(SubmitState::Sending);
    // Everything goes by value: deliver() is static and must not depend on members once it has
    // suspended.
    deliver(QPointer<VNKGeneralFeedbackDialog>(this), m_onClose, m_content->toPlainText(), m_rating);
}

QCoro::Task<void> VNKGeneralFeedbackDialog::deliver(QPointer<VNKGeneralFeedbackDialog> dialog, std::function<void()> onClose, QString content,
                                                    qint64 rating)
{
    if (std::shared_ptr<VantelKit> kit = VantelKit::shared()) {
        std::optional<qint64> given;
        // A rating of 0 leaves the optional empty, so the kit receives no rating instead of a
        // zero.
        if (rating >= 1)
            given = rating;
        try {
            co_await kit->submitFeedback(content, given);
        } catch (const std::exception &) {
            // Feedback is best effort; the dialog shows no error.
        }
    }
    // The dialog may have been deleted during the wait above, which makes the QPointer null.
    if (dialog)
        dialog->setState(SubmitState::Sent);
    // Keeps the thanks line readable before closing. This point is reached after a failed send and
    // without a kit too.
    co_await QCoro::sleepFor(std::chrono::milliseconds(800));
    if (onClose)
        onClose();
}

SheetPresenter *vnkGeneralFeedbackSheet(QWidget *host, SheetBinding *isPresented)
{
    return vnkClosingSheet<VNKGeneralFeedbackDialog>(host, isPresented);
}

} // namespace vnk
