// The file texture: an image file looked up at the shading point's UV. Prep decides whether
// anything that shapes the image changed and only then loads it through the texture cache, or
// into a buffer of its own for files the cache refuses; Eval filters, orients, varies, inverts,
// converts to linear and composites over the border colour.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "hl/fs.h"
#include "hl/log.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel_nodes.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/image_color_space.h"

using namespace hl::korvel_nodes;
using hl::korvel_sdk::impl::ImageLookup;

namespace hl::korvel_nodes {

void TextureFileSettings::reset(bool borderIsConnected, bool isVaried, bool keepColorSpace,
                                const hl::String& sceneSpace) {
    // Copied first, because the assignment below puts every member back to its default.
    const hl::String keptSpace = colorSpace;
    const bool keptAuto = colorSpaceIsAuto;
    *this = TextureFileSettings();
    borderConnected = borderIsConnected;
    varied = isVaried;
    sceneColorSpace = sceneSpace;
    if (keepColorSpace) {
        colorSpace = keptSpace;
        colorSpaceIsAuto = keptAuto;
    }
}

// Decides in prepareImage whether the image is loaded again. The file is compared by canonical
// path, existence and modification time, not by content. Results of a load such as loaded,
// hasAlpha, alphaChannel and gamma are left out, and so is borderConnected, which takes effect
// without a reload. A new setting that shapes the image must be added here, or changing it would
// have no effect.
bool TextureFileSettings::operator==(const TextureFileSettings& o) const {
    return reportFailures == o.reportFailures && colorSpace == o.colorSpace &&
           colorSpaceIsAuto == o.colorSpaceIsAuto && sceneColorSpace == o.sceneColorSpace &&
           invert == o.invert && interpolation == o.interpolation &&
           interpolationMode == o.interpolationMode && orientation == o.orientation &&
           orientationCode == o.orientationCode && varied == o.varied &&
           strictAlpha == o.strictAlpha && file.canonical() == o.file.canonical() &&
           file.isFile() == o.file.isFile() && file.mtime() == o.file.mtime();
}

void FileTextureNodeInfo::prepareColorSpace(bool borderConnected, bool varied, bool keepColorSpace,
                                            const hl::String& sceneColorSpace) {
    settings.reset(borderConnected, varied, keepColorSpace, sceneColorSpace);
    fallback.reset();
    const hl::String& space = settings.colorSpace;
    if (space.isEmpty() || space.compareNoCase("auto") == 0) {
        toLinear.reset();
        fromLinear.reset();
        if (!sceneColorSpace.isEmpty()) makeColorProcessors(sceneColorSpace, toLinear, fromLinear);
    } else {
        // A named space needs no file to resolve it, so the border can still be converted when no
        // image was loaded.
        makeColorProcessors(space, toLinear, fromLinear);
    }
}

}  // namespace hl::korvel_nodes

namespace {

// The order is fixed: index plus 2 is the EXIF code that orient() switches on, so rotateRight at
// index 4 is code 6. Code 1, the unchanged image, has no name here.
constexpr const char* kOrientations[] = {"flipHorizontal", "rotate180",   "flipVertical",
                                         "transpose",      "rotateRight", "transverse",
                                         "rotateLeft"};

// A known name wins over the file's own tag, which is read for useExif only; any other text means
// code 1.
uint32_t orientationCode(const hl::String& value, const hl::korvel_sdk::impl::ImageFileSpec& spec) {
    const hl::String name = value.trim(true, true);
    for (uint32_t k = 0; k < 7; ++k) {
        if (name.compareNoCase(kOrientations[k]) == 0) return k + 2;
    }
    if (name.compareNoCase("useExif") != 0) return 1;
    // An empty or non-numeric attribute parses as 0 and is raised to 1 without a message; only a
    // code above 8 is reported.
    long code = std::strtol(spec.attribute("Orientation").c_str(), nullptr, 10);
    if (code < 1) code = 1;
    if (code > 8) {
        hl::logError("Invalid EXIF Orientation: %d", int(code));
        code = 1;
    }
    return uint32_t(code);
}

// Tries the sources in turn: the name set on the node, or for "auto" the one parsed from the file
// name; then, if that is empty, the file's attribute; last, the default for the file.
hl::String resolveColorSpace(const hl::String& nodeName, const hl::String& colorSpace,
                             const hl::Path& file,
                             const hl::korvel_sdk::impl::ImageFileSpec& spec) {
    using hl::korvel_sdk::ColorConfig;
    hl::String r = colorSpace;
    if (r.compareNoCase("auto") == 0) r = ColorConfig::parseColorSpace(file.file(false), false);
    const std::string attribute = spec.attribute("oiio:ColorSpace");
    if (r.isEmpty() && !attribute.empty()) {
        r = ColorConfig::findColorSpace(hl::String(attribute.c_str()));
    }
    // A name the colour configuration does not know is dropped with a warning, so that the file's
    // default below replaces it.
    if (!r.isEmpty() && ColorConfig::findColorSpace(r).isEmpty()) {
        hl::logWarning("%s uses non-existent color space '%s'.", nodeName.buf(), r.buf());
        r = hl::String();
    }
    if (r.isEmpty()) {
        r = hl::korvel_sdk::defaultColorSpaceOfFile(file.input());
    }
    return r;
}

bool anyConnected(std::initializer_list<const NodeInfoOutput*> outputs) {
    for (const NodeInfoOutput* o : outputs) {
        if (o->output && o->output->connected()) return true;
    }
    return false;
}

// A file whose image takes the fallback path is looked up into a stack array of this many
// channels; a file with more is not loaded.
constexpr int kMaxFallbackChannels = 64;

bool loadImage(FileTextureNodeInfo& r, const hl::String& path) {
    if (hl::korvel::loadTextureImage(hl::korvel::textureCache, r.image, r.spec, r.status, path,
                                     false)) {
        // The cache now holds the image, so a buffer left from an earlier file is dropped.
        r.fallback.reset();
        return true;
    }
    // Only a file the cache does not take for its channel count goes the other way: one that
    // does not decode has been reported, and is not read twice.
    if (r.status != hl::korvel::TextureLoadStatus::Unsupported) return false;
    std::string error;
    if (!r.fallback.read(path.buf(), r.spec, error)) {
        if (!error.empty()) {
            hl::logError("OIIO file read failed for %s: %s", path.buf(), error.c_str());
        }
        return false;
    }
    // The buffer and spec are cleared together, so the record does not describe an image it
    // refused.
    if (r.spec.nchannels > kMaxFallbackChannels || r.spec.nchannels < 1) {
        r.fallback.reset();
        r.spec = hl::korvel_sdk::impl::ImageFileSpec();
        return false;
    }
    return true;
}

// Works at float precision on the three colour components; alpha is not passed in and so stays as
// it was.
void applyProcessor(const ColorProcessorHandle& p, double& r, double& g, double& b) {
    float px[3] = {float(r), float(g), float(b)};
    convertPixel(p, px);
    r = px[0];
    g = px[1];
    b = px[2];
}

// Turns the UV of the upright picture into the UV of the stored one. Both inputs are copied first
// because several codes swap them: with code 6, (0.25, 0.1) reads the file at (0.1, 0.75).
void orient(uint32_t code, float& u, float& v) {
    const float u0 = u, v0 = v;
    switch (code) {
        case 2: u = 1 - u0; break;
        case 3: u = 1 - u0; v = 1 - v0; break;
        case 4: v = 1 - v0; break;
        case 5: u = v0; v = u0; break;
        case 6: u = v0; v = 1 - u0; break;
        case 7: u = 1 - v0; v = 1 - u0; break;
        case 8: u = 1 - v0; v = u0; break;
        default: break;
    }
}

double component(const Rgba& c, int64_t index) {
    switch (index) {
        case 0: return c.r;
        case 1: return c.g;
        case 2: return c.b;
        default: return c.a;
    }
}

// Brings a pixel of any accepted channel count to four components, as the lookups in the cached
// image do for Eval. A failed lookup gives opaque black.
Texel fallbackLookup(const FileTextureNodeInfo& r, float x, float y) {
    const hl::korvel::FloatStateHold hold;
    const int n = r.spec.nchannels;
    float pixel[kMaxFallbackChannels] = {0, 0, 0, 1};
    const ImageLookup mode = ImageLookup(r.settings.interpolationMode);
    if (!r.fallback.lookup(mode, x, y, pixel, kMaxFallbackChannels)) return {0, 0, 0, 1};
    Texel p{pixel[0], n > 1 ? pixel[1] : 0, n > 2 ? pixel[2] : 0, n > 3 ? pixel[3] : 1};
    if (n == 1) p.g = p.b = p.r;
    if (n == 2) p.b = p.g;
    // With three channels or fewer, alpha comes from the file's alpha channel or is 1. A
    // two-channel pixel (0.6, 0.3) with alpha in channel 1 becomes (0.6, 0.3, 0.3, 0.3). The index
    // stays within the array because prepareImage clears hasAlpha for channels from 4 up.
    if (n <= 3) {
        const float channels[4] = {p.r, p.g, p.b, p.a};
        p.a = r.settings.hasAlpha ? channels[r.settings.alphaChannel] : 1.0f;
    }
    return p;
}

}  // namespace

bool fileTextureInit(interfaces::INode* node, void** userData) {
    if (!node) {
        node_info::checkNodeAndData(node, userData, "fileTextureInit");
        return false;
    }
    // Read before initNodeInfo, which sets the pointer. A record already present means that a
    // larger one, such as the displacement map's, starts with this one and calls this Init for its
    // part.
    const bool embedded = *userData != nullptr;
    if (!initNodeInfo<FileTextureNodeInfo>(node, userData, texture3dInit)) return false;
    auto* r = static_cast<FileTextureNodeInfo*>(*userData);
    r->embedded = embedded;
    r->settings.reset(false, false, false, hl::String());
    return true;
}

namespace {

// Loads the image when anything that shapes it changed, with its linear texels.
bool prepareImage(interfaces::INode* node, FileTextureNodeInfo& r) {
    const Node self(node);
    // A copy, not a reference: s writes into the record itself, and the comparison further down
    // needs the values of the last Prep.
    const TextureFileSettings old = r.settings;
    TextureFileSettings& s = r.settings;

    s.colorSpace = prepInput(r.colorSpace);
    s.colorSpaceIsAuto = s.colorSpace.compareNoCase("auto") == 0;
    const bool borderConnected = r.borderColor.input->connected();
    const auto& t = r.texture.texture;
    // Failures are reported only if someone uses the image. An embedded record reports regardless,
    // since its outer node can read the image without any of these outputs being connected.
    s.reportFailures =
        r.embedded || anyConnected({&r.outVector, &r.outVectorInv, &t.outColor, &t.outColorInv,
                                    &t.outAlpha, &t.outAlphaInv, &r.outRes, &t.outMin, &t.outMax,
                                    &t.outAverage, &t.outAverageInv});

    s.file = hl::Path(self.asPath(), true);
    // The empty path sends such a file down the no-image route. The message comes before the
    // comparison of settings, so it appears at every Prep and does not depend on reportFailures.
    if (s.file.ext(true).compareNoCase(".tx") == 0) {
        hl::logError("OpenImageIO is crashing with .tx files, so I have disabled their use for now.");
        s.file = hl::Path();
    } else if (!s.file.isFile()) {
        // A path the scene cannot resolve either stays as given, so that it is reported.
        Scene scene = self.scene(false);
        const hl::String resolved = scene.isNull() ? hl::String()
                                                   : scene.resolveInputPath(self, false);
        if (!resolved.isEmpty()) s.file = hl::Path(resolved, true);
    }

    s.interpolation = prepInput(r.interpolation);
    s.orientation = prepInput(r.orientation);
    s.invert = prepInput(r.invert);
    s.strictAlpha = prepInput(r.strictAlpha);
    // Eval applies variation only under this flag, so an amount below 1e-12 in size costs nothing
    // per lookup.
    s.varied = std::fabs(prepInput(r.variation)) >= 1e-12;
    s.borderConnected = borderConnected;
    {
        Scene scene = self.scene(false);
        const Node settingsNode = scene.isNull() ? Node() : scene.settings(false);
        s.sceneColorSpace = settingsNode.isNull() ? hl::String()
                                                  : settingsNode.input("colorSpace").asString();
    }
    // Nothing changed, so the image, colour processors and linear texels all stand. The fields set
    // by the last load are still valid too, because only the inputs were written over in s.
    if (old == s) return true;

    const bool exists = s.file.isFile();
    const hl::String canonical = s.file.canonical();
    bool loaded = false;
    if (exists) {
        const hl::korvel::FloatStateHold hold;
        loaded = loadImage(r, canonical);
        if (loaded) {
            // Alpha: a channel of the file's own, else the fourth of a wider image.
            s.alphaChannel = r.spec.alphaChannel;
            // With no usable alpha channel named, a five-channel file takes channel 3 and a
            // three-channel file has none. In the latter case alphaChannel can stay negative, so
            // hasAlpha must be checked before it is used as an index.
            if (s.alphaChannel < 0 || s.alphaChannel >= r.spec.nchannels) {
                s.hasAlpha = r.spec.nchannels > 3;
                if (s.hasAlpha) s.alphaChannel = 3;
            } else {
                s.hasAlpha = true;
            }
            // A lookup holds four components: a later alpha channel is none of them.
            if (s.alphaChannel >= 4) s.hasAlpha = false;
            s.orientationCode = orientationCode(s.orientation, r.spec);
            // These numbers are shared: Eval switches on them and fallbackLookup casts them to
            // ImageLookup, so they must keep matching that enum. Any unknown name means 0, the
            // closest texel.
            s.interpolationMode = s.interpolation.compareNoCase("bilinear") == 0   ? 1
                                  : s.interpolation.compareNoCase("bicubic") == 0 ? 2
                                                                                   : 0;
            const std::string gamma = r.spec.attribute("oiio:Gamma");
            // The default passes through float so that it equals what a file stating 2.2 gives.
            s.gamma = gamma.empty() ? double(2.2f) : double(std::strtof(gamma.c_str(), nullptr));
            s.resolvedColorSpace = resolveColorSpace(self.id(), s.colorSpace, s.file, r.spec);
            // Without processors Eval's convert is false, so a linear file is returned as read.
            if (s.resolvedColorSpace.compareNoCase("linear") != 0) {
                makeColorProcessors(s.resolvedColorSpace, r.toLinear, r.fromLinear);
            } else {
                r.toLinear.reset();
                r.fromLinear.reset();
            }
            // Texels of the previous image or colour space must go even if none are built now.
            // Building needs the processor made just above and a cached image; a fallback image is
            // converted at each lookup instead.
            r.linear.release();
            if (r.image && r.toLinear) {
                const bool eightBit = r.spec.format == hl::korvel_sdk::impl::ImagePixelType::UInt8;
                r.linear.build(*r.image.get(), eightBit, r.toLinear);
            }
            s.loaded = true;
            return true;
        }
    }

    // No image: the border answers until a later Prep loads one.
    const bool report = s.reportFailures;
    // Taken now, like the report flag, because prepareColorSpace resets the settings that hold
    // them.
    const hl::String input = s.file.input();
    r.image.release();
    r.linear.release();
    r.spec = hl::korvel_sdk::impl::ImageFileSpec();
    // Clears loaded, the fallback buffer and the stored file, but keeps the node's own colour
    // space. As the stored file is gone, one that exists but failed to load differs at the next
    // Prep and is tried again.
    r.prepareColorSpace(borderConnected, s.varied, true, s.sceneColorSpace);
    if (report) {
        if (exists && !hl::fs::isRegularFile(canonical)) {
            hl::logError("Texture for %s is not a regular file: %s", self.id().buf(),
                         canonical.buf());
        } else if (exists) {
            hl::logError("Texture for %s failed to load: %s", self.id().buf(), canonical.buf());
        } else if (!input.isEmpty()) {
            // An empty path is simply an unset input and gives no message.
            hl::logError("Path for %s not found: %s", self.id().buf(), input.buf());
        }
    }
    // Prep succeeds without an image, since the border can answer every lookup.
    return true;
}

}  // namespace

bool fileTexturePrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<FileTextureNodeInfo>(node, userData, texture3dPrep)) return false;
    auto& r = *static_cast<FileTextureNodeInfo*>(userData);
    // Must run before the border is converted, as it may replace toLinear. The conversion is
    // repeated even when the image is kept, because a new border colour does not count as a change
    // there.
    const bool ok = prepareImage(node, r);
    // A constant border is converted here once, for the lookups that would convert it.
    r.linearBorder = r.borderColor.value;
    if (r.toLinear)
        applyProcessor(r.toLinear, r.linearBorder.r, r.linearBorder.g, r.linearBorder.b);
    return ok;
}

bool fileTextureEval(EvalCtx* ctx, void* out) {
    const FileTextureNodeInfo* rec = nodeInfoOf<FileTextureNodeInfo>(ctx);
    if (!rec || !out) return false;
    const FileTextureNodeInfo& r = *rec;
    const TextureFileSettings& s = r.settings;
    const auto& t = r.texture.texture;

    // The outputs down to the path need no texel, so they return before any UV or border is read.
    if (r.outColorSpace.is(ctx)) return writeResult(out, s.resolvedColorSpace);
    const float w = float(r.spec.width), h = float(r.spec.height);
    if (r.outRes.is(ctx)) return writeResult(out, Vec2{double(w), double(h)});
    // An image without a size gives 1, which also avoids a division by zero.
    if (r.outAspect.is(ctx)) return writeResult(out, (w != 0 && h != 0) ? double(w / h) : 1.0);
    if (r.outDir.is(ctx)) return writeResult(out, readInput(r.dir, ctx));
    if (r.outFile.is(ctx)) return writeResult(out, readInput(r.file, ctx));
    if (r.outExt.is(ctx)) return writeResult(out, readInput(r.ext, ctx));
    if (r.outPath.is(ctx)) {
        return writeResult(out, hl::Path::join(readInput(r.dir, ctx),
                                               readInput(r.file, ctx) + readInput(r.ext, ctx)));
    }

    Rgba border = readInput(r.borderColor, ctx);
    const double e = readInput(r.variation, ctx);
    const Vec2 uv = readInput(t.uvCoord, ctx);
    if (s.varied) border = applyColorVariation(border, e, ctx->hash());
    float u = float(uv.x), v = float(uv.y);
    orient(s.orientationCode, u, v);
    // Normal lookups keep the file's numbers, as they are directions and not colours. Scalar
    // lookups keep them only if the space was left on auto; a space named by the user is applied
    // to them too.
    const bool convert =
        r.toLinear && !ctx->isForNormal() && !(ctx->isForScalar() && s.colorSpaceIsAuto);
    const bool cached = bool(r.image);
    // The cached range excludes 1 because the coordinate is cut to a texel index: at width 4, u
    // 0.99 gives texel 3, but u 1 would give 4, one past the last. A NaN fails every comparison
    // and so gets the border.
    const bool inside = s.loaded && u >= 0 && v >= 0 &&
                        (cached ? (u < 1 && v < 1) : (u <= 1 && v <= 1));

    if (!inside) {
        Rgba c = border;
        if (s.invert) c = Rgba{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
        if (r.outVector.is(ctx)) return writeResult(out, Vec3{c.r, c.g, c.b});
        if (r.outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - c.r, 1 - c.g, 1 - c.b});
        if (t.outAlpha.is(ctx)) return writeResult(out, c.a);
        if (t.outAlphaInv.is(ctx)) return writeResult(out, 1 - c.a);
        // A connected border is taken as it comes; only the node's own constant is converted.
        if (convert && !s.borderConnected) {
            // The border prepared in Prep matches only the plain constant. Variation and inversion
            // work on the unconverted value, so their result has to be converted here.
            if (!s.varied && !s.invert) {
                c = Rgba{r.linearBorder.r, r.linearBorder.g, r.linearBorder.b, c.a};
            } else {
                applyProcessor(r.toLinear, c.r, c.g, c.b);
            }
        }
        return writeTextureOutput(t, ctx, c, out);
    }

    // A plain colour lookup reads the texels converted at load; the other outputs, inversion
    // and variation work on the file's own values.
    const bool linearColor =
        convert && r.linear.ready() && !s.varied && !s.invert && t.outColor.is(ctx);
    Texel p;
    if (linearColor) {
        const LinearTexels& texels = r.linear;
        // UV becomes texel units; inside has already ruled out negative values, which the unsigned
        // casts below could not hold.
        const float x = u * float(texels.width), y = v * float(texels.height);
        switch (s.interpolationMode) {
            case 1:
                p = sampleBilinear(texels, x, y);
                break;
            case 2:
                p = sampleBicubic(texels, x, y);
                break;
            default:
                p = closestTexel(texels, uint32_t(x), uint32_t(y));
                break;
        }
    } else if (cached) {
        const hl::korvel::TextureImage& image = *r.image.get();
        const float x = u * float(image.width), y = v * float(image.height);
        switch (s.interpolationMode) {
            case 1: p = sampleBilinear(image, x, y); break;
            case 2: p = sampleBicubic(image, x, y); break;
            default: p = closestTexel(image, uint32_t(x), uint32_t(y)); break;
        }
    } else {
        // No TextureImage exists on this path, so the size comes from the spec.
        p = fallbackLookup(r, u * w, v * h);
    }

    Rgba c{p.r, p.g, p.b, p.a};
    const bool alphaOut = t.outAlpha.is(ctx) || t.outAlphaInv.is(ctx);
    // The alpha outputs skip variation, so it cannot shift the mean they may be computed from.
    if (s.varied && !alphaOut) c = applyColorVariation(c, e, ctx->hash());
    if (t.outColorInv.is(ctx) || s.invert) {
        c.r = 1 - c.r;
        c.g = 1 - c.g;
        c.b = 1 - c.b;
        // When strictAlpha is set and the file has no alpha, the filled-in 1 is kept; inverting it
        // would turn an opaque image transparent.
        if (s.hasAlpha || !s.strictAlpha) c.a = 1 - c.a;
    }
    // The vector outputs leave before the conversion and without clamping, so they carry the
    // file's own values, varied or inverted if asked.
    if (r.outVector.is(ctx)) return writeResult(out, Vec3{c.r, c.g, c.b});
    if (r.outVectorInv.is(ctx)) return writeResult(out, Vec3{1 - c.r, 1 - c.g, 1 - c.b});
    // Texels from the linear table were converted at load, and a second pass would change them
    // again.
    if (convert && !linearColor) applyProcessor(r.toLinear, c.r, c.g, c.b);

    if (t.outColor.is(ctx) || t.outColorInv.is(ctx)) {
        if (s.hasAlpha) {
            const double A = component(c, s.alphaChannel);
            // At full alpha the blend would return c unchanged, so the border work is skipped.
            // Otherwise, with A 0.25, a border of 1 and an image value of 0.2, the result is 0.75
            // + 0.05 = 0.8.
            if (std::fabs(1 - A) >= 1e-12) {
                Rgba b = border;
                if (convert && !s.borderConnected) {
                    // The border is not inverted in this blend, so variation alone rules out the
                    // value prepared in Prep.
                    if (!s.varied) {
                        b = Rgba{r.linearBorder.r, r.linearBorder.g, r.linearBorder.b, b.a};
                    } else {
                        applyProcessor(r.toLinear, b.r, b.g, b.b);
                    }
                }
                c.r = (1 - A) * b.r + A * c.r;
                c.g = (1 - A) * b.g + A * c.g;
                c.b = (1 - A) * b.b + A * c.b;
            }
        }
        // Bicubic filtering can overshoot the range of its texels, so the result is clamped after
        // blending.
        return writeResult(out, Rgba{clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)});
    }
    if (alphaOut) {
        const double m = (c.r + c.g + c.b) / 3;
        // Strict alpha uses the alpha component alone. Otherwise the mean of the colour stands in
        // for a missing alpha and caps one that exists: (0.9, 0.6, 0.3) with alpha 0.8 has mean
        // 0.6 and gives 0.6, but 0.8 when strict.
        double alpha = s.hasAlpha ? component(c, s.alphaChannel) : (s.strictAlpha ? c.a : m);
        if (!s.strictAlpha && s.hasAlpha) alpha = std::min(m, alpha);
        if (t.outAlpha.is(ctx)) return writeResult(out, clamp01(alpha));
        // Limits the inverse to 0 to 1 as well: an alpha of 1.3 gives 0 and one of -0.2 gives 1.
        const double inv = (alpha >= 0 && alpha <= 1) ? 1 - alpha : (alpha > 1 ? 0.0 : 1.0);
        return writeResult(out, inv);
    }
    return writeTextureOutput(t, ctx, c, out);
}

bool fileTextureFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
