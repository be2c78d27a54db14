/*
 * Ties a window-modal dialog to a shared Boolean. A change of the binding reaches the presenter,
 * which asks the factory for a fresh screen on true and tears the dialog down on false. Esc and
 * the close button travel the other way: they only run the screen's way out, and the dialog goes
 * once that has set the binding false. The dialog's own reject and close paths take effect only
 * after dismiss().
 */
#include "UI/VNKSheet.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace vnk {

void SheetBinding::set(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT changed(value);
}

SheetDialog::SheetDialog(QWidget *host, SheetContent content) : QDialog(host), m_view(content.view), m_wayOut(std::move(content.wayOut))
{
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("vnkSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    if (m_view)
        layout->addWidget(m_view);
}

void SheetDialog::dismiss()
{
    // Set before done(), so that a reject or close event arriving from now on gets QDialog's
    // normal handling instead of running the way out again.
    m_dismissing = true;
    QDialog::done(QDialog::Rejected);
}

void SheetDialog::reject()
{
    if (m_dismissing) {
        QDialog::reject();
        return;
    }
    // Esc: the screen decides, through its callback, whether the sheet goes.
    if (m_wayOut)
        m_wayOut();
}

void SheetDialog::closeEvent(QCloseEvent *event)
{
    if (m_dismissing) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_wayOut)
        m_wayOut();
}

SheetPresenter::SheetPresenter(QWidget *host, SheetBinding *binding, SheetFactory factory)
    : QObject(host), m_host(host), m_binding(binding), m_factory(std::move(factory))
{
    connect(binding, &SheetBinding::changed, this, &SheetPresenter::follow);
    // A binding that goes away takes its sheet with it.
    connect(binding, &QObject::destroyed, this, &SheetPresenter::close);
    // Queued, so the creator can still connect to presented() first; the value is read again on
    // delivery because it may have changed by then.
    if (binding->value())
        QMetaObject::invokeMethod(this, [this] { follow(m_binding && m_binding->value()); }, Qt::QueuedConnection);
}

SheetPresenter::~SheetPresenter()
{
    close();
}

void SheetPresenter::follow(bool value)
{
    if (value)
        present();
    else
        close();
}

void SheetPresenter::present()
{
    if (m_dialog || !m_host || !m_factory)
        return;
    QPointer<SheetBinding> binding = m_binding;
    SheetContent content = m_factory([binding] {
        if (binding)
            binding->set(false);
    });
    m_dialog = new SheetDialog(m_host, std::move(content));
    m_dialog->open();
    Q_EMIT presented(m_dialog->view());
}

void SheetPresenter::close()
{
    if (!m_dialog)
        return;
    SheetDialog *dialog = m_dialog;
    // Cleared first, so a nested close() finds nothing to do. Deletion is deferred because this
    // often runs inside a click handler of the dialog's own screen.
    m_dialog = nullptr;
    dialog->dismiss();
    dialog->deleteLater();
}

SheetPresenter *vnkSheet(QWidget *host, SheetBinding *isPresented, SheetFactory factory)
{
    return new SheetPresenter(host, isPresented, std::move(factory));
}

} // namespace vnk
