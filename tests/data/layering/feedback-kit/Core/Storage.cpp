#include "Core/Storage.h"
#include "Models/Record.h"
