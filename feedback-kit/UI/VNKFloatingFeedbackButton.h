#pragma once

// A floating round button over any content widget. A click unfolds a
// small menu whose four items open the kit's screens as sheets over the
// content: the bug report form, general feedback, the tester dashboard and
// the session end. The button can be dragged anywhere, also off the
// content; its place lives as long as the overlay and is never stored.

#include <QAbstractButton>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QSpacerItem;
class QVBoxLayout;

namespace vnk {

class SheetBinding;
class SheetPresenter;

// The round main button: a click toggles the menu, a movement of 10 px or
// more between press and release drags the whole stack instead.
class VNKFeedbackMainButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit VNKFeedbackMainButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    void setExpanded(bool expanded);

Q_SIGNALS:
    void dragMoved(QPointF translation);
    void dragEnded(QPointF translation);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_expanded = false;
    QPointF m_pressedAt;
    bool m_pressed = false;
    bool m_dragging = false;
};

// One menu item: a symbol and a caption on a capsule.
class VNKFeedbackMenuItem : public QAbstractButton
{
    Q_OBJECT
public:
    VNKFeedbackMenuItem(const QString &symbol, const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

class VNKFeedbackOverlay : public QWidget
{
    Q_OBJECT
public:
    // Lies over `content`, as its raised child; goes with it.
    explicit VNKFeedbackOverlay(QWidget *content);
    ~VNKFeedbackOverlay() override;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The stack's resting centre in the content's coordinates.
    QPointF position() const { return m_position; }
    // The main button's centre in the content's coordinates.
    QPointF buttonCentre() const;
    VNKFeedbackMainButton *mainButton() const { return m_main; }

    SheetBinding *bugReportBinding() const { return m_showBugReport; }
    SheetBinding *feedbackBinding() const { return m_showFeedback; }
    SheetBinding *dashboardBinding() const { return m_showDashboard; }
    SheetBinding *sessionEndBinding() const { return m_showSessionEnd; }
    QList<SheetPresenter *> presenters() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VNKFeedbackMenuItem *actionButton(const QString &symbol, const QString &text, const QString &name, SheetBinding *opens);
    void place();

    QPointer<QWidget> m_content;
    bool m_expanded = false;
    QPointF m_dragOffset;
    QPointF m_position{40, 120};
    SheetBinding *m_showBugReport;
    SheetBinding *m_showFeedback;
    SheetBinding *m_showDashboard;
    SheetBinding *m_showSessionEnd;
    QList<QPointer<SheetPresenter>> m_presenters;
    QList<VNKFeedbackMenuItem *> m_items;
    QList<QSpacerItem *> m_gaps;
    VNKFeedbackMainButton *m_main;
};

// Puts the floating button over `content`; owned by it.
VNKFeedbackOverlay *vnkFeedbackOverlay(QWidget *content);

// The dashboard in a sheet over `host` while `isPresented` is true; its
// "Close" and Esc set it false.
SheetPresenter *vnkTesterDashboardSheet(QWidget *host, SheetBinding *isPresented);

} // namespace vnk
