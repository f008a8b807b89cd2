// Assimp materials: one quick material per aiMaterial (glass, metal or plastic, with a file
// texture on its colour), found again by its import name on a later import of the same file.
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>

#include "assimp_context.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/string_vector.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_sdk::importers {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

bool nearOne(double v) { return std::fabs(v - 1.0) < 1e-12; }

}  // namespace

hl::math::RgbaT<double> clampedRgba(double r, double g, double b) {
    return {clamp01(r), clamp01(g), clamp01(b), 1.0};
}

Node AssimpImportContext::findMaterialByImportName(const hl::String& name) {
    const NodeVector materials = scene.nodes(hl::String("material"), false);
    for (uint64_t k = 0; k < materials.size(); ++k) {
        Input meta = materials[k].meta();
        if (!meta.hasInput(hl::String("aiName"), AttrType::String)) continue;
        if (meta.input(hl::String("aiName")).asString(false, nullptr) == name) return materials[k];
    }
    return Node();
}

hl::String AssimpImportContext::findTexture(const hl::String& file) {
    const TextureLookup found = textures.find(file);
    if (found.repeated) return found.path;
    if (found.path.isEmpty()) {
        hl::logWarning("Failed to find texture: %s (tried %s)", file.buf(),
                       found.tried.join(", ").buf());
    } else if (found.byFallback) {
        hl::logInfo("Texture '%s' found as '%s'", file.buf(), textures.shown(found.path).buf());
    }
    return found.path;
}

bool AssimpImportContext::textureReadable(const hl::String& file) {
    if (const auto* known = readableTextures.find(file)) return known->value;
    // A FIFO or a device is never opened: its reader would wait for a writer. Nothing more is
    // read here (not even the header, which would load the image library for a listing): the
    // render decodes each file once and takes one whose pixels do not decode as missing.
    const bool regular = hl::fs::isRegularFile(file);
    if (!regular)
        hl::logWarning("Texture %s is not a regular file: the material is made without it.",
                       file.buf());
    readableTextures.set(file, regular);
    return regular;
}

Node AssimpImportContext::readMaterial(const aiMesh* mesh) {
    if (!aiScene || !mesh || mesh->mMaterialIndex >= aiScene->mNumMaterials ||
        !aiScene->mMaterials || !aiScene->mMaterials[mesh->mMaterialIndex])
        return Node();
    const aiMaterial* material = aiScene->mMaterials[mesh->mMaterialIndex];
    if (const auto* entry = materialNodes.find(material)) return entry->value;

    aiString matName;
    aiGetMaterialString(material, AI_MATKEY_NAME, &matName);
    const hl::String label = textOr(matName, "aiMaterial");
    const hl::String name = makeImportName(importKey, "aiMaterial", materialSignature(material));
    // Meshes without a material of their own keep the scene's default look.
    if (label.compareNoCase(hl::String("ai_defaultmaterial")) == 0 ||
        label.compareNoCase(hl::String(AI_DEFAULT_MATERIAL_NAME)) == 0)
        return Node();
    if (Node found = findMaterialByImportName(name)) return found;

    aiColor4D diffuse(0, 0, 0, 0), specularColor(0, 0, 0, 0);
    aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &diffuse);
    const double r = diffuse.r, g = diffuse.g, b = diffuse.b;
    if (label.startsWith(hl::String("aiMat_default"), true) && nearOne(r) && nearOne(g) &&
        nearOne(b))
        return Node();

    ai_real opacity = 1;
    // An opacity of 0 would hide the surface: exporters that write the transparency the other
    // way round mean an opaque one, so only a partial opacity makes glass.
    const bool transparent =
        aiGetMaterialFloat(material, AI_MATKEY_OPACITY, &opacity) == aiReturn_SUCCESS &&
        clamp01(double(opacity)) < 1.0 && double(opacity) > 0.0;
    double s = 0;
    bool hasSpecular = false;
    if (aiGetMaterialColor(material, AI_MATKEY_COLOR_SPECULAR, &specularColor) ==
        aiReturn_SUCCESS) {
        s = clamp01((double(specularColor.r) + specularColor.g + specularColor.b) * (1.0 / 3.0));
        hasSpecular = s > 0.01;
    }
    ai_real shininess = 0;
    double n = 1;
    bool hasShininess = false;
    if (aiGetMaterialFloat(material, AI_MATKEY_SHININESS, &shininess) == aiReturn_SUCCESS) {
        hasShininess = double(shininess) > 0.01;
        if (hasShininess) n = double(shininess);
    }
    int shadingModel = aiShadingMode_Gouraud;
    aiGetMaterialInteger(material, AI_MATKEY_SHADING_MODEL, &shadingModel);

    hl::String texture;
    aiString texFile;
    if (aiGetMaterialString(material, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0), &texFile) ==
        aiReturn_SUCCESS) {
        const hl::String written(texFile.C_Str());
        texture = embeddedTexture(written);
        if (texture.isEmpty()) texture = findTexture(written);
        if (!texture.isEmpty() && !textureReadable(texture)) texture = hl::String();
    }
    const bool hasTexture = !texture.isEmpty();

    bool existed = false;
    Node node = findOrCreateNode(hl::String("quickMaterial"), name, label, existed);
    if (transparent) {
        // The quick material's arch glass takes its transmittance from "color".
        node["type"].set("archGlass");
        node["color"].set(Rgba{1, 1, 1, 1});
        node["archGlassIor"].set(1.51);
    } else if (hasShininess && hasSpecular && !hasTexture && nearOne(r) && nearOne(g) &&
               nearOne(b) && shadingModel == aiShadingMode_Phong) {
        node["type"].set("metal");
        node["color"].set(clampedRgba(r, g, b));
        node["roughness"].set(100 * clamp01(std::sqrt(2 / (n * s + 2))));
    } else {
        node["type"].set("plastic");
        node["color"].set(clampedRgba(r, g, b));
        node["roughness"].set(hasSpecular ? 100 * clamp01(std::sqrt(2 / (s * n + 2)))
                                          : 100 * clamp01(std::sqrt(2 / (n + 2))));
        node["specularity"].set(hasSpecular ? clamp01(s) : 0.5);
        if (hasTexture) {
            bool texExisted = false;
            Node tex = findOrCreateNode(hl::String("fileTexture"),
                                        hl::String::format("%s_file", node.id().buf()),
                                        hl::String(), texExisted);
            const hl::Path p(texture, false);
            tex.setPath(p.dir(), p.file(false), p.ext(true));
            markImportedTexture(tex);
            node["color"] |= tex.output("outColor");
        }
    }
    node.meta().createInput(hl::String("aiName"), AttrType::String).set(node.id());
    materialNodes.set(material, node);
    return node;
}

}  // namespace hl::korvel_sdk::importers
