/*
 * Forwards the store's progress calls to ScanProgressWindow's static functions; show() takes the
 * delayed opening, showSoon().
 */
#include "Views/Shell/DesktopScanProgress.h"

#include "Views/Shell/ScanProgressWindow.h"

namespace tolvar {

void DesktopScanProgress::show(TolvarStore &store)
{
    ScanProgressWindow::showSoon(store);
}

void DesktopScanProgress::close()
{
    ScanProgressWindow::close();
}

bool DesktopScanProgress::isOpen() const
{
    return ScanProgressWindow::isOpen();
}

} // namespace tolvar
