#pragma once

// Return and Enter press a view's default button wherever the view is
// embedded: in a sheet, in a host's own window or on its own. The key
// reaches the view when no child took it (a multi-line editor keeps it for
// a line break, a line edit passes it on); a disabled or hidden default
// button makes the key do nothing, and the key goes no further (a dialog
// around the view does not act on it either).

#include <QAbstractButton>
#include <QObject>
#include <QPointer>

class QWidget;

namespace vnk {

class VNKDefaultButton : public QObject
{
    Q_OBJECT
public:
    // Owned by `view`.
    static VNKDefaultButton *install(QWidget *view, QAbstractButton *button);

    void setButton(QAbstractButton *button);
    QAbstractButton *button() const { return m_button; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VNKDefaultButton(QWidget *view, QAbstractButton *button);

    QPointer<QAbstractButton> m_button;
};

} // namespace vnk
