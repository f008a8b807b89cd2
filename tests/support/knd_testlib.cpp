// A small knl module for the node-library tests: a knd text, libInit/libFree counters, one
// Init/Free pair and an enumeration provider.
#include "hl/export.h"
#include "hl/string_vector.h"

namespace {
int g_inits = 0;
int g_frees = 0;
}  // namespace

HL_C_API const char* kndText() {
    return R"({
        "libInfo": {"name": "Test Nodes", "prefix": "kt", "version": "1.0.0.0",
                    "sdkVersion": "26.4.0.0"},
        "ktLamp": {
            "inputs": {
                "power": {"type": "real", "value": 2.5},
                "mode": {"type": "int", "enum": {"values": "ktLamp_enumValues"}}
            }
        }
    })";
}

HL_C_API int libInit() { return ++g_inits, 0; }
HL_C_API int libFree() { return ++g_frees, 0; }
HL_C_API int ktInitCount() { return g_inits; }
HL_C_API int ktFreeCount() { return g_frees; }

HL_C_API bool ktLampInit(void*, void**) { return true; }
HL_C_API bool ktLampFree(void*, void**) { return true; }

HL_C_API void ktLamp_enumValues(hl::StringVector* values) {
    values->push_back(hl::String("dim"));
    values->push_back(hl::String("bright"));
}
