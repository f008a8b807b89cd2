// The tone-mapping operators in XYZ and the pixel scaling shared by the image shaders. Needs the
// push block `ctes` with TONEMAP_PREFIX.
#include "color_matrices.glsl"

vec3 xyzToRgb(vec3 v) {
    return vec3(dot(kLinearSrgbFromXyzRow0, v), dot(kLinearSrgbFromXyzRow1, v),
                dot(kLinearSrgbFromXyzRow2, v));
}

vec3 rgbToXyz(vec3 v) {
    return vec3(dot(kXyzFromLinearSrgbRow0, v), dot(kXyzFromLinearSrgbRow1, v),
                dot(kXyzFromLinearSrgbRow2, v));
}

vec3 tonemapReinhard(vec3 xyz) {
    xyz *= ctes.reinhard.x;
    const float scale = (1.0 + xyz.y * ctes.reinhard.y) / (1.0 + xyz.y);
    return xyz * scale;
}

vec3 tonemapAces(vec3 xyz) {
    vec3 rgb = xyzToRgb(xyz * ctes.acesExposureBias);
    rgb = vec3(dot(vec3(0.59719, 0.35458, 0.04823), rgb), dot(vec3(0.07600, 0.90834, 0.01566), rgb),
               dot(vec3(0.02840, 0.13383, 0.83777), rgb));
    rgb = (rgb * (rgb + 0.0245786) - 0.000090537) / (rgb * (0.983729 * rgb + 0.4329510) + 0.238081);
    rgb = vec3(dot(vec3(1.60475, -0.53108, -0.07367), rgb),
               dot(vec3(-0.10208, 1.10813, -0.00605), rgb),
               dot(vec3(-0.00327, -0.07276, 1.07602), rgb));
    return rgbToXyz(rgb);
}

vec3 tonemapFilmicHable(vec3 xyz) {
    const float A = ctes.filmicHable[0], B = ctes.filmicHable[1], C = ctes.filmicHable[2];
    const float D = ctes.filmicHable[3], E = ctes.filmicHable[4], F = ctes.filmicHable[5];
    // Negative channels stop at 0, as on the CPU: the curve has a pole below 0.
    const vec3 x = max(xyzToRgb(xyz) * ctes.filmicHable[6], vec3(0.0));
    const vec3 h = (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
    return rgbToXyz(h) * ctes.filmicHable[7];
}

// Hue in degrees, six sectors.
vec3 hsvToRgb(float hue, float s, float v) {
    const float chroma = s * v;
    const float h = hue / 60.0;
    const float second = chroma * (1.0 - abs(mod(h, 2.0) - 1.0));
    vec3 rgb;
    if (h < 1.0) {
        rgb = vec3(chroma, second, 0.0);
    } else if (h < 2.0) {
        rgb = vec3(second, chroma, 0.0);
    } else if (h < 3.0) {
        rgb = vec3(0.0, chroma, second);
    } else if (h < 4.0) {
        rgb = vec3(0.0, second, chroma);
    } else if (h < 5.0) {
        rgb = vec3(second, 0.0, chroma);
    } else {
        rgb = vec3(chroma, 0.0, second);
    }
    return rgb + (v - chroma);
}

vec3 tonemapFalseColor(vec3 xyz) {
    // pow of a negative base is undefined; negative luminance shows black.
    const float y = pow(max(xyz.y * ctes.falsecolor.x, 0.0), ctes.falsecolor.y);
    vec3 colour;
    if (y < 0.1) {
        colour = max(0.0, 10.0 * y) * hsvToRgb(240.0, 1.0, 1.0);
    } else {
        const float hue = y < 1.0 ? 240.0 + (60.0 - 240.0) * (y - 0.1) / 0.9
                                  : 60.0 * (1.0 - (min(y, 2.0) - 1.0));
        colour = hsvToRgb(hue, 1.0, 1.0);
    }
    return rgbToXyz(colour);
}

// The tone-mapped colour as linear RGB.
vec3 tonemapToRgb(vec3 xyz) {
    vec3 mapped;
    switch (ctes.tmType) {
        case 1u: mapped = tonemapAces(xyz); break;
        case 2u: mapped = tonemapFilmicHable(xyz); break;
        case 3u: mapped = tonemapFalseColor(xyz); break;
        default: mapped = tonemapReinhard(xyz); break;
    }
    return xyzToRgb(mapped);
}

// The factor that gives a pixel's XYZ sum the merged luminance of its cells.
float yFactor(vec3 s, float factor) { return s.y > 1e-24 ? factor / s.y : 0.0; }

vec3 readXyz(uint pixel) {
    return vec3(vXyz1x1.v[3 * pixel], vXyz1x1.v[3 * pixel + 1], vXyz1x1.v[3 * pixel + 2]);
}
