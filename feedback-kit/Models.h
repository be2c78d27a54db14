#pragma once

// The kit's configuration, error, JSON value and every wire record.
#include "AnyCodable.h"
#include "AuthModels.h"
#include "BugReportModels.h"
#include "InboxModels.h"
#include "KitErrors.h"
#include "KnowledgeModels.h"
#include "ServiceModels.h"
#include "SummaryModels.h"
#include "TaskModels.h"
#include "VantelKitConfig.h"
