#pragma once

#include "hl/export.h"
#include "hl/math.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk::importers {

struct BoundingSphere {
    hl::math::PosT<3, double> center{};
    double radius = 0;
    bool valid = false;
};

/// Switches the scene's undo recording and events off for the life of the guard; on every exit
/// of the import it switches back on what was on before.
class SceneQuietGuard {
public:
    explicit SceneQuietGuard(Scene scene)
        : m_scene(scene), m_undo(scene.undoEnabled()), m_events(scene.eventsEnabled()) {
        if (m_undo) m_scene.disableUndo();
        if (m_events) m_scene.disableEvents();
    }
    ~SceneQuietGuard() {
        if (m_undo) m_scene.enableUndo();
        if (m_events) m_scene.enableEvents();
    }
    SceneQuietGuard(const SceneQuietGuard&) = delete;
    SceneQuietGuard& operator=(const SceneQuietGuard&) = delete;

private:
    Scene m_scene;
    bool m_undo;
    bool m_events;
};

// The builders both importers finish a non-merging import with.

/// Hangs the import's root under the world without moving it (its transform cancels the
/// world's), adds a beauty pass when the scene has none, then `ensureEnvironment` and
/// `ensureCamera` with the imported cameras.
HL_API void finishPlainImport(Scene scene, Node root, bool checkExistingEnvironment,
                              const NodeVector& importedCameras);

/// Adds a "skyDome" environment when neither an emitting xform nor a light lights the scene;
/// with checkExisting set, a scene that has an environment is left alone.
HL_API void ensureEnvironment(Scene scene, bool checkExisting);
/// Gives the settings a camera: one found in the scene, else the first imported camera, else a
/// default camera, placed above the scene and framing its geometry.
HL_API void ensureCamera(Scene scene, const NodeVector& importedCameras);
/// The world-space sphere around the box of everything visible below the world that renders
/// geometry (meshes by their points, the procedural shapes, each instance of an instancer);
/// centre 0 and radius 0 when there is none.
HL_API BoundingSphere sceneBoundingSphere(Scene scene);
/// Marks a file texture as the import's: a render takes its file as missing when the file does
/// not decode (or is no regular file), and its materials show their own colour.
HL_API void markImportedTexture(Node texture);
/// Element 0 of the node's "steps" (appended when the array is empty), its member of that name.
HL_API Input firstStep(const Node& node, const char* member);

/// Rx(x), Ry(y), Rz(z) multiplied in the given order ("xzy", "yxz", "yzx", "zxy", "zyx"; any
/// other text or null: "xyz"), the first letter's rotation the left factor.
HL_API Mat4 eulerRotation(double x, double y, double z, const char* order);

}  // namespace hl::korvel_sdk::importers
