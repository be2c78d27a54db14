#pragma once

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitOverview.h"

namespace tolvar {

// The Potenzial tab: the idea and problem radars of the potential
// assessment, or its call to action while the project has none.
class PotenzialTab : public CockpitPage
{
    Q_OBJECT
public:
    PotenzialTab(TolvarStore &store, const TolvarStore::FolderCache &project, QWidget *parent = nullptr);
};

} // namespace tolvar
