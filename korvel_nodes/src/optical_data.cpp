// Measured optical data for the complexIor, spd and spectrum nodes: tabulated n and k text, SPD
// text, buffers seen as (wavelength, value) pairs, and the preview colours of the presets.
#include "optical_data.h"

#include <new>

#include "hl/file.h"
#include "hl/path.h"
#include "korvel/core/util/output_buffer.h"
#include "korvel_nodes.h"
#include "korvel_sdk/input.h"

namespace hl::korvel_nodes {

namespace {

// Lines with tabs as blanks, empty lines dropped.
StringVector textLines(const hl::String& text) { return text.replace('\t', ' ').split('\n'); }

// The pieces of a trimmed line, runs of blanks counting as one.
StringVector linePieces(const hl::String& line) { return line.trim().split(' '); }

// Returns true only when every piece parses; a failure part way leaves the earlier numbers already
// written to out, so callers use it only on true. out needs room for pieces.size() values, which
// is why each caller checks the piece count first.
bool parseNumbers(const StringVector& pieces, double* out) {
    for (uint64_t k = 0; k < pieces.size(); ++k)
        if (!hl::String::parse(pieces[k].trim(), out[k])) return false;
    return true;
}

// Swapping with a temporary gives the memory back; clear() would empty the list but keep its
// capacity.
void freeList(std::vector<Vec2>& list) { std::vector<Vec2>().swap(list); }

// "wl n" and "wl k" headers select the list the following (micrometre, value) lines go to.
void readColumnSections(const StringVector& lines, ComplexIorNodeInfo& data) {
    // Null until the first header, so number pairs above it are ignored.
    std::vector<Vec2>* target = nullptr;
    for (uint64_t i = 0; i < lines.size(); ++i) {
        const StringVector pieces = linePieces(lines[i]);
        // A line of any other length is skipped without ending the section: the target stays until
        // the next header.
        if (pieces.size() != 2) continue;
        const hl::String a = pieces[0].trim(), b = pieces[1].trim();
        if (a == "wl" && b == "n") {
            target = &data.iorN;
        } else if (a == "wl" && b == "k") {
            target = &data.iorK;
        } else if (target) {
            double v[2];
            // The factor 1000 turns micrometres into nanometres: "0.55 1.5" is stored as {550,
            // 1.5}. A pair that does not parse is dropped and reading goes on.
            if (parseNumbers(pieces, v)) target->push_back({v[0] * 1000, v[1]});
        }
    }
}

// (micrometre, n, k) rows after the first line holding "DATA:".
void readDataBlock(const StringVector& lines, ComplexIorNodeInfo& data) {
    uint64_t i = 0;
    while (i < lines.size() && !lines[i].trim().contains(hl::String("DATA:"), true)) ++i;
    // Steps over the "DATA:" line itself. When no line held it, i is already lines.size() and this
    // loop never runs, leaving both lists empty.
    for (++i; i < lines.size(); ++i) {
        const StringVector pieces = linePieces(lines[i]);
        double v[3];
        // The count is tested before parsing because v holds just three values.
        if (pieces.size() != 3 || !parseNumbers(pieces, v)) continue;
        // Each accepted row feeds both lists, so here n and k share their wavelengths index by
        // index; the column reader gives no such guarantee.
        data.iorN.push_back({v[0] * 1000, v[1]});
        data.iorK.push_back({v[0] * 1000, v[2]});
    }
}

const hl::ds::HashMap<hl::String, Rgba>& presetColors() {
    // Built on the first call and shared by later ones; being const and static, its entries stay
    // valid for the pointers find returns.
    static const hl::ds::HashMap<hl::String, Rgba> table{
        {"aluminum", {0.93, 0.947, 0.973, 1}},
        {"brass", {0.965, 0.784, 0.309, 1}},
        {"copper", {0.991, 0.651, 0.418, 1}},
        {"gold", {0.982, 0.624, 0.227, 1}},
        {"iron", {0.509, 0.479, 0.462, 1}},
        {"lead", {0.61, 0.617, 0.624, 1}},
        {"mercury", {0.784, 0.776, 0.768, 1}},
        {"platinum", {0.708, 0.644, 0.571, 1}},
        {"silver", {0.922, 0.922, 0.913, 1}},
        {"titanium", {0.658, 0.61, 0.546, 1}},
        {"bk7", {0.5, 0.5, 0.5, 1}},
        {"baf10", {0.5, 0.5, 0.5, 1}},
        {"soda_lime_green", {0.78, 0.82, 0.82, 1}},
        {"soda_lime_clear", {0.5, 0.5, 0.5, 1}},
        {"soda_lime_grey", {0.5, 0.5, 0.5, 1}},
        {"soda_lime_bronze", {0.73, 0.44, 0.1, 1}},
        {"water", {0.5, 0.5, 0.5, 1}},
        {"acetone", {0.5, 0.5, 0.5, 1}},
        {"benzene", {0.5, 0.5, 0.5, 1}},
        {"cellulose", {0.5, 0.5, 0.5, 1}},
        {"nas21", {0.5, 0.5, 0.5, 1}},
        {"optorez1330", {0.5, 0.5, 0.5, 1}},
        {"pmma", {0.5, 0.5, 0.5, 1}},
        {"polycarbonate", {0.5, 0.5, 0.5, 1}},
        {"polystyrene", {0.5, 0.5, 0.5, 1}},
        {"pvp", {0.5, 0.5, 0.5, 1}},
        {"zeonexE48R", {0.5, 0.5, 0.5, 1}},
        {"diamond", {0.5, 0.5, 0.5, 1}},
        {"germanium", {0.5, 0.5, 0.5, 1}},
        {"ice", {0.5, 0.5, 0.5, 1}},
        {"quartz", {0.5, 0.5, 0.5, 1}},
        {"salt", {0.5, 0.5, 0.5, 1}},
        {"sapphire", {0.5, 0.5, 0.5, 1}},
        {"silicon", {0.5, 0.5, 0.5, 1}},
        {"acetylene", {0.3, 0.3, 0.3, 1}},
        {"diesel", {0.3, 0.3, 0.3, 1}},
        {"propane", {0.3, 0.3, 0.3, 1}},
    };
    return table;
}

}  // namespace

bool readDataFile(const hl::String& path, hl::String& text) {
    const hl::Path file(path, true);
    if (!file.isFile()) return false;
    hl::File f;
    if (!f.openReadText(file.canonical())) return false;
    // Assigned only after the open succeeded; on a false return text keeps what the caller had in
    // it.
    text = f.read();
    return true;
}

void ComplexIorNodeInfo::resetData() {
    ior = 1.5;
    freeList(iorN);
    freeList(iorK);
    // The same grey that complexIorPresetColor gives for an unknown name.
    color = Rgba{0.5, 0.5, 0.5, 1};
    erc = TabulatedCoefficients();
    irc = TabulatedCoefficients();
    tc = TabulatedCoefficients();
}

hl::BufRef asVec2dBuffer(const Input& input, bool evaluate, EvalCtx* ctx,
                         std::vector<Vec2>& converted) {
    hl::BufRef buf = input.asBuffer(evaluate, ctx);
    // Taken before the type is changed below, since the new count depends on the source's element
    // size.
    const uint64_t size = buf.typeSize();
    // The shortcut regroups the bytes without converting: 6 elements of 8 bytes give 6 * 8 / 16 =
    // 3 pairs, while 3 elements of 24 bytes give 4.5, cut to 4, so the last 8 bytes are left out.
    // Vec2d data, 16-byte elements and components of another size go through the helper at the
    // end.
    if (buf.type != hl::DataType::Vec2d && size != 16 && buf.typeElemSize() == 8) {
        // Components of 8 bytes taken two by two; the offset stays in bytes.
        buf.count = uint64_t(double(buf.count) * double(size) / 16.0);
        buf.type = hl::DataType::Vec2d;
        buf.stride = 16;
        buf.takeOwnership = false;
        // The data pointer was not touched, so the pairs are read from the memory asBuffer
        // supplied and converted stays unused.
        return buf;
    }
    // Captures nothing; the destination vector arrives through owner, which is the &converted
    // passed below.
    auto storage = [](void* owner, uint64_t count) -> Vec2* {
        auto* v = static_cast<std::vector<Vec2>*>(owner);
        try {
            // Replaces whatever the vector held with count zeroed pairs, so pointers into its
            // earlier contents must not be kept.
            v->assign(count, Vec2{});
        } catch (const std::bad_alloc&) {
            return nullptr;  // reported by the caller
        }
        return v->data();
    };
    return hl::korvel::bufferAsVec2dBuffer(buf, input.name(), true, storage, &converted);
}

Rgba complexIorPresetColor(const hl::String& name) {
    if (const auto* entry = presetColors().find(name)) return entry->value;
    // Many presets carry this same grey, so the result does not tell an unknown name from, say,
    // "water".
    return Rgba{0.5, 0.5, 0.5, 1};
}

bool parseTabulatedIorText(const hl::String& text, ComplexIorNodeInfo& data) {
    data.resetData();
    // Tabs must become blanks before the searches below, or a header written with a tab between
    // "wl" and "n" would not match.
    const hl::String blanked = text.replace('\t', ' ');
    const StringVector lines = textLines(blanked);
    // Tested first, so a text with both markers is read as column sections.
    if (blanked.contains(hl::String("wl n"), true))
        readColumnSections(lines, data);
    else if (blanked.contains(hl::String("tabulated nk"), true))
        readDataBlock(lines, data);
    // One filled list is enough: a text with n values alone succeeds with iorK empty, and callers
    // must allow for that.
    return !data.iorN.empty() || !data.iorK.empty();
}

bool loadTabulatedIorFile(const hl::String& path, ComplexIorNodeInfo& data) {
    // Needed although the parser resets too: when the file cannot be read the parser never runs,
    // and the previous file's data would remain.
    data.resetData();
    hl::String text;
    return readDataFile(path, text) && parseTabulatedIorText(text, data);
}

bool parseSpdText(const hl::String& text, std::vector<Vec2>& points, hl::String& quantity) {
    // The quantity reported when the text has no "wl" header.
    quantity = "radiance";
    freeList(points);
    const StringVector lines = textLines(text);
    for (uint64_t i = 0; i < lines.size(); ++i) {
        const StringVector pieces = linePieces(lines[i]);
        if (pieces.size() != 2) continue;
        // A header may come anywhere; the last one names the quantity.
        if (pieces[0].trim() == "wl") {
            quantity = pieces[1].trim();
            continue;
        }
        double v[2];
        // Wavelengths are stored as written, without the factor 1000 of the index readers: "550
        // 0.8" becomes {550, 0.8}.
        if (parseNumbers(pieces, v)) points.push_back({v[0], v[1]});
    }
    // A text with a header but no number pairs returns false, though quantity already holds the
    // header's name.
    return !points.empty();
}

bool loadSpdFile(const hl::String& path, std::vector<Vec2>& points, hl::String& quantity) {
    // Set before reading so that an unreadable file also leaves the default quantity and no
    // points.
    quantity = "radiance";
    freeList(points);
    hl::String text;
    return readDataFile(path, text) && parseSpdText(text, points, quantity);
}

}  // namespace hl::korvel_nodes
