#pragma once

#include <cstdint>

#include "hl/math.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/scene/instance.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"

// Placement of a scatter node's copies on the random points of a surface mesh: a density test
// thins the points, and each kept one gets a scale, a rotation and an orientation.
namespace hl::korvel {

struct ScatterOutput;

using Mat3f = math::MatT<3, float>;

/// How copies are turned relative to the surface.
enum class ScatterOrientation { Normal, VerticalLocal, VerticalWorld };

/// A scatter node's inputs, read once per surface mesh; connected ones are evaluated at each
/// point.
struct ScatterInputs {
    enum {
        DensityMultiplier,
        Angle,
        AngleMultiplier,
        AngleVariation,
        Scale,
        ScaleMultiplier,
        ScaleVariation,
        Count
    };

    korvel_sdk::Input inputs[Count];
    bool connected[Count] = {};
    float densityMultiplier = 0;  // in [0, 1]
    float3 values[Count] = {};    // the vector inputs' constants
    korvel_sdk::Input density, maxInstances;
    ScatterOrientation orientation = ScatterOrientation::Normal;

    void read(const korvel_sdk::Node& scatter);
};

/// Rx Ry Rz for row vectors (the x rotation acts first), angles in radians.
Mat3f rotationFromEuler(float x, float y, float z);
/// The upper 3 x 3 block with each row divided by its length times m(3, 3) (sign kept so that
/// the row's product of components stays non-negative); the identity when a divisor is below
/// 1e-5 in magnitude.
Mat3f rotationPart(const Mat4f& m);

/// A path's transform at time 0 over all instancer steps, in floats.
Mat4f pathWorld(const korvel_sdk::Path& path);

/// The placements of one path of a surface mesh, in candidate order, replacing the contents of
/// `out`: each kept candidate's matrix times `world`, the path's transform. The random streams
/// restart here, so a path always gives the same placements.
void placeScatterCandidates(Vector<Mat4f>& out, const ScatterInputs& in,
                            const ScatterOutput& candidates, const korvel_sdk::Path& path,
                            const Mat4f& world);

}  // namespace hl::korvel
