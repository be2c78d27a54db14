#pragma once

// The tester's overview: the open session's numbers, points and rank, the
// last weekly reports with their payouts, and links to the tester's lists,
// which open inside the dashboard with a way back. Everything is read
// anew, one call after the other, each time the overview comes on screen,
// through the kit started at that moment (none: the empty texts, no call).

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Models/ServiceModels.h"
#include "Models/SummaryModels.h"
#include "Client/VantelKit.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vnk {

class VNKTesterDashboardView : public QWidget
{
    Q_OBJECT
public:
    explicit VNKTesterDashboardView(std::function<void()> onClose, QWidget *parent = nullptr);

    const std::function<void()> &onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    // "dashboard", or the open list's: my-bugs, notifications, retests,
    // tasks, session-details.
    QString pageName() const;
    // The list on show, or null on the overview.
    QWidget *openPage() const;
    bool isLoaded() const { return m_loaded; }

    // "€12.50": two decimals, a point, no grouping, whatever the locale.
    static QString payoutText(double euros);
    // The first ten characters of each stamp, joined by " – ".
    static QString periodText(const QString &start, const QString &end);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Link {
        QString name;
        QString page;
        QString title;
        std::function<QWidget *()> make;
    };

    void open(const Link &link);
    void back();
    void refresh();
    QWidget *row(const QString &label, const QString &value, QWidget *parent);
    static QCoro::Task<void> load(QPointer<VNKTesterDashboardView> view);

    std::function<void()> m_onClose;
    std::optional<TesterPointsResult> m_points;
    QList<WeeklySummaryResponse> m_submissions;
    std::optional<VantelKit::SessionSnapshot> m_snapshot;
    bool m_loaded = false;

    QStackedWidget *m_stack;
    QWidget *m_overview;
    QLabel *m_title;
    QPushButton *m_back;
    QPushButton *m_close;
    QVBoxLayout *m_period;
    QVBoxLayout *m_pointsBox;
    QVBoxLayout *m_reports;
    QString m_openPage;
};

} // namespace vnk
