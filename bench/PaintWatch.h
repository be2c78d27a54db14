#pragma once

// Benchmarks' watch for the first paint a user would see of a widget.

#include <QApplication>
#include <QEvent>
#include <QObject>

// Whether a widget of the given class or object name, or a child of one,
// has been painted on screen since the watch began. A text view paints on
// its viewport, a page inside its frame: hence the children.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const char *name) : m_name(name) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_painted && event->type() == QEvent::Paint) {
            for (QObject *at = watched; at && !m_painted; at = at->parent())
                m_painted = at->inherits(m_name) || at->objectName() == QLatin1String(m_name);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const char *m_name;
    bool m_painted = false;
};
