#include "UI/ErrorBoundary.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Core/ErrorObserver.h"
#include "UI/Release/ReleaseErrorScreens.h"
#include "UI/ScreenKit.h"

namespace halvik {

ErrorOverlayView::ErrorOverlayView(ErrorObserver *observer, bool *dismissed, QWidget *parent)
    : QWidget(parent), m_observer(observer), m_dismissed(dismissed)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(observer, &ErrorObserver::hasErrorsChanged, this, &ErrorOverlayView::refreshShown);
    refreshShown();
}

void ErrorOverlayView::refreshShown()
{
    const bool show = m_observer && m_observer->hasErrors() && !*m_dismissed;
    if (show && !m_screen) {
        m_screen = new ReleaseErrorScreen(m_observer, [this]() { retry(); }, this);
        layout()->addWidget(m_screen);
    }
    setVisible(show);
    if (show && !m_shown) {
        // While the screen is up the bucket records nothing new.
        QPointer<ErrorObserver> observer = m_observer;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [observer]() {
                if (observer)
                    observer->pause();
            },
            Qt::QueuedConnection);
    }
    m_shown = show;
}

void ErrorOverlayView::retry()
{
    // Two independent tasks; the overlay hides once the refresh has run.
    QPointer<ErrorObserver> observer = m_observer;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [observer]() {
            if (observer)
                observer->clearErrors();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [observer]() {
            if (observer)
                observer->resume();
        },
        Qt::QueuedConnection);
    *m_dismissed = false;
}

ErrorBoundary::ErrorBoundary(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    m_layout = new QStackedLayout(this);
    m_layout->setStackingMode(QStackedLayout::StackAll);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(content);
    // A view wrapped before the kit is configured gets its overlay when the
    // kit arrives, so errors after that show the screen too.
    ScreenKit::whenInstalled(this, [this]() { attachOverlay(); });
}

void ErrorBoundary::attachOverlay()
{
    const ScreenKit::Link *kit = ScreenKit::current();
    if (!kit || !kit->observer || m_overlay)
        return;
    m_overlay = new ErrorOverlayView(kit->observer, &m_dismissed, this);
    m_layout->addWidget(m_overlay);
    m_layout->setCurrentWidget(m_overlay);
    // Adding it to the stack shows it; only errors may.
    m_overlay->setVisible(kit->observer->hasErrors());
}

ErrorBoundary *halvikErrorBoundary(QWidget *content, QWidget *parent)
{
    return new ErrorBoundary(content, parent);
}

} // namespace halvik
