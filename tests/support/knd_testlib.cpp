// A small knl module for the node-library tests: a knd text, libInit/libFree counters, Init/Free
// pairs, entry points inherited through bases and an enumeration provider.
#include "hl/export.h"
#include "hl/string_vector.h"

namespace {
int g_inits = 0;
int g_frees = 0;
int g_nodeInits = 0;
int g_prepCalls = 0;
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
        },
        "ktBase": {"inputs": {"size": {"type": "real", "value": 1}}},
        "ktHalf": {"bases": ["ktBase"]},
        "ktWatch": {"bases": ["ktBase"]},
        "ktMod": {"bases": ["ktHalf"]}
    })";
}

HL_C_API int libInit() { return ++g_inits, 0; }
HL_C_API int libFree() { return ++g_frees, 0; }
HL_C_API int ktInitCount() { return g_inits; }
HL_C_API int ktFreeCount() { return g_frees; }

HL_C_API bool ktLampInit(void*, void**) { return true; }
HL_C_API bool ktLampFree(void*, void**) { return true; }

// ktBase keeps an int record as its user data; the others inherit or add one function each.
HL_C_API bool ktBaseInit(void*, void** data) {
    ++g_nodeInits;
    *data = new int(7);
    return true;
}
HL_C_API bool ktBaseFree(void*, void** data) {
    delete static_cast<int*>(*data);
    *data = nullptr;
    return true;
}
HL_C_API bool ktBasePrep(void*, void* data) { return ++g_prepCalls, data != nullptr; }
HL_C_API bool ktHalfInit(void*, void**) { return false; }
HL_C_API bool ktWatchChanged(void*, void*) { return false; }
HL_C_API bool ktModModify(void*, unsigned* flags, void*) { return *flags == 0; }
HL_C_API int ktNodeInitCount() { return g_nodeInits; }
HL_C_API int ktPrepCount() { return g_prepCalls; }

HL_C_API void ktLamp_enumValues(hl::StringVector* values) {
    values->push_back(hl::String("dim"));
    values->push_back(hl::String("bright"));
}
