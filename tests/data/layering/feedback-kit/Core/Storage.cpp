#include "Storage.h"
#include "Models/Record.h"
