// Connection contributions: next-event estimation, light vertices splatted to the camera and
// connections between the two subpaths.
#include "korvel/core/reko/reko.h"

namespace hl::korvel {

float Reko::nextEvent(Spectral8& out, Connection&, RekoThread&, Vertex&, double, double, double) {
    out = Spectral8::splat(0.0f);
    return 0;
}

void Reko::splatToCamera(RekoThread&, const Subpath&, const WavelengthSet&, Vertex&,
                         const double3&) {}

void Reko::connectTree(Spectral8& out, RekoThread& worker, Vertex& a, Vertex& q, bool caustic) {
    connectVertex(out, worker, a, q, caustic);
}

bool Reko::connectVertex(Spectral8&, RekoThread&, Vertex&, Vertex&, bool) { return false; }

float Reko::lobeLightScale(const Emitter&, float) { return 1; }

double Reko::rangeFactor(const Emitter&, double) { return 1; }

}  // namespace hl::korvel
