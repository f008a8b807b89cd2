// Assimp cameras and instances: the camera rigs under "cameras" and one xform per Assimp node
// under "model", with the mesh nodes placed below them.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assimp_context.h"
#include "hl/log.h"
#include "korvel_sdk/matrix.h"

namespace hl::korvel_sdk::importers {

namespace {

/// Assimp's matrix is for column vectors; the engine's for row vectors.
Mat4 engineMatrix(const aiMatrix4x4& m) {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(c, r) = double(m[r][c]);
    return out;
}

// The camera's frame in its node: Assimp gives its position, viewing direction and up in the
// node's space (Collada cameras look along -z, FBX cameras along +x); the engine's camera looks
// along its +z with +y down the image, rows x = y × z. `fallback` stands when the directions
// cannot make a frame.
Mat4 cameraFrame(const aiCamera& cam, const Mat4& fallback) {
    const aiVector3D look = cam.mLookAt, up = cam.mUp;
    const double lookLength =
        std::sqrt(double(look.x) * look.x + double(look.y) * look.y + double(look.z) * look.z);
    if (!(lookLength > 1e-12) || !std::isfinite(lookLength)) return fallback;
    const double z[3] = {look.x / lookLength, look.y / lookLength, look.z / lookLength};
    const double along = up.x * z[0] + up.y * z[1] + up.z * z[2];
    double down[3] = {-(up.x - along * z[0]), -(up.y - along * z[1]), -(up.z - along * z[2])};
    const double downLength = std::sqrt(down[0] * down[0] + down[1] * down[1] + down[2] * down[2]);
    if (!(downLength > 1e-12) || !std::isfinite(downLength)) return fallback;
    for (double& d : down) d /= downLength;
    const double x[3] = {down[1] * z[2] - down[2] * z[1], down[2] * z[0] - down[0] * z[2],
                         down[0] * z[1] - down[1] * z[0]};
    const aiVector3D& p = cam.mPosition;
    return Mat4{{x[0], x[1], x[2], 0, down[0], down[1], down[2], 0, z[0], z[1], z[2], 0,
                 double(p.x), double(p.y), double(p.z), 1}};
}

// Assimp documents mHorizontalFOV as half the horizontal angle, but its Collada and Blender
// readers store the whole angle there. A Blender camera without a sensor width (files older than
// Blender 2.61) keeps the camera's default, which is a half angle. `ext` has its dot.
double halfHorizontalAngle(const aiCamera& cam, const hl::String& ext) {
    const float angle = cam.mHorizontalFOV;
    if (ext.compareNoCase(hl::String(".dae")) == 0) return 0.5 * double(angle);
    if (ext.compareNoCase(hl::String(".blend")) == 0 && angle != aiCamera().mHorizontalFOV)
        return 0.5 * double(angle);
    return double(angle);
}

}  // namespace

Mat4 transposeMatrix(const Mat4& m) { return hl::math::transpose(m); }

Mat4 nodeWorldMatrix(const aiNode* node) {
    std::vector<const aiNode*> chain;
    const aiNode* root = node;
    while (root->mParent) {
        chain.push_back(root);
        root = root->mParent;
    }
    Mat4 m = engineMatrix(root->mTransformation);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        m = engineMatrix((*it)->mTransformation) * m;
    return m;
}

void AssimpImportContext::readCameras() {
    for (unsigned i = 0; i < aiScene->mNumCameras; ++i) {
        const aiCamera* cam = aiScene->mCameras ? aiScene->mCameras[i] : nullptr;
        if (!cam) {
            hl::logWarning("Skipping camera %d: null %s", int(i), "camera");
            continue;
        }
        const aiNode* anode =
            aiScene->mRootNode ? aiScene->mRootNode->FindNode(cam->mName) : nullptr;
        if (!anode) {
            hl::logWarning("Skipping camera %d: null %s", int(i), "camera node");
            continue;
        }
        const hl::String base =
            makeImportName(importKey, "aiNode", nameSignature(hl::String(cam->mName.C_Str())));
        const hl::String label = textOr(cam->mName, "aiNode");
        auto named = [&](const char* suffix) {
            return hl::String::format("%s%s", base.buf(), suffix);
        };
        auto labelled = [&](const char* suffix) {
            return hl::String::format("%s%s", label.buf(), suffix);
        };
        Node outer = scene.createNode(hl::String("xform"), named("_xform"), label);
        Node local = scene.createNode(hl::String("xform"), named("_local"), hl::String("local"));
        Node camera = scene.createNode(hl::String("camera"), base, label);
        Node sensor = scene.createNode(hl::String("sensor"), named("_sensor"), labelled(" Sensor"));
        Node lens = scene.createNode(hl::String("thinLens"), named("_lens"), labelled(" Lens"));
        camera["sensor"].set(sensor);
        camera["lens"].set(lens);
        outer.parentTo(cameras);
        local.parentTo(outer);
        camera.parentTo(local);

        // Placed like the geometry: the instance pass leaves the Assimp root's own matrix out
        // (the import's root matrix takes its place), so the camera leaves it out too. A Z-up
        // Collada file's root turns the scene to Y-up, which would turn the camera away.
        const Mat4 w = nodeWorldMatrix(anode) *
                       hl::math::inverse(engineMatrix(aiScene->mRootNode->mTransformation));
        firstStep(outer, "xform").set(w);
        const bool zUp = upAxis == 2 && upAxisSign == 1 && frontAxis == 1 && frontAxisSign == -1;
        const bool yUp = upAxis == 1 && upAxisSign == 1 && frontAxis == 2 && frontAxisSign == 1;
        const Mat4 axes =
            zUp || yUp ? Mat4{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}} : Mat4::identity();
        firstStep(local, "xform").set(cameraFrame(*cam, axes));
        const double k = std::sqrt(w(3, 0) * w(3, 0) + w(3, 1) * w(3, 1) + w(3, 2) * w(3, 2));

        if (hasAspectWidth && hasAspectHeight)
            camera["resolution"].set(Vec2{double(aspectWidth), double(aspectHeight)});
        if (hasFilmWidth && hasFilmHeight)
            sensor["size"].set(Vec2{double(filmWidth), double(filmHeight)});
        if (hasFocalLength) firstStep(lens, "focalLen").set(double(focalLength));
        firstStep(lens, "focusDist")
            .set(double(unitScale) * (hasFocusDistance ? double(focusDistance) : k));

        float aspectW = 0, aspectH = 0;
        if (anode->mMetaData && anode->mMetaData->Get("AspectW", aspectW) &&
            anode->mMetaData->Get("AspectH", aspectH)) {
            camera["resolution"].set(Vec2{double(aspectW), double(aspectH)});
            if (!(hasFilmWidth && hasFilmHeight)) sensor["size"].set(Vec2{36.0, 24.0});
            if (!hasFocalLength) firstStep(lens, "focalLen").set(50.0);
            continue;
        }
        // Without the file's own optics, the camera's angle of view: mHorizontalFOV is half the
        // horizontal angle, and the sensor fits horizontally. An aspect of 0 is unset.
        const double halfAngle = halfHorizontalAngle(*cam, ext);
        if (!hasFocalLength && std::isfinite(halfAngle) && halfAngle > 1e-6 && halfAngle < 1.5707) {
            const double width = sensor["size"].asVec2(false, nullptr).x;
            firstStep(lens, "focalLen").set(0.5 * width / std::tan(halfAngle));
        }
        const double aspect = double(cam->mAspect);
        if (!(hasAspectWidth && hasAspectHeight) && std::isfinite(aspect) && aspect > 1e-6) {
            const double width = camera["resolution"].asVec2(false, nullptr).x;
            camera["resolution"].set(Vec2{width, std::max(1.0, std::round(width / aspect))});
        }
    }
}

void AssimpImportContext::readInstances(const aiNode* anode, Node parent, uint64_t* counter) {
    if (!anode || (!anode->mNumMeshes && !anode->mNumChildren)) return;
    const hl::String label = textOr(anode->mName, "aiNode");
    const hl::String instName = makeImportName(importKey, "aiNode", nodeSignature(anode));

    Node h = model;
    if (anode != aiScene->mRootNode) {
        h = scene.createNode(hl::String("xform"), instName, label);
        h.parentTo(parent ? parent : model);
    }
    const uint64_t c = (*counter)++;
    if (c % 10 == 0)
        reportProgress(
            hl::String::format("Instance: %s of %d", h.displayName().buf(), int(nodeCount)),
            double(c + 1) / double(nodeCount));
    // The Assimp root's own matrix gives way to the import's root matrix.
    if (h != model) firstStep(h, "xform").set(engineMatrix(anode->mTransformation));

    for (unsigned j = 0; j < anode->mNumMeshes; ++j) {
        const unsigned index = anode->mMeshes[j];
        const aiMesh* mesh = sceneMesh(aiScene, index);
        if (!isSurfaceMesh(mesh) || rejectedMeshes.contains(mesh)) continue;
        const auto* entry = meshNodes.find(mesh);
        if (!entry) continue;
        Node meshNode = entry->value;
        const Node mat = readMaterial(mesh);
        if (anode->mNumMeshes == 1) {
            if (mat) h["material"].set(mat);
            meshNode.parentTo(h);
            continue;
        }
        bool existed = false;
        Node sub =
            findOrCreateNode(hl::String("xform"), hl::String::format("%s%u", instName.buf(), j),
                             hl::String::format("%s%u", label.buf(), j), existed);
        if (mat) sub["material"].set(mat);
        sub.parentTo(h);
        meshNode.parentTo(sub);
    }
    for (unsigned k = 0; k < anode->mNumChildren; ++k)
        readInstances(anode->mChildren[k], h, counter);
}

}  // namespace hl::korvel_sdk::importers
