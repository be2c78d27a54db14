#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tolvar {

// One question to the user before something that cannot be taken back
// lightly: a title, a message, the confirming and the cancelling button,
// and optionally a text field whose text must equal `requiredText` exactly
// before the confirming button can be pressed.
struct Confirmation {
    QString title;
    QString message;
    QString acceptText;
    QString cancelText;
    bool destructive = false;
    // A text field with this placeholder, when set.
    std::optional<QString> fieldPlaceholder;
    // Accept is enabled only while the field holds exactly this text
    // (same characters and letter case, nothing trimmed).
    std::optional<QString> requiredText;
};

struct ConfirmationAnswer {
    bool accepted = false;
    QString typed; // what the field held
};

// The seam through which views ask: window-modal and asynchronous, so no
// nested event loop runs over widgets a reload may rebuild. `done` runs
// once on the main thread with the answer, and never after `parent` is gone:
// destroying the asking widget closes its question unanswered.
class Confirmations
{
public:
    using Done = std::function<void(ConfirmationAnswer)>;
    virtual ~Confirmations() = default;
    virtual void ask(QWidget *parent, const Confirmation &question, Done done) = 0;

    // The application's answerer: dialogs, unless a test or the probe set
    // another.
    static Confirmations &current();
    static void setCurrent(std::shared_ptr<Confirmations> confirmations);
};

// Window-modal dialogs on the asking widget's window.
class DialogConfirmations final : public Confirmations
{
public:
    void ask(QWidget *parent, const Confirmation &question, Done done) override;
};

// For tests and the probe: records every question and answers from a
// queue of scripted answers; without one the question stays open until
// answer() is called. Like a person, it cannot press a disabled button: an
// accept whose typed text does not match `requiredText` leaves the
// question open.
class RecordingConfirmations final : public Confirmations
{
public:
    struct Scripted {
        bool accept = false;
        std::optional<QString> typed;
    };
    struct Asked {
        Confirmation question;
        QPointer<QWidget> parent;
        Done done;
        bool open = true;
        std::optional<ConfirmationAnswer> answer;
    };

    void ask(QWidget *parent, const Confirmation &question, Done done) override;
    void script(Scripted answer) { m_script.append(answer); }
    // Answers the latest open question; false when none is open or the
    // accept button would be disabled.
    bool answer(Scripted answer);

    const QList<Asked> &asked() const { return m_asked; }

private:
    bool answer(Asked &asked, const Scripted &answer);

    QList<Asked> m_asked;
    QList<Scripted> m_script;
};

} // namespace tolvar
