/*
 * Each question is recorded in one process-wide state and then takes one of two routes: a
 * window-modal dialog, or an installed answerer that is called on the spot. In the dialog, a
 * button click stores its position in a shared number before accepting, and the finished handler
 * turns that number and the field's text into the answer. The answerer's reply goes through a zero
 * timer instead, so the callback runs after ask() has returned on both routes. The state has no
 * lock, so all calls belong on the main thread.
 */
#include "Views/Kit/Confirmations.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar::Confirmations {

namespace {

constexpr int kFieldWidth = 220;
constexpr int kFieldHeight = 24;
constexpr int kTextWidth = 320;

// An empty answerer means the dialog is used.
struct State {
    Answerer answerer;
    QList<Question> asked;
};

State &state()
{
    static State s;
    return s;
}

// The desktop form: the question bold (window managers may hide titles),
// the information, the field, and the buttons in the given order; no
// QDialogButtonBox, which reorders them by the platform's habits.
void showDialog(QWidget *parent, const Question &question, Done done)
{
    // open() returns at once, so the dialog lives on the heap and deletes itself once it is
    // closed.
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmation"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(question.title);
    dialog->setWindowModality(Qt::WindowModal);

    auto *outer = new QHBoxLayout(dialog);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    const QColor tint = Style::color(question.severity == Severity::Critical ? Style::SystemColor::Red
                                                                             : Style::SystemColor::Orange,
                                     dialog->palette());
    outer->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 32, tint, dialog), 0,
                     Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column, 1);

    QLabel *title = PanelPieces::label(question.title, Style::TextStyle::Headline, dialog);
    title->setObjectName(QStringLiteral("confirmationTitle"));
    title->setWordWrap(true);
    // A word-wrapped label has no single natural width; fixing it lets the height follow from the
    // text.
    title->setFixedWidth(kTextWidth);
    column->addWidget(title);
    QLabel *message = PanelPieces::label(question.message, Style::TextStyle::Body, dialog);
    message->setObjectName(QStringLiteral("confirmationMessage"));
    message->setWordWrap(true);
    message->setFixedWidth(kTextWidth);
    column->addWidget(message);

    QLineEdit *field = nullptr;
    if (question.placeholder) {
        field = new QLineEdit(dialog);
        field->setObjectName(QStringLiteral("confirmationField"));
        field->setPlaceholderText(*question.placeholder);
        field->setFixedSize(kFieldWidth, kFieldHeight);
        column->addWidget(field);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Shared, because the handlers run after this function has returned. Clicking the second
    // button stores 1 and the answer carries 1; Escape stores nothing, so the answer keeps -1.
    auto pressed = std::make_shared<int>(-1);
    QPushButton *first = nullptr;
    for (int i = 0; i < question.buttons.size(); ++i) {
        auto *button = new QPushButton(question.buttons.at(i), dialog);
        if (i == 0)
            first = button;
        button->setObjectName(QStringLiteral("confirmationButton"));
        // Push buttons in a dialog are auto-default unless told otherwise, and one that gained the
        // focus would take the default role from the first.
        button->setDefault(i == 0);
        button->setAutoDefault(i == 0);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, pressed, i]() {
            *pressed = i;
            dialog->accept();
        });
        buttons->addWidget(button);
    }
    column->addSpacing(8);
    column->addLayout(buttons);
    if (field && first && question.requiredText) {
        const QString required = *question.requiredText;
        // The field starts empty, so any non-empty required text starts with the button disabled;
        // Enter does not press a disabled default button either.
        first->setEnabled(field->text() == required);
        QObject::connect(field, &QLineEdit::textChanged, first,
                         [first, required](const QString &text) { first->setEnabled(text == required); });
    }
    if (field)
        field->setFocus();

    // Escape and closing the window reject: cancelled.
    QObject::connect(dialog, &QDialog::finished, dialog, [pressed, field, done = std::move(done)](int) {
        // The field is a child of the dialog and still exists while this handler runs, so its text
        // can be read here.
        done(Answer{*pressed, field ? field->text() : QString()});
    });
    dialog->open();
}

} // namespace

void ask(QWidget *parent, Question question, Done done)
{
    // Recorded before it is answered, so a question whose answer is then dropped is listed too.
    state().asked.append(question);
    if (!state().answerer) {
        showDialog(parent, question, std::move(done));
        return;
    }
    const Answer answer = state().answerer(question);
    // With "Abc" required, button 0 with "abc" ends here and `done` never runs; button 1 or -1
    // passes with any text.
    if (question.requiredText && answer.button == 0 && answer.text != *question.requiredText)
        return;
    // Answered on a later turn, as the dialog would be.
    QPointer<QWidget> guard(parent);
    // A null guard alone could mean that no parent was given or that it was destroyed; hadParent
    // tells the two apart.
    QTimer::singleShot(0, [guard, hadParent = parent != nullptr, answer, done = std::move(done)]() {
        if (hadParent && !guard)
            return;
        done(answer);
    });
}

void setAnswerer(Answerer answerer)
{
    // Affects later calls of ask() only: an answer already queued carries its own copy.
    state().answerer = std::move(answerer);
}

const QList<Question> &asked()
{
    // A reference to the live list: later questions and clearAsked() change it, so copy it to keep
    // a snapshot.
    return state().asked;
}

void clearAsked()
{
    state().asked.clear();
}

} // namespace tolvar::Confirmations
