// Small colour functions the node types share: hue, HSV, black-body colour, and the random
// hue-and-value variation per shaded instance.
#include <algorithm>
#include <cmath>

#include "hl/random.h"
#include "korvel_nodes.h"

namespace hl::korvel_nodes {

namespace {

// Converts between RGB and hue, saturation and value, turns a temperature into a colour, and
// shifts a colour by a seeded random amount. The variation goes through HSV and back, so the two
// conversions must agree on hue in degrees from 0 up to 360.
constexpr double kTiny = 1e-12;

bool near(double a, double b) { return std::fabs(a - b) < kTiny; }

}  // namespace

// The largest channel picks the sector: (0.2, 0.6, 0.4) has green on top, so (0.4 - 0.2) / 0.4 *
// 60 + 120 = 150.
double rgbHue(double r, double g, double b) {
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    const double d = hi - lo;
    if (std::fabs(d) < kTiny) return 0;
    double hue;
    if (near(r, hi))
        hue = (g - b) * (1 / d) * 60;
    else if (near(g, hi))
        hue = (b - r) * (1 / d) * 60 + 120;
    else
        hue = (r - g) * (1 / d) * 60 + 240;
    return hue < 0 ? hue + 360 : hue;
}

hl::math::HsvT<double> rgbToHsv(const Rgba& c) {
    const double hi = std::max({c.r, c.g, c.b});
    const double lo = std::min({c.r, c.g, c.b});
    const double s = std::fabs(hi - lo) >= kTiny ? (hi - lo) / hi : 0;
    return {rgbHue(c.r, c.g, c.b), s, hi};
}

Rgba hsvToRgba(const hl::math::HsvT<double>& hsv) {
    const double c = hsv.v * hsv.s;
    const double m = hsv.v - c;
    if (std::fabs(c) < kTiny) return {m, m, m, 1};
    const double k = hsv.h * (1.0 / 60.0);
    // Hue 150, saturation 2/3, value 0.6: c is 0.4, m 0.2, k 2.5 and x 0.2, giving (0.2, 0.6,
    // 0.4).
    const double x = (1 - std::fabs(std::fmod(k, 2.0) - 1)) * c;
    double r, g, b;
    if (k < 1)
        r = c, g = x, b = 0;
    else if (k < 2)
        r = x, g = c, b = 0;
    else if (k < 3)
        r = 0, g = c, b = x;
    else if (k < 4)
        r = 0, g = x, b = c;
    else if (k < 5)
        r = x, g = 0, b = c;
    else
        r = c, g = 0, b = x;
    return {r + m, g + m, b + m, 1};
}

Rgba rgbaFromInts(int32_t r, int32_t g, int32_t b) { return {double(r), double(g), double(b), 1}; }

uint8_t channelToByte(double x) {
    if (x >= 254.4) return 255;
    if (!(x > 0)) return 0;  // NaN too
    // x is below 254.4 here, so the ceiling is at most 255 and fits the byte.
    return uint8_t(std::ceil(x + 0.5));
}

Rgba kelvinToRgb(uint16_t kelvin) {
    uint8_t red = 255, green = 255, blue = 255;
    const double t = kelvin * 0.01;
    // Exactly 6500 takes neither branch and stays white.
    if (kelvin > 6500) {
        red = channelToByte(351.97690566805693 + 0.114206453784165 * (t - 55) -
                            40.25366309332127 * std::log(t - 55));
        green = channelToByte(325.4494125711974 + 0.07943456536662342 * (t - 50) -
                              28.0852963507957 * std::log(t - 50));
    } else if (kelvin < 6500) {
        // Below 200 the logarithm gets a negative argument and yields NaN, which channelToByte
        // turns into 0.
        green = channelToByte(104.49216199393888 * std::log(t - 2) -
                              (0.44596950469579133 * (t - 2) + 155.25485562709179));
        blue = kelvin <= 2000 ? 0
                              : channelToByte(115.67994401066147 * std::log(t - 10) +
                                              0.8274096064007395 * (t - 10) - 254.76935184120902);
    }
    constexpr double kByte = 1.0 / 255.0;
    return {red * kByte, green * kByte, blue * kByte, 1};
}

Rgba applyColorVariation(const Rgba& colour, double e, uint64_t seed) {
    hl::PcgRng rng(seed);
    // k lies from 0.1 up to 0.9 and drives both hue and value. With k 0.3 and an amount of 0.5 the
    // hue moves by -36 degrees.
    const double k = 0.8 * rng.uniformDouble() + 0.1;
    const hl::math::HsvT<double> hsv = rgbToHsv(colour);
    double hue = hsv.h + (k - 0.5) * e * 360;
    if (hue < 0)
        hue += 360;
    else if (hue >= 360)
        hue -= 360;
    // Toward 1 for a positive amount, toward 0 for a negative one; less for saturated colours.
    const double room = e >= 0 ? 1 - hsv.v : hsv.v;
    // The same k and amount take value 0.6 at saturation 0.5 to 0.6 + 0.5 * 0.3 * 0.5 * 0.4 =
    // 0.63.
    const double value = std::clamp(hsv.v + e * k * (1 - hsv.s) * room, 0.0, 1.0);
    Rgba out = hsvToRgba({hue, hsv.s, value});
    out.a = colour.a;
    return out;
}

}  // namespace hl::korvel_nodes
