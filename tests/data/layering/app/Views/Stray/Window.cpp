#include "Models/Record.h"
