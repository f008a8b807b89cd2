/*
 * Fills the lookup data that the rest of the plug-in reads by name: special type lists, accepted
 * message types, enumeration texts and the exporter's attribute names. Two local helpers turn rows
 * of string literals into hash maps while the statics of this file are initialised. The order of
 * that work between source files is not fixed by the language, so a static initialiser elsewhere
 * must not read these tables.
 */
#include "tables/name_tables.h"

namespace hl::korvel_rara {

namespace {

// The literals of a row become engine strings here, so the tables below can be written as plain
// text.
NameListTable listTable(std::initializer_list<std::pair<const char*, hl::StringVector>> rows) {
    NameListTable table;
    for (const auto& row : rows) table.set(hl::String(row.first), row.second);
    return table;
}

NameTable nameTable(std::initializer_list<std::pair<const char*, const char*>> rows) {
    NameTable table;
    for (const auto& row : rows) table.set(hl::String(row.first), hl::String(row.second));
    return table;
}

}  // namespace

// A const at namespace scope is local to its file by default; the extern declarations in the
// included header are what let other files link to these two.
const hl::StringVector devOnlyTypes{"korvelComplexLayer", "korvelComplexSheet"};
const hl::StringVector releasedTypes{"korvelSun", "korvelGroundPlane"};

// Built in this order by static initialisation: accepted types, labels, values.
NameListTable AcceptedTypeTable = listTable({
    {"korvelEmitter", {"korvelEmitter"}},
    {"korvelCamera", {"korvelCamera"}},
    {"korvelLens", {"korvelThinLens", "korvelThickLens"}},
    {"korvelSensor", {"korvelSensor"}},
    {"korvelTonemapping",
     {"korvelAces", "korvelCameraResponse", "korvelFalseColor", "korvelFilmicHable",
      "korvelReinhard"}},
    {"korvelLensFilters", {"korvelNdFilter", "korvelGratingFilter"}},
    {"korvelIesLight", {"korvelIesLight"}},
    {"korvelDisplacement", {"korvelDisplacementMap"}},
    {"korvelGrass", {"korvelGrass"}},
});

// The position links a label to its value: index 2 of korvelExposureMode is "A+S (Modulate ISO)"
// here and "both" in EnumValueTable. An entry added in the middle shifts the index of those after
// it.
NameListTable EnumLabelTable = listTable({
    {"korvelExposureMode",
     {"A (Aperture Priority)", "S (Shutter Priority)", "A+S (Modulate ISO)", "M (Manual)"}},
    {"korvelLensType", {"Pinhole", "Thin", "Thick"}},
    {"korvelAperture", {"Circular", "Straight Blades"}},
    {"korvelDiffraction", {"Disabled", "Enabled"}},
    {"korvelBloom", {"Never", "At each level", "At end of rendering"}},
    {"korvelOutput", {"Absolute", "Scale by Area"}},
    {"korvelRounding", {"Relative", "Absolute"}},
    {"korvelNormals", {"Smooth", "Flat", "Recompute"}},
    {"korvelTerminator", {"Smooth", "Geometric"}},
    {"korvelSubdivScheme", {"Catmark", "Bilinear"}},
    {"korvelShape", {"Rectangle", "Disk", "Polygon"}},
});

// Must have the same keys and list lengths as EnumLabelTable. The texts cannot be derived from
// each other: korvelDiffraction index 1 is labelled "Enabled" but has the value "atEnd".
NameListTable EnumValueTable = listTable({
    {"korvelExposureMode", {"aperture", "shutter", "both", "manual"}},
    {"korvelLensType", {"pinhole", "thin", "thick"}},
    {"korvelAperture", {"circular", "straight"}},
    {"korvelDiffraction", {"never", "atEnd"}},
    {"korvelBloom", {"never", "eachLevel", "atEnd"}},
    {"korvelOutput", {"absolute", "scaleByArea"}},
    {"korvelRounding", {"relative", "absolute"}},
    {"korvelNormals", {"smooth", "flat", "recompute"}},
    {"korvelTerminator", {"smooth", "geometric"}},
    {"korvelSubdivScheme", {"catmark", "bilinear"}},
    {"korvelShape", {"rectangle", "disk", "polygon"}},
});

NameTable exporterAttributeRenames = nameTable({
    {"lineColor", "color"},
    {"fillerColor", "background"},
});

// The keys are names after exporterAttributeRenames has been applied: lineColor becomes color, and
// color is followed through outColor.
NameTable exporterFollowedInputs = nameTable({
    {"uvCoord", "outUV"},
    {"color", "outColor"},
    {"color1", "outColor"},
    {"color2", "outColor"},
    {"background", "outColor"},
    {"reflectance", "outColor"},
    {"transmittance", "outColor"},
    {"map", "outColor|outAverage|outVector"},
    {"normal", "outNormal"},
    {"roughness", "outAverage"},
    {"opacity", "outAlpha"},
    {"thickness", "outThickness"},
});

}  // namespace hl::korvel_rara
