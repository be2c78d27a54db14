#pragma once

// The kit's short bug report form: a title, a description, "Cancel" and
// "Send". Sending queues one durable report through the kit started at
// that moment (none: nothing is queued), shows the thanks line and asks
// to be closed a second later.

#include <QPointer>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vnk {

class SheetBinding;
class SheetPresenter;

namespace Style {
class SymbolLabel;
}

class VNKBugReportView : public QWidget
{
    Q_OBJECT
public:
    explicit VNKBugReportView(std::function<void()> onClose, QWidget *parent = nullptr);

    const std::function<void()> &onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

private:
    enum class SubmitState { Editing, Sending, Sent };

    void submit();
    void setState(SubmitState state);
    void refresh();
    // Outlives the form: touches it only through `form`.
    static QCoro::Task<void> deliver(QPointer<VNKBugReportView> form, std::function<void()> onClose, QString title, QString details);

    std::function<void()> m_onClose;
    SubmitState m_state = SubmitState::Editing;
    QLineEdit *m_title;
    QPlainTextEdit *m_details;
    Style::SymbolLabel *m_thanks;
    QPushButton *m_send;
};

// Shows a new form in a sheet over `host` while `isPresented` is true; the
// form's close sets it false. Esc and the close button act as "Cancel".
SheetPresenter *vnkBugReportSheet(QWidget *host, SheetBinding *isPresented);

} // namespace vnk
