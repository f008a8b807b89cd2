#pragma once

// The float images live with the rest of the image algebra.
#include "korvel/core/image/image_float.h"
