// The tone-mapping fields that open the image shaders' push blocks. tmType picks the operator:
// 0 Reinhard (exposure bias, burn), 1 ACES (exposure bias), 2 filmic Hable (A to F, exposure
// bias, inverse white), 3 false colour (exposure bias, gamma).
#define TONEMAP_PREFIX                              \
    layout(offset = 0) vec2 reinhard;               \
    layout(offset = 8) vec2 falsecolor;             \
    layout(offset = 16) float acesExposureBias;     \
    layout(offset = 20) float filmicHable[8];       \
    layout(offset = 52) uint tmType;
