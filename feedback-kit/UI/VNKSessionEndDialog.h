#pragma once

// Ending a test session: how long it counted as paid time, three optional
// questions, an optional comment. "End session" sends the answers as a
// demand signal when all three are given, then ends the session, through
// the kit started at that moment (none: nothing is sent, it just closes).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Models/ServiceModels.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vnk {

class SheetBinding;
class SheetPresenter;

namespace Style {
class SymbolLabel;
}

class VNKSessionEndDialog : public QWidget
{
    Q_OBJECT
public:
    explicit VNKSessionEndDialog(std::function<void()> onClose, QWidget *parent = nullptr);

    const std::function<void()> &onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    // 45 reads "45 s", 725 reads "12 min 5 s"; there is no hour unit.
    static QString formatDuration(qint64 seconds);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class SubmitState { Editing, Sending, Done };
    struct Question {
        std::optional<DemandAnswer> answer;
        QList<QPushButton *> buttons;
    };

    QWidget *questionRow(const QString &text, const QString &prefix, Question &question);
    void choose(Question &question, DemandAnswer answer);
    void tint();
    void setState(SubmitState state);
    void refresh();
    void submit();
    static QCoro::Task<void> finish(QPointer<VNKSessionEndDialog> dialog, std::function<void()> onClose, std::optional<DemandAnswer> use,
                                    std::optional<DemandAnswer> pay, std::optional<DemandAnswer> recommend, QString comment);

    std::function<void()> m_onClose;
    Question m_use;
    Question m_pay;
    Question m_recommend;
    qint64 m_durationSeconds = 0;
    bool m_loaded = false;
    SubmitState m_state = SubmitState::Editing;
    QLabel *m_duration;
    QLineEdit *m_comment;
    Style::SymbolLabel *m_done;
    QPushButton *m_end;
};

// Shows a new dialog in a sheet over `host` while `isPresented` is true;
// the dialog's close sets it false. Esc and the close button act as
// "Keep testing".
SheetPresenter *vnkSessionEndSheet(QWidget *host, SheetBinding *isPresented);

} // namespace vnk
