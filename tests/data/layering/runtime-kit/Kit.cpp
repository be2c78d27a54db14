#include "../feedback-kit/Core/Storage.h"
