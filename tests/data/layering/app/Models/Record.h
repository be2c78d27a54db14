#pragma once

#include "Services/Core/Helper.h"
