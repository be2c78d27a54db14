#pragma once

#include "Services/Store/ScanProgressHooks.h"

namespace tolvar {

// The store's scan progress seam on the desktop: the one ScanProgressWindow.
class DesktopScanProgress final : public ScanProgressHooks
{
public:
    void show(TolvarStore &store) override;
    void close() override;
    bool isOpen() const override;
};

} // namespace tolvar
