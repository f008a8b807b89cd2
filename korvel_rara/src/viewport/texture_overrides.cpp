/*
 * Connects the node types' viewport overrides to Rara's fragment manager and shader instances.
 * Constructing an override registers its documents by name and keeps the resulting fragment or
 * graph name, which is empty on failure. From then on, updateDG reads node attributes into members
 * and updateShader pushes those members into the shader, so updateShader relies on what the last
 * updateDG left behind. Parameters that no attribute can feed directly are declared in
 * getCustomMappings and set by hand under their resolved names. The concrete classes at the end
 * just choose a base class, a document name and, for image textures, an attribute table.
 */
#include "viewport/texture_overrides.h"

#include "hl/path.h"
#include "image_cache.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/image_color_space.h"
#include "node/plug_value.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MImage.h"
#include "rara/MShaderManager.h"
#include "rara/MViewport2Renderer.h"
#include "rara_node_types.h"
#include "util/graph_lookups.h"
#include "util/texture_search.h"
#include "viewport/fragment_documents.h"

namespace hl::korvel_rara::nodes {

namespace {

// Null when there is no renderer, so callers must test the result before use.
MHWRender::MFragmentManager* fragmentManager() {
    MHWRender::MRenderer* renderer = MHWRender::MRenderer::theRenderer();
    return renderer ? renderer->getFragmentManager() : nullptr;
}

/// Hands the document to Rara unless it has it already; whether it is present afterwards.
bool ensureDocument(MHWRender::MFragmentManager& manager, const MString& name, bool present) {
    // A document already registered under this name is left as it is, so several nodes of one type
    // share a single registration.
    if (present) return true;
    const viewport::FragmentDocument* d = viewport::findFragmentDocument(name.asUTF8());
    if (d == nullptr) return false;
    // Only graphs take the graph call; computing fragments and output structures both go in as
    // shade fragments.
    const MString added = d->kind == viewport::FragmentKind::Graph
                              ? manager.addFragmentGraphFromBuffer(d->text)
                              : manager.addShadeFragmentFromBuffer(d->text, false);
    // Success means that the manager answers with the very name requested. An empty or different
    // name counts as refusal, because later lookups use the requested name.
    return added == name;
}

// For example, "Checker" gives korvelCheckerShaderFragment, korvelCheckerShaderFragmentOutput and
// korvelCheckerShaderGraph. These must match the names in the document table exactly, or
// ensureDocument finds nothing to add.
TripleNames tripleNames(const char* word) {
    const hl::String base = hl::String("korvel") + word;
    return {MString((base + "ShaderFragment").buf()),
            MString((base + "ShaderFragmentOutput").buf()), MString((base + "ShaderGraph").buf())};
}

/// The resolved name of the fragment parameter, kept once found.
void resolve(MString& resolved, const MHWRender::MAttributeParameterMappingList& mappings,
             const char* parameter) {
    // An empty string means "not found yet", so a failed lookup is tried again on the next call,
    // while a found name stays until something clears it.
    if (resolved.length() != 0) return;
    const MHWRender::MAttributeParameterMapping* m = mappings.findByParameterName(parameter);
    if (m != nullptr) resolved = m->resolvedParameterName();
}

}  // namespace

MString registerTriple(const TripleNames& names) {
    MHWRender::MFragmentManager* manager = fragmentManager();
    if (manager == nullptr) return MString();
    const bool had[3] = {manager->hasFragment(names.fragment),
                         manager->hasFragment(names.structure), manager->hasFragment(names.graph)};
    // Each result is stored before the three are combined, so a refused fragment does not stop the
    // structure and graph from being tried. Joining the calls with && would skip the later ones.
    const bool fragment = ensureDocument(*manager, names.fragment, had[0]);
    const bool structure = ensureDocument(*manager, names.structure, had[1]);
    const bool graph = ensureDocument(*manager, names.graph, had[2]);
    return fragment && structure && graph ? names.graph : MString();
}

MString registerFragment(const MString& fragment) {
    MHWRender::MFragmentManager* manager = fragmentManager();
    if (manager == nullptr) return MString();
    return ensureDocument(*manager, fragment, manager->hasFragment(fragment)) ? fragment
                                                                              : MString();
}

// ---- Image textures ----

ImageTextureOverride::ImageTextureOverride(const MObject& node, const TripleNames& names,
                                           const AttributeTable& table)
    : ShadingNodeOverride(node), table(table) {
    fragment = registerTriple(names);
}

ImageTextureOverride::~ImageTextureOverride() {
    // The sampler is acquired lazily in updateShader, so an override that never got that far has
    // none to release.
    if (sampler != nullptr) MHWRender::MStateManager::releaseSamplerState(sampler);
}

MString ImageTextureOverride::fragmentName() const {
    // The next updateShader resolves against the rebuilt shader.
    mapParameter = MString();
    samplerParameter = MString();
    texformParameter = MString();
    return fragment;
}

// The empty attribute name leaves each parameter unbound, and updateShader supplies its value. The
// names listed here must stay the same as those it resolves.
void ImageTextureOverride::getCustomMappings(MHWRender::MAttributeParameterMappingList& mappings) {
    // No attribute feeds these, though korvelBumpMap carries a "map" of its own.
    for (const char* parameter : {"map", "textureSampler", "usesKorvelTexform"}) {
        mappings.append(MHWRender::MAttributeParameterMapping(parameter, "", false, true));
    }
}

bool ImageTextureOverride::valueChangeRequiresFragmentRebuild(const MPlug* plug) const {
    if (plug != nullptr) {
        for (const char* name : {"colorSpace", "borderColor", "uvCoord"}) {
            const auto* entry = table.find(name);
            // A name missing from this type's table, or one whose attribute object is null, is
            // passed over. Plugs that match nothing are left to the base class.
            if (entry && !entry->value.isNull() && plug->attribute() == entry->value) return true;
        }
    }
    return MHWRender::MPxShadingNodeOverride::valueChangeRequiresFragmentRebuild(plug);
}

void ImageTextureOverride::updateDG() {
    // Cleared first, so that an invalid node or a file that is not found leaves an empty path, for
    // which updateShader skips the colour conversion.
    texturePath = MString();
    usesTexform = getConnectedNode(MObjectHandle(node), "uvCoord", "korvelTexform").isValid();
    if (!MObjectHandle(node).isValid()) return;

    MFnDependencyNode fn(node);
    const hl::String dir = getValue(fn, "dir", hl::String());
    const hl::String file = getValue(fn, "file", hl::String());
    const hl::String ext = getValue(fn, "ext", hl::String());
    // The extension is appended as it stands, so it has to carry its own dot: "/tex", "wood" and
    // ".png" name wood.png inside /tex.
    const MString candidate(hl::Path::join(dir, file + ext).buf());
    MString exact;
    if (findTextureFile(candidate, hl::StringVector{ext}, exact)) texturePath = exact;
}

void ImageTextureOverride::updateShader(MHWRender::MShaderInstance& shader,
                                        const MHWRender::MAttributeParameterMappingList& mappings) {
    resolve(mapParameter, mappings, "map");
    resolve(samplerParameter, mappings, "textureSampler");
    resolve(texformParameter, mappings, "usesKorvelTexform");
    // Nothing is set until all three names are resolved; a partial match leaves the shader
    // untouched.
    if (mapParameter.length() == 0 || samplerParameter.length() == 0 ||
        texformParameter.length() == 0) {
        return;
    }
    shader.setParameter(texformParameter, usesTexform);

    // Acquired once and reused by later updates; the destructor gives it back.
    if (sampler == nullptr) {
        MHWRender::MSamplerStateDesc desc;
        desc.filter = MHWRender::MSamplerState::kAnisotropic;
        desc.maxAnisotropy = 16;
        sampler = MHWRender::MStateManager::acquireSamplerState(desc);
    }
    if (sampler != nullptr) shader.setParameter(samplerParameter, *sampler);

    MHWRender::MRenderer* renderer = MHWRender::MRenderer::theRenderer();
    MHWRender::MTextureManager* textures = renderer ? renderer->getTextureManager() : nullptr;
    if (textures == nullptr) return;
    MHWRender::MTexture* texture = textures->acquireTexture(texturePath, "", 0, true, "", -1);
    MHWRender::MTextureAssignment assignment;
    if (texture == nullptr) {
        // Assigning the empty texture replaces whatever picture the shader held before, so a
        // failed load does not leave the old one showing.
        shader.setParameter(mapParameter, assignment);
        return;
    }
    if (texturePath.length() != 0 && !node.isNull()) convertColors(*texture);
    assignment.texture = texture;
    shader.setParameter(mapParameter, assignment);
    // The reference from acquireTexture is given back only after the shader has received the
    // texture.
    textures->releaseTexture(texture);
}

void ImageTextureOverride::convertColors(MHWRender::MTexture& texture) {
    MFnDependencyNode fn(node);
    const MString colorSpace(getValue(fn, "colorSpace", hl::String()).buf());
    // Both values must match to skip the work: changing either the file or the colour space alone
    // triggers a fresh read and conversion.
    if (colorSpace == convertedColorSpace && texturePath == convertedPath) return;
    convertedColorSpace = colorSpace;
    convertedPath = texturePath;

    MImage image;
    unsigned int w = 0, h = 0;
    // The pixels are read from the file again rather than taken from the texture, so conversion
    // starts from the stored values. If the read fails, the texture keeps its present contents.
    if (!image.readFromFile(texturePath, MImage::kByte) || !image.getSize(w, h)) return;
    convertToLinear(image, imageColorSpace(colorSpace.asUTF8(), texturePath.asUTF8()));
    texture.update(image.pixels(), false);
}

// ---- Procedural textures ----

ProceduralOverride::ProceduralOverride(const MObject& node, const TripleNames& names)
    : ShadingNodeOverride(node) {
    // These types need no update code of their own here; an empty name is kept if any of the three
    // documents is refused.
    fragment = registerTriple(names);
}

// ---- UV transforms ----

UvTransformOverride::UvTransformOverride(const MObject& node, const MString& name)
    : ShadingNodeOverride(node) {
    // UV transforms register a single computing fragment, with no output structure or graph.
    fragment = registerFragment(name);
}

MString UvTransformOverride::fragmentName() const {
    decalMode = 0;
    return fragment;
}

void UvTransformOverride::getCustomMappings(MHWRender::MAttributeParameterMappingList& mappings) {
    // The node's "mode" is a text, the fragment's an int.
    mappings.append(MHWRender::MAttributeParameterMapping("mode", "", false, true));
}

void UvTransformOverride::updateDG() {
    MFnDependencyNode fn(node);
    // "decal" becomes 1; any other text, including the empty fallback, becomes 0.
    decalMode = getValue(fn, "mode", hl::String()) == "decal" ? 1 : 0;
}

void UvTransformOverride::updateShader(MHWRender::MShaderInstance& shader,
                                       const MHWRender::MAttributeParameterMappingList& mappings) {
    resolve(modeParameter, mappings, "mode");
    // Sends the int that updateDG derived, and does nothing while the mapping list offers no
    // "mode".
    if (modeParameter.length() != 0) shader.setParameter(modeParameter, decalMode);
}

// ---- The ten classes ----

namespace {

// Each class's document names, built once on first use.
template <class Shader>
const TripleNames& namesOf(const char* word) {
    // The static exists once per Shader type, and the word counts only on the first call for that
    // type. Each class must therefore pass its own type: sharing one between two classes would
    // give the second the first one's names.
    static const TripleNames names = tripleNames(word);
    return names;
}

template <class Shader>
const MString& fragmentOf(const char* word) {
    static const MString name = tripleNames(word).fragment;
    return name;
}

}  // namespace

// The override keeps a reference to the attribute table, not a copy, so the table must outlive it.
korvelBumpMapShader::korvelBumpMapShader(const MObject& obj)
    : ImageTextureOverride(obj, namesOf<korvelBumpMapShader>("BumpMap"), korvelBumpMap::attr()) {}
korvelDisplacementMapShader::korvelDisplacementMapShader(const MObject& obj)
    : ImageTextureOverride(obj, namesOf<korvelDisplacementMapShader>("DisplacementMap"),
                           korvelDisplacementMap::attr()) {}
korvelFileTextureShader::korvelFileTextureShader(const MObject& obj)
    : ImageTextureOverride(obj, namesOf<korvelFileTextureShader>("FileTexture"),
                           korvelFileTexture::attr()) {}
korvelNormalMapShader::korvelNormalMapShader(const MObject& obj)
    : ImageTextureOverride(obj, namesOf<korvelNormalMapShader>("NormalMap"),
                           korvelNormalMap::attr()) {}
korvelCheckerShader::korvelCheckerShader(const MObject& obj)
    : ProceduralOverride(obj, namesOf<korvelCheckerShader>("Checker")) {}
korvelColorShader::korvelColorShader(const MObject& obj)
    : ProceduralOverride(obj, namesOf<korvelColorShader>("Color")) {}
korvelGridShader::korvelGridShader(const MObject& obj)
    : ProceduralOverride(obj, namesOf<korvelGridShader>("Grid")) {}
korvelRgbXformShader::korvelRgbXformShader(const MObject& obj)
    : ProceduralOverride(obj, namesOf<korvelRgbXformShader>("RgbXform")) {}
korvelRaraTexformShader::korvelRaraTexformShader(const MObject& obj)
    : UvTransformOverride(obj, fragmentOf<korvelRaraTexformShader>("RaraTexform")) {}
korvelTexformShader::korvelTexformShader(const MObject& obj)
    : UvTransformOverride(obj, fragmentOf<korvelTexformShader>("Texform")) {}

// Defines the static creator that the class macro in the header declares, so a new type needs an
// entry in both lists as well as a constructor. The object comes from new, and the caller takes it
// over.
#define KORVEL_OVERRIDE_CREATOR(Type)                                              \
    MHWRender::MPxShadingNodeOverride* Type##Shader::creator(const MObject& obj) { \
        return new Type##Shader(obj);                                              \
    }
KORVEL_OVERRIDE_CREATOR(korvelBumpMap)
KORVEL_OVERRIDE_CREATOR(korvelDisplacementMap)
KORVEL_OVERRIDE_CREATOR(korvelFileTexture)
KORVEL_OVERRIDE_CREATOR(korvelNormalMap)
KORVEL_OVERRIDE_CREATOR(korvelChecker)
KORVEL_OVERRIDE_CREATOR(korvelColor)
KORVEL_OVERRIDE_CREATOR(korvelGrid)
KORVEL_OVERRIDE_CREATOR(korvelRgbXform)
KORVEL_OVERRIDE_CREATOR(korvelRaraTexform)
KORVEL_OVERRIDE_CREATOR(korvelTexform)
#undef KORVEL_OVERRIDE_CREATOR

}  // namespace hl::korvel_rara::nodes
