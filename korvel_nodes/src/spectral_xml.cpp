// Spectral XML: the absorption spectrum of a medium, or the tabulated reflection and
// transmission coefficients of a surface.
#include <tinyxml.h>

#include <mutex>

#include "hl/log.h"
#include "korvel_nodes.h"
#include "optical_data.h"

namespace hl::korvel_nodes {

namespace {

// k = alpha * lambda / (4 pi), with lambda in nm and alpha in 1/m.
constexpr double kAbsorptionToK = 7.957747154594768e-11;

// Line breaks inside element text must survive. The setting is process-wide; switched once so
// that two Preps parsing at the same time never write it.
void keepWhiteSpace() {
    static std::once_flag once;
    std::call_once(once, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

// Newlines and tabs count as spaces here, so a list may run over several lines. Text from
// readXmlElementText holds no carriage returns any more.
StringVector blankSeparated(const hl::String& text) {
    return text.replace('\n', ' ').replace('\t', ' ').split(' ');
}

// The spectrum form wins when both are present. Null means the document has neither, and
// parseSpectralXml then tries the surface form.
const TiXmlNode* absorptionTable(const TiXmlNode* doc) {
    const TiXmlNode* table = findXmlElement(
        doc, "scenedata.medium.basic.absorption_coefficient_spectrum.regular_tabulated");
    if (!table)
        table = findXmlElement(
            doc, "scenedata.medium.basic.absorption_coefficient.constant.regular_tabulated");
    return table;
}

// Fills iorN and iorK with one entry per absorption value, at matching indices. A value that fails
// to parse ends the loop after earlier pairs were stored, so data counts only when this returns
// true.
bool readMedium(const TiXmlNode* doc, const TiXmlNode* table, ComplexIorNodeInfo& data) {
    data.resetData();
    double ior = 0, start = 0, end = 0;
    if (!readXmlReal(doc, "scenedata.medium.basic.ior", ior)) {
        hl::logError("Failed to find/parse ior.");
        return false;
    }
    if (!readXmlReal(table, "start_wavelength", start)) {
        hl::logError("Failed to find/parse start_wavelength.");
        return false;
    }
    if (!readXmlReal(table, "end_wavelength", end)) {
        hl::logError("Failed to find/parse end_wavelength.");
        return false;
    }
    hl::String text;
    if (!readXmlElementText(findXmlElement(table, "values"), text)) {
        hl::logError("Failed to find absorption values.");
        return false;
    }
    const StringVector tokens = blankSeparated(text);
    const uint64_t n = tokens.size();
    if (n == 0) {
        hl::logError("Failed to parse absorption values.");
        return false;
    }
    if (n < 5) {
        hl::logError("Need at least 5 absorption values (found %d)", int32_t(n));
        return false;
    }
    // num_values is optional: when it is absent or unreadable, the number of values found stands
    // in for it. A count that can be read must match exactly.
    uint64_t expected = n;
    if (!readXmlElementUInt(findXmlElement(table, "num_values"), expected)) expected = n;
    if (expected != n) {
        hl::logError("Expected %d absorption values, found %d.", int32_t(expected), int32_t(n));
        return false;
    }
    // The last value lies one step short of the end wavelength.
    const double step = (end - start) / double(n);
    for (uint64_t i = 0; i < n; ++i) {
        double alpha = 0;
        if (!hl::String::parse(tokens[i], alpha)) {
            hl::logError("Failed to parse absorption value %d: %s", int32_t(i), tokens[i].buf());
            return false;
        }
        // The file's wavelengths are in metres, the stored ones in nm. With start 4e-7, end 8e-7
        // and 5 values, step is 8e-8 and the points lie at 400, 480, 560, 640 and 720 nm.
        const double wavelength = (start + double(i) * step) * 1e9;
        // The medium has a single ior, repeated at each wavelength so that both lists share the
        // same points.
        data.iorN.push_back({wavelength, ior});
        // An alpha of 1000 per metre at 500 nm gives k of about 3.98e-5.
        data.iorK.push_back({wavelength, alpha * wavelength * kAbsorptionToK});
    }
    return !data.iorN.empty() || !data.iorK.empty();
}

bool readSurface(const TiXmlNode* doc, ComplexIorNodeInfo& data) {
    const TiXmlNode* specular = findXmlElement(doc, "scenedata.material.specular");
    if (!specular) return false;
    data.resetData();
    // All three are read whatever the others give.
    const bool erc = readTabulatedValues(
        findXmlElement(specular, "tabulated_external_reflection_coefficient"), data.erc);
    const bool irc = readTabulatedValues(
        findXmlElement(specular, "tabulated_internal_reflection_coefficient"), data.irc);
    const bool tc = readTabulatedValues(
        findXmlElement(specular, "tabulated_transmission_coefficient"), data.tc);
    // Joined only here, because && between the calls themselves would skip the later tables after
    // a failure and leave their valid and error fields unfilled.
    return erc && irc && tc;
}

}  // namespace

// Follows a dotted path down from node, one child element per step, and gives null as soon as a
// step has no match. Only the first child of each name is entered: if the first "medium" lacks the
// rest of the path, a second one is not searched.
const TiXmlNode* findXmlElement(const TiXmlNode* node, const char* path) {
    if (!node) return nullptr;
    const StringVector steps = hl::String(path).split('.');
    for (uint64_t k = 0; k < steps.size() && node; ++k) node = node->FirstChildElement(steps[k].buf());
    return node;
}

// False means there is no such element. An element that is empty, or whose first child is not
// text, gives true with an empty text.
bool readXmlElementText(const TiXmlNode* node, hl::String& text) {
    if (!node || !node->ToElement()) return false;
    const TiXmlNode* first = node->FirstChild();
    hl::String raw = first && first->ToText() ? hl::String(first->Value()) : hl::String();
    // The order matters: a CRLF first turns into two newlines, which the last replacement joins
    // into one, so "a\r\nb" ends as "a\nb" and counts as one line break.
    raw = raw.replace('\t', ' ').replace('\r', '\n').replace(hl::String("\n\n"), hl::String("\n"),
                                                             true);
    text = raw.trim();
    return true;
}

bool readXmlElementReal(const TiXmlNode* node, double& value) {
    hl::String text;
    return readXmlElementText(node, text) && hl::String::parse(text, value);
}

bool readXmlElementUInt(const TiXmlNode* node, uint64_t& value) {
    hl::String text;
    if (!readXmlElementText(node, text)) return false;
    // Parsed into a local first, so value keeps what the caller put there when the text is no
    // number.
    uint64_t v = 0;
    if (!hl::String::parse(text, v)) return false;
    value = v;
    return true;
}

// A missing path needs no test of its own: the null from findXmlElement makes readXmlElementText
// return false.
bool readXmlReal(const TiXmlNode* node, const char* path, double& value) {
    return readXmlElementReal(findXmlElement(node, path), value);
}

bool readTabulatedValues(const TiXmlNode* element, TabulatedCoefficients& table) {
    table = TabulatedCoefficients();
    if (!element) return false;
    table.hasStart = readXmlReal(element, "start_wavelength", table.start);
    table.hasEnd = readXmlReal(element, "end_wavelength", table.end);
    // The flags for rows and columns tell a given count from an absent one; parseValuesText checks
    // only counts that were given.
    table.hasRows = readXmlElementUInt(findXmlElement(element, "num_rows"), table.numRows);
    table.hasColumns =
        readXmlElementUInt(findXmlElement(element, "num_columns"), table.numColumns);
    table.hasValues = readXmlElementText(findXmlElement(element, "values"), table.valuesText);
    return parseValuesText(table);
}

// Splits valuesText into one row per wavelength and appends to table.values without clearing it,
// so the table must come in with no values, as readTabulatedValues provides. Each failure sets
// error and leaves valid false.
bool parseValuesText(TabulatedCoefficients& table) {
    table.valid = false;
    const StringVector rows =
        table.hasValues ? table.valuesText.split('\n') : StringVector();
    if (rows.size() == 0) {
        table.error = "invalid <values> data.";
        return false;
    }
    const uint64_t found = rows.size();
    if (table.hasRows && table.numRows != found) {
        table.error = hl::String::format(
            "Mismatch between num_rows and <values> data: expected %d, found %d",
            int32_t(table.numRows), int32_t(found));
        return false;
    }
    table.numRows = found;
    // Two rows are also what the interpolation below needs, since it divides by found - 1.
    if (found < 2) {
        table.error = "need at least 2 rows <values> data.";
        return false;
    }
    std::vector<StringVector> pieces(found);
    for (uint64_t i = 0; i < found; ++i) pieces[i] = blankSeparated(rows[i]);
    // Without num_columns the first row sets the width. Rows of 3, 3 and 2 pieces then fail at row
    // 2, counted from 0, with 3 expected and 2 found.
    if (!table.hasColumns) table.numColumns = pieces[0].size();
    for (uint64_t i = 0; i < found; ++i) {
        if (pieces[i].size() == table.numColumns) continue;
        table.error = hl::String::format(
            table.hasColumns
                ? "Mismatch between num_columns and <values> data at row %d: expected %d, found %d"
                : "Mismatch in column counts for <values> data at row %d: expected %d, found %d",
            int32_t(i), int32_t(table.numColumns), int32_t(pieces[i].size()));
        return false;
    }
    // The first row lies at the start wavelength, the last at the end one (both in nm).
    const double start = table.start * 1e9, end = table.end * 1e9;
    // Unlike in readMedium, both ends are included: 4 rows from 400 to 700 nm lie at 400, 500, 600
    // and 700.
    for (uint64_t i = 0; i < found; ++i) {
        const double t = double(i) / double(found - 1);
        const double wavelength = start * (1 - t) + end * t;
        for (uint64_t j = 0; j < pieces[i].size(); ++j) {
            double v = 0;
            if (!hl::String::parse(pieces[i][j], v)) {
                table.error = hl::String::format("Unable to parse <values> element %d,%d: %s",
                                                 int32_t(j), int32_t(i), pieces[i][j].buf());
                return false;
            }
            // The list is flat, row after row, and the entries of one row share a wavelength. With
            // 3 columns, row 2 and column 1 land at index 2 * 3 + 1 = 7.
            table.values.push_back({wavelength, v});
        }
    }
    table.valid = true;
    return true;
}

bool parseSpectralXml(const hl::String& text, ComplexIorNodeInfo& data) {
    data.resetData();
    // Must come before Parse, since TinyXML applies the setting while parsing. With condensed
    // white space the line breaks in <values> would become spaces, and parseValuesText would see a
    // single row.
    keepWhiteSpace();
    TiXmlDocument doc;
    // Parse errors are not looked at: what is missing is simply not found.
    doc.Parse(text.buf());
    // Once an absorption table is found its result is final: if readMedium fails, the surface form
    // is not tried.
    if (const TiXmlNode* table = absorptionTable(&doc)) return readMedium(&doc, table, data);
    return readSurface(&doc, data);
}

bool loadSpectralXmlFile(const hl::String& path, ComplexIorNodeInfo& data) {
    // Reset before reading, because parseSpectralXml and its own reset are not reached when the
    // file cannot be read.
    data.resetData();
    hl::String text;
    return readDataFile(path, text) && parseSpectralXml(text, data);
}

}  // namespace hl::korvel_nodes
