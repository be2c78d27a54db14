#pragma once

// Sheets: a host shows one of the kit's screens in a window-modal dialog
// while a two-way Boolean binding is true. The screen closes the sheet only
// through its own callback, which sets the binding false; Esc and the
// dialog's close button run the screen's own way out (its close or "not
// now" action) instead of closing the dialog behind the binding's back.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vnk {

// The Boolean a host and a sheet share: `changed` whenever its value
// changes (setting the same value again says nothing).
class SheetBinding : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE set NOTIFY changed)
public:
    explicit SheetBinding(bool value = false, QObject *parent = nullptr) : QObject(parent), m_value(value) {}
    bool value() const { return m_value; }
    void set(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    bool m_value;
};

// A new screen for one presentation: the view and what Esc or the close
// button run on it. `dismiss` sets the binding false; the factory hands it
// to the screen as its callback.
struct SheetContent {
    QWidget *view = nullptr;
    std::function<void()> wayOut;
};
using SheetFactory = std::function<SheetContent(std::function<void()> dismiss)>;

// The dialog of one presentation: it closes only when the presenter says so.
class SheetDialog : public QDialog
{
    Q_OBJECT
public:
    SheetDialog(QWidget *host, SheetContent content);
    QWidget *view() const { return m_view; }
    // Closes for good (the binding went false).
    void dismiss();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_view;
    std::function<void()> m_wayOut;
    bool m_dismissing = false;
};

// Watches one binding for one host: a new screen in a new dialog each time
// the binding turns true (and at once when it is true already), the dialog
// closed when it turns false. Owned by the host.
class SheetPresenter : public QObject
{
    Q_OBJECT
public:
    SheetPresenter(QWidget *host, SheetBinding *binding, SheetFactory factory);
    ~SheetPresenter() override;

    SheetBinding *binding() const { return m_binding; }
    SheetDialog *dialog() const { return m_dialog; }

Q_SIGNALS:
    // A new screen is on show, in `dialog`.
    void presented(QWidget *view);

private:
    void follow(bool value);
    void present();
    void close();

    QPointer<QWidget> m_host;
    QPointer<SheetBinding> m_binding;
    SheetFactory m_factory;
    QPointer<SheetDialog> m_dialog;
};

// Attaches a sheet of any screen to `host`.
SheetPresenter *vnkSheet(QWidget *host, SheetBinding *isPresented, SheetFactory factory);

// The sheet of a screen built from its close callback, whose way out is
// that callback as the screen holds it (`onClose()`).
template <class View>
SheetPresenter *vnkClosingSheet(QWidget *host, SheetBinding *isPresented)
{
    return vnkSheet(host, isPresented, [](std::function<void()> dismiss) {
        auto *view = new View(dismiss);
        QPointer<View> guard(view);
        return SheetContent{view, [guard] {
                                if (!guard)
                                    return;
                                const std::function<void()> close = guard->onClose();
                                if (close)
                                    close();
                            }};
    });
}

} // namespace vnk
