#include "../feedback-kit/Storage.h"
