/*
 * Loads IES and EULUMDAT photometric files into plain records and logs problems at most once per
 * path. `readRecord` reads the whole text, resets the record and hands both to a format parser.
 * The IES parser treats everything after the TILT line as one stream of numbers, whereas the
 * EULUMDAT parser takes one field per line, so the two readers differ in how they advance and in
 * what they forgive. Both check counts against the text that is left before allocating, and both
 * work on views, so the text must outlive the parse.
 */
#include "korvel/core/lights/photometric_files.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>

#include "hl/file.h"
#include "hl/hashmap.h"
#include "hl/log.h"

namespace hl::korvel {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool readText(const hl::String& path, std::string& text) {
    hl::File file;
    if (!file.openReadText(path)) return false;
    const hl::String s = file.read();
    // An empty file may give a null buffer, which `assign` must not receive.
    text.assign(s.buf() ? s.buf() : "", s.len());
    file.close();
    return true;
}

// The lines of a text; a line ends at a line feed (a carriage return before it is dropped).
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into `text`. Empty lines are kept, because a reader that takes one field per
    // line would otherwise slip out of step; a final line feed adds no extra line, so "a\n\nb\n"
    // gives "a", "" and "b".
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

// The leading number of `s` after blanks: a decimal float, optionally signed. Returns the
// characters consumed, 0 when there is none or it is not finite.
size_t parseFloat(std::string_view s, float& out) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    size_t j = i;
    // `std::from_chars` does not accept a leading plus, so it is skipped by hand; the next test
    // then refuses a second sign, as in "+-5".
    if (j < s.size() && s[j] == '+') ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-') && j > i) return 0;
    float v = 0;
    const auto r = std::from_chars(s.data() + j, s.data() + s.size(), v);
    // `std::from_chars` also accepts spellings of infinity and NaN, hence the finite test. On
    // failure `out` keeps its value.
    if (r.ec != std::errc() || !std::isfinite(v)) return 0;
    out = v;
    // The count includes the blanks and the plus: "  +1.5 x" returns 6. Parsing stops at the first
    // character that does not fit, so trailing text is not an error.
    return size_t(r.ptr - s.data());
}

// A float truncated to a 32-bit integer; false when it does not fit.
bool truncateToInt(float v, int32_t& out) {
    // Near -2^31 the next float further down is -2147483904, so the strict bound still admits
    // -2147483648 itself. Writing the test as a negated range also rejects NaN.
    if (!(v > -2147483904.0f && v < 2147483648.0f)) return false;
    out = int32_t(v);
    return true;
}

// The numbers after the TILT line, read one after another.
class NumberReader {
public:
    NumberReader(std::string_view text, const hl::String& path, hl::String& error)
        : m_text(text), m_path(path), m_error(error) {}

    bool real(float& out, const char* what) {
        const size_t n = parseFloat(m_text.substr(m_pos), out);
        if (n == 0) return fail(what);
        m_pos += n;
        return true;
    }
    bool integer(int32_t& out, const char* what) {
        float v = 0;
        if (!real(v, what)) return false;
        // Integers are read as floats and truncated, so "2.7" gives 2 and a count written as
        // "19.0" is accepted.
        return truncateToInt(v, out) || fail(what);
    }
    // `count` values into `out`; a negative count, or more than the rest of the text can hold,
    // fails before anything is kept.
    bool list(std::vector<float>& out, int64_t count, const char* what) {
        // Each number takes at least one character and needs something to part it from the next,
        // so "1 2 3", with 5 characters left, has room for (5 + 1) / 2 = 3. This bounds the
        // allocation by the size of the file, whatever count it declares.
        const int64_t room = int64_t((m_text.size() - m_pos + 1) / 2);
        if (count < 0 || count > room) return fail(what);
        out.resize(size_t(count));
        for (float& v : out) {
            if (!real(v, what)) return false;
        }
        return true;
    }
    // Returns false in every case so that callers can report and leave in one expression.
    bool fail(const char* what) {
        m_error = hl::String("Error reading <") + what + "> property: " + m_path;
        return false;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    const hl::String& m_path;
    hl::String& m_error;
};

void minMax(const std::vector<float>& values, float& lo, float& hi) {
    // For an empty list these starting values are the result, leaving `lo` above `hi`.
    lo = 360;
    hi = -360;
    for (float v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// The text from the first non-blank character after `key`, or empty.
std::string_view afterKey(std::string_view line, std::string_view key) {
    // The key may stand anywhere in the line. A missing key and a key with nothing after it both
    // give an empty view, and the callers treat them alike.
    const size_t at = line.find(key);
    if (at == std::string_view::npos) return {};
    size_t i = at + key.size();
    while (i < line.size() && isBlank(line[i])) ++i;
    return line.substr(i);
}

void parseKeyword(std::string_view line, std::map<std::string, std::string>& keywords) {
    const size_t open = line.find('[');
    const size_t close = line.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return;
    size_t v = close + 1;
    while (v < line.size() && isBlank(line[v])) ++v;
    if (v >= line.size()) return;
    // `emplace` does not overwrite, so when a keyword is repeated the first value stays. "[LAMP]
    // x" stores "x" under "LAMP"; a keyword without a value was dropped above.
    keywords.emplace(std::string(line.substr(open + 1, close - open - 1)),
                     std::string(line.substr(v)));
}

bool readIesText(const std::string& text, const hl::String& path, hl::String& error,
                 hl::String& warning, IesData& r) {
    const std::vector<std::string_view> lines = splitLines(text);
    size_t line = 0;

    // The first line is always the header.
    if (line < lines.size()) {
        const std::string_view version = afterKey(lines[line], "IESNA");
        if (!version.empty()) {
            r.version.assign(version);
        } else {
            warning = hl::String("First line did not start with IESNA ") + path;
        }
        ++line;
    }
    for (; line < lines.size(); ++line) {
        // A "TILT=" with nothing after it does not end the search. On a match `line` is moved past
        // it, so the numbers start on the following line.
        const std::string_view tilt = afterKey(lines[line], "TILT=");
        if (!tilt.empty()) {
            r.tilt.assign(tilt);
            ++line;
            break;
        }
        parseKeyword(lines[line], r.keywords);
    }
    if (r.tilt.empty()) {
        error = hl::String("TILT propertie not found: ") + path;
        return false;
    }

    // The rest is numbers; commas separate them like blanks.
    std::string rest;
    for (; line < lines.size(); ++line) {
        rest.append(lines[line]);
        // The line feed keeps the last number of one line from running into the first of the next;
        // beyond that, line breaks carry no meaning and a list may span several lines.
        rest.push_back('\n');
    }
    for (char& c : rest) {
        if (c == ',') c = ' ';
    }
    NumberReader in(rest, path, error);
    // Only the exact word "INCLUDE" announces tilt data; with any other value the next number is
    // already the lamp count.
    if (r.tilt == "INCLUDE") {
        if (!in.integer(r.lampToLuminaire, "lamp to luminaire geometry") ||
            !in.integer(r.tiltAngleCount, "#tilt angles") ||
            !in.list(r.tiltAngles, r.tiltAngleCount, "angles")) {
            return false;
        }
        if (r.tiltAngleCount >= 1 && !in.list(r.tiltFactors, r.tiltAngleCount, "angles")) {
            return false;
        }
    }
    float lumens = 0;
    // The `||` chain stops at the first failure, and its order is the order of the values in the
    // file, so a field cannot be moved without shifting those after it.
    if (!in.integer(r.lampCount, "#lamps") || !in.real(lumens, "lumens/lamp") ||
        !truncateToInt(lumens, r.lumensPerLamp) || !in.real(r.multiplier, "multiplier") ||
        !in.integer(r.verticalCount, "#vertical angles") ||
        !in.integer(r.horizontalCount, "#horizontal angles") ||
        !in.integer(r.photometricType, "photometric type") ||
        !in.integer(r.unitsType, "units type") || !in.real(r.width, "width") ||
        !in.real(r.length, "length") || !in.real(r.height, "height") ||
        !in.real(r.ballastFactor, "ballast factor") || !in.real(r.futureUse, "future use") ||
        !in.real(r.inputWatts, "input watts")) {
        // `truncateToInt` sets no message of its own, unlike the reader's methods, so an empty
        // `error` here means the lumens did not fit an integer. This relies on the caller passing
        // in an empty `error`.
        if (error.isEmpty()) in.fail("lumens/lamp");
        return false;
    }
    if (!in.list(r.verticalAngles, r.verticalCount, "vertical angles")) return false;
    minMax(r.verticalAngles, r.verticalMin, r.verticalMax);
    if (!in.list(r.horizontalAngles, r.horizontalCount, "horizontal angles")) return false;
    minMax(r.horizontalAngles, r.horizontalMin, r.horizontalMax);
    // The two angle lists have already rejected negative counts, so the product cannot turn
    // positive from two negative factors. It is taken in 64 bits because two 32-bit counts can
    // exceed the 32-bit range; 37 vertical by 5 horizontal angles need 185 values.
    if (!in.list(r.candela, int64_t(r.verticalCount) * r.horizontalCount, "candela values")) {
        return false;
    }
    // Starting from 0 means an empty or wholly negative table reports a maximum of 0.
    r.candelaMax = 0;
    for (float c : r.candela) r.candelaMax = std::max(r.candelaMax, c);
    return true;
}

// The lines of an EULUMDAT file, one field each.
class LineReader {
public:
    LineReader(std::vector<std::string_view> lines, const hl::String& path, hl::String& error,
               hl::String& warning)
        : m_lines(std::move(lines)), m_path(path), m_error(error), m_warning(warning) {}

    bool text(std::string& out, const char* what) {
        std::string_view line;
        if (!next(line, what)) return false;
        out.assign(line);
        return true;
    }
    bool integer(int32_t& out, const char* what) {
        std::string_view line;
        if (!next(line, what)) return false;
        size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i < line.size() && line[i] == '+') ++i;
        int64_t v = 0;
        const auto r = std::from_chars(line.data() + i, line.data() + line.size(), v);
        // An unreadable number only sets a warning and leaves `out` as it was. Its line is
        // consumed all the same, so later fields stay aligned; only running out of lines is an
        // error. Text after the digits is ignored, so "12 mm" reads as 12.
        if (r.ec != std::errc() || v < INT32_MIN || v > INT32_MAX) {
            m_warning = "Some values could not be read";
        } else {
            out = int32_t(v);
        }
        return true;
    }
    bool real(float& out, const char* what) {
        std::string_view line;
        if (!next(line, what)) return false;
        if (parseFloat(line, out) == 0) m_warning = "Some values could not be read";
        return true;
    }
    // `count` reals into `out`; a negative count or one beyond the lines left fails first.
    bool reals(std::vector<float>& out, int64_t count, const char* what) {
        if (count < 0 || count > int64_t(m_lines.size() - m_line)) return fail(what);
        // Entries that cannot be read stay 0 and raise the warning, so the list keeps its full
        // length.
        out.assign(size_t(count), 0.0f);
        for (float& v : out) {
            if (!real(v, what)) return false;
        }
        return true;
    }
    size_t linesLeft() const { return m_lines.size() - m_line; }
    bool fail(const char* what) {
        m_error = hl::String("Error reading <") + what + "> property: " + m_path;
        return false;
    }

private:
    bool next(std::string_view& line, const char* what) {
        if (m_line >= m_lines.size()) return fail(what);
        line = m_lines[m_line++];
        return true;
    }

    std::vector<std::string_view> m_lines;
    size_t m_line = 0;
    const hl::String& m_path;
    hl::String& m_error;
    hl::String& m_warning;
};

bool readLdtText(const std::string& text, const hl::String& path, hl::String& error,
                 hl::String& warning, LdtData& r) {
    LineReader in(splitLines(text), path, error, warning);
    if (!in.text(r.manufacturer, "Manufacturer") || !in.integer(r.typeIndicator, "Type") ||
        !in.integer(r.symmetryIndicator, "Symmetry") || !in.integer(r.planeCount, "Mc")) {
        return false;
    }
    const int32_t mc = r.planeCount;
    // The symmetry decides which planes have stored intensities, as a 1-based inclusive range.
    // With `mc` = 24, case 0 gives 1 to 24, case 2 gives 1 to 13, case 3 gives 19 to 31 and case 4
    // gives 1 to 7. The range in case 3 runs past `mc`, so it must not be used directly as an
    // index into `anglesC`.
    switch (r.symmetryIndicator) {
        case 0:
            r.firstPlane = 1;
            r.lastPlane = mc;
            break;
        case 1:
            r.firstPlane = 1;
            r.lastPlane = 1;
            break;
        case 2:
            r.firstPlane = 1;
            r.lastPlane = mc / 2 + 1;
            break;
        case 3:
            r.firstPlane = 3 * mc / 4 + 1;
            r.lastPlane = mc / 2 + r.firstPlane;
            break;
        case 4:
            r.firstPlane = 1;
            r.lastPlane = mc / 4 + 1;
            break;
        default:
            error = "Error reading light symmetry";
            return false;
    }
    if (!in.real(r.planeDistance, "Dc") || !in.integer(r.intensityCount, "Ng") ||
        !in.real(r.intensityDistance, "Dg") ||
        !in.text(r.reportNumber, "Measurement report number") ||
        !in.text(r.luminaireName, "Luminaire name") ||
        !in.text(r.luminaireNumber, "Luminaire number") || !in.text(r.fileName, "File name") ||
        !in.text(r.dateUser, "Date/user") ||
        !in.integer(r.luminaireLength, "Length/diameter of luminaire") ||
        !in.integer(r.luminaireWidth, "Width of luminaire") ||
        !in.integer(r.luminaireHeight, "Height of luminaire") ||
        !in.integer(r.areaLength, "Length/diameter of luminous area") ||
        !in.integer(r.areaWidth, "Width of luminous area") ||
        !in.integer(r.areaHeightC0, "Height of luminous area C0-plane") ||
        !in.integer(r.areaHeightC90, "Height of luminous area C90-plane") ||
        !in.integer(r.areaHeightC180, "Height of luminous area C180-plane") ||
        !in.integer(r.areaHeightC270, "Height of luminous area C270-plane") ||
        !in.real(r.downwardFluxFraction, "Downward flux fraction") ||
        !in.real(r.lightOutputRatio, "Light output ratio luminaire") ||
        !in.real(r.intensityConversion, "Conversion factor for luminous intensities") ||
        !in.integer(r.tilt, "Tilt of luminaire during measurement") ||
        !in.integer(r.lampSetCount, "Number of standard sets of lamps")) {
        return false;
    }
    // Six lines per set of lamps follow, field by field; a file too short for them fails on
    // the first field it lacks, before anything is kept.
    static const char* const kLampFields[6] = {
        "Number of lamps",  "Type of lamps",         "Total luminous flux",
        "Color appearance", "Color rendering group", "Wattage including ballast"};
    const int64_t n = r.lampSetCount;
    if (n < 0) return in.fail(kLampFields[0]);
    // With 3 sets and 7 lines left, 18 are needed and 7 / 3 = 2 names the total flux, the first
    // field that lacks a line for every set. `n` cannot be 0 here, since 0 lines are never more
    // than what is left, and the quotient stays below 6.
    if (n * 6 > int64_t(in.linesLeft())) return in.fail(kLampFields[int64_t(in.linesLeft()) / n]);
    r.lampSets.assign(size_t(n), LdtLampSet());
    for (LdtLampSet& s : r.lampSets) {
        if (!in.integer(s.lampCount, "Number of lamps")) return false;
    }
    for (LdtLampSet& s : r.lampSets) {
        if (!in.text(s.lampType, "Type of lamps")) return false;
    }
    for (LdtLampSet& s : r.lampSets) {
        if (!in.integer(s.totalFlux, "Total luminous flux")) return false;
    }
    for (LdtLampSet& s : r.lampSets) {
        if (!in.integer(s.colorAppearance, "Color appearance")) return false;
    }
    for (LdtLampSet& s : r.lampSets) {
        if (!in.integer(s.colorRendering, "Color rendering group")) return false;
    }
    for (LdtLampSet& s : r.lampSets) {
        if (!in.real(s.wattage, "Wattage including ballast")) return false;
    }
    for (float& d : r.directRatios) {
        if (!in.real(d, "Direct ratios for room indices k = 0.6 ... 5")) return false;
    }
    // Only the planes of the symmetry range are stored: 7 planes with 19 intensities each take 133
    // lines. The `&&` order matters, as the angle lists reject negative counts before the product
    // is used.
    const int64_t planes = int64_t(r.lastPlane) - r.firstPlane + 1;
    return in.reals(r.anglesC, r.planeCount, "Angles C") &&
           in.reals(r.anglesG, r.intensityCount, "Angles G") &&
           in.reals(r.intensities, planes * r.intensityCount, "Luminous intensity distribution");
}

// Reads the file's text and parses it into a fresh record.
template <class Record>
bool readRecord(const hl::String& path, hl::String& error, hl::String& warning, Record& record,
                bool (*parse)(const std::string&, const hl::String&, hl::String&, hl::String&,
                              Record&)) {
    std::string text;
    if (!readText(path, text)) {
        error = hl::String("Failed reading file: ") + path;
        return false;
    }
    // Clears what an earlier read left behind. If the file cannot be read the record is left
    // untouched, but a parse that fails midway leaves it partly filled.
    record = Record();
    try {
        // The parsers allocate from counts and text found in the file, so running out of memory is
        // reported as a failed read instead of escaping to the caller.
        return parse(text, path, error, warning, record);
    } catch (const std::bad_alloc&) {
        error = hl::String("Failed reading file: ") + path;
        return false;
    }
}

}  // namespace

bool readIes(const hl::String& path, hl::String& error, hl::String& warning, IesData& record) {
    return readRecord(path, error, warning, record, readIesText);
}

bool readLdt(const hl::String& path, hl::String& error, hl::String& warning, LdtData& record) {
    return readRecord(path, error, warning, record, readLdtText);
}

// The first message for a path is the only one logged: a later one is dropped even if its text
// differs or it is an error following a warning.
void reportPhotometricMessage(const hl::String& path, const hl::String& message, bool asWarning) {
    // Paths already reported (matched by their hash); lives for the whole run.
    static std::mutex mutex;
    static hl::ds::HashMap<hl::String, hl::String> reported;
    // The lookup and the insertion happen under one lock, so two threads reporting the same path
    // at once still log it only once.
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.contains(path)) return;
    reported.set(path, hl::String(message));
    if (asWarning) {
        hl::logWarning("%s", message.buf());
    } else {
        hl::logError("%s", message.buf());
    }
}

}  // namespace hl::korvel
