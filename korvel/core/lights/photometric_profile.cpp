#include "korvel/core/lights/photometric_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "korvel/core/lights/photometric_files.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel {

namespace {

// The largest float below n - 1, so that a scaled coordinate always has a next entry.
float scaleBelow(int32_t n) { return std::nextafter(float(n - 1), -1.0f); }

void multiply(double out[3][3], const double a[3][3], const double b[3][3]) {
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

int32_t iesSymmetry(const IesData& r) {
    int32_t s = PhotometricProfile::kUnsupported;
    if (r.horizontalMin == 0.0f) {
        if (r.horizontalCount == 1) {
            s = PhotometricProfile::kRotational;
        } else if (r.horizontalMax == 90.0f) {
            s = PhotometricProfile::kQuadrant;
        } else if (r.horizontalMax == 180.0f) {
            s = PhotometricProfile::kBilateral;
        } else if (r.horizontalMax == 360.0f) {
            s = PhotometricProfile::kFull;
        }
    }
    if (r.verticalMin != 0.0f || (r.verticalMax != 90.0f && r.verticalMax != 180.0f)) {
        s = PhotometricProfile::kUnsupported;
    }
    return s;
}

}  // namespace

void PhotometricProfile::clear() {
    values.clear();
    columnCount = rowCount = 0;
    columnScale = rowScale = 0;
    thetaMin = thetaMax = 0;
    symmetry = kUnsupported;
}

bool PhotometricProfile::load(const hl::String& path) {
    clear();
    const bool isLdt = path.endsWith(hl::String("ldt"), true);
    const hl::String prefix(isLdt ? "LDT loader: " : "IES loader: ");
    hl::String error, warning;
    IesData ies;
    LdtData ldt;
    const bool read =
        isLdt ? readLdt(path, error, warning, ldt) : readIes(path, error, warning, ies);
    if (!read || !error.isEmpty()) {
        if (!error.isEmpty()) reportPhotometricMessage(path, prefix + error, false);
        if (!read && !warning.isEmpty()) reportPhotometricMessage(path, prefix + warning, true);
        return false;
    }
    if (!warning.isEmpty()) reportPhotometricMessage(path, prefix + warning, true);

    if (isLdt) {
        columnCount = ldt.lastPlane - ldt.firstPlane + 1;
        rowCount = ldt.intensityCount;
        thetaMin = 0;
        thetaMax = 1.5707964f;
        symmetry = columnCount == 1 ? kRotational : kFull;
        values = std::move(ldt.intensities);
    } else {
        columnCount = ies.horizontalCount;
        rowCount = ies.verticalCount;
        thetaMin = ies.verticalMin * 0.017453292f;
        thetaMax = ies.verticalMax * 0.017453292f;
        symmetry = iesSymmetry(ies);
        values = std::move(ies.candela);
    }
    // The interpolation needs two rows, and two columns unless the profile has one.
    const bool gridOk =
        rowCount >= 2 && (symmetry == kRotational ? columnCount >= 1 : columnCount >= 2);
    if (symmetry == kUnsupported || !gridOk ||
        values.size() != size_t(rowCount) * size_t(columnCount)) {
        clear();
        return false;
    }
    columnScale = scaleBelow(columnCount);
    rowScale = scaleBelow(rowCount);
    return true;
}

float PhotometricProfile::lookup(float theta, float phi) const {
    const float a = (theta - thetaMin) / (thetaMax - thetaMin);
    if (!(a >= 0.0f && a < 1.0f)) return 0;
    float s = 0;
    switch (symmetry) {
        case kRotational: {
            const float x = a * rowScale;
            const int32_t i = int32_t(x);
            const float f = x - float(i);
            return (1.0f - f) * values[i] + f * values[i + 1];
        }
        case kQuadrant:
            if (phi >= 4.712389f) {
                phi = 6.2831855f - phi;
            } else if (phi >= 3.1415927f) {
                phi -= 3.1415927f;
            } else if (phi >= 1.5707964f) {
                phi = 3.1415927f - phi;
            }
            s = phi * 0.6366198f;
            break;
        case kBilateral:
            s = (phi >= 3.1415927f ? 6.2831855f - phi : phi) * 0.31830987f;
            break;
        case kFull:
            s = phi * 0.15915494f;
            break;
        default:
            return 0;
    }
    const float x = a * rowScale;
    const float y = std::clamp(s, 0.0f, 1.0f) * columnScale;
    const int32_t ix = int32_t(x), iy = int32_t(y);
    const float fx = x - float(ix), fy = y - float(iy);
    const size_t i = size_t(ix) + size_t(iy) * size_t(rowCount);
    return (fx * values[i + 1] + (1.0f - fx) * values[i]) * (1.0f - fy) +
           (fx * values[i + rowCount + 1] + (1.0f - fx) * values[i + rowCount]) * fy;
}

hl::String resolvePhotometricPath(const korvel_sdk::Node& node) {
    const hl::String path = node.scene().resolveInputPath(node);
    if (path.isEmpty()) return path;
    if (!path.endsWith(hl::String(".ies"), true) && !path.endsWith(hl::String(".ldt"), true)) {
        return hl::String();
    }
    return path;
}

void eulerRotation(double out[3][3], double a, double b, double c, const char* order) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    const double mx[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
    const double my[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
    const double mz[3][3] = {{cc, sc, 0}, {-sc, cc, 0}, {0, 0, 1}};
    const double(*first)[3] = mx;
    const double(*second)[3] = my;
    const double(*third)[3] = mz;
    const std::string_view o = order ? order : "";
    if (o == "xzy") {
        second = mz;
        third = my;
    } else if (o == "yxz") {
        first = my;
        second = mx;
    } else if (o == "yzx") {
        first = my;
        second = mz;
        third = mx;
    } else if (o == "zxy") {
        first = mz;
        second = mx;
        third = my;
    } else if (o == "zyx") {
        first = mz;
        second = my;
        third = mx;
    }
    multiply(out, first, second);
    multiply(out, out, third);
}

}  // namespace hl::korvel
