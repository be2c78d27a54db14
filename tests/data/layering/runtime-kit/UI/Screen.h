#pragma once

#include "Core/Storage.h"
