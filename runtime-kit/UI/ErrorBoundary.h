#pragma once

#include <QPointer>
#include <QWidget>

#include "Core/ErrorObserver.h"

class QStackedLayout;

namespace halvik {


class ReleaseErrorScreen;

// Shows the release error screen while the kit holds errors and pauses
// recording while it is up; its retry clears the errors and resumes.
class ErrorOverlayView : public QWidget
{
    Q_OBJECT
public:
    ErrorOverlayView(ErrorObserver *observer, bool *dismissed, QWidget *parent = nullptr);

    bool isShowingScreen() const { return m_screen != nullptr && isVisible(); }
    ReleaseErrorScreen *screen() const { return m_screen; }
    // The screen's action: clear, resume, not dismissed.
    void retry();

private:
    // Shows or hides the screen from the observer's values.
    void refreshShown();

    QPointer<ErrorObserver> m_observer;
    bool *m_dismissed;
    ReleaseErrorScreen *m_screen = nullptr;
    bool m_shown = false;
};

// Lays the overlay over a host's view. Until the kit is configured there is
// no overlay and the view shows alone; the overlay comes with the kit.
class ErrorBoundary : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorBoundary(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    ErrorOverlayView *overlay() const { return m_overlay; }

private:
    void attachOverlay();

    QWidget *m_content;
    ErrorOverlayView *m_overlay = nullptr;
    QStackedLayout *m_layout;
    bool m_dismissed = false;
};

// Wraps `content` in an error boundary, which takes it over.
ErrorBoundary *halvikErrorBoundary(QWidget *content, QWidget *parent = nullptr);

} // namespace halvik
