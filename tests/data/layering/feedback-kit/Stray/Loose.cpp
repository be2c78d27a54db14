#include "../Core/Storage.h"
