// Rewrites of what older scene files leave in a scene, one group per change of the node types,
// each run for the file versions it names.
#include "korvel_sdk/impl/fixups_versioned.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "korvel_sdk/impl/fixups_common.h"
#include "korvel_sdk/matrix.h"

namespace hl::korvel_sdk::impl {

using namespace fixups;

namespace {

/// Every component of a buffer, in order, converted to double (any numeric element type).
std::vector<double> components(const hl::BufRef& b) {
    std::vector<double> out;
    // An invalid buffer yields an empty list, which callers see as no data.
    if (hl::bufRefError(b)) return out;
    const hl::DataType et = hl::typeElemType(b.type);
    const uint64_t es = hl::typeElemSize(b.type), n = hl::typeElemCount(b.type);
    // A stride of 0 means the elements are packed, so the size of one element is used instead.
    const uint64_t stride = b.stride ? b.stride : b.typeSize();
    if (!es || !n) return out;
    const auto* base = static_cast<const unsigned char*>(b.ptr) + b.offset;
    out.reserve(b.count * n);
    for (uint64_t i = 0; i < b.count; ++i) {
        for (uint64_t j = 0; j < n; ++j) {
            // Component j of element i lies i strides plus j component sizes past the base.
            // Two-component floats packed at 8 bytes put component 1 of element 2 at byte 20.
            // Reading through memcpy allows addresses that are not aligned for the type.
            const unsigned char* p = base + i * stride + j * es;
            double v = 0;
            switch (et) {
#define HL_FIXUP_READ(Tag, T)         \
    case hl::DataType::Tag: {         \
        T x;                          \
        std::memcpy(&x, p, sizeof x); \
        v = double(x);                \
        break;                        \
    }
                HL_FIXUP_READ(Bool, bool)
                HL_FIXUP_READ(Char, char)
                HL_FIXUP_READ(Byte, unsigned char)
                HL_FIXUP_READ(Int16, int16_t)
                HL_FIXUP_READ(Int32, int32_t)
                HL_FIXUP_READ(Int64, int64_t)
                HL_FIXUP_READ(UInt16, uint16_t)
                HL_FIXUP_READ(UInt32, uint32_t)
                HL_FIXUP_READ(UInt64, uint64_t)
                HL_FIXUP_READ(Float, float)
                HL_FIXUP_READ(Double, double)
#undef HL_FIXUP_READ
                default:
                    // One unsupported element type discards the whole result, so callers never get
                    // a partial list.
                    return {};
            }
            out.push_back(v);
        }
    }
    return out;
}

hl::BufRef bufferOf(Input* i) {
    hl::BufRef b;
    if (i) i->asBuffer(b, false, nullptr);
    return b;
}

bool equalsNoCase(const hl::String& a, const char* b) { return a.compareNoCase(str(b)) == 0; }

// Flattens the nested objects of materials, layers and lenses into plain inputs. Each old
// container is removed only after its members have been copied out.
void group1(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"material"}, &kept)) {
        if (!has(n, "layers", AttrType::Array)) continue;
        Input* layers = in(n, "layers");
        // Only the first layer survives; the others go with the array. If element 0 holds no node,
        // "layer" is left alone but the array is still removed.
        if (Node* first = node(element(layers, 0))) in(n, "layer")->setNode(first);
        n->removeInput(str("layers"));
    }
    for (Node* n : nodesOf(s, {"layer", "sheet"}, &kept)) {
        if (has(n, "surface", AttrType::Object)) {
            Input* surface = in(n, "surface");
            // Each pair is the new input on the node, then the old member it is copied from. A
            // missing member leaves the new input as it is.
            const char* pairs[][2] = {{"opacity", "opacity"},
                                      {"roughness", "roughness"},
                                      {"anisotropy", "anisotropy"},
                                      {"rotation", "rotation"},
                                      {"ior", "ior"},
                                      {"thinFilm", "coating"}};
            for (auto& p : pairs)
                if (Input* m = member(surface, p[1])) in(n, p[0])->set(m);
            n->removeInput(str("surface"));
        }
        if (has(n, "medium", AttrType::Object)) {
            Input* medium = in(n, "medium");
            const char* pairs[][2] = {{"mediumOpacity", "opacity"},
                                      {"transmittance", "transmittance"},
                                      {"scattering", "scattering"}};
            for (auto& p : pairs)
                if (Input* m = member(medium, p[1])) in(n, p[0])->set(m);
            n->removeInput(str("medium"));
        }
        // Tested on the exact type, so a "sheet" keeps its "opacity". This must follow the surface
        // block, which may just have written the old surface opacity into "opacity"; the move then
        // carries it on to "surfaceOpacity".
        if (n->type() == str("layer") && has(n, "opacity", AttrType::Real))
            move(n, "opacity", "surfaceOpacity");
    }
    for (Node* n : nodesOf(s, {"surface"}, &kept))
        if (has(n, "coating", AttrType::Node)) move(n, "coating", "thinFilm");
    for (Node* n : nodesOf(s, {"lens"}, &kept)) {
        if (!has(n, "diaphragm", AttrType::Object)) continue;
        Input* diaphragm = in(n, "diaphragm");
        Input* aperture = in(n, "aperture");
        for (uint64_t k = 0; k < diaphragm->inputCount(); ++k) {
            Input* m = element(diaphragm, k);
            // Only members whose name and type both exist on the aperture are copied; the rest are
            // dropped with the diaphragm.
            if (m && aperture->hasInput(m->name(), m->type()))
                static_cast<Input*>(aperture->input(m->name()))->set(m);
        }
        n->removeInput(str("diaphragm"));
    }
}

void group2(Scene* s, const Kept& kept) {
    // Needs the axis system as the file left it, so it must run before group3, which resets the
    // world transform.
    fixImageDomeAngles(s, kept);
    for (Node* n : nodesOf(s, {"environment"}, &kept))
        if (has(n, "ground", AttrType::Bool)) move(n, "ground", "hemispherical");
}

void group3(Scene* s, const Kept& kept) {
    fixAxisSystem(s, kept);
    for (Node* n : nodesOf(s, {"material"}, &kept)) {
        if (!has(n, "preview")) continue;
        Input* preview = in(n, "preview");
        // These two members are dropped without moving their values anywhere.
        if (member(preview, "xform")) preview->removeInput(str("xform"));
        if (member(preview, "focusDist")) preview->removeInput(str("focusDist"));
    }
    for (Node* n : nodesOf(s, {"fileTexture", "imageDome"}, &kept)) {
        if (!has(n, "path", AttrType::Node)) continue;
        Node* p = node(in(n, "path"));
        for (const char* part : {"dir", "file", "ext"})
            in(n, part)->setString(p && has(p, part) ? text(in(p, part)) : hl::String());
        n->removeInput(str("path"));
    }
    for (Node* n : nodesOf(s, {"settings"}, &kept))
        if (has(n, "priority") && equalsNoCase(text(in(n, "priority")), "idle"))
            in(n, "priority")->setString(str("low"));
}

void group4(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"mesh"}, &kept)) {
        if (!has(n, "steps")) continue;
        Input* steps = in(n, "steps");
        for (uint64_t k = 0; k < steps->inputCount(); ++k) {
            Input* uvs = member(element(steps, k), "uvs");
            if (!uvs) continue;
            // Any element type is converted component by component into pairs.
            const std::vector<double> c = components(bufferOf(uvs));
            // Rounds down to an even count, so 7 components give 3 pairs and the odd one is
            // dropped.
            std::vector<float> pairs(c.size() / 2 * 2);
            for (size_t j = 0; j + 1 < c.size(); j += 2) {
                pairs[j] = float(c[j]);
                // Turns v upside down: 0.25 becomes 0.75, while u is kept.
                pairs[j + 1] = float(1.0 - c[j + 1]);
            }
            uvs->setBuffer(
                hl::BufRef{pairs.data(), hl::DataType::Vec2f, pairs.size() / 2, 0, 0, false});
        }
    }
    for (Node* n : nodesOf(s, {"texform", "raraTexform"}, &kept)) {
        if (has(n, "repeatUV")) {
            // The target is created as Vec2 first, so the move has an input of the right type to
            // write into.
            n->createInput(str("repeat"), AttrType::Vec2);
            move(n, "repeatUV", "repeat");
        }
        if (has(n, "rotateUV")) {
            n->createInput(str("rotate"), AttrType::Vec2);
            move(n, "rotateUV", "rotate");
        }
        if (n->isTypeOf(str("raraTexform"))) in(n, "flipV")->setBool(true);
    }
}

void group5(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"bumpMap", "normalMap"}, &kept)) {
        Input* strength = in(n, "strength");
        const double v = real(strength);
        // A magnitude above 1 is taken as a percentage, so 50 becomes 0.5 and -20 becomes -0.2.
        // Values from -1 to 1 are kept, so 1 stays 1.
        if (std::fabs(v) > 1) strength->setReal(v * 0.01);
    }
}

void group6(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"camera"}, &kept)) {
        if (text(in(n, "exposureMode")) != str("both")) continue;
        // Without an ISO there is nothing to compare: the mode stays.
        Input* iso = member(in(n, "sensor"), "iso");
        // The fraction is cut off before comparing, so an ISO of 100.7 still counts as 100 and
        // keeps the mode "both".
        if (iso && int32_t(std::trunc(real(iso))) != 100)
            in(n, "exposureMode")->setString(str("aperture"));
    }
    for (Node* n : nodesOf(s, {"beautyPass"}, &kept))
        if (text(in(n, "solver")) == str("mirel")) in(n, "solver")->setString(str("corin"));
}

void group7(Scene* s, const Kept& kept) {
    // Touches only the scene's current beauty pass, which may be null, whereas group6 visits every
    // node of that type.
    Node* pass = s->beautyPass();
    if (pass && !kept.count(pass)) {
        if (has(pass, "solver") && text(in(pass, "solver")) == str("vosk"))
            in(pass, "solver")->setString(str("vantor"));
        // The old target time becomes the time limit only if the pass stopped on something other
        // than "level". It has to be read here, before both old inputs are removed below.
        if (has(pass, "stopAt") && text(in(pass, "stopAt")) != str("level"))
            in(pass, "timeLimit")->setReal(real(in(pass, "targetTime")));
        if (has(pass, "targetTime")) pass->removeInput(str("targetTime"));
        if (has(pass, "stopAt")) pass->removeInput(str("stopAt"));
    }
    for (Node* n : nodesOf(s, {"sensor"}, &kept)) {
        Node* t = node(in(n, "tonemapping"));
        if (!t || !t->isTypeOf(str("filmic"))) continue;
        // An "aces" filmic node is replaced by a new node of that type, one for each sensor; any
        // other filmic type leaves the sensor without tone mapping. Sensors with another kind of
        // node are not touched.
        if (text(in(t, "type")) == str("aces"))
            in(n, "tonemapping")->setNode(s->createNode(str("aces"), hl::String(), hl::String()));
        else
            in(n, "tonemapping")->setNode(nullptr);
    }
}

void group8(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"complexIor"}, &kept)) {
        if (!has(n, "path")) continue;
        Node* p = node(in(n, "path"));
        // Unlike group3, a path input that holds no node is left in place and the parts are not
        // cleared.
        if (!p) continue;
        for (const char* part : {"dir", "file", "ext"}) in(n, part)->set(in(p, part));
        n->removeInput(str("path"));
    }
}

void group9(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"mesh"}, &kept)) {
        if (!has(n, "triangles")) continue;
        const std::vector<double> c = components(bufferOf(in(n, "triangles")));
        std::vector<uint32_t> quads;
        quads.reserve(c.size() / 3 * 4);
        // A trailing group of fewer than three indices is ignored.
        for (size_t j = 0; j + 2 < c.size(); j += 3) {
            const uint32_t a = uint32_t(c[j]), b = uint32_t(c[j + 1]), d = uint32_t(c[j + 2]);
            // A triangle is stored as a four-sided polygon whose last corner is repeated: 0, 1, 2
            // becomes 0, 1, 2, 2. The indices passed through double, which holds every 32-bit
            // integer exactly.
            quads.insert(quads.end(), {a, b, d, d});
        }
        in(n, "polygons")
            ->setBuffer(
                hl::BufRef{quads.data(), hl::DataType::Vec4u, quads.size() / 4, 0, 0, false});
        n->removeInput(str("triangles"));
    }
}

void group10(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"camera"}, &kept)) {
        if (!has(n, "parallel")) continue;
        // A false flag leaves the projection as it is; the flag is removed either way.
        if (boolean(in(n, "parallel"))) in(n, "projection")->setString(str("parallel"));
        n->removeInput(str("parallel"));
    }
}

void group11(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"triplanar"}, &kept))
        if (equalsNoCase(text(in(n, "space")), "object")) in(n, "space")->setString(str("surface"));
}

/// Translation and rotation kept, each scale factor replaced by its reciprocal.
Mat4 invertScale(const Mat4& m) {
    const Vec3 scale = hl::math::scaleOf(m);
    const Mat3 r = hl::math::toMat3(hl::math::toQuat(hl::math::rotationOf(m)));
    // A zero factor stays zero instead of becoming infinite: scale (2, 4, 0) gives (0.5, 0.25, 0).
    const double inv[3] = {scale.x != 0 ? 1 / scale.x : 0, scale.y != 0 ? 1 / scale.y : 0,
                           scale.z != 0 ? 1 / scale.z : 0};
    Mat4 out = Mat4::identity();
    // The factor multiplies a whole row, and row 3 carries the translation, which is copied
    // unscaled.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) out(row, col) = r(row, col) * inv[row];
    for (int col = 0; col < 3; ++col) out(3, col) = m(3, col);
    return out;
}

void group12(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"voronoi", "noise", "triplanar"}, &kept)) {
        Input* space = in(n, "space");
        // Both tests use the value read here, so "static" ends as "world" and is not carried on to
        // "uniform", whichever test comes first.
        const hl::String before = text(space);
        if (before == str("world")) space->setString(str("uniform"));
        if (before == str("static")) space->setString(str("world"));
        Input* xform = in(n, "xform");
        Mat4 m{};
        xform->asMat4(m, false, nullptr);
        xform->setMat4(invertScale(m));
        if (n->isTypeOf(str("voronoi"))) {
            Input* scale = in(n, "scale");
            const double v = real(scale);
            // The scale is inverted: 5 becomes 2. Zero has no reciprocal and is kept.
            if (v != 0) scale->setReal(10 / v);
        }
        if (n->isTypeOf(str("noise"))) {
            // A missing frequency counts as 1 and gives scale 0.5; a frequency of 2 gives 0.25.
            // Zero leaves the scale alone, though the old input is still removed.
            double f = 1;
            if (has(n, "frequency")) {
                f = real(in(n, "frequency"));
                n->removeInput(str("frequency"));
            }
            if (f != 0) in(n, "scale")->setReal(0.5 / f);
        }
    }
}

void group13(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"flakes"}, &kept)) {
        // Both old values are read before anything is written, because "size" is both a source and
        // a target. The old size becomes the density, and the new size is the old one times the
        // scale: the fallbacks 0.25 and 0.2 give size 0.05 and density 0.2.
        const double scale = has(n, "scale") ? real(in(n, "scale")) : 0.25;
        const double size = has(n, "size") ? real(in(n, "size")) : 0.2;
        in(n, "size")->setReal(size * scale);
        in(n, "density")->setReal(size);
        if (has(n, "scale")) n->removeInput(str("scale"));
        if (has(n, "sizeVariation")) move(n, "sizeVariation", "variation");
        if (has(n, "normalStrength")) move(n, "normalStrength", "deviation");
    }
    for (Node* n : nodesOf(s, {"scratches"}, &kept)) {
        const double f = has(n, "frequency") ? real(in(n, "frequency")) : 0.5;
        const double t = has(n, "thickness") ? real(in(n, "thickness")) : 0.5;
        // With the fallbacks of 0.5 for both, scale is sqrt(100) = 10 and width is 100 * 0.5 * 0.5
        // = 25. A zero frequency would divide by zero, so scale and width then keep their values.
        if (f != 0) {
            in(n, "scale")->setReal(std::sqrt(50 / f));
            in(n, "width")->setReal((50 / f) * t * 0.5);
        }
        if (has(n, "frequency")) n->removeInput(str("frequency"));
        if (has(n, "thickness")) n->removeInput(str("thickness"));
        in(n, "projection")->setString(str("surface"));
    }
    for (Node* n : nodesOf(s, {"renderFlags"}, &kept))
        if (has(n, "boolean") && text(in(n, "boolean")) == str("subtractKeepUVs"))
            in(n, "boolean")->setString(str("subtract"));
}

void greyAlpha(Input* colour) {
    Rgba c{};
    colour->asRgba(c, false, nullptr);
    // Alpha becomes the mean of the three channels, so (0.3, 0.6, 0.9) gets 0.6; the colour itself
    // is unchanged.
    c.a = (c.r + c.g + c.b) / 3;
    colour->setRgba(c);
}

void group14(Scene* s, const Kept& kept) {
    for (Node* n : nodesOf(s, {"fileTexture"}, &kept)) {
        Input* border = in(n, "borderColor");
        // Inversion is switched off only for strict alpha with an unconnected border colour.
        if (boolean(in(n, "strictAlpha")) && !border->connected()) in(n, "invert")->setBool(false);
        Rgba c{};
        border->asRgba(c, false, nullptr);
        // The border turns fully transparent on every file texture visited, whatever the test
        // above decided.
        c.a = 0;
        border->setRgba(c);
    }
    for (Node* n : nodesOf(s, {"checker"}, &kept)) {
        greyAlpha(in(n, "color1"));
        greyAlpha(in(n, "color2"));
    }
    for (Node* n : nodesOf(s, {"grid"}, &kept)) {
        greyAlpha(in(n, "color"));
        greyAlpha(in(n, "background"));
    }
    for (Node* n : nodesOf(s, {"skyDome"}, &kept))
        if (equalsNoCase(text(in(n, "lowerDome")), "ground"))
            in(n, "lowerDome")->setString(str("extend"));
}

void group15(Scene* s, const Kept& kept) {
    // Visits every pass of the scene, not just the beauty pass as group7 does.
    for (Node* pass : s->allPasses()) {
        if (kept.count(pass) || !has(pass, "denoise", AttrType::Bool)) continue;
        // A false flag leaves "denoiseImage" as it is.
        if (boolean(in(pass, "denoise"))) in(pass, "denoiseImage")->setString(str("atEnd"));
        pass->removeInput(str("denoise"));
    }
}

void group16(Scene* s) {
    // A null set means no node is left out, so image domes in the kept set are rewritten too.
    for (Node* n : nodesOf(s, {"imageDome"}, nullptr)) {
        Input* projection = in(n, "projection");
        const hl::String p = text(projection);
        if (equalsNoCase(p, "cameraFit"))
            projection->setString(str("screenFit"));
        else if (equalsNoCase(p, "cameraStretch"))
            projection->setString(str("screen"));
    }
}

}  // namespace

void applyVersionFixups(Scene* scene, uint64_t v, const std::set<const Node*>& kept) {
    if (!scene) return;
    // Runs for this one version only; the tests below are upper limits, so a file gets every group
    // from its own version onwards. For example 20221203 runs group12 to group16, while 20221204
    // starts at group13. The groups must stay in ascending order, because later ones work on
    // inputs as earlier ones leave them.
    if (v == 20181004) group1(scene, kept);
    if (v <= 20191122) group2(scene, kept);
    if (v <= 20200325) group3(scene, kept);
    if (v <= 20200427) group4(scene, kept);
    if (v <= 20200520) group5(scene, kept);
    if (v <= 20200620) group6(scene, kept);
    if (v <= 20210319) group7(scene, kept);
    if (v <= 20211215) group8(scene, kept);
    if (v <= 20220413) group9(scene, kept);
    if (v <= 20220609) group10(scene, kept);
    if (v <= 20221123) group11(scene, kept);
    if (v <= 20221203) group12(scene, kept);
    if (v <= 20221229) group13(scene, kept);
    if (v <= 20230411) group14(scene, kept);
    if (v <= 20240924) group15(scene, kept);
    if (v <= 20241014) group16(scene);
    // Stamped last and for every version, even when no group ran.
    scene->setFileVersion(kSceneVersion);
}

}  // namespace hl::korvel_sdk::impl
