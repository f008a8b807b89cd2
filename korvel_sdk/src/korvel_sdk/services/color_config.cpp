#include "korvel_sdk/color_config.h"

#include <OpenColorIO/OpenColorIO.h>
#include <OpenImageIO/fmath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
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

// The fast sRGB encoding four values at a time, operation for operation as the scalar one above
// (the image library's fast logarithm and power of two): the same bits, four times as often.
using Lanes = float __attribute__((vector_size(16)));
using LaneBits = uint32_t __attribute__((vector_size(16)));
using LaneInts = int32_t __attribute__((vector_size(16)));

inline Lanes splat(float v) { return Lanes{v, v, v, v}; }
// Casts between vector types of one size keep the bits.
inline LaneBits bitsOf(Lanes v) { return (LaneBits)v; }
inline Lanes floatsOf(LaneBits v) { return (Lanes)v; }
// At least low (not a number becomes low), at most high.
inline Lanes clampLanes(Lanes v, float low, float high) {
    v = splat(low) <= v ? v : splat(low);
    return v > splat(high) ? splat(high) : v;
}

inline Lanes fastLog2(Lanes value) {
    const Lanes x =
        clampLanes(value, std::numeric_limits<float>::min(), std::numeric_limits<float>::max());
    const LaneBits bits = bitsOf(x);
    const LaneInts exponent = (LaneInts)(bits >> 23u) - 127;
    const Lanes f = floatsOf((bits & 0x007FFFFFu) | 0x3f800000u) - 1.0f;
    const Lanes f2 = f * f;
    const Lanes f4 = f2 * f2;
    Lanes hi = f * -0.00931049621349f + 0.05206469089414f;
    Lanes lo = f * 0.47868480909345f + -0.72116591947498f;
    hi = f * hi + -0.13753123777116f;
    hi = f * hi + 0.24187369696082f;
    hi = f * hi + -0.34730547155299f;
    lo = f * lo + 1.442689881667200f;
    return ((f4 * hi) + (f * lo)) + __builtin_convertvector(exponent, Lanes);
}

inline Lanes fastExp2(Lanes value) {
    Lanes x = clampLanes(value, -126.0f, 126.0f);
    const LaneInts m = __builtin_convertvector(x, LaneInts);
    x = x - __builtin_convertvector(m, Lanes);
    x = 1.0f - (1.0f - x);
    Lanes r = splat(1.33336498402e-3f);
    r = x * r + 9.810352697968e-3f;
    r = x * r + 5.551834031939e-2f;
    r = x * r + 0.2401793301105f;
    r = x * r + 0.693144857883f;
    r = x * r + 1.0f;
    return floatsOf(bitsOf(r) + ((LaneBits)m << 23u));
}

inline Lanes linearToSrgbLanes(Lanes c) {
    const Lanes curve = 1.055f * fastExp2(0.41666666f * fastLog2(c)) - 0.055f;
    return c > 0.0031308f ? curve : 12.92f * c;
}

// Visits the colour channels (at most three) of every pixel; further channels are never touched.
template <class F>
void applyToColors(float* data, int width, int height, int channels, std::ptrdiff_t chanStride,
                   std::ptrdiff_t xStride, std::ptrdiff_t yStride, F f) {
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

using hl::korvel_sdk::impl::ColorProcessor;

// The four built-in processors: the common conversions need no configuration. The fast power
// serves the packed layouts (the one whole images are converted in); with a four-lane form,
// packed RGBA pixels are converted a pixel at a time, their alpha kept.
template <float (*Exact)(float), float (*Fast)(float), Lanes (*FastLanes)(Lanes) = nullptr>
class TransferProcessor final : public ColorProcessor {
public:
    void apply(float* data, int width, int height, int channels, std::ptrdiff_t chanStride,
               std::ptrdiff_t xStride, std::ptrdiff_t yStride) const override {
        if constexpr (FastLanes != nullptr) {
            if (channels == 4 && chanStride == 4 && xStride == 16) {
                const LaneInts colour = {-1, -1, -1, 0};
                char* base = reinterpret_cast<char*>(data);
                for (int y = 0; y < height; ++y) {
                    char* row = base + y * yStride;
                    for (int x = 0; x < width; ++x) {
                        Lanes v;
                        std::memcpy(&v, row + x * 16, sizeof v);
                        v = colour ? FastLanes(v) : v;
                        std::memcpy(row + x * 16, &v, sizeof v);
                    }
                }
                return;
            }
        }
        if (channels >= 3 && chanStride == 4) {
            applyToColors(data, width, height, channels, chanStride, xStride, yStride, Fast);
        } else {
            applyToColors(data, width, height, channels, chanStride, xStride, yStride, Exact);
        }
    }
};

// A pair of equal names converts nothing.
class IdentityProcessor final : public ColorProcessor {
public:
    void apply(float*, int, int, int, std::ptrdiff_t, std::ptrdiff_t,
               std::ptrdiff_t) const override {}
};

// A processor of the configuration, run on the CPU.
class OcioProcessor final : public ColorProcessor {
public:
    explicit OcioProcessor(OCIO::ConstCPUProcessorRcPtr cpu) : m_cpu(std::move(cpu)) {}
    void apply(float* data, int width, int height, int channels, std::ptrdiff_t chanStride,
               std::ptrdiff_t xStride, std::ptrdiff_t yStride) const override {
        try {
            OCIO::PackedImageDesc desc(data, width, height, channels, OCIO::BIT_DEPTH_F32,
                                       chanStride, xStride, yStride);
            m_cpu->apply(desc);
        } catch (const std::exception& e) {
            hl::logError("OCIO failed to convert pixels: %s", e.what());
        }
    }

private:
    OCIO::ConstCPUProcessorRcPtr m_cpu;
};

}  // namespace

namespace hl::korvel_sdk {

namespace impl {

// One configuration with the colour-space list made from it; never changed once published.
// Without a configuration (it could not be read) only the built-in names are known.
class OcioConfig {
public:
    OCIO::ConstConfigRcPtr config;
    std::vector<std::string> spaces;
    // The file it was read from, as it stood then.
    std::string file;
    uint64_t fileTime = 0;
    uint64_t fileSize = 0;
};

}  // namespace impl

namespace {

using impl::ColorProcessorHandle;
using impl::OcioConfig;

const char* const kStudioConfig = "ocio://studio-config-latest";

// The names known without a configuration, in the order a missing one lists them.
const char* const kFallbackSpaces[] = {"linear", "default", "rgb", "RGB", "sRGB", "Rec709"};

std::mutex g_stateMutex;  // guards g_state (the pointer, not the state)
std::shared_ptr<const OcioConfig> g_state;
std::mutex g_resetMutex;  // one reload at a time

// OpenColorIO prints nothing for the rest of the process.
void quietOcio() {
    static std::once_flag once;
    std::call_once(once, [] { OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_NONE); });
}

bool equalsNoCase(const String& a, const char* b) { return a.compare(String(b), true) == 0; }

// The configuration in the file, or null after one error line.
OCIO::ConstConfigRcPtr readConfig(const String& file) {
    String why;
    if (!fs::isFile(file)) {
        why = String::format("Requested non-existent OCIO config \"%s\"", file.buf());
    } else {
        try {
            return OCIO::Config::CreateFromFile(file.buf());
        } catch (const std::exception& e) {
            why = String::format("Error reading OCIO config \"%s\": %s", file.buf(), e.what());
        }
    }
    logError("OIIO failed to reset OCIO: %s", why.buf());
    return nullptr;
}

// The file a configuration name is read from.
String configFile(String config) {
    if (config.isEmpty()) config = kStudioConfig;
    // OpenColorIO 2.1 has no built-in configurations: ours stands in for the studio one.
    return equalsNoCase(config, kStudioConfig) ? impl::builtinOcioConfigPath() : config;
}

// Whether the state was read from this file and the file has not changed since.
bool readFrom(const OcioConfig& state, const String& file) {
    if (!state.config || state.file != file.buf()) return false;
    const Path stamp(file, true);
    return stamp.isFile() && stamp.mtime() == state.fileTime && stamp.size() == state.fileSize;
}

std::shared_ptr<const OcioConfig> loadState(String config) {
    quietOcio();
    const String file = configFile(config);
    auto state = std::make_shared<OcioConfig>();
    const Path stamp(file, true);
    state->file = file.buf();
    state->fileTime = stamp.mtime();
    state->fileSize = stamp.size();
    state->config = readConfig(file);
    std::vector<std::string> names;
    if (state->config) {
        for (int i = 0; i < state->config->getNumColorSpaces(); ++i) {
            const char* name = state->config->getColorSpaceNameByIndex(i);
            if (name) names.push_back(name);
        }
    } else {
        names.assign(std::begin(kFallbackSpaces), std::end(kFallbackSpaces));
    }
    state->spaces = {"linear", "sRGB", "Rec709"};
    for (const std::string& s : names) {
        if (s == "default" || s == "rgb" || s == "RGB") continue;
        const bool listed = std::any_of(
            state->spaces.begin(), state->spaces.end(),
            [&](const std::string& e) { return String::compare(e.c_str(), s.c_str(), true) == 0; });
        if (!listed) state->spaces.push_back(s);
    }
    return state;
}

std::shared_ptr<const OcioConfig> currentState() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    if (!g_state) g_state = loadState(String());
    return g_state;
}

template <class F>
math::Rgbad mapRgb(math::Rgbad c, F f) {
    return {double(f(float(c.r))), double(f(float(c.g))), double(f(float(c.b))), c.a};
}

const ColorProcessorHandle& builtinProcessor(int which) {
    static const ColorProcessorHandle procs[5] = {
        std::make_shared<TransferProcessor<srgbToLinear, srgbToLinearFast>>(),
        std::make_shared<TransferProcessor<linearToSrgb, linearToSrgbFast, linearToSrgbLanes>>(),
        std::make_shared<TransferProcessor<rec709ToLinear, rec709ToLinear>>(),
        std::make_shared<TransferProcessor<linearToRec709, linearToRec709>>(),
        std::make_shared<IdentityProcessor>(),
    };
    return procs[which];
}

// Splits a comma-separated list; an empty text gives none.
std::vector<std::string> splitList(const String& text) {
    std::vector<std::string> out;
    const std::string t = text.buf();
    if (t.empty()) return out;
    size_t begin = 0;
    for (;;) {
        const size_t comma = t.find(',', begin);
        out.push_back(
            t.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (comma == std::string::npos) return out;
        begin = comma + 1;
    }
}

// A name the configuration knows as a space or a role; the generic names of linear data
// ("linear", "default", "rgb") that it does not know stand for its scene-linear role.
std::string resolveName(const OCIO::Config& config, const String& name) {
    if (config.getColorSpace(name.buf()) || config.hasRole(name.buf())) return name.buf();
    const bool generic =
        equalsNoCase(name, "linear") || equalsNoCase(name, "default") || equalsNoCase(name, "rgb");
    if (generic && config.hasRole(OCIO::ROLE_SCENE_LINEAR)) return OCIO::ROLE_SCENE_LINEAR;
    return name.buf();
}

// The configuration's processor for the pair (names may also be roles), or null.
ColorProcessorHandle configProcessor(const OcioConfig& state, const String& from, const String& to,
                                     const String& contextKey, const String& contextValue,
                                     bool& noOp) {
    if (!state.config) return nullptr;
    try {
        OCIO::ConstContextRcPtr context = state.config->getCurrentContext();
        const std::vector<std::string> keys = splitList(contextKey);
        const std::vector<std::string> values = splitList(contextValue);
        if (!keys.empty() && keys.size() == values.size()) {
            OCIO::ContextRcPtr edited = context->createEditableCopy();
            for (size_t i = 0; i < keys.size(); ++i) {
                edited->setStringVar(keys[i].c_str(), values[i].c_str());
            }
            context = edited;
        }
        OCIO::ConstProcessorRcPtr processor =
            state.config->getProcessor(context, resolveName(*state.config, from).c_str(),
                                       resolveName(*state.config, to).c_str());
        if (!processor) return nullptr;
        noOp = processor->isNoOp();
        return std::make_shared<OcioProcessor>(processor->getDefaultCPUProcessor());
    } catch (const std::exception&) {
        return nullptr;  // the pair is unknown to the configuration
    }
}

// The built-in processor of a pair of the common spaces (case ignored), or null.
const ColorProcessorHandle* builtinPair(const String& from, const String& to) {
    if (equalsNoCase(from, "sRGB") && equalsNoCase(to, "linear")) return &builtinProcessor(0);
    if (equalsNoCase(from, "linear") && equalsNoCase(to, "sRGB")) return &builtinProcessor(1);
    if (equalsNoCase(from, "Rec709") && equalsNoCase(to, "linear")) return &builtinProcessor(2);
    if (equalsNoCase(from, "linear") && equalsNoCase(to, "Rec709")) return &builtinProcessor(3);
    return nullptr;
}

// The space a role names, else the name itself.
String roleSpace(const OCIO::Config& config, const String& name) {
    try {
        if (OCIO::ConstColorSpaceRcPtr space = config.getColorSpace(name.buf())) {
            return String(space->getName());
        }
    } catch (const std::exception&) {
        // Not a name the configuration knows.
    }
    return name;
}

// Without a configuration: the rightmost known name in the text (by where it ends; of names
// ending at the same place, the last known), case ignored.
String parseFallback(const String& text) {
    std::string lowered = text.buf();
    for (char& c : lowered) c = String::toLower(c);
    const char* best = nullptr;
    size_t bestEnd = 0;
    for (const char* name : kFallbackSpaces) {
        std::string n = name;
        for (char& c : n) c = String::toLower(c);
        const size_t at = lowered.rfind(n);
        if (at == std::string::npos) continue;
        if (!best || at + n.size() >= bestEnd) {
            best = name;
            bestEnd = at + n.size();
        }
    }
    return best ? String(best) : String();
}

}  // namespace

namespace impl {

String builtinOcioConfigPath() {
    const std::string lib = platform::selfModulePath();
    const size_t slash = lib.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : lib.substr(0, slash);
    return String((dir + "/korvel_data/ocio/config.ocio").c_str());
}

ColorProcessorHandle createColorProcessor(const OcioConfig& config, String from, String to,
                                          String contextKey, String contextValue) {
    if (const ColorProcessorHandle* p = builtinPair(from, to)) return *p;
    quietOcio();
    bool noOp = false;
    if (ColorProcessorHandle p =
            configProcessor(config, from, to, contextKey, contextValue, noOp)) {
        // A configuration whose spaces carry no transforms: the names still say what they are.
        if (noOp) {
            const String a = roleSpace(*config.config, from), b = roleSpace(*config.config, to);
            if (const ColorProcessorHandle* q = builtinPair(a, b)) return *q;
        }
        return p;
    }
    return from.compare(to, true) == 0 ? builtinProcessor(4) : nullptr;
}

std::shared_ptr<const OcioConfig> sharedColorConfig() { return currentState(); }

void resetOcioConfig(String config) {
    std::lock_guard<std::mutex> reset(g_resetMutex);
    // The configuration in use, read again from its unchanged file, would be the same one: it is
    // kept, as the image library keeps a configuration it is asked to reset to while using it.
    // A render applies the scene's configuration twice; each read costs milliseconds.
    {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        if (g_state && readFrom(*g_state, configFile(config))) return;
    }
    // Loaded outside the state lock: readers keep using the old snapshot meanwhile.
    std::shared_ptr<const OcioConfig> next = loadState(config);
    std::lock_guard<std::mutex> lock(g_stateMutex);
    g_state = std::move(next);
}

}  // namespace impl

StringVector ColorConfig::colorSpaces() {
    const std::shared_ptr<const OcioConfig> state = currentState();
    StringVector out;
    for (const std::string& s : state->spaces) out.push_back(String(s.c_str()));
    return out;
}

String ColorConfig::findColorSpace(String name) {
    const String wanted = name.trim();
    if (equalsNoCase(wanted, "linear")) return String("linear");
    const std::shared_ptr<const OcioConfig> state = currentState();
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
    const std::shared_ptr<const OcioConfig> state = currentState();
    String found;
    if (state->config) {
        try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            found = String(state->config->parseColorSpaceFromString(text.buf()));
#pragma GCC diagnostic pop
        } catch (const std::exception&) {
            // Nothing found in the text.
        }
    } else {
        found = parseFallback(text);
    }
    if (!found.isEmpty() && !equalsNoCase(found, "default")) return found;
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

String ColorConfig::displayViewColorSpace(String display, String view) {
    const std::shared_ptr<const OcioConfig> state = currentState();
    if (!state->config || display.isEmpty() || view.isEmpty()) return String();
    quietOcio();
    try {
        return String(state->config->getDisplayViewColorSpaceName(display.buf(), view.buf()));
    } catch (const std::exception&) {
        return String();
    }
}

namespace {

/// A name the configuration in use gives; empty without a configuration, for a null name or
/// when OpenColorIO throws.
template <class Read>
String configName(Read&& read) {
    const std::shared_ptr<const OcioConfig> state = currentState();
    if (!state->config) return String();
    quietOcio();
    try {
        const char* name = read(*state->config);
        return name ? String(name) : String();
    } catch (const std::exception&) {
        return String();
    }
}

}  // namespace

String ColorConfig::defaultDisplay() {
    return configName([](const auto& config) { return config.getDefaultDisplay(); });
}

String ColorConfig::defaultView() {
    return configName([](const auto& config) -> const char* {
        const char* display = config.getDefaultDisplay();
        return display && *display ? config.getDefaultView(display) : nullptr;
    });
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
    const std::shared_ptr<const OcioConfig> state = currentState();
    const ColorProcessorHandle proc =
        impl::createColorProcessor(*state, from, to, String(), String());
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
