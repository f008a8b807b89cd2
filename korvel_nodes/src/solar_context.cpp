// solarContext (and the sky-dome and sun types derived from it): the sun's angles and
// orientation for a local date and time at a place, with optional place, date and direction
// nodes in place of the node's own values.
#include <cmath>

#include "korvel_nodes.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/sun.h"

using namespace hl::korvel_nodes;

namespace {

Mat3 upperLeft(const Mat4& m) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m(i, j);
    return r;
}

// The orientation of the first visible instance of name, without its uniform scale; false
// when no path reaches it.
bool instanceOrientation(Scene& scene, const hl::String& name, Mat3& orientation) {
    // On false, orientation is left as it was. The direction step in solarContextPrep relies on
    // this: it ignores the result and keeps the computed orientation.
    if (scene.isNull()) return false;
    const Path path = scene.firstPathTo(name, true);
    if (path.isNull()) return false;
    orientation = upperLeft(removeUniformScale(path.transform(0.0)));
    return true;
}

// Both places that fill this in solarContextPrep do so by position, so the field order, with day
// before month, must match those lists.
struct LocalTime {
    uint64_t day, month;
    int64_t year;
    uint64_t hour, minute, second;
    bool useDst;
};

}  // namespace

bool solarContextInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<SolarContextNodeInfo>(node, userData);
}

// All results are computed here and stored in the node info; solarContextEval only picks one of
// them, so no output changes between two Evals of the same Prep.
bool solarContextPrep(interfaces::INode* self, void* userData) {
    if (!getNodeInfo<SolarContextNodeInfo>(self, userData)) return false;
    auto* r = static_cast<SolarContextNodeInfo*>(userData);
    r->anglesValue = Vec2{};
    r->xformValue = Mat3::identity();
    r->utcOffsetValue = 0;
    const Node node(self);

    // The natural north turned about +Z, then the sun node's own placement in the scene.
    const double turn = prepInput(r->rotation) * 0.017453292519943295;
    Mat3 xform = Mat3::identity();
    // At a rotation of 90 the first row becomes (0, 1, 0) and the second (-1, 0, 0); the third row
    // stays (0, 0, 1).
    xform(0, 0) = std::cos(turn);
    xform(0, 1) = std::sin(turn);
    xform(1, 0) = -std::sin(turn);
    xform(1, 1) = std::cos(turn);
    Scene scene(self->scene(false));
    Mat3 placed;
    // The type test comes first, so no path is looked up for other node types. When no path
    // reaches the sun, placed is not read and the plain turn stands.
    if (node.isTypeOf(hl::String("sun")) && instanceOrientation(scene, self->id(), placed))
        xform = xform * placed;

    double lat = prepInput(r->latitude);
    double lon = prepInput(r->longitude);
    double offset = utcOffsetAt(lat, lon);
    // A place node replaces latitude, longitude and offset together. Its offset comes from its own
    // output, not from utcOffsetAt.
    if (const Node place(prepInput(r->location)); !place.isNull()) {
        lat = place.input("latitude").asReal(true);
        lon = place.input("longitude").asReal(true);
        offset = place.output("outUtcOffset").asReal();
    }

    LocalTime t{prepInput(r->day),    parseMonth(prepInput(r->month)),
                prepInput(r->year),   prepInput(r->hour),
                prepInput(r->minute), prepInput(r->second),
                prepInput(r->useDst)};
    // A date node replaces all seven fields at once, so its date is never mixed with this node's
    // own time.
    if (const Node date(prepInput(r->dateTime)); !date.isNull()) {
        t = {date.input("day").asUInt(true),    parseMonth(date.input("month").asString(true)),
             date.input("year").asInt(true),    date.input("hour").asUInt(true),
             date.input("minute").asUInt(true), date.input("second").asUInt(true),
             date.input("useDst").asBool(true)};
    }

    // Place, offset and time must be final by this point, because the angles and the direction
    // both follow from this Julian date.
    const double jd = computeJulianDate(t.year, int64_t(t.month), int64_t(t.day), int64_t(t.hour),
                                        int64_t(t.minute), double(t.second), offset, t.useDst);
    r->anglesValue = computeSunAngles(jd, lat, lon);
    // Matrix products do not commute: the sun's direction stays on the left of the north turn and
    // placement.
    xform = computeSunDirection(jd, lat, lon) * xform;
    r->utcOffsetValue = offset;

    // A reachable direction node replaces the whole orientation, including the north turn;
    // anglesValue still comes from date and place.
    if (const Node direction(prepInput(r->direction)); !direction.isNull())
        instanceOrientation(scene, direction.id(), xform);
    r->xformValue = xform;
    // Taken from the finished matrix, so outDir agrees with outXform even when a direction node
    // supplied it.
    r->dirValue = {xform(2, 0), xform(2, 1), xform(2, 2)};
    return true;
}

bool solarContextEval(EvalCtx* ctx, void* out) {
    const SolarContextNodeInfo* r = nodeInfoOf<SolarContextNodeInfo>(ctx);
    if (!r) return false;
    if (r->outAngles.is(ctx)) return writeResult(out, r->anglesValue);
    if (r->outDir.is(ctx)) return writeResult(out, r->dirValue);
    if (r->outXform.is(ctx)) return writeResult(out, r->xformValue);
    if (r->outUtcOffset.is(ctx)) return writeResult(out, r->utcOffsetValue);
    return false;
}

bool solarContextFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }
