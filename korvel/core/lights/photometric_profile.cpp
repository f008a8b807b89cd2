/*
 * Turns a photometric file into a grid of intensities over angles and interpolates in it. Loading
 * runs the reader that fits the path, derives the angles and the symmetry layout from what was
 * read, and keeps the result only if the grid is complete and its angles increase. Lookup does no
 * bounds checks of its own and relies on those tests: it folds phi into the stored span, brackets
 * both angles and blends four values. The grid lies column after column, so the two rows of a
 * blend are neighbours in memory.
 */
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

constexpr float kDegree = 0.017453292f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

void multiply(double out[3][3], const double a[3][3], const double b[3][3]) {
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    // The product is built in r first, since out may be the same array as a, as in the second call
    // of eulerRotation.
    std::memcpy(out, r, sizeof(r));
}

// The layout follows from the range of the horizontal angles, compared exactly: 0 to 90 is a
// quadrant, 0 to 180 bilateral. A range that starts elsewhere, such as 90 to 270, stays
// unsupported, even with a single column.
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
    // This overrides the choice above: the vertical angles must start at 0 and end at 90 or 180,
    // whatever the horizontal layout.
    if (r.verticalMin != 0.0f || (r.verticalMax != 90.0f && r.verticalMax != 180.0f)) {
        s = PhotometricProfile::kUnsupported;
    }
    return s;
}

// Strictly increasing: a repeated angle would make bracket divide by 0. The negated comparison
// also rejects NaN, and with the order proven, finite ends bound everything between. One angle
// passes, an empty list does not.
bool increasing(const std::vector<float>& a) {
    for (size_t i = 1; i < a.size(); ++i)
        if (!(a[i] > a[i - 1])) return false;
    return !a.empty() && std::isfinite(a.front()) && std::isfinite(a.back());
}

std::vector<float> radians(const float* degrees, size_t n) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = degrees[i] * kDegree;
    return out;
}

/// The layout of an EULUMDAT symmetry indicator.
int32_t ldtSymmetry(int32_t isym) {
    switch (isym) {
        case 0:
            return PhotometricProfile::kFull;
        case 1:
            return PhotometricProfile::kRotational;
        case 2:
            return PhotometricProfile::kBilateral;
        case 3:
            return PhotometricProfile::kBilateral90;
        case 4:
            return PhotometricProfile::kQuadrant;
        default:
            return PhotometricProfile::kUnsupported;
    }
}

/// The angles of the C-planes an EULUMDAT file stores, in degrees, in storage order: the listed
/// angles, or those of planes evenly spaced over the circle when the list is not increasing.
/// The planes from C270 on of a file mirrored about the 90-270 plane come first, as negative
/// angles.
std::vector<float> ldtColumnDegrees(const LdtData& r) {
    const int32_t mc = r.planeCount;
    std::vector<float> out;
    if (mc <= 0) return out;
    const bool listed = int32_t(r.anglesC.size()) == mc && increasing(r.anglesC);
    // The plane numbers may run past planeCount and wrap. With 24 planes 15 degrees apart, 19 to
    // 31 gives indices 18 to 23 and then 0 to 6, that is 270 to 345 and then 0 to 90. The 64-bit
    // counter lets the loop end even when lastPlane is the largest int32_t.
    for (int64_t k = r.firstPlane; k <= r.lastPlane; ++k) {
        const int32_t index = int32_t((k - 1) % mc);
        float c = listed ? r.anglesC[size_t(index)] : float(index) * 360.0f / float(mc);
        // Turns 270 to 345 into -90 to -15, so that the wrapped sequence increases, as load
        // demands.
        if (r.symmetryIndicator == 3 && c >= 180.0f) c -= 360.0f;
        out.push_back(c);
    }
    return out;
}

/// The vertical angles of an EULUMDAT file: listed, or Dg apart from 0 when the list is not
/// increasing.
std::vector<float> ldtRowDegrees(const LdtData& r) {
    // The list is returned whatever its length; load compares that with intensityCount afterwards.
    if (increasing(r.anglesG)) return r.anglesG;
    std::vector<float> out(size_t(std::max(r.intensityCount, 0)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(i) * r.intensityDistance;
    return out;
}

/// Where x falls between the angles: the lower index (below the last) and the fraction
/// towards the next, x clamped to the angles' range.
struct Bracket {
    size_t index;
    float fraction;
};

Bracket bracket(const std::vector<float>& angles, float x) {
    const size_t n = angles.size();
    // Also taken for NaN, because of the negated comparison.
    if (n < 2 || !(x > angles.front())) return {0, 0.0f};
    // Index n - 2 with fraction 1, not n - 1 with 0, so that callers can read index + 1.
    if (!(x < angles.back())) return {n - 2, 1.0f};
    // x now lies strictly inside, so upper is between 1 and n - 1. For angles 0, 10, 30 and x =
    // 15, upper is 2, i is 1 and the fraction is 5 / 20 = 0.25.
    const size_t upper = size_t(std::upper_bound(angles.begin(), angles.end(), x) - angles.begin());
    const size_t i = upper - 1;
    return {i, (x - angles[i]) / (angles[i + 1] - angles[i])};
}

/// phi folded into the span the layout's columns hold.
float foldPhi(int32_t symmetry, float phi) {
    switch (symmetry) {
        // The tests go from the largest angle down, each relying on the ones before: 300 degrees
        // becomes 60, 200 becomes 20 and 100 becomes 80.
        case PhotometricProfile::kQuadrant:
            if (phi >= 4.712389f) return kTwoPi - phi;
            if (phi >= kPi) return phi - kPi;
            if (phi >= 1.5707964f) return kPi - phi;
            return phi;
        case PhotometricProfile::kBilateral:
            return phi >= kPi ? kTwoPi - phi : phi;
        // The result runs from -90 to 90 degrees, matching the negative columns of
        // ldtColumnDegrees: 300 becomes -60, 200 becomes -20 and 100 becomes 80.
        case PhotometricProfile::kBilateral90:
            if (phi >= 4.712389f) return phi - kTwoPi;
            if (phi >= 1.5707964f) return kPi - phi;
            return phi;
        default:
            return phi;
    }
}

}  // namespace

void PhotometricProfile::clear() {
    values.clear();
    rowAngles.clear();
    columnAngles.clear();
    columnCount = rowCount = 0;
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
    // An error text counts as a failure even if the reader returned true.
    if (!read || !error.isEmpty()) {
        // The error goes first because only the first message of a path is logged; the warning
        // below gets through only when no error was set.
        if (!error.isEmpty()) reportPhotometricMessage(path, prefix + error, false);
        if (!read && !warning.isEmpty()) reportPhotometricMessage(path, prefix + warning, true);
        return false;
    }
    if (!warning.isEmpty()) reportPhotometricMessage(path, prefix + warning, true);

    if (isLdt) {
        // The file stores the C-planes its symmetry needs; the vertical angles are its own,
        // up to 180 degrees.
        const std::vector<float> columns = ldtColumnDegrees(ldt);
        const std::vector<float> rows = ldtRowDegrees(ldt);
        columnCount = int32_t(columns.size());
        rowCount = ldt.intensityCount;
        // A single stored plane is rotational whatever the file's indicator says.
        symmetry = columnCount == 1 ? kRotational : ldtSymmetry(ldt.symmetryIndicator);
        columnAngles = radians(columns.data(), columns.size());
        rowAngles = radians(rows.data(), rows.size());
        values = std::move(ldt.intensities);
    } else {
        columnCount = ies.horizontalCount;
        rowCount = ies.verticalCount;
        symmetry = iesSymmetry(ies);
        columnAngles = radians(ies.horizontalAngles.data(), ies.horizontalAngles.size());
        rowAngles = radians(ies.verticalAngles.data(), ies.verticalAngles.size());
        values = std::move(ies.candela);
    }
    // The interpolation needs two rows, and two columns unless the profile has one; the angles
    // must increase.
    const bool gridOk =
        rowCount >= 2 && (symmetry == kRotational ? columnCount >= 1 : columnCount >= 2) &&
        rowAngles.size() == size_t(rowCount) && columnAngles.size() == size_t(columnCount) &&
        increasing(rowAngles) && increasing(columnAngles);
    // The values must fill the grid exactly, since lookup indexes them unchecked: 19 rows and 37
    // columns need 703. gridOk is tested first, so the counts are positive when cast to size_t.
    if (symmetry == kUnsupported || !gridOk ||
        values.size() != size_t(rowCount) * size_t(columnCount)) {
        clear();
        return false;
    }
    thetaMin = rowAngles.front();
    thetaMax = rowAngles.back();
    return true;
}

float PhotometricProfile::lookup(float theta, float phi) const {
    // An empty profile has both limits at 0, so no theta passes and the empty vectors are not
    // touched. NaN fails as well.
    if (!(theta >= thetaMin && theta < thetaMax)) return 0;
    const Bracket row = bracket(rowAngles, theta);
    const size_t rows = size_t(rowCount);
    // Blends two neighbouring rows of column c. row.index is at most rows - 2, so v[1] stays in
    // that column.
    auto column = [&](size_t c) {
        const float* v = values.data() + c * rows + row.index;
        return (1.0f - row.fraction) * v[0] + row.fraction * v[1];
    };
    if (symmetry == kRotational) return column(0);
    if (symmetry == kUnsupported) return 0;

    const float folded = foldPhi(symmetry, phi);
    size_t c0 = 0, c1 = 0;
    float f = 0;
    const float first = columnAngles.front(), last = columnAngles.back();
    // With columns from 0 to 345 degrees, phi = 350 gives f = 5 / 15 between the last column and
    // column 0. With columns from 10 to 350, phi = 4 counts from -10, so f = 14 / 20. Columns that
    // span the full turn need no such gap and are bracketed below.
    if (symmetry == kFull && (folded > last || folded < first) && last - first < kTwoPi) {
        // Between the last plane and the first one a turn later.
        c0 = columnAngles.size() - 1;
        const float from = folded > last ? last : last - kTwoPi;
        f = (folded - from) / (first + kTwoPi - last);
    } else {
        const Bracket b = bracket(columnAngles, folded);
        c0 = b.index;
        c1 = b.index + 1;
        f = b.fraction;
    }
    return (1.0f - f) * column(c0) + f * column(c1);
}

hl::String resolvePhotometricPath(const korvel_sdk::Node& node) {
    const hl::String path = node.scene().resolveInputPath(node);
    if (path.isEmpty()) return path;
    // load takes whatever does not end in "ldt" for IES, so other files are held back here.
    if (!path.endsWith(hl::String(".ies"), true) && !path.endsWith(hl::String(".ldt"), true)) {
        return hl::String();
    }
    return path;
}

void eulerRotation(double out[3][3], double a, double b, double c, const char* order) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    // The matrices are laid out for row vectors: with a at 90 degrees, +y times mx gives +z.
    const double mx[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
    const double my[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
    const double mz[3][3] = {{cc, sc, 0}, {-sc, cc, 0}, {0, 0, 1}};
    const double(*first)[3] = mx;
    const double(*second)[3] = my;
    const double(*third)[3] = mz;
    // A null order becomes the empty string and keeps the default x, y, z. Each branch reassigns
    // only the factors that differ from it.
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
    // With row vectors the leftmost factor acts first, so the first letter of order is the first
    // rotation applied.
    multiply(out, first, second);
    multiply(out, out, third);
}

}  // namespace hl::korvel
