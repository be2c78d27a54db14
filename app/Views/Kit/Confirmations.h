#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The one door for questions the views put to the user before an action
// that is hard to undo. On the desktop a question is a window-modal dialog
// over its window, answered later through `done`; tests and the probe
// answer instead, and every question asked is recorded either way.
namespace tolvar::Confirmations {

enum class Severity { Warning, Critical };

struct Question {
    QString title;       // the bold main text, also the window title
    QString message;     // the informative text below it
    QStringList buttons; // in this order; the first is the default one
    std::optional<QString> placeholder; // a text field with this placeholder
    Severity severity = Severity::Warning;
    // With a field: the first button is enabled only while the field holds
    // exactly this text (same characters and letter case, nothing trimmed).
    // An answerer that presses it with any other text is ignored, as the
    // disabled button would be: the question stays unanswered.
    std::optional<QString> requiredText;
    bool operator==(const Question &) const = default;
};

struct Answer {
    int button = -1; // the position of the pressed button; -1: cancelled
    QString text;    // what the field holds
};

using Done = std::function<void(Answer)>;

// Asks; `done` runs once on the main thread with the answer, never while
// ask() itself runs, and not at all when `parent` is gone by then.
void ask(QWidget *parent, Question question, Done done);

// An answer given in place of the dialog; empty: the dialog again.
using Answerer = std::function<Answer(const Question &)>;
void setAnswerer(Answerer answerer);

// Every question asked since the start or the last clear, in order.
const QList<Question> &asked();
void clearAsked();

} // namespace tolvar::Confirmations
