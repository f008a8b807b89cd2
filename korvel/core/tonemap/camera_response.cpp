#include "korvel/core/tonemap/camera_response.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "hl/log.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/tonemap/response_curves.h"

namespace hl::korvel {

namespace {

constexpr int kLast = response_curves::kSamples - 1;

// Linear interpolation of the curve at x on the shared axis.
float lookUp(const float* axis, const float* curve, float x) {
    int lo = 0;
    float t;
    if (x <= axis[0]) {
        t = 0.0f;
    } else if (x >= axis[kLast]) {
        lo = kLast - 1;
        t = 1.0f;
    } else {
        int hi = kLast;
        int mid = hi / 2;
        while (mid != lo) {
            if (axis[mid] <= x) {
                lo = mid;
            } else {
                hi = mid;
            }
            mid = (lo + hi) / 2;
        }
        t = (x - axis[lo]) / (axis[hi] - axis[lo]);
    }
    return (1.0f - t) * curve[lo] + t * curve[lo + 1];
}

// The table is constant; a borrowed view never writes to it or frees it.
void borrow(Vector<float>* view, const float* curve) {
    view->attach(const_cast<float*>(curve), response_curves::kSamples);
}

// Every sensor of every render configures its response again: a model without curves is
// reported once per process.
bool firstReport(const hl::String& model) {
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    return reported.insert(model.buf()).second;
}

}  // namespace

CameraResponseFunctions::CameraResponseFunctions() : modelName_("ADVANTIX_100CD") {
    // The default selection is not a user's request: it reports nothing.
    select("KODACHROME_64CD", 100.0f, 1.0f, false);
}

bool CameraResponseFunctions::setModel(const hl::String& name, float exposureBias, float burn,
                                       bool report) {
    return select(name, exposureBias, burn, report);
}

bool CameraResponseFunctions::select(const hl::String& name, float exposureBias, float burn,
                                     bool report) {
    modelName_ = name.trim().toUpper(true);
    exposureBias_ = exposureBias;
    burn_ = burn;
    borrow(&axis_, response_curves::axis());
    const int model = response_curves::findModel(modelName_);
    if (model < 0) {
        if (report) logError("Camera response model '%s' not found.", name.buf());
        return false;
    }
    const float* red = response_curves::curve(model, 0);
    if (!red) {
        // A known film without samples here: the neutral (identity) response, said once.
        red_.release();
        green_.release();
        blue_.release();
        if (report && firstReport(modelName_))
            logWarning(
                "Camera response model '%s' has no measured curve in this build; the neutral "
                "response is used.",
                modelName_.buf());
        return false;
    }
    borrow(&red_, red);
    borrow(&green_, response_curves::curve(model, 1));
    borrow(&blue_, response_curves::curve(model, 2));
    return true;
}

float3 CameraResponseFunctions::map(float3& out, const float3& in) const {
    float3 rgb =
        xyzToLinearSrgb(float3{in.x * exposureBias_, in.y * exposureBias_, in.z * exposureBias_});
    rgb = {std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f)};
    const float m = std::max({rgb.x, rgb.y, rgb.z});
    if (m > 1.0f) rgb = {rgb.x / m, rgb.y / m, rgb.z / m};
    if (red_.data) {
        rgb = {lookUp(axis_.data, red_.data, rgb.x), lookUp(axis_.data, green_.data, rgb.y),
               lookUp(axis_.data, blue_.data, rgb.z)};
    }
    // burn 0 clips an overexposed colour to the curve's top; burn 1 keeps its energy.
    if (m > 1.0f) {
        const float k = burn_ * m + (1.0f - burn_);
        rgb = {rgb.x * k, rgb.y * k, rgb.z * k};
    }
    out = xyzFromLinearSrgb(rgb);
    return out;
}

}  // namespace hl::korvel
