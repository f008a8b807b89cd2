#pragma once

// Marks a declaration as part of the public SDK. Everything else in the library is hidden.
#define HL_API __attribute__((visibility("default")))

// Plain, undecorated exports (factories, counters, node functions).
#define HL_C_API extern "C" HL_API
