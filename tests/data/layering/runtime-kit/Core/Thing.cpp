#include "Core/Thing.h"

#include "UI/Screen.h"
