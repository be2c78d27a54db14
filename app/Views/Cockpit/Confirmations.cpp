/*
 * Puts questions to the user, or to a script, through one process-wide answerer that callers fetch
 * with current() and replace with setCurrent(). The dialog version shows a window-modal dialog,
 * returns at once and reports through the callback when a button or closing the dialog settles the
 * question. The recording version keeps questions in a list and settles them from queued answers
 * or later calls to answer(). Both use acceptAllowed() to decide whether a typed text permits
 * confirming.
 */
#include "Views/Cockpit/Confirmations.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Kit/Style.h"

namespace tolvar {

namespace {

std::shared_ptr<Confirmations> &installed()
{
    static std::shared_ptr<Confirmations> current = std::make_shared<DialogConfirmations>();
    return current;
}

// Without a required text every input passes; with "Demo" required, "Demo" passes while "demo" and
// "Demo " do not.
bool acceptAllowed(const Confirmation &question, const QString &typed)
{
    return !question.requiredText || typed == *question.requiredText;
}

} // namespace

Confirmations &Confirmations::current()
{
    return *installed();
}

void Confirmations::setCurrent(std::shared_ptr<Confirmations> confirmations)
{
    // Null puts the dialogs back, so current() always has an object to dereference. A reference
    // taken earlier dangles once the last owner of the replaced answerer lets go.
    installed() = confirmations ? std::move(confirmations) : std::make_shared<DialogConfirmations>();
}

void DialogConfirmations::ask(QWidget *parent, const Confirmation &question, Done done)
{
    // Owned by the asking widget: when that goes, the dialog goes with it,
    // unanswered.
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmation"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(question.title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    auto *title = new QLabel(question.title, dialog);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Style::font(Style::TextStyle::Headline));
    title->setWordWrap(true);
    column->addWidget(title);
    auto *message = new QLabel(question.message, dialog);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(Style::font(Style::TextStyle::Body));
    column->addWidget(message);
    QLineEdit *field = nullptr;
    if (question.fieldPlaceholder) {
        field = new QLineEdit(dialog);
        field->setObjectName(QStringLiteral("confirmationField"));
        field->setPlaceholderText(*question.fieldPlaceholder);
        column->addWidget(field);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *cancel = buttons->addButton(question.cancelText, QDialogButtonBox::RejectRole);
    QPushButton *accept = buttons->addButton(question.acceptText, question.destructive
                                                                      ? QDialogButtonBox::DestructiveRole
                                                                      : QDialogButtonBox::AcceptRole);
    accept->setObjectName(QStringLiteral("confirmationAccept"));
    cancel->setObjectName(QStringLiteral("confirmationCancel"));
    if (question.destructive)
        Style::setTextColor(accept, Style::color(Style::SystemColor::Red, dialog->palette()));
    // An explicit default keeps the button box from promoting an accept-role button when it is
    // shown, so Return in the field cancels.
    cancel->setDefault(true);
    column->addWidget(buttons);
    if (field) {
        accept->setEnabled(acceptAllowed(question, QString()));
        // ask() returns while the dialog is still open, so the caller's question may be gone when
        // the user types; the lambda holds its own copy.
        const Confirmation copy = question;
        QObject::connect(field, &QLineEdit::textChanged, accept,
                         [accept, copy](const QString &text) { accept->setEnabled(acceptAllowed(copy, text)); });
    }
    // Shared by both handlers so that `done` runs at most once: close() on accepting also emits
    // rejected, which would otherwise report a refusal after the confirmation.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(accept, &QPushButton::clicked, dialog, [dialog, field, done, answered]() {
        *answered = true;
        const QString typed = field ? field->text() : QString();
        dialog->close();
        if (done)
            done({true, typed});
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [field, done, answered]() {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done({false, field ? field->text() : QString()});
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
}

void RecordingConfirmations::ask(QWidget *parent, const Confirmation &question, Done done)
{
    m_asked.append({question, parent, std::move(done), true, std::nullopt});
    // A scripted answer is used up even when its text is refused and the question stays open.
    if (!m_script.isEmpty())
        answer(m_asked.last(), m_script.takeFirst());
}

bool RecordingConfirmations::answer(Scripted scripted)
{
    for (qsizetype i = m_asked.size() - 1; i >= 0; --i) {
        if (m_asked[i].open)
            return answer(m_asked[i], scripted);
    }
    return false;
}

bool RecordingConfirmations::answer(Asked &asked, const Scripted &scripted)
{
    const QString typed = scripted.typed.value_or(QString());
    if (scripted.accept && !acceptAllowed(asked.question, typed))
        return false;
    // Closed before the callback runs, so an answer() called from inside it moves on to another
    // open question.
    asked.open = false;
    asked.answer = ConfirmationAnswer{scripted.accept, typed};
    // A question whose asking widget has gone was closed unanswered.
    if (!asked.parent)
        return false;
    // Copied out because the callback may ask again: appending to m_asked can move the element
    // that `asked` refers to.
    const Done done = asked.done;
    if (done)
        done(*asked.answer);
    return true;
}

} // namespace tolvar
