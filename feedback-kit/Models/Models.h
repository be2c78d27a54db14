#pragma once

// The kit's configuration, error, JSON value and every wire record.
#include "Models/AnyCodable.h"
#include "Models/AuthModels.h"
#include "Models/BugReportModels.h"
#include "Models/InboxModels.h"
#include "Core/KitErrors.h"
#include "Models/KnowledgeModels.h"
#include "Models/ServiceModels.h"
#include "Models/SummaryModels.h"
#include "Models/TaskModels.h"
#include "Config/VantelKitConfig.h"
