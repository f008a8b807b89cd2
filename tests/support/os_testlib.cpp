// A tiny shared library that the dynamic-library tests load.
extern "C" __attribute__((visibility("default"))) int korvelTestLibAnswer() { return 42; }
