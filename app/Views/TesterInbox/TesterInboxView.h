#pragma once

#include <QWidget>

class QTabWidget;

namespace tolvar {

// The tester's inbox: the feedback kit's dashboard, own reports and
// notices in three tabs. The views reach the started kit themselves; the
// dashboard's close does nothing here, as the window has its own.
class TesterInboxView : public QWidget
{
    Q_OBJECT
public:
    explicit TesterInboxView(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }

    static constexpr int kMinimumWidth = 460;
    static constexpr int kMinimumHeight = 420;

private:
    QTabWidget *m_tabs;
};

} // namespace tolvar
