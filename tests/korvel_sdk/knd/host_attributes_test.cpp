// Walks the host attribute tables (tests/data/host_attributes.tsv: type, input, flow, kind,
// default, min, max, softMin, softMax, nice name, ...) against the built-in definitions as the
// reader loads them. A row that differs must be listed in tests/data/knd_exceptions.tsv with its
// reason.
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "../../../korvel_sdk/src/korvel_sdk/impl/output.h"
#include "knd_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::AttrType;

// Empty cells between tabs are kept, so the columns stay in place, but a tab at the very end adds
// no cell: "a", tab, "b", tab gives two. Rows can therefore differ in length, and callers test the
// size before they index.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) out.push_back(cell);
    return out;
}

// Blank lines and lines starting with # are skipped. A file that cannot be opened gives no rows
// rather than an error, which the tests' minimum row counts for their tables then catch.
std::vector<std::vector<std::string>> readRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Has to come before the test for an empty line; otherwise a blank line with a Windows
        // ending would count as a row, and the last cell of other rows would keep the extra
        // character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        rows.push_back(splitTabs(line));
    }
    return rows;
}

// Glob with '*' only, enough for the exception patterns.
bool globMatch(const char* pattern, const char* text) {
    // The whole text must match, so the end of the pattern is a match only at the end of the text.
    // With "*Pass*" and "beautyPassDev2" the first star takes "beauty", the letters match one by
    // one and the last star takes "Dev2".
    if (*pattern == '\0') return *text == '\0';
    // A star either stops here, and the rest of the pattern is tried, or takes one more character
    // and stays in force.
    if (*pattern == '*')
        return globMatch(pattern + 1, text) || (*text != '\0' && globMatch(pattern, text + 1));
    // The pattern's character is not the terminator at this point, so a text that has ended
    // compares unequal and the recursion stops before reading past it.
    return *pattern == *text && globMatch(pattern + 1, text + 1);
}

// The tolerance is absolute up to magnitude 1 and relative above it: 1e-9 around 0.5, but 1e-3
// around 1e6.
bool near(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Turns "(0.5, 1, 2)" into blanks and numbers and reads three values. Reading stops at the first
// piece that is no number, so plain words give an empty result. The text is taken by value because
// it is overwritten.
std::vector<double> numbers(std::string text) {
    for (char& c : text)
        if (c == '(' || c == ')' || c == ',') c = ' ';
    std::vector<double> out;
    std::istringstream in(text);
    double v;
    while (in >> v) out.push_back(v);
    return out;
}

// Reads the first component from the member that matches the type: i for signed, w for unsigned
// and d for everything else.
double scalar(const impl::Value& v) {
    switch (v.type) {
        case AttrType::Int:
            return static_cast<double>(v.i[0]);
        case AttrType::UInt:
            return static_cast<double>(v.w[0]);
        default:
            return v.d[0];
    }
}

// Whether the loaded input or output has a type the host kind stands for.
bool compatible(const std::string& kind, AttrType type, AttrType element, bool objectArray) {
    using T = AttrType;
    // An enum kind is judged by the type its value is stored as. For integers the table does not
    // tell signed from unsigned, so either is accepted.
    if (kind == "float" || kind == "enum float") return type == T::Real;
    if (kind == "int" || kind == "enum int") return type == T::Int || type == T::UInt;
    if (kind == "bool") return type == T::Bool;
    if (kind == "string" || kind == "enum string") return type == T::String;
    if (kind == "color") return type == T::Rgba;
    if (kind == "vec2") return type == T::Vec2;
    if (kind == "vec3") return type == T::Vec3;
    if (kind == "vec4") return type == T::Vec4;
    if (kind == "message") return type == T::Node;
    if (kind == "message array") return type == T::Array && element == T::Node;
    if (kind == "compound") return type == T::Object;
    if (kind == "compound array") return objectArray;
    if (kind == "xform") return type == T::Mat4;
    if (kind == "rotationScale") return type == T::Mat3;
    // A kind not listed above fits no type, so its row is reported instead of passing unnoticed.
    return false;
}

// The host default against the definition's default; true where the host gives none.
bool sameDefault(const std::string& kind, const std::string& text, const impl::Value& v) {
    // The prefix tests cover the array forms as well, such as "message array" and "compound
    // array". For these kinds, the defaults are not compared.
    if (text.empty() || kind.rfind("message", 0) == 0 || kind.rfind("compound", 0) == 0 ||
        kind == "xform" || kind == "rotationScale")
        return true;
    // Text other than "true" counts as false, and so does a loaded value that is not a Bool.
    if (kind == "bool") return (text == "true") == (v.type == AttrType::Bool && v.b);
    if (kind == "string" || kind == "enum string") {
        std::string want = text;
        // One pair of enclosing quotes is removed. The length test keeps a single quote character
        // from serving as both the first and the last.
        if (want.size() >= 2 && want.front() == '"' && want.back() == '"')
            want = want.substr(1, want.size() - 2);
        // A value of another type, or one without text, is compared as an empty string.
        return want == (v.type == AttrType::String && v.str() ? v.str() : "");
    }
    const std::vector<double> want = numbers(text);
    // Text was given but holds no number, so it counts as a difference.
    if (want.empty()) return false;
    // A single number goes through scalar, because integers are not kept in d. Several numbers are
    // compared with d, component by component.
    if (want.size() == 1) return near(want[0], scalar(v));
    for (size_t k = 0; k < want.size(); ++k)
        if (!near(want[k], v.d[k])) return false;
    return true;
}

// A hard range that excludes its own default (0 to 0 with default 1) is no limit on that side:
// the definition gives none there and the reader widens the range to the default; a soft limit
// the host took from that side moves with it.
void hostRangeAsLoaded(double (&range)[4], double def) {
    // The array holds min, max, soft min and soft max. The soft limit is compared before the hard
    // one is overwritten, since afterwards the two would no longer look equal. For 0, 0, 0, 0 with
    // default 1, the soft max equals the max, so both become 1 and the result is 0, 1, 0, 1.
    if (def < range[0]) {
        if (near(range[2], range[0])) range[2] = def;
        range[0] = def;
    }
    if (def > range[1]) {
        if (near(range[3], range[1])) range[3] = def;
        range[1] = def;
    }
}

// The host passes an exclusive lower limit of 0 ("minex": 0) as 0.00001; the definition keeps
// the smallest value above 0.
bool exclusiveZero(double host, double loaded) {
    // A loaded limit of exactly 0 does not pass, as it would include 0. The bound of 1e-300 admits
    // the tiniest positive doubles without naming one of them.
    return near(host, 0.00001) && loaded > 0.0 && loaded < 1e-300;
}

// The host's nice name of an attribute without a label: the name with its first letter upper-cased
// and a blank before every capital that directly follows a lower-case letter.
std::string hostNiceName(const std::string& name) {
    // "borderColor" becomes "Border Color". In "outUV" only the U follows a lower-case letter,
    // giving "Out UV", and "color1" becomes "Color1".
    std::string out;
    for (size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        // The casts to unsigned char are needed because these functions are undefined for negative
        // character values.
        if (k > 0 && std::isupper(static_cast<unsigned char>(c)) &&
            std::islower(static_cast<unsigned char>(name[k - 1])))
            out += ' ';
        out += k == 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    }
    return out;
}

// The host shows the definition's English label, or its own form of the name when the definition
// gives none (the reader then stores the title-cased name as the label).
bool sameLabel(const std::string& nice, const std::string& path, impl::AttrInfo* info) {
    // Only the last part of the path is named. Without a dot rfind gives npos, and adding 1 wraps
    // round to 0, which keeps the whole name.
    const std::string name = path.substr(path.rfind('.') + 1);
    const std::string fallback = hl::String(name.c_str()).titleCased(true).buf();
    std::string label = info->label(hl::String("en")).buf();
    if (label.empty()) label = fallback;  // an object array's own record carries no label
    if (nice == label) return true;
    // The host's own form of the name counts only where the label equals the title-cased name; a
    // label with its own wording must match exactly.
    return label == fallback && nice == hostNiceName(name);
}

// One row of the exceptions table: type and name may contain stars, while check is either one
// exact word (type, missing, default, label or range) or a lone star for all of them.
struct Exception {
    std::string type, name, check;
};

// Loads the definitions once for the suite, because the tests only read them. A failure is stored
// in loaded and loadLog, and each test asserts it before touching the scene.
struct HostRowCheck : ::testing::Test {
    static void SetUpTestSuite() {
        const auto& bytes = impl::coreNodeDefsText();
        text = hl::String(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        lib = new impl::LibInfo();
        lib->incRef();
        scene = new SceneHolder();
        LogCapture log;
        // The parse is tried only if the load succeeded, since it reads from the library.
        loaded = lib->load(hl::String("korvel_nodes.knd"), text) &&
                 impl::parseKnd(scene->scene, hl::String(), lib);
        // The text is copied out because the capture ends with this function.
        loadLog = log.text();
    }
    static void TearDownTestSuite() {
        // The scene is deleted while the reference on the library its definitions were parsed from
        // is still held.
        delete scene;
        lib->decRef();
    }
    static hl::String text;
    static impl::LibInfo* lib;
    static SceneHolder* scene;
    static bool loaded;
    static std::string loadLog;
};
hl::String HostRowCheck::text;
impl::LibInfo* HostRowCheck::lib = nullptr;
SceneHolder* HostRowCheck::scene = nullptr;
bool HostRowCheck::loaded = false;
std::string HostRowCheck::loadLog;

// The input at a dotted path: object children by name, object arrays through their element.
impl::Input* inputAt(impl::Node* def, const std::string& path) {
    // The first part is looked up on the definition, each later part inside the input found before
    // it. An empty path gives null.
    std::istringstream parts(path);
    std::string part;
    impl::Input* in = nullptr;
    while (std::getline(parts, part, '.')) {
        const hl::String name(part.c_str());
        if (!in) {
            in = def->findInputByName(name);
        } else {
            impl::Input* holder = in;
            if (holder->isObjectArray()) {
                // Members of an object array are looked up in element 0, so an array without
                // elements has none to offer.
                if (holder->inputCount() == 0) return nullptr;
                holder = static_cast<impl::Input*>(
                    static_cast<const impl::Input*>(holder)->input(uint64_t{0}));
            }
            // Asks whether the member exists before fetching it, so an unknown name ends in null
            // here.
            if (!holder || !holder->hasInput(name, AttrType::Null)) return nullptr;
            in = static_cast<impl::Input*>(holder->input(name));
        }
        if (!in) return nullptr;
    }
    return in;
}

// Each row first collects its differences, tagged with the kind of check that failed. The
// exceptions then filter them, and the remaining messages are gathered in one string so that a
// single run shows them all.
TEST_F(HostRowCheck, EveryHostAttributeAgreesWithTheLoadedDefinition) {
    ASSERT_TRUE(loaded) << loadLog;
    const std::string dir = KORVEL_TEST_DATA_DIR;
    const auto rows = readRows(dir + "/host_attributes.tsv");
    std::vector<Exception> exceptions;
    for (const auto& r : readRows(dir + "/knd_exceptions.tsv")) {
        ASSERT_GE(r.size(), 4u) << "an exception needs type, input, check and a reason";
        // The reason is required but not stored; only the three cells used for matching are kept.
        ASSERT_FALSE(r[3].empty()) << r[0] << " " << r[1] << ": an exception needs a reason";
        exceptions.push_back({r[0], r[1], r[2]});
    }
    ASSERT_GT(rows.size(), 1000u);
    // Runs parallel to exceptions and records which of them excused something.
    std::vector<bool> used(exceptions.size(), false);
    std::string faults;
    int inputsChecked = 0;
    for (const auto& r : rows) {
        // Nine cells reach up to the soft max. The nice name is a tenth that may be absent, hence
        // the size tests before r[9].
        ASSERT_GE(r.size(), 9u) << r[0];
        const std::string &type = r[0], &name = r[1], &flow = r[2], &kind = r[3];
        std::vector<std::pair<std::string, std::string>> found;  // check, message
        impl::Node* def = scene->scene->findDef(hl::String(type.c_str()));
        if (!def) {
            found.push_back({"type", type + ": no such node type"});
        } else if (flow == "out") {
            // The chain reports at most one difference for an output, whereas an input can collect
            // several.
            impl::Output* out = def->findOutputByName(hl::String(name.c_str()));
            if (!out)
                found.push_back({"missing", type + "." + name + ": output missing"});
            else if (!compatible(kind, out->type(), AttrType::Null, false))
                found.push_back({"type", type + "." + name + ": output type for " + kind});
            else if (auto* oinfo = static_cast<impl::AttrInfo*>(out->attrInfo());
                     r.size() > 9 && oinfo && !sameLabel(r[9], name, oinfo))
                found.push_back({"label", type + "." + name + ": label " +
                                              oinfo->label(hl::String("en")).buf() + ", host " +
                                              r[9]});
        } else {
            impl::Input* in = inputAt(def, name);
            auto* info = infoOf(in);
            if (!in || !info) {
                found.push_back({"missing", type + "." + name + ": input missing"});
            } else {
                ++inputsChecked;
                const std::string where = type + "." + name;
                if (!compatible(kind, in->type(), in->arrayType(), in->isObjectArray()))
                    found.push_back({"type", where + ": type " + in->typeString().buf() +
                                                 " for host kind " + kind});
                if (!sameDefault(kind, r[4], info->value))
                    found.push_back(
                        {"default",
                         where + ": default " + info->value.describe().buf() + ", host " + r[4]});
                if (r.size() > 9 && !sameLabel(r[9], name, info))
                    found.push_back({"label", where + ": label " +
                                                  info->label(hl::String("en")).buf() + ", host " +
                                                  r[9]});
                // An empty min cell means that the host has no range. An input loaded as an
                // enumeration is left out, but a host enum kind loaded as a plain number is still
                // compared.
                const bool ranged = !r[5].empty() && !info->isEnum() &&
                                    (kind == "float" || kind == "int" || kind == "enum int" ||
                                     kind == "enum float");
                if (ranged) {
                    // All four cells must hold numbers once the min does, because stod throws on
                    // text without one.
                    double want[4] = {std::stod(r[5]), std::stod(r[6]), std::stod(r[7]),
                                      std::stod(r[8])};
                    // The range is widened by the loaded default, not by the host's.
                    hostRangeAsLoaded(want, scalar(info->value));
                    const double got[4] = {scalar(info->min), scalar(info->max),
                                           scalar(info->softMin), scalar(info->softMax)};
                    for (int k = 0; k < 4; ++k) {
                        if (near(want[k], got[k]) || exclusiveZero(want[k], got[k])) continue;
                        std::ostringstream msg;
                        msg << where << ": range " << got[0] << ".." << got[1] << " soft " << got[2]
                            << ".." << got[3] << ", host " << want[0] << ".." << want[1] << " soft "
                            << want[2] << ".." << want[3];
                        found.push_back({"range", msg.str()});
                        // The message already shows all four limits, so one mismatch per row is
                        // enough.
                        break;
                    }
                }
            }
        }
        for (const auto& [check, message] : found) {
            bool excused = false;
            // The search stops at the first exception that fits, and only that one is marked as
            // used. A later one covering nothing but the same differences is reported as unused at
            // the end.
            for (size_t e = 0; e < exceptions.size() && !excused; ++e) {
                const Exception& x = exceptions[e];
                if (globMatch(x.type.c_str(), type.c_str()) &&
                    globMatch(x.name.c_str(), name.c_str()) && (x.check == check || x.check == "*"))
                    excused = used[e] = true;
            }
            if (!excused) faults += message + "\n";
        }
    }
    EXPECT_EQ(faults, "");
    // Shows that the rows really reached the input checks and did not all end as outputs or
    // missing types.
    EXPECT_GT(inputsChecked, 1000);
    // A listed exception that no row needs any more is stale.
    for (size_t e = 0; e < exceptions.size(); ++e)
        EXPECT_TRUE(used[e]) << "unused exception: " << exceptions[e].type << " "
                             << exceptions[e].name << " " << exceptions[e].check;
}

// The built-in definitions against the limits their types' descriptions state
// (tests/data/stated_input_ranges.tsv): the hard limits are those, whatever the default.
TEST_F(HostRowCheck, StatedLimitsAreTheLoadedHardLimits) {
    ASSERT_TRUE(loaded) << loadLog;
    const auto rows = readRows(std::string(KORVEL_TEST_DATA_DIR) + "/stated_input_ranges.tsv");
    ASSERT_GE(rows.size(), 9u);
    for (const auto& r : rows) {
        // The cells are type, input path, min and max.
        ASSERT_EQ(r.size(), 4u) << r[0];
        impl::Node* def = scene->scene->findDef(hl::String(r[0].c_str()));
        ASSERT_NE(def, nullptr) << r[0];
        auto* info = infoOf(inputAt(def, r[1]));
        ASSERT_NE(info, nullptr) << r[0] << "." << r[1];
        // Unlike the host comparison, no widening by the default is applied here, so a default
        // outside the stated limits does not shift what is expected.
        EXPECT_TRUE(near(scalar(info->min), std::stod(r[2])) &&
                    near(scalar(info->max), std::stod(r[3])))
            << r[0] << "." << r[1] << ": " << scalar(info->min) << " to " << scalar(info->max);
        // The soft range must not reach beyond the hard one on either side.
        EXPECT_LE(scalar(info->min), scalar(info->softMin)) << r[0] << "." << r[1];
        EXPECT_LE(scalar(info->softMax), scalar(info->max)) << r[0] << "." << r[1];
    }
}

// Covers a star that takes the whole text, stars that take some or no characters at the end, and a
// pattern without stars, which must fit the full text: "voronoi" does not match "voronoi2".
TEST(HostRowGlob, MatchesStarPatterns) {
    EXPECT_TRUE(globMatch("*", "anything"));
    EXPECT_TRUE(globMatch("*Pass*", "beautyPass"));
    EXPECT_TRUE(globMatch("*Pass*", "beautyPassDev2"));
    EXPECT_FALSE(globMatch("*Pass*", "settings"));
    EXPECT_TRUE(globMatch("voronoi", "voronoi"));
    EXPECT_FALSE(globMatch("voronoi", "voronoi2"));
}

}  // namespace
}  // namespace korvel_test
