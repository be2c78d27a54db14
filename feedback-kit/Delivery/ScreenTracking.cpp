/*
 * Passes screen names to one sink shared by the whole process, from direct calls or from an event
 * filter on a widget.
 */
#include "Delivery/ScreenTracking.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vnk {

namespace {
ScreenTracking::Sink &sink()
{
    static ScreenTracking::Sink s;
    return s;
}

class ScreenFilter : public QObject
{
public:
    ScreenFilter(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show && !event->spontaneous())
            ScreenTracking::trackScreen(m_name);
        // False lets the widget handle the event as usual.
        return false;
    }

private:
    QString m_name;
};
} // namespace

void ScreenTracking::setSink(Sink s)
{
    sink() = std::move(s);
}

void ScreenTracking::trackScreen(const QString &name)
{
    QTimer::singleShot(0, [name] {
        // The sink is looked up when the timer fires, so one set after the call still gets the
        // name.
        if (sink())
            sink()(name);
    });
}

void vnkScreen(QWidget *widget, const QString &name)
{
    if (!widget)
        return;
    // The widget is the filter's parent and deletes it.
    widget->installEventFilter(new ScreenFilter(name, widget));
}

} // namespace vnk
