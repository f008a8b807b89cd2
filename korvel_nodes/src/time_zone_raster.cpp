// The standard-time offset of a place, from the embedded world map of time zones.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hl/compress.h"
#include "hl/log.h"
#include "korvel_nodes.h"

// The committed zlib stream, stored by the build as it is (korvel_nodes/data/README.md).
extern "C" {
extern const unsigned char kTimeZonesPacked[];
extern const uint64_t kTimeZonesPackedSize;
}

namespace hl::korvel_nodes {

namespace {

constexpr int64_t kRows = 3298;
constexpr int64_t kColumns = 4500;
constexpr double kWestEdge = -168.08443;
constexpr double kColumnsPerDegree = 12.5;

}  // namespace

const hl::ds::Vector<unsigned char>& timeZoneRaster() {
    static const hl::ds::Vector<unsigned char> raster = [] {
        hl::ds::Vector<unsigned char> bytes =
            hl::decompress(kTimeZonesPacked, kTimeZonesPackedSize, false, kTimeZoneRasterSize);
        if (bytes.size() != kTimeZoneRasterSize) {
            hl::logError("Time-zone data could not be inflated.");
            bytes.clear();
        }
        return bytes;
    }();
    return raster;
}

double utcOffsetAt(double latitude, double longitude) {
    if (std::isnan(latitude) || !std::isfinite(longitude)) return 0;
    const hl::ds::Vector<unsigned char>& raster = timeZoneRaster();
    if (raster.size() != kTimeZoneRasterSize) return 0;
    // The raster spans 360 degrees eastwards from its west edge; bring the longitude into it.
    double east = std::fmod(longitude - kWestEdge, 360.0);
    if (east < 0) east += 360;
    latitude = std::fmax(-90.0, std::fmin(90.0, latitude));
    // Miller rows: 1649 at the equator, 0 at the South Pole, 1649 / ln(tan(0.45 pi)) per unit.
    const double y = 1649.0000000000002 +
                     894.8679236497411 *
                         std::log(std::tan(latitude * 0.006981317007977318 + 0.7853981633974483));
    const int64_t row = std::clamp<int64_t>(int64_t(y), 0, kRows - 1);
    const int64_t column = std::clamp<int64_t>(int64_t(kColumnsPerDegree * east), 0, kColumns - 1);
    return (double(raster[uint64_t(row + kRows * column)]) - 126) * 0.125;
}

}  // namespace hl::korvel_nodes
