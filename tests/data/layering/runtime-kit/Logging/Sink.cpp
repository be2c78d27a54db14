#include "Core/Thing.h"
#include "Sync/Client.h"
