#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vnk {
class SheetBinding;
class SheetPresenter;
} // namespace vnk

namespace tolvar {

class SymbolLabel;
class VantelKitService;

// The feedback form: a title, what happened, and the screenshot taken just
// before the window opened, which the user may mark up in a sheet. "Senden"
// hands it to the feedback kit service; a false answer (kit not started)
// shows the failure label and lets the user try again, a true one shows
// the thanks and calls `onClose` 1.2 s later. The send runs on after the
// view is gone; what follows it then is skipped.
class BugReportView : public QWidget
{
    Q_OBJECT
public:
    enum class SubmitStatus { Editing, Sending, Sent, Failed };

    BugReportView(std::optional<QByteArray> snapshot, std::function<void()> onClose, VantelKitService &service,
                  QWidget *parent = nullptr);
    ~BugReportView() override;

    static constexpr int kWidth = 460;
    static constexpr int kCloseDelayMs = 1200;

    SubmitStatus status() const { return m_status; }
    const std::optional<QByteArray> &snapshot() const { return m_snapshot; }
    const std::optional<QByteArray> &annotatedSnapshot() const { return m_annotated; }
    // The picture a send takes: the marked-up one, else the first capture.
    std::optional<QByteArray> screenshotToSend() const;
    bool canSend() const;
    vnk::SheetBinding *annotationBinding() const { return m_showAnnotationEditor; }
    vnk::SheetPresenter *annotationSheet() const { return m_annotationSheet; }

Q_SIGNALS:
    void statusChanged(tolvar::BugReportView::SubmitStatus status);

private:
    void submit();
    void setStatus(SubmitStatus status);
    void refresh();
    static QCoro::Task<> send(QPointer<BugReportView> view, VantelKitService *service, QString title, QString details,
                              std::optional<QByteArray> screenshot);

    const std::optional<QByteArray> m_snapshot;
    // A build without a feedback service: the form says so and never sends.
    const bool m_noService;
    std::function<void()> m_onClose;
    VantelKitService &m_service;
    SubmitStatus m_status = SubmitStatus::Editing;
    std::optional<QByteArray> m_annotated;
    vnk::SheetBinding *m_showAnnotationEditor;
    vnk::SheetPresenter *m_annotationSheet = nullptr;
    QTimer m_closeTimer;

    QLineEdit *m_title;
    QPlainTextEdit *m_details;
    SymbolLabel *m_screenshotSymbol = nullptr;
    QLabel *m_screenshotNote = nullptr;
    QWidget *m_statusRow;
    SymbolLabel *m_statusSymbol;
    QLabel *m_statusText;
    QPushButton *m_send;
};

} // namespace tolvar
