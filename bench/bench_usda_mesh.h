#pragma once

// A single mesh prim "Grid" written as usda text, for the USD reader benches.

#include <cstdio>
#include <string>
#include <vector>

namespace korvel_bench {

/// `points` holds x, y, z per point, written with `pointFormat` (a printf form of three
/// floats); every face has `faceSize` of `indices`.
template <class Index>
std::string usdaGridMesh(const std::vector<float>& points, const std::vector<Index>& indices,
                         int faceSize, const char* pointFormat) {
    std::string t = "#usda 1.0\n(\n    defaultPrim = \"Grid\"\n)\n\ndef Mesh \"Grid\"\n{\n";
    char buf[96];
    t += "    point3f[] points = [";
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        if (i) t += ", ";
        std::snprintf(buf, sizeof buf, pointFormat, points[i], points[i + 1], points[i + 2]);
        t += buf;
    }
    const std::string count = std::to_string(faceSize);
    t += "]\n    int[] faceVertexCounts = [";
    for (size_t f = 0; f < indices.size() / size_t(faceSize); ++f) t += (f ? ", " : "") + count;
    t += "]\n    int[] faceVertexIndices = [";
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i) t += ", ";
        t += std::to_string(indices[i]);
    }
    t += "]\n}\n";
    return t;
}

}  // namespace korvel_bench
