#pragma once

#include "rara/MStatus.h"

// Reports a failed host status at the caller's source position and lets the work go on.
#define KORVEL_RARA_REPORT(status)                                              \
    do {                                                                        \
        const MStatus korvelStatus_ = (status);                                 \
        if (korvelStatus_.error()) korvelStatus_.pAPIerror(__FILE__, __LINE__); \
    } while (0)
