/*
 * Copies a camera prim's lens attributes and its world transform into a plain record. Each value
 * found overwrites the record's default, and the transform comes from the caller's XformCache.
 */
#include "korvel_sdk/usd/camera_record.h"

#include "korvel_sdk/usd/xform_cache.h"

namespace hl::korvel_sdk::usd {

namespace {

// The record starts at the schema's fallbacks, so a value of another type leaves the fallback.
void readFloat(const Prim& prim, const char* name, float& out) { prim.attribute(name).get(out); }

}  // namespace

CameraRecord cameraRecord(const Prim& camera, XformCache& xformCache) {
    CameraRecord r;
    // A prim that is not a camera gives the untouched defaults, with no transform looked up, so
    // the caller cannot tell it from the result alone.
    if (!camera.isA("Camera")) return r;
    readFloat(camera, "focalLength", r.focalLength);
    readFloat(camera, "horizontalAperture", r.horizontalAperture);
    readFloat(camera, "verticalAperture", r.verticalAperture);
    readFloat(camera, "horizontalApertureOffset", r.horizontalApertureOffset);
    readFloat(camera, "verticalApertureOffset", r.verticalApertureOffset);
    readFloat(camera, "fStop", r.fStop);
    readFloat(camera, "focusDistance", r.focusDistance);
    Token projection;
    // Only this exact text switches the projection; a missing attribute or another word keeps the
    // default.
    if (camera.attribute("projection").get(projection) && projection.text == "orthographic") {
        r.projection = CameraRecord::Projection::Orthographic;
    }
    r.transform = xformCache.localToWorldTransform(camera);
    return r;
}

}  // namespace hl::korvel_sdk::usd
