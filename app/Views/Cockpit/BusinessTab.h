#pragma once

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitOverview.h"

namespace tolvar {

// The Business tab: the business radar of the potential assessment (or the
// button that starts it), then whether the project is worth it.
class BusinessTab : public CockpitPage
{
    Q_OBJECT
public:
    BusinessTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent = nullptr);
};

} // namespace tolvar
