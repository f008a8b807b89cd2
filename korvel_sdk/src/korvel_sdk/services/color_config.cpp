#include "korvel_sdk/color_config.h"

#include <OpenColorIO/OpenColorIO.h>
#include <OpenImageIO/fmath.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/path.h"
#include "hl/platform/module_path.h"
#include "korvel_sdk/color_processing.h"

namespace OCIO = OCIO_NAMESPACE;

namespace {

// Transfer functions in single precision; each value is converted on its own.
inline float srgbToLinear(float c) {
    return c > 0.04045f ? std::pow(c * 0.94786733f + 0.052132703f, 2.4f) : c * 0.07739938f;
}
inline float linearToSrgb(float c) {
    return c > 0.0031308f ? 1.055f * std::pow(c, 0.41666666f) - 0.055f : 12.92f * c;
}
inline float rec709ToLinear(float c) {
    return c >= 0.081f ? std::pow(c * 0.9099181f + 0.09008189f, 2.2222223f) : c * 0.22222222f;
}
inline float linearToRec709(float c) {
    return c >= 0.018f ? 1.099f * std::pow(c, 0.45f) - 0.099f : 4.5f * c;
}

// The fast power of the common packed layout; the same thresholds and linear segments.
inline float srgbToLinearFast(float c) {
    return c > 0.04045f ? OIIO::fast_pow_pos(c * 0.94786733f + 0.052132703f, 2.4f)
                        : c * 0.07739938f;
}
inline float linearToSrgbFast(float c) {
    return c > 0.0031308f ? 1.055f * OIIO::fast_pow_pos(c, 0.41666666f) - 0.055f : 12.92f * c;
}

// Visits the colour channels (at most three) of every pixel; further channels are never touched.
template <class F>
void applyToColors(float* data, int width, int height, int channels, OIIO::stride_t chanStride,
                   OIIO::stride_t xStride, OIIO::stride_t yStride, F f) {
    const int n = std::min(channels, 3);
    char* base = reinterpret_cast<char*>(data);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char* px = base + y * yStride + x * xStride;
            for (int c = 0; c < n; ++c) {
                float* v = reinterpret_cast<float*>(px + c * chanStride);
                *v = f(*v);
            }
        }
    }
}

}  // namespace

// The four built-in processors: the common conversions need no configuration.
class ColorProcessor_sRGB_to_linear final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanStride,
               OIIO::stride_t xStride, OIIO::stride_t yStride) const override {
        if (channels >= 3 && chanStride == 4) {
            applyToColors(data, width, height, channels, chanStride, xStride, yStride,
                          srgbToLinearFast);
        } else {
            applyToColors(data, width, height, channels, chanStride, xStride, yStride,
                          srgbToLinear);
        }
    }
};

class ColorProcessor_linear_to_sRGB final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanStride,
               OIIO::stride_t xStride, OIIO::stride_t yStride) const override {
        if (channels >= 3 && chanStride == 4) {
            applyToColors(data, width, height, channels, chanStride, xStride, yStride,
                          linearToSrgbFast);
        } else {
            applyToColors(data, width, height, channels, chanStride, xStride, yStride,
                          linearToSrgb);
        }
    }
};

class ColorProcessor_Rec709_to_linear final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanStride,
               OIIO::stride_t xStride, OIIO::stride_t yStride) const override {
        applyToColors(data, width, height, channels, chanStride, xStride, yStride, rec709ToLinear);
    }
};

class ColorProcessor_linear_to_Rec709 final : public OIIO::ColorProcessor {
public:
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanStride,
               OIIO::stride_t xStride, OIIO::stride_t yStride) const override {
        applyToColors(data, width, height, channels, chanStride, xStride, yStride, linearToRec709);
    }
};

namespace hl::korvel_sdk {

namespace {

const char* const kStudioConfig = "ocio://studio-config-latest";

// One configuration with the colour-space list made from it; never changed once published.
struct ColorState {
    std::shared_ptr<OIIO::ColorConfig> config;
    std::vector<std::string> spaces;
};

std::mutex g_stateMutex;  // guards g_state (the pointer, not the state)
std::shared_ptr<const ColorState> g_state;
std::mutex g_resetMutex;  // one reload at a time

// OpenColorIO prints nothing for the rest of the process.
void quietOcio() {
    static std::once_flag once;
    std::call_once(once, [] { OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_NONE); });
}

bool equalsNoCase(const String& a, const char* b) { return a.compare(String(b), true) == 0; }

std::shared_ptr<const ColorState> loadState(String config) {
    quietOcio();
    if (config.isEmpty()) config = kStudioConfig;
    // OpenColorIO 2.1 has no built-in configurations: ours stands in for the studio one.
    const String file =
        equalsNoCase(config, kStudioConfig) ? impl::builtinOcioConfigPath() : config;
    auto state = std::make_shared<ColorState>();
    state->config = std::make_shared<OIIO::ColorConfig>(std::string(file.buf()));
    if (state->config->has_error()) {
        std::string err = state->config->geterror();
        if (err.empty()) err = OIIO::geterror();
        if (!err.empty()) logError("OIIO failed to reset OCIO: %s", err.c_str());
    }
    state->spaces = {"linear", "sRGB", "Rec709"};
    const int n = state->config->getNumColorSpaces();
    for (int i = 0; i < n; ++i) {
        const char* name = state->config->getColorSpaceNameByIndex(i);
        if (!name) continue;
        const std::string s = name;
        if (s == "default" || s == "rgb" || s == "RGB") continue;
        const bool listed = std::any_of(
            state->spaces.begin(), state->spaces.end(),
            [&](const std::string& e) { return String::compare(e.c_str(), name, true) == 0; });
        if (!listed) state->spaces.push_back(s);
    }
    return state;
}

std::shared_ptr<const ColorState> currentState() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    if (!g_state) g_state = loadState(String());
    return g_state;
}

template <class F>
math::Rgbad mapRgb(math::Rgbad c, F f) {
    return {double(f(float(c.r))), double(f(float(c.g))), double(f(float(c.b))), c.a};
}

const OIIO::ColorProcessorHandle& builtinProcessor(int which) {
    static const OIIO::ColorProcessorHandle procs[4] = {
        std::make_shared<ColorProcessor_sRGB_to_linear>(),
        std::make_shared<ColorProcessor_linear_to_sRGB>(),
        std::make_shared<ColorProcessor_Rec709_to_linear>(),
        std::make_shared<ColorProcessor_linear_to_Rec709>(),
    };
    return procs[which];
}

}  // namespace

namespace impl {

String builtinOcioConfigPath() {
    const std::string lib = platform::selfModulePath();
    const size_t slash = lib.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : lib.substr(0, slash);
    return String((dir + "/korvel_data/ocio/config.ocio").c_str());
}

OIIO::ColorProcessorHandle createColorProcessor(const OIIO::ColorConfig& config, String from,
                                                String to, String contextKey, String contextValue) {
    if (equalsNoCase(from, "sRGB") && equalsNoCase(to, "linear")) return builtinProcessor(0);
    if (equalsNoCase(from, "linear") && equalsNoCase(to, "sRGB")) return builtinProcessor(1);
    if (equalsNoCase(from, "Rec709") && equalsNoCase(to, "linear")) return builtinProcessor(2);
    if (!equalsNoCase(from, "linear") || !equalsNoCase(to, "Rec709")) {
        quietOcio();
        return config.createColorProcessor(from.buf(), to.buf(), contextKey.buf(),
                                           contextValue.buf());
    }
    return builtinProcessor(3);
}

std::shared_ptr<const OIIO::ColorConfig> sharedColorConfig() { return currentState()->config; }

void resetOcioConfig(String config) {
    std::lock_guard<std::mutex> reset(g_resetMutex);
    // Loaded outside the state lock: readers keep using the old snapshot meanwhile.
    std::shared_ptr<const ColorState> next = loadState(config);
    std::lock_guard<std::mutex> lock(g_stateMutex);
    g_state = std::move(next);
}

}  // namespace impl

StringVector ColorConfig::colorSpaces() {
    const std::shared_ptr<const ColorState> state = currentState();
    StringVector out;
    for (const std::string& s : state->spaces) out.push_back(String(s.c_str()));
    return out;
}

String ColorConfig::findColorSpace(String name) {
    const String wanted = name.trim();
    if (equalsNoCase(wanted, "linear")) return String("linear");
    const std::shared_ptr<const ColorState> state = currentState();
    for (const std::string& s : state->spaces) {
        if (String(s.c_str()).trim().compare(wanted, true) == 0) return String(s.c_str());
    }
    return String();
}

String ColorConfig::parseColorSpace(String text, bool fallbackToExtension) {
    quietOcio();
    // OpenColorIO's current configuration; without strict parsing it answers its default space
    // for any text, so only a name that occurs in the text counts.
    try {
        OCIO::ConstConfigRcPtr current = OCIO::GetCurrentConfig();
        if (current) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            const char* found = current->parseColorSpaceFromString(text.buf());
#pragma GCC diagnostic pop
            const String name(found);
            if (!name.isEmpty() && !equalsNoCase(name, "default") && text.contains(name, true)) {
                return name;
            }
        }
    } catch (const std::exception&) {
        // No usable current configuration: the shared one answers below.
    }
    const std::shared_ptr<const ColorState> state = currentState();
    const std::string found(state->config->parseColorSpaceFromString(text.buf()));
    if (!found.empty() && String::compare(found.c_str(), "default", true) != 0) {
        return String(found.c_str());
    }
    if (!fallbackToExtension) return String();
    const std::string t = text.buf();
    const size_t dot = t.rfind('.');
    std::string ext;
    if (dot != std::string::npos && t.find_first_of("/\\", dot) == std::string::npos) {
        ext = t.substr(dot + 1);
        for (char& c : ext) c = String::toLower(c);
    }
    return (ext == "png" || ext == "jpg" || ext == "tga" || ext == "bmp") ? String("sRGB")
                                                                          : String("linear");
}

String ColorConfig::loadOcioConfig(String spec) {
    String message;
    // 1. A configuration named by URI.
    if (spec.startsWith("ocio://", true)) {
        impl::resetOcioConfig(spec);
        return String::format("Using specified OCIO config: %s", spec.buf());
    }
    // 2. A file.
    if (!spec.isEmpty()) {
        if (fs::isFile(spec)) {
            const String path = Path::canonical(spec);
            impl::resetOcioConfig(path);
            return String::format("Using specified OCIO config: %s", path.buf());
        }
        message = String::format("The specified OCIO config file was not found: %s",
                                 Path::normalize(spec).buf());
    }
    // 3. An environment variable named by spec ("$NAME", "%NAME%" or the bare name).
    const String var = spec.trimChars("$%", "%");
    if (!var.isEmpty()) {
        const String value = os::getEnv(var);
        if (!value.isEmpty() && fs::isFile(value)) {
            const String path = Path::canonical(value);
            impl::resetOcioConfig(path);
            return String::format("Using %s according to the '%s' env var.", path.buf(), var.buf());
        }
        message =
            value.isEmpty()
                ? String::format("'%s' env var not set, will use built-in color spaces.", var.buf())
                : String::format("Error: no OCIO config found at '%s' env var path: %s", var.buf(),
                                 Path::normalize(value).buf());
    }
    // 4. "ocio.txt" in the user folder names the file.
    const String txt = fs::korvelUserDir(true) + "/ocio.txt";
    if (fs::isFile(txt)) {
        const String txtPath = Path::canonical(txt);
        FILE* f = fs::Fopen(txt, "rb");
        if (!f) {
            message =
                String::format("Error: found %s but failed to open it for reading.", txtPath.buf());
        } else {
            std::string content;
            char chunk[4096];
            uint64_t n;
            while ((n = fs::Fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
            fs::Fclose(f);
            const String named = String(content.c_str()).trim();
            if (!named.isEmpty() && fs::isFile(named)) {
                const String path = Path::canonical(named);
                impl::resetOcioConfig(path);
                return String::format("Using OCIO config %s according to %s.", path.buf(),
                                      txtPath.buf());
            }
            message =
                String::format("Error: read %s but could not find the OCIO config it specifies: %s",
                               txtPath.buf(), Path::normalize(named).buf());
        }
    }
    // 5. The OCIO variable.
    const String ocio = os::getEnv("OCIO");
    if (!ocio.isEmpty() && fs::isFile(ocio)) {
        const String path = Path::canonical(ocio);
        impl::resetOcioConfig(path);
        return String::format("Using %s according to the 'OCIO' env var.", path.buf());
    }
    // 6. The built-in configuration.
    if (message.isEmpty()) message = "No OCIO config found, will use built-in color spaces.";
    impl::resetOcioConfig(String());
    return message;
}

math::Rgbad ColorConfig::transform(math::Rgbad color, String from, String to) {
    if (from.compare(to, true) == 0) return color;
    if (equalsNoCase(to, "linear") && equalsNoCase(from, "srgb"))
        return mapRgb(color, srgbToLinear);
    if (equalsNoCase(to, "linear") && equalsNoCase(from, "rec709")) {
        return mapRgb(color, rec709ToLinear);
    }
    if (equalsNoCase(from, "linear") && equalsNoCase(to, "srgb"))
        return mapRgb(color, linearToSrgb);
    if (equalsNoCase(from, "linear") && equalsNoCase(to, "rec709")) {
        return mapRgb(color, linearToRec709);
    }
    const std::shared_ptr<const ColorState> state = currentState();
    const OIIO::ColorProcessorHandle proc =
        impl::createColorProcessor(*state->config, from, to, String(), String());
    if (!proc) return color;
    float px[3] = {float(color.r), float(color.g), float(color.b)};
    proc->apply(px, 1, 1, 3, 4, 12, 12);
    return {px[0], px[1], px[2], color.a};
}

math::Rgbad ColorConfig::colorSpaceToLinear(math::Rgbad color, String colorSpace) {
    return transform(color, colorSpace, "linear");
}

math::Rgbad ColorConfig::linearToColorSpace(math::Rgbad color, String colorSpace) {
    return transform(color, "linear", colorSpace);
}

}  // namespace hl::korvel_sdk
