#pragma once

// Free-text feedback with an optional rating of one to five stars. Sending
// hands both to the kit started at that moment (none: nothing is sent),
// shows the thanks line and asks to be closed 0.8 seconds later.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vnk {

class SheetBinding;
class SheetPresenter;

namespace Style {
class SymbolLabel;
}

class VNKGeneralFeedbackDialog : public QWidget
{
    Q_OBJECT
public:
    explicit VNKGeneralFeedbackDialog(std::function<void()> onClose, QWidget *parent = nullptr);

    const std::function<void()> &onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    // What a click on the star of `value` leaves: clicking the lit star of
    // the rating clears it, any other star sets the rating to itself.
    static qint64 ratingAfterClick(qint64 rating, qint64 value);

protected:
    void changeEvent(QEvent *event) override;

private:
    enum class SubmitState { Editing, Sending, Sent };

    void submit();
    void setState(SubmitState state);
    void refresh();
    void paintStars();
    static QCoro::Task<void> deliver(QPointer<VNKGeneralFeedbackDialog> dialog, std::function<void()> onClose, QString content,
                                     qint64 rating);

    std::function<void()> m_onClose;
    qint64 m_rating = 0;
    SubmitState m_state = SubmitState::Editing;
    QPlainTextEdit *m_content;
    QList<QToolButton *> m_stars;
    Style::SymbolLabel *m_thanks;
    QPushButton *m_send;
};

// Shows a new dialog in a sheet over `host` while `isPresented` is true;
// the dialog's close sets it false. Esc and the close button act as "Cancel".
SheetPresenter *vnkGeneralFeedbackSheet(QWidget *host, SheetBinding *isPresented);

} // namespace vnk
