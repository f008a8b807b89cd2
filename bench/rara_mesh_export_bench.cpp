// The plug-in's mesh export on the stand-in host: a large quad mesh with two UV sets and
// tangents (the in-place path), pentagons (the per-corner host calls), reported as corners
// per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "exporter/exporter.h"
#include "extensions/extend_rara_nodes.h"
#include "rara/MFnMesh.h"
#include "rara/host_control.h"

namespace {

/// A grid of quads, or of pentagons (a quad with a fifth corner pushed out of its top edge).
rara_host::MeshArrays gridMesh(int columns, int rows, bool pentagons) {
    // Faces share no points: each corner adds its own, so a quad grid has 4 points per face and a
    // pentagon grid 5. Point ids therefore simply count up, and the same id serves as the index
    // into both UV sets.
    rara_host::MeshArrays m;
    const int corners = pentagons ? 5 : 4;
    const size_t faces = size_t(columns) * size_t(rows);
    m.points.reserve(faces * corners * 3);
    m.counts.assign(faces, corners);
    rara_host::UvSetArrays map1{"map1", {}, {}, {}}, map2{"map2", {}, {}, {}};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const float x = float(c), y = float(r);
            float xy[5][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {0, 0}};
            // The fifth corner goes between the two top ones. The old top-left corner moves to
            // slot 4 and the new peak takes slot 3, which keeps the corners in order around the
            // face. At column 2, row 1 they run (2, 1), (3, 1), (3, 2), (2.5, 2.3), (2, 2).
            if (pentagons) {
                xy[4][0] = x, xy[4][1] = y + 1;
                xy[3][0] = x + 0.5f, xy[3][1] = y + 1.3f;
            }
            for (int k = 0; k < corners; ++k) {
                // Taken before the insert, as the index of the point about to be added: points
                // holds three floats per point, so the second quad starts at 12 / 3 = 4.
                const int id = int(m.points.size() / 3);
                m.points.insert(m.points.end(), {xy[k][0], xy[k][1], 0.0f});
                m.vertexIds.push_back(id);
                // All corners point at the single normal set after the loops.
                m.normalIds.push_back(0);
                map1.u.push_back(xy[k][0] / float(columns));
                map1.v.push_back(xy[k][1] / float(rows));
                map1.ids.push_back(id);
                // The second set swaps the axes, so the two sets hold different values.
                map2.u.push_back(xy[k][1] / float(rows));
                map2.v.push_back(xy[k][0] / float(columns));
                map2.ids.push_back(id);
            }
        }
    }
    m.normals = {0, 0, 1};
    m.uvSets = {map1, map2};
    return m;
}

struct MeshScene {
    MObject shape;
    std::unique_ptr<hl::korvel_rara::Exporter> exporter;
};

MeshScene buildScene(int columns, int rows, bool pentagons) {
    // The host's state is shared by the whole process, so it is cleared before a scene is built on
    // it.
    rara_host::reset();
    rara_host::standardSession();
    hl::korvel_rara::extendMesh();
    MeshScene s;
    const MObject xform = rara_host::createDagNode("transform", "grid");
    s.shape = rara_host::createDagNode("mesh", "gridShape", xform);
    rara_host::setMesh(s.shape, gridMesh(columns, rows, pentagons));
    MFnDependencyNode(s.shape).findPlug("korvelExportTangents", true).setValue(true);
    s.exporter = std::make_unique<hl::korvel_rara::Exporter>();
    return s;
}

void exportGeometry(benchmark::State& state, int columns, int rows, bool pentagons,
                    uint64_t cornersPerFace) {
    // Scene and exporter are built once, outside the timed loop; only the mesh function set and
    // the export itself are timed.
    MeshScene s = buildScene(columns, rows, pentagons);
    hl::korvel_rara::Exporter::DagRecord record;
    for (auto _ : state) {
        MFnMesh mesh(s.shape);
        const MStatus status = s.exporter->exportMeshGeo(MObjectHandle(s.shape), mesh, record);
        if (!status) state.SkipWithError("exportMeshGeo failed");
        benchmark::DoNotOptimize(record.points.data());
    }
    // Counts the corners for one iteration; the invariant-rate flag multiplies by the iterations
    // and divides by the time. The quad run has 1000 * 1000 * 4 = 4,000,000 corners.
    const double corners = double(columns) * double(rows) * double(cornersPerFace);
    state.counters["corners/s"] =
        benchmark::Counter(corners, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportMeshGeoQuads(benchmark::State& state) { exportGeometry(state, 1000, 1000, false, 4); }

// A pentagon becomes three triangles: nine corners.
void BM_ExportMeshGeoPentagons(benchmark::State& state) {
    // The 9 is the triangulated count, not the 5 corners gridMesh stores per face: 500 * 400 * 9 =
    // 1,800,000 corners per export.
    exportGeometry(state, 500, 400, true, 9);
}

}  // namespace

BENCHMARK(BM_ExportMeshGeoQuads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportMeshGeoPentagons)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

/// A full export of 10,000 transforms, each holding an instance of one of 100 small meshes.
void BM_ExportSceneInstancedMeshes(benchmark::State& state) {
    constexpr int kMeshes = 100, kTransforms = 10000;
    rara_host::reset();
    rara_host::standardSession();
    // rfind with position 0 can match only at the start, so this answers the commands that begin
    // with "progressBar ".
    rara_host::answerMatching([](const std::string& c) { return c.rfind("progressBar ", 0) == 0; },
                              rara_host::CommandAnswer::ok());
    rara_host::answer("korvelGetCurrentRenderCamera", rara_host::CommandAnswer::ofString(""));
    hl::korvel_rara::extendRaraNodes();
    std::vector<MObject> shapes;
    for (int t = 0; t < kTransforms; ++t) {
        const std::string name = "t" + std::to_string(t);
        const MObject xform = rara_host::createDagNode("transform", name.c_str());
        // Lays the transforms out in rows of 100: t = 250 stands at (50, 2, 0).
        rara_host::setTranslate(xform, t % 100, t / 100, 0);
        // The first 100 transforms create the meshes and the rest add themselves as further
        // parents, so the shapes exist before they are instanced. Transform 250 takes shape 50,
        // and each shape ends up with 10,000 / 100 = 100 parents.
        if (t < kMeshes) {
            const std::string shape = name + "Shape";
            shapes.push_back(rara_host::createDagNode("mesh", shape.c_str(), xform));
            rara_host::setMesh(shapes.back(), gridMesh(4, 4, false));
        } else {
            rara_host::addParent(shapes[size_t(t % kMeshes)], xform);
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new exporter per iteration, so nothing an exporter keeps from one export can shorten
        // the next. Its construction and destruction are left out of the time.
        auto exporter = std::make_unique<hl::korvel_rara::Exporter>();
        hl::korvel_rara::RaraProgress progress;
        state.ResumeTiming();
        if (!exporter->exportScene(&progress)) state.SkipWithError("exportScene failed");
        state.PauseTiming();
        exporter.reset();
        state.ResumeTiming();
    }
    // Inverting the rate turns objects per second into seconds per object: an export that takes
    // 0.5 s reports 50 microseconds.
    state.counters["time/object"] =
        benchmark::Counter(double(kTransforms), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ExportSceneInstancedMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();
