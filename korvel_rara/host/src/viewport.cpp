// The stand-in Viewport 2.0: fragment registry, textures, sampler states, shader instances and
// the shader build the host runs for a drawn node.

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_state.h"
#include "rara/MFragmentManager.h"
#include "rara/MImage.h"
#include "rara/MShaderManager.h"
#include "rara/MStateManager.h"
#include "rara/MTextureManager.h"
#include "rara/MViewport2Renderer.h"
#include "rara/viewport_control.h"
#include "viewport_state.h"

using namespace rara_host::detail;

namespace {

struct FragmentRecord {
    bool graph = false;
    std::vector<MHWRender::MShaderInstance::Parameter> parameters;  // declared names and types
};

struct SamplerRecord : MHWRender::MSamplerState {
    MHWRender::MSamplerStateDesc desc;
};

struct Viewport {
    bool rendererAvailable = true;
    std::map<std::string, FragmentRecord> fragments;
    std::map<std::string, std::pair<MHWRender::MTexture*, int>> textures;  // by path: references
    std::set<const MHWRender::MSamplerState*> samplers;
};

Viewport& viewport() {
    static Viewport v;
    return v;
}

/// The entry of a texture, found by its address alone (a holder may outlive a reset).
auto heldEntry(const MHWRender::MTexture* texture) {
    auto& textures = viewport().textures;
    return std::find_if(textures.begin(), textures.end(),
                        [&](const auto& e) { return e.second.first == texture; });
}

void retainHeld(MHWRender::MTexture* texture) {
    auto it = heldEntry(texture);
    if (texture != nullptr && it != viewport().textures.end()) ++it->second.second;
}

void releaseHeld(MHWRender::MTexture* texture) {
    if (texture == nullptr) return;
    auto it = heldEntry(texture);
    if (it == viewport().textures.end()) return;
    if (--it->second.second == 0) {
        delete texture;
        viewport().textures.erase(it);
    }
}

/// The document's root when it parses, has the expected root element and a non-empty name.
const TiXmlElement* documentRoot(TiXmlDocument& doc, const char* text, const char* rootName) {
    if (text == nullptr) return nullptr;
    doc.Parse(text);
    if (doc.Error()) return nullptr;
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), rootName) != 0) return nullptr;
    const char* name = root->Attribute("name");
    return name != nullptr && *name != '\0' ? root : nullptr;
}

void readProperties(const TiXmlElement* root, FragmentRecord& record) {
    const TiXmlElement* properties = root->FirstChildElement("properties");
    if (properties == nullptr) return;
    for (const TiXmlElement* p = properties->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* name = p->Attribute("name");
        if (name != nullptr) record.parameters.push_back({name, p->Value(), "", nullptr});
    }
}

MString addDocument(const char* call, const char* text, bool graph) {
    TiXmlDocument doc;
    const TiXmlElement* root = documentRoot(doc, text, graph ? "fragment_graph" : "fragment");
    std::string name = root ? root->Attribute("name") : "";
    Viewport& v = viewport();
    if (!name.empty() && v.fragments.count(name)) name.clear();
    FragmentRecord entry;
    entry.graph = graph;
    if (root && graph) {
        const TiXmlElement* refs = root->FirstChildElement("fragments");
        for (const TiXmlElement* r = refs ? refs->FirstChildElement("fragment_ref") : nullptr; r;
             r = r->NextSiblingElement("fragment_ref")) {
            const char* ref = r->Attribute("ref");
            if (ref == nullptr || !v.fragments.count(ref)) name.clear();
        }
    }
    record(call, name.empty() ? "refused" : name);
    if (name.empty()) return MString();
    readProperties(root, entry);
    v.fragments[name] = std::move(entry);
    return MString(name.c_str());
}

}  // namespace

namespace rara_host::detail {

void resetViewport() {
    Viewport& v = viewport();
    v.rendererAvailable = true;
    v.fragments.clear();
    for (auto& entry : v.textures) delete entry.second.first;
    v.textures.clear();
    for (const MHWRender::MSamplerState* sampler : v.samplers)
        delete static_cast<const SamplerRecord*>(sampler);
    v.samplers.clear();
}

}  // namespace rara_host::detail

namespace MHWRender {

MRenderer* MRenderer::theRenderer(bool) {
    static MRenderer renderer;
    return viewport().rendererAvailable ? &renderer : nullptr;
}

MFragmentManager* MRenderer::getFragmentManager() const {
    static MFragmentManager manager;
    return &manager;
}

MTextureManager* MRenderer::getTextureManager() const {
    static MTextureManager manager;
    return &manager;
}

bool MFragmentManager::hasFragment(const MString& name) const {
    return viewport().fragments.count(name.str()) != 0;
}

MString MFragmentManager::addShadeFragmentFromBuffer(const char* buffer, bool) {
    return addDocument("MHWRender::MFragmentManager::addShadeFragmentFromBuffer", buffer, false);
}

MString MFragmentManager::addFragmentGraphFromBuffer(const char* buffer) {
    return addDocument("MHWRender::MFragmentManager::addFragmentGraphFromBuffer", buffer, true);
}

MStatus MTexture::update(const void* pixelData, bool, unsigned int, MTextureUpdateRegion*) {
    RARA_INJECT("MHWRender::MTexture::update");
    if (pixelData == nullptr) return MS::kInvalidParameter;
    const auto* bytes = static_cast<const unsigned char*>(pixelData);
    pixels_.assign(bytes, bytes + pixels_.size());
    ++updates_;
    return MS::kSuccess;
}

MTexture* MTextureManager::acquireTexture(const MString& filePath, const MString&, int, bool,
                                          const MString&, int) {
    auto held = viewport().textures.find(filePath.str());
    if (held != viewport().textures.end()) {
        ++held->second.second;
        record("MHWRender::MTextureManager::acquireTexture", filePath.str());
        return held->second.first;
    }
    MImage image;
    unsigned int w = 0, h = 0;
    if (filePath.length() == 0 || !image.readFromFile(filePath, MImage::kByte) ||
        !image.getSize(w, h)) {
        record("MHWRender::MTextureManager::acquireTexture", "none");
        return nullptr;
    }
    const unsigned char* p = image.pixels();
    auto* texture =
        new MTexture(filePath.str(), w, h, std::vector<unsigned char>(p, p + size_t(w) * h * 4));
    viewport().textures[filePath.str()] = {texture, 1};
    record("MHWRender::MTextureManager::acquireTexture", filePath.str());
    return texture;
}

void MTextureManager::releaseTexture(MTexture* texture) const {
    const auto it = heldEntry(texture);
    record("MHWRender::MTextureManager::releaseTexture",
           it != viewport().textures.end() ? it->first : "unknown texture");
    releaseHeld(texture);
}

const MSamplerState* MStateManager::acquireSamplerState(const MSamplerStateDesc& desc) {
    auto* sampler = new SamplerRecord;
    sampler->desc = desc;
    viewport().samplers.insert(sampler);
    record("MHWRender::MStateManager::acquireSamplerState",
           "filter " + std::to_string(int(desc.filter)) + " anisotropy " +
               std::to_string(desc.maxAnisotropy));
    return sampler;
}

void MStateManager::releaseSamplerState(const MSamplerState* sampler) {
    if (viewport().samplers.erase(sampler) == 0) {
        record("MHWRender::MStateManager::releaseSamplerState", "unknown sampler");
        return;
    }
    record("MHWRender::MStateManager::releaseSamplerState", "");
    delete static_cast<const SamplerRecord*>(sampler);
}

MShaderInstance::~MShaderInstance() {
    for (Parameter& p : parameters_) {
        if (p.type == "texture2") releaseHeld(static_cast<MTexture*>(const_cast<void*>(p.object)));
    }
}

const MShaderInstance::Parameter* MShaderInstance::parameter(const std::string& name) const {
    for (const Parameter& p : parameters_)
        if (p.name == name) return &p;
    return nullptr;
}

MStatus MShaderInstance::set(const MString& name, const char* type, const std::string& value,
                             const void* object) {
    MStatus status = MS::kInvalidParameter;
    for (Parameter& p : parameters_) {
        if (p.name != name.str() || p.type != type) continue;
        if (p.type == "texture2") {
            retainHeld(static_cast<MTexture*>(const_cast<void*>(object)));
            releaseHeld(static_cast<MTexture*>(const_cast<void*>(p.object)));
        }
        p.value = value;
        p.object = object;
        status = MS::kSuccess;
    }
    record("MHWRender::MShaderInstance::setParameter",
           name.str() + "=" + value + (status ? "" : " refused"));
    return status;
}

MStatus MShaderInstance::setParameter(const MString& name, bool value) {
    return set(name, "bool", value ? "true" : "false", nullptr);
}

MStatus MShaderInstance::setParameter(const MString& name, int value) {
    return set(name, "int", std::to_string(value), nullptr);
}

MStatus MShaderInstance::setParameter(const MString& name, MTextureAssignment& texture) {
    return set(name, "texture2", texture.texture ? texture.texture->path() : "none",
               texture.texture);
}

MStatus MShaderInstance::setParameter(const MString& name, const MSamplerState& sampler) {
    const auto& desc = static_cast<const SamplerRecord&>(sampler).desc;
    return set(name, "sampler",
               "filter " + std::to_string(int(desc.filter)) + " anisotropy " +
                   std::to_string(desc.maxAnisotropy),
               &sampler);
}

}  // namespace MHWRender

namespace rara_host {

void setRendererAvailable(bool available) { viewport().rendererAvailable = available; }

namespace {

/// The draw classifications in a type's classification text ("a:b:drawdb/..." lists).
std::vector<std::string> drawClassifications(const std::string& classification) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= classification.size()) {
        size_t end = classification.find(':', start);
        if (end == std::string::npos) end = classification.size();
        const std::string part = classification.substr(start, end - start);
        if (part.rfind("drawdb/shader/texture/", 0) == 0) out.push_back(part);
        start = end + 1;
    }
    return out;
}

MHWRender::MDrawRegistry::ShadingNodeOverrideCreator creatorFor(const MObject& node) {
    const std::shared_ptr<NodeEntity> n = nodeOf(node);
    if (!n || !n->nodeType) return nullptr;
    for (const std::string& cls : drawClassifications(n->nodeType->classification)) {
        for (const auto& [key, creator] : host().drawOverrides) {
            if (key.first == cls) {
                return reinterpret_cast<MHWRender::MDrawRegistry::ShadingNodeOverrideCreator>(
                    creator);
            }
        }
    }
    return nullptr;
}

}  // namespace

ShaderBuild buildShader(const MObject& node) {
    ShaderBuild build;
    build.status = MS::kNotFound;
    const auto creator = creatorFor(node);
    if (creator == nullptr) return build;
    build.shadingOverride.reset(creator(node));
    if (!build.shadingOverride) return build;
    build.fragment = build.shadingOverride->fragmentName().str();
    auto it = viewport().fragments.find(build.fragment);
    if (it == viewport().fragments.end()) return build;

    // Custom mappings first, then every other parameter bound by its own name.
    MHWRender::MAttributeParameterMappingList custom;
    build.shadingOverride->getCustomMappings(custom);
    const std::string suffix = "_" + (nodeOf(node) ? nodeOf(node)->name : std::string());
    std::vector<MHWRender::MShaderInstance::Parameter> parameters;
    for (unsigned i = 0; i < custom.length(); ++i) build.mappings.append(*custom.getMapping(i));
    for (const auto& p : it->second.parameters) {
        if (!custom.findByParameterName(p.name.c_str())) {
            build.mappings.append({p.name.c_str(), p.name.c_str(), true, true});
        }
        parameters.push_back({p.name + suffix, p.type, "", nullptr});
    }
    MHWRender::MAttributeParameterMappingList resolved;
    for (unsigned i = 0; i < build.mappings.length(); ++i) {
        MHWRender::MAttributeParameterMapping m = *build.mappings.getMapping(i);
        if (it->second.parameters.end() !=
            std::find_if(it->second.parameters.begin(), it->second.parameters.end(),
                         [&](const auto& p) { return p.name == m.parameterName().str(); })) {
            m.setResolvedParameterName((m.parameterName().str() + suffix).c_str());
        }
        resolved.append(m);
    }
    build.mappings = resolved;
    build.shader = std::make_unique<MHWRender::MShaderInstance>(std::move(parameters));
    build.status = updateShader(build);
    return build;
}

MStatus updateShader(ShaderBuild& build) {
    if (!build.shadingOverride || !build.shader) return MS::kNotFound;
    const size_t before = journal().size();
    build.shadingOverride->updateDG();
    build.shadingOverride->updateShader(*build.shader, build.mappings);
    const std::vector<JournalEntry> entries = journal();
    for (size_t i = before; i < entries.size(); ++i) {
        if (entries[i].call == "MHWRender::MShaderInstance::setParameter" &&
            entries[i].text.size() >= 8 &&
            entries[i].text.compare(entries[i].text.size() - 8, 8, " refused") == 0) {
            return MS::kInvalidParameter;
        }
    }
    return MS::kSuccess;
}

bool requiresRebuild(const ShaderBuild& build, const MPlug& plug) {
    return build.shadingOverride &&
           build.shadingOverride->valueChangeRequiresFragmentRebuild(&plug);
}

int liveTextures() { return static_cast<int>(viewport().textures.size()); }
int liveSamplers() { return static_cast<int>(viewport().samplers.size()); }

}  // namespace rara_host
