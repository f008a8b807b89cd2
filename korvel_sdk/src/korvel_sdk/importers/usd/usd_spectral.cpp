/*
 * Turns the measured spectra on a material's shader into nodes for a conductor or a dielectric.
 * Attributes are first gathered into sets, then checked and converted to wavelength and value
 * pairs, and only sets that pass are wired into nodes. Pair vectors stay owned by
 * translateSpectral, while buffers merely point into them. A set that is missing or fails its
 * checks is left out, and the material is still built from the remaining data.
 */
#include "korvel_sdk/importers/usd/usd_spectral.h"

#include "hl/log.h"
#include "hl/string_io.h"
#include "korvel_sdk/importers/usd/usd_context.h"
#include "korvel_sdk/importers/usd/usd_helpers.h"
#include "korvel_sdk/importers/usd/usd_materials.h"
#include "korvel_sdk/importers/usd/usd_readers.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_sdk::importers {

// pairsBuffer relabels the vector's memory without converting it, so Vec2 has to be exactly two
// packed doubles.
static_assert(sizeof(Vec2) == 16, "pairs are handed over as Vec2d elements");

namespace {

// Metres to nanometres: 5.5e-7 becomes 550.
constexpr double kNanometres = 1e9;
// l / (4 pi), with l in nm scaled back to metres: the coefficient-to-index factor.
constexpr double kIndexPerCoefficient = 7.957747154594768e-11;

// One measured set as read from the shader: a range, a table shape and the values.
struct SpectralSet {
    // Zero doubles as the mark of a missing attribute, since readSet falls back to it; the
    // availability tests therefore ask for values above zero.
    float start = 0.0f;
    float end = 0.0f;
    int rows = 0;
    int columns = 0;
    usd::Array<float> values;

    bool rangeAvailable() const { return start > 0.0f && end > 0.0f && !values.empty(); }
    bool tableAvailable() const { return rangeAvailable() && rows > 0 && columns > 0; }
};

// Builds names such as "sg:erc_num_rows" from the set and the suffix. Without table the row and
// column counts stay 0, so tableAvailable() is false for such a set whatever values it holds.
SpectralSet readSet(const usd::Prim& prim, const char* name, bool table) {
    auto attr = [&](const char* suffix) {
        return getPrimAttribute(prim, hl::String::format("sg:%s_%s", name, suffix), true);
    };
    SpectralSet set;
    set.start = attrOr(attr("start_wavelength"), 0.0f);
    set.end = attrOr(attr("end_wavelength"), 0.0f);
    if (table) {
        set.rows = attrOr(attr("num_rows"), int32_t(0));
        set.columns = attrOr(attr("num_columns"), int32_t(0));
    }
    set.values = attrOr(attr("spectral_values"), usd::Array<float>());
    return set;
}

// A thin-film table, checked against its declared shape first.
bool readTable(const char* name, const SpectralSet& set, SpectralPairs& out) {
    out.clear();
    if (!set.tableAvailable()) return false;
    const int count = int(set.values.size());
    // The product is taken in 64 bits, because a declared shape of 65536 by 65536 would overflow
    // an int. Checking here as well as in readSpectralTable lets the log name the set at fault.
    if (int64_t(set.rows) * set.columns != count) {
        hl::logError("USD: %s num_rows (%d) x num_columns (%d) != num spectral values (%d)", name,
                     set.rows, set.columns, count);
        return false;
    }
    return readSpectralTable(set.rows, set.columns, set.start, set.end, set.values, out);
}

// The points are set before nodePrep, and callers read the node's outColor only after this
// returns, so keep that order.
Node makeSpectrum(UsdImportContext& context, const ShaderSite& site, const SpectralPairs& us) {
    Node spectrum =
        context.findOrCreateNode("spectrum", site.nodeName + "_spectrum", site.label + " Spectrum");
    spectrum.input("points").setBuffer(pairsBuffer(us));
    spectrum.nodePrep();
    return spectrum;
}

void embedNk(Node& ior, const char* firstLine, const SpectralPairs& n, const SpectralPairs& k) {
    ior.input("type").setString("data");
    ior.input("iorN").setBuffer(pairsBuffer(n));
    ior.input("iorK").setBuffer(pairsBuffer(k));
    ior.input("data").setString(nkText(firstLine, n, k));
}

}  // namespace

// Both ends are sampled, so the step divides by count - 1: five values from 400 to 800 nm land on
// 400, 500, 600, 700 and 800. The minimum of five also keeps the divisor above zero.
bool readUsSpectrum(float start, float end, const usd::Array<float>& values, SpectralPairs& out) {
    out.clear();
    const size_t count = values.size();
    if (count < 5) {
        hl::logError("USD: %s", "us spectral values array must have at least 5 elements.");
        return false;
    }
    const double step = (double(end) - double(start)) / double(count - 1);
    for (size_t i = 0; i < count; ++i)
        out.push_back({(double(start) + double(i) * step) * kNanometres, double(values[i])});
    return true;
}

// Five values from 400 to 800 nm land on 400, 480, 560, 640 and 720, unlike readUsSpectrum, which
// reaches 800. Each table takes its step from its own count, so n and k share wavelengths only
// when both lists are equally long.
bool readNkSpectra(float start, float end, float ior, const usd::Array<float>& rcs,
                   const usd::Array<float>& acs, SpectralPairs& n, SpectralPairs& k) {
    n.clear();
    k.clear();
    if (acs.size() < 5) {
        hl::logError("USD: %s", "acs (K) spectral values array must have at least 5 elements.");
        return false;
    }
    const bool filled = rcs.empty();
    // The filler is as long as the absorption list, which gives n and k the same wavelengths. Its
    // entries are already indices, so the loop below must not scale them as coefficients.
    const usd::Array<float> refraction = filled ? usd::Array<float>(acs.size(), ior) : rcs;
    if (refraction.size() < 5) {
        hl::logError("USD: %s", "rcs (N) spectral values array must have at least 5 elements.");
        return false;
    }
    // Both tables step by range / count, so neither reaches the end of the range.
    const double range = double(end) - double(start);
    for (size_t i = 0; i < refraction.size(); ++i) {
        const double wl =
            (double(start) + double(i) * range / double(refraction.size())) * kNanometres;
        // A coefficient of 1e7 per metre at 500 nm gives an index of about 0.398.
        const double value =
            filled ? double(ior) : double(refraction[i]) * wl * kIndexPerCoefficient;
        n.push_back({wl, value});
    }
    for (size_t i = 0; i < acs.size(); ++i) {
        const double wl = (double(start) + double(i) * range / double(acs.size())) * kNanometres;
        k.push_back({wl, double(acs[i]) * wl * kIndexPerCoefficient});
    }
    return true;
}

// Values are stored row by row. Six values as 3 rows by 2 columns from 400 to 800 nm give two
// pairs each at 400, 600 and 800, the last two from values[4] and values[5].
bool readSpectralTable(int rows, int columns, float start, float end,
                       const usd::Array<float>& values, SpectralPairs& out) {
    out.clear();
    const int64_t count = int64_t(values.size());
    if (count < 5) {
        hl::logError("USD: %s", "erc/irc/tc spectral values arrays must have at least 5 elements.");
        return false;
    }
    if (rows <= 0 || columns <= 0 || int64_t(rows) * columns != count) {
        hl::logError("USD: erc/irc/tc row/col/spectral values mismatch (%d/%d/%d).", rows, columns,
                     int(count));
        return false;
    }
    for (int i = 0; i < rows; ++i) {
        // A single row would divide by zero, so it takes t = 0 and lies at the start.
        const double t = rows > 1 ? double(i) / double(rows - 1) : 0.0;
        const double wl = ((1.0 - t) * double(start) + t * double(end)) * kNanometres;
        for (int j = 0; j < columns; ++j)
            out.push_back({wl, double(values[size_t(i) * size_t(columns) + size_t(j)])});
    }
    return true;
}

// The result borrows the vector's storage: the pairs must stay alive and must not be resized while
// the reference is in use. The const_cast only fits the pointer's type; nothing is written here.
hl::BufRef pairsBuffer(const SpectralPairs& pairs) {
    hl::BufRef ref;
    ref.type = hl::DataType::Vec2d;
    ref.stride = sizeof(Vec2);
    if (pairs.empty()) return ref;
    ref.ptr = const_cast<Vec2*>(pairs.data());
    ref.count = pairs.size();
    return ref;
}

// Writes the n table, then the k table, as tab-separated lines with a blank line after each.
hl::String nkText(const char* firstLine, const SpectralPairs& n, const SpectralPairs& k) {
    hl::StringIO text;
    text.printLn("%s", firstLine);
    text.printLn("%s", "# ----------------");
    for (const SpectralPairs* table : {&n, &k}) {
        text.printLn("%s", "w\tn");
        for (const Vec2& pair : *table)
            text.printLn("%s\t%s", hl::String::format(pair.x).buf(),
                         hl::String::format(pair.y).buf());
        text.printLn("%s", "");
    }
    return text.str();
}

// The conductor branch returns early and uses at most one measured set. The dielectric branch
// tests its sets independently, so transmittance, index and thin film can all come from
// measurements on the same node.
Node translateSpectral(UsdImportContext& context, const ShaderSite& site,
                       const PreviewSurface& surface) {
    const usd::Prim& prim = site.shader.prim();
    const float ior = attrOr(getPrimAttribute(prim, "sg:ior", true), 1.5251f);
    const SpectralSet us = readSet(prim, "us", false);
    const SpectralSet rcs = readSet(prim, "rcs", false);
    const SpectralSet acs = readSet(prim, "acs", false);
    const SpectralSet erc = readSet(prim, "erc", true);
    const SpectralSet irc = readSet(prim, "irc", true);
    const SpectralSet tc = readSet(prim, "tc", true);

    // The refraction range is read with the rest, but N is laid on the absorption range.
    SpectralPairs usPairs, nPairs, kPairs, ercPairs, ircPairs, tcPairs;
    // The range test runs first, so a shader without this data is skipped quietly; data that is
    // present but too short is logged by the reader and then treated as absent.
    const bool haveUs = us.rangeAvailable() && readUsSpectrum(us.start, us.end, us.values, usPairs);
    const bool haveNk = acs.rangeAvailable() && readNkSpectra(acs.start, acs.end, ior, rcs.values,
                                                              acs.values, nPairs, kPairs);
    const bool haveErc = readTable("erc", erc, ercPairs);
    const bool haveIrc = readTable("irc", irc, ircPairs);
    const bool haveTc = readTable("tc", tc, tcPairs);

    if (surface.sgType == "conductor") {
        Node conductor = context.findOrCreateNode("conductor", site.nodeName, site.label);
        Input reflectance = conductor.input("reflectance");
        // The plain value goes in before the connection. If the link has no node, channelOutput
        // gives an empty output, the input stays unconnected and this value counts.
        reflectance.setRgba(surface.diffuseColor.value);
        reflectance.connect(channelOutput(surface.diffuseColor.link, "outColor"));
        Input roughness = conductor.input("roughness");
        // Roughness is scaled by 100 for the node: 0.25 becomes 25.
        roughness.setReal(double(surface.roughness.value) * 100.0);
        roughness.connect(channelOutput(surface.roughness.link, "outAverage"));
        // The us spectrum takes precedence over N/K data; either one replaces the diffuse colour
        // and its connection set above.
        if (haveUs) {
            const Node spectrum = makeSpectrum(context, site, usPairs);
            reflectance.setRgba(spectrum.output("outColor").asRgba());
            reflectance.connect(spectrum.output("outColor"));
        } else if (haveNk) {
            Node nk = context.findOrCreateNode("complexIor", site.nodeName + "_ior",
                                               site.label + " (N/K)");
            reflectance.setRgba(nk.output("outColor").asRgba());
            reflectance.connect(nk.output("outColor"));
            embedNk(nk, "# This data will have no effect, as N/K data are embedded.", nPairs,
                    kPairs);
        }
        return conductor;
    }

    Node dielectric = context.findOrCreateNode("dielectric", site.nodeName, site.label);
    dielectric.input("dispersion").setBool(surface.dispersion);
    dielectric.input("abbe").setReal(surface.abbe);
    // Here the us spectrum drives the transmittance, not the reflectance as for a conductor, and
    // the index stays the plain number unless N/K data follow.
    if (haveUs) {
        const Node spectrum = makeSpectrum(context, site, usPairs);
        dielectric.input("ior").setReal(ior);
        Input transmittance = dielectric.input("transmittance");
        transmittance.setRgba(spectrum.output("outColor").asRgba());
        transmittance.connect(spectrum.output("outColor"));
    }
    if (haveNk) {
        Node nk =
            context.findOrCreateNode("complexIor", site.nodeName + "_ior", site.label + " (N/K)");
        dielectric.input("ior").setReal(ior);
        dielectric.input("ior").connect(nk.output("outAverage"));
        embedNk(nk, "# This data will have no effect, as N/K data are directly embedded.", nPairs,
                kPairs);
    }
    // The film needs all three tables; if one is missing or mismatched, none is used. The
    // "_tf_ior" name keeps this index node apart from the "_ior" node that N/K data may have
    // created for the same material.
    if (haveErc && haveIrc && haveTc) {
        Node film = context.findOrCreateNode("thinFilm", site.nodeName + "_tf", site.label);
        Node filmIor = context.findOrCreateNode("complexIor", site.nodeName + "_tf_ior",
                                                site.label + " (ERC/IRC/TC)");
        dielectric.input("ior").setReal(ior);
        dielectric.input("thinFilm").setNode(film);
        film.input("ior").setReal(ior);
        film.input("ior").connect(filmIor.output("outAverage"));
        filmIor.input("type").setString("data");
        filmIor.input("data").setString(
            "This data will have no effect, as ERC/IRC/TC data are directly embedded.");
        // The buffers are flat runs of pairs, so the column counts carry the table shape: six
        // pairs with two columns are three wavelengths. Each set passes its own count, as the
        // three tables may differ in shape.
        filmIor.input("ercCols").setUInt(uint64_t(erc.columns));
        filmIor.input("ircCols").setUInt(uint64_t(irc.columns));
        filmIor.input("tcCols").setUInt(uint64_t(tc.columns));
        filmIor.input("ercData").setBuffer(pairsBuffer(ercPairs));
        filmIor.input("ircData").setBuffer(pairsBuffer(ircPairs));
        filmIor.input("tcData").setBuffer(pairsBuffer(tcPairs));
    }
    return dielectric;
}

}  // namespace hl::korvel_sdk::importers
