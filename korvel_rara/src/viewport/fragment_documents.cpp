// The viewport's shader fragments: an approximation of the engine's texture nodes for Rara's
// Viewport 2.0, in Cg, HLSL and GLSL. Every document is composed at compile time from one
// document template per kind, the node type's word and its family's pieces; each shading
// function is written once, with marks for the words that differ between the languages.

#include "viewport/fragment_documents.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace hl::korvel_rara::viewport {

namespace {

using std::string_view;

/// One mark of a template and the text that takes its place.
struct Replacement {
    // Both are views, so the characters they refer to must outlive the fill. A mark must not be
    // empty: it would match at every position and fillPieces would never move on.
    string_view mark, text;
};

/// Calls visit(piece) for each piece of the filled text; inserted text is not searched again.
template <size_t N, class Visit>
constexpr void fillPieces(string_view text, const std::array<Replacement, N>& reps, Visit&& visit) {
    // The index moves on by a whole mark or by one character, so the loop has no step of its own.
    // With "@T@" standing for Grid, "a@T@b" is visited as "a", "Grid" and "b", with i at 0, 1 and
    // 4.
    for (size_t i = 0; i < text.size();) {
        const Replacement* found = nullptr;
        for (const Replacement& r : reps) {
            // The first matching entry wins, so the table's order would decide between marks where
            // one begins another. Near the end substr returns a shorter piece, which cannot equal
            // a longer mark.
            if (!found && text.substr(i, r.mark.size()) == r.mark) found = &r;
        }
        if (found) {
            // Marks inside the inserted text stay in place during this pass. Text that brings its
            // own marks has to go through a further fill, which is why sources and declarations
            // are filled in stages.
            visit(found->text);
            i += found->mark.size();
        } else {
            visit(text.substr(i, 1));
            ++i;
        }
    }
}

/// The text a producer writes piece by piece, NUL-terminated, as constant data.
template <class Producer>
struct Built {
    // The producer runs twice. This run only adds up the lengths, because the array needs its size
    // as a constant before it can be written, so both runs must yield the same pieces.
    static constexpr size_t size = [] {
        size_t n = 0;
        Producer::pieces([&](string_view p) { n += p.size(); });
        return n;
    }();
    static constexpr std::array<char, size + 1> value = [] {
        std::array<char, size + 1> out{};
        size_t o = 0;
        Producer::pieces([&](string_view p) {
            for (char c : p) out[o++] = c;
        });
        out[size] = '\0';
        return out;
    }();
    // The length leaves out the terminator, yet data() can be handed on as a C string, as the
    // document table does. The characters have static storage, so pointers to them stay valid as
    // long as the program runs.
    static constexpr string_view view{value.data(), size};
};

// Ties a text to its replacements in the form that Built expects. Both are reference parameters of
// the template, so they must name constants with static storage; a local table would not compile
// here.
template <const string_view& Text, const auto& Reps>
struct FillOf {
    template <class Visit>
    static constexpr void pieces(Visit&& visit) {
        fillPieces(Text, Reps, visit);
    }
};

/// A fragment's property list republished by a graph: every element gains a "ref" to the
/// fragment's parameter of the same name.
template <const string_view& Properties, const string_view& Fragment>
struct RepublishOf {
    template <class Visit>
    static constexpr void pieces(Visit&& visit) {
        // The end is cut off by its length, so each named element must have a line of its own that
        // closes with exactly these characters. In korvelColorShaderFragment, name="color" becomes
        // name="color" ref="korvelColorShaderFragment.color".
        constexpr string_view nameAttr = "name=\"", end = " />";
        string_view rest = Properties;
        while (!rest.empty()) {
            const size_t eol = rest.find('\n');
            const string_view line = rest.substr(0, eol == string_view::npos ? rest.size() : eol);
            // The line break is removed together with its line, so the final break of a list
            // leaves rest empty and adds no blank line.
            rest.remove_prefix(eol == string_view::npos ? rest.size() : eol + 1);
            const size_t n = line.find(nameAttr);
            // A line without a name passes unchanged. The length test keeps the unsigned
            // subtraction below from wrapping round.
            if (n == string_view::npos || line.size() < end.size()) {
                visit(line);
            } else {
                const size_t from = n + nameAttr.size();
                const string_view name = line.substr(from, line.find('"', from) - from);
                visit(line.substr(0, line.size() - end.size()));
                visit(" ref=\"");
                visit(Fragment);
                visit(".");
                visit(name);
                visit("\"");
                visit(end);
            }
            visit("\n");
        }
    }
};

/// The word with a small first letter.
template <const string_view& Word>
struct LowerFirstOf {
    template <class Visit>
    static constexpr void pieces(Visit&& visit) {
        // Only an ASCII capital changes, 32 being the distance between the cases: "BumpMap" gives
        // "bumpMap". The word must not be empty. The piece points to a local array, which is
        // enough because Built uses each piece during the call.
        const char first[1] = {char(Word[0] >= 'A' && Word[0] <= 'Z' ? Word[0] + 32 : Word[0])};
        visit(string_view(first, 1));
        visit(Word.substr(1));
    }
};

// Each distinct pair of arguments has one text, composed at compile time. The result is again a
// constant with static storage, so it can be the template argument of a further fill.
template <const string_view& Text, const auto& Reps>
constexpr string_view fill = Built<FillOf<Text, Reps>>::view;
template <const string_view& Properties, const string_view& Fragment>
constexpr string_view republish = Built<RepublishOf<Properties, Fragment>>::view;
template <const string_view& Word>
constexpr string_view lowerFirst = Built<LowerFirstOf<Word>>::view;

// ---- Document templates ----

constexpr string_view kFragmentName = "korvel@T@ShaderFragment";
// The sources that return a struct spell this same pattern out as their return type, so the
// pattern and those sources must change together. For BumpMap it gives
// korvelBumpMapShaderFragmentOutput.
constexpr string_view kStructureName = "korvel@T@ShaderFragmentOutput";
constexpr string_view kGraphName = "korvel@T@ShaderGraph";

// A computing fragment or an output structure. @FN@ is the function's name (empty for a
// structure), @CODE@ the element that carries the code.
constexpr string_view kFragmentDocument =
    R"(<fragment uiName="@N@" name="@N@" type="@KIND@" class="ShadeFragment" version="1.0">
  <description><![CDATA[@D@]]></description>
  <properties>
@P@  </properties>
  <values>
@V@  </values>
  <outputs>
@O@  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="@CGV@">
      <function_name val="@FN@" />
      <@CODE@><![CDATA[
@CG@]]></@CODE_END@>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="@HLSLV@">
      <function_name val="@FN@" />
      <@CODE@><![CDATA[
@HLSL@]]></@CODE_END@>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="@FN@" />
      <@CODE@><![CDATA[
@GLSL@]]></@CODE_END@>
    </implementation>
  </implementation>
</fragment>
)";

// @F@ is the computing fragment and @S@ the output structure. The one connection runs from the
// fragment's "output", named in kStructOutput, to the structure's property, which
// kStructureProperty names after the structure itself. Renaming only one end breaks the link.
constexpr string_view kGraphDocument =
    R"(<fragment_graph name="@N@" ref="@N@" class="FragmentGraph" version="1.0">
  <fragments>
    <fragment_ref name="@F@" ref="@F@" />
    <fragment_ref name="@S@" ref="@S@" />
  </fragments>
  <connections>
    <connect from="@F@.output" to="@S@.@S@" />
  </connections>
  <properties>
@P@  </properties>
  <values>
@V@  </values>
  <outputs>
    <struct name="output" ref="@S@.@S@" />
  </outputs>
</fragment_graph>
)";

constexpr string_view kStructureProperty = "    <struct name=\"@S@\" struct_name=\"@S@\" />\n";
// The family's members follow the alias, so the document lists the struct as a whole and its
// single values too.
constexpr string_view kStructureOutputs = "    <alias name=\"@S@\" struct_name=\"@S@\" />\n@M@";
constexpr string_view kStructOutput = "    <struct name=\"output\" struct_name=\"@S@\" />\n";
// The text put in for @M@ still holds marks such as @float3@; a second fill for each language
// resolves them.
constexpr string_view kStructDeclaration = "struct @S@ {\n@M@};\n";
// The opening tag carries an attribute and the closing tag must not, hence the separate marks
// @CODE@ and @CODE_END@ in the document template.
constexpr string_view kDeclarationOpen = "declaration name=\"@S@\"";

// The words that differ between the languages.
constexpr std::array<Replacement, 7> kCgWords{{{"@float2@", "float2"},
                                               {"@float3@", "float3"},
                                               {"@float4@", "float4"},
                                               {"@frac@", "frac"},
                                               {"@map@", "texture2D map, sampler2D mapSampler"},
                                               {"@sample@", "tex2D(mapSampler, uv)"},
                                               {"@hlsl@", ""}}};
// Cg and HLSL take the texture and its sampler as two parameters, GLSL one combined sampler.
// @sample@ becomes an expression that reads uv, so a source using it must have set a local
// variable of that name.
constexpr std::array<Replacement, 7> kHlslWords{
    {{"@float2@", "float2"},
     {"@float3@", "float3"},
     {"@float4@", "float4"},
     {"@frac@", "frac"},
     {"@map@", "Texture2D map, SamplerState mapSampler"},
     {"@sample@", "map.Sample(mapSampler, uv)"},
     {"@hlsl@", "// HLSL: the same mapping as the Cg and GLSL implementations\n"}}};
// A mark added to one language table belongs in all three. Where it is missing it would stay in
// that language's shader code, @ signs included.
constexpr std::array<Replacement, 7> kGlslWords{{{"@float2@", "vec2"},
                                                 {"@float3@", "vec3"},
                                                 {"@float4@", "vec4"},
                                                 {"@frac@", "fract"},
                                                 {"@map@", "sampler2D map"},
                                                 {"@sample@", "texture(map, uv)"},
                                                 {"@hlsl@", ""}}};

// The empty kNothing fills the function name and the values of a structure document, which has
// neither a function nor defaults.
constexpr string_view kPlumbing = "plumbing", kStructure = "structure", kSource = "source",
                      kDeclaration = "declaration", kNothing = "";
constexpr string_view kCgVersion = "2.1", kHlslVersion = "11.0";
// The same numbers as above in a longer spelling, used by ImageTexture alone. They go into
// lang_version as plain text.
constexpr string_view kCgVersionLong = "2.100000", kHlslVersionLong = "11.000000";
constexpr string_view kUvCoord =
    "    <float2 name=\"uvCoord\" semantic=\"raraUvCoordSemantic\" flags=\"varyingInputParam\" "
    "/>\n";

// ---- Families ----

struct ImageTexture {
    // A family holds the pieces that fill the templates. BumpMap, DisplacementMap, FileTexture and
    // NormalMap share this one, so a change here reaches all four, and their documents differ only
    // in the names.
    static constexpr string_view description = "Simple file texture fragment";
    static constexpr string_view structDescription =
        "Struct output for simple file texture fragment";
    // The order is that of the function's parameters in source, with map and textureSampler
    // standing for the pair that @map@ writes in Cg and HLSL. Keep the two lists in step when a
    // parameter is added.
    static constexpr string_view properties =
        R"(    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
    <float3 name="borderColor" />
    <texture2 name="map" />
    <sampler name="textureSampler" />
    <bool name="usesKorvelTexform" />
)";
    // With usesKorvelTexform false the image repeats and the source flips y itself: uvCoord (0.25,
    // 1.25) samples at (0.25, 0.75). With true the same point lies outside the unit square and
    // shows borderColor with alpha 1.
    static constexpr string_view values = R"(    <float3 name="borderColor" value="0,0,0" />
    <bool name="usesKorvelTexform" value="false" />
)";
    // Triple reads graphValues from its family, so the name must exist even where the graph has
    // the same defaults as the fragment. Of the families used there, only RgbXform gives its graph
    // different ones.
    static constexpr const string_view& graphValues = values;
    // These are the fields of declaration in the same order, once as document elements and once as
    // shader code. A field added to one must be added to the other and set in source.
    static constexpr string_view members =
        R"(    <float3 name="outColor" semantic="raraCMSemantic" />
    <float name="outAlpha" />
)";
    static constexpr string_view declaration = "    @float3@ outColor;\n    float outAlpha;\n";
    // Behind a UV transform the coordinates arrive flipped, and outside the unit square the
    // border shows.
    static constexpr string_view source =
        R"(korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(@float2@ uvCoord, @float3@ borderColor, @map@, bool usesKorvelTexform)
{
    korvel@T@ShaderFragmentOutput result;
    if (usesKorvelTexform && (uvCoord.x < 0.0 || uvCoord.x > 1.0 || uvCoord.y < 0.0 || uvCoord.y > 1.0)) {
        result.outColor = borderColor;
        result.outAlpha = 1.0;
        return result;
    }
    @float2@ uv = @frac@(uvCoord);
    if (!usesKorvelTexform) uv.y = 1.0 - uv.y;
    @float4@ texel = @sample@;
    result.outColor = texel.rgb;
    result.outAlpha = texel.a;
    return result;
}
)";
    static constexpr const string_view& cgVersion = kCgVersionLong;
    static constexpr const string_view& hlslVersion = kHlslVersionLong;
};

struct Checker {
    static constexpr string_view description = "Checker procedural texture fragment";
    static constexpr string_view structDescription =
        "Struct output for simple checker texture fragment";
    static constexpr string_view properties = R"(    <float3 name="color1" />
    <float3 name="color2" />
    <bool name="invert" />
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
)";
    static constexpr string_view values = R"(    <float3 name="color1" value="0.0,0.58824,0.644" />
    <float3 name="color2" value="1,1,1" />
    <bool name="invert" value="false" />
)";
    static constexpr const string_view& graphValues = values;
    // Color and Grid refer to this text and to the declaration below. A change to the output here
    // changes their documents too, and their sources must then set the same fields.
    static constexpr string_view members = "    <float3 name=\"outColor\" />\n";
    static constexpr string_view declaration = "    @float3@ outColor;\n";
    // Each unit square falls into four quarters, and color1 takes two that lie diagonally
    // opposite. Without invert, (0.25, 0.75) gives color1 and (0.25, 0.25) gives color2. A
    // coordinate of exactly 0.5 belongs to the upper half. The fractional part of -0.25 is 0.75,
    // so the pattern carries on below zero.
    static constexpr string_view source =
        R"(korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(@float3@ color1, @float3@ color2, bool invert, @float2@ uvCoord)
{
    korvel@T@ShaderFragmentOutput result;
    @float2@ uv = @frac@(uvCoord);
    bool first = (uv.x < 0.5 && uv.y >= 0.5) || (uv.x >= 0.5 && uv.y < 0.5);
    if (invert) first = !first;
    result.outColor = first ? color1 : color2;
    return result;
}
)";
    static constexpr const string_view& cgVersion = kCgVersion;
    static constexpr const string_view& hlslVersion = kHlslVersion;
};

struct Color {
    static constexpr string_view description = "Color procedural texture fragment";
    static constexpr string_view structDescription =
        "Struct output for simple color texture fragment";
    static constexpr string_view properties = R"(    <float3 name="color" />
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
)";
    static constexpr string_view values = "    <float3 name=\"color\" value=\"0.5,0.5,0.5\" />\n";
    static constexpr const string_view& graphValues = values;
    static constexpr const string_view& members = Checker::members;
    static constexpr const string_view& declaration = Checker::declaration;
    // The coordinate is a parameter because the property list declares it, but it has no effect on
    // the result.
    static constexpr string_view source =
        R"(korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(@float3@ color, @float2@ uvCoord)
{
    korvel@T@ShaderFragmentOutput result;
    result.outColor = color;
    return result;
}
)";
    static constexpr const string_view& cgVersion = kCgVersion;
    static constexpr const string_view& hlslVersion = kHlslVersion;
};

struct Grid {
    static constexpr string_view description = "Grid procedural texture fragment";
    static constexpr string_view structDescription =
        "Struct output for simple grid texture fragment";
    static constexpr string_view properties = R"(    <float3 name="color" />
    <float3 name="background" />
    <bool name="invert" />
    <float2 name="count" />
    <float2 name="thickness" />
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
)";
    static constexpr string_view values = R"(    <float3 name="color" value="0.8,0.8,0.8" />
    <float3 name="background" value="0.2,0.2,0.2" />
    <bool name="invert" value="false" />
    <float2 name="count" value="4,4" />
    <float2 name="thickness" value="0.1,0.1" />
)";
    static constexpr const string_view& graphValues = values;
    static constexpr const string_view& members = Checker::members;
    static constexpr const string_view& declaration = Checker::declaration;
    // Lines are centred on the multiples of the cell size (a remainder that rounds down).
    static constexpr string_view source =
        R"(korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(@float3@ color, @float3@ background, bool invert, @float2@ count, @float2@ thickness, @float2@ uvCoord)
{
    korvel@T@ShaderFragmentOutput result;
    @float2@ cell = @float2@(1.0 / count.x, 1.0 / count.y);
    @float2@ width = cell * thickness;
    @float2@ p = uvCoord + width * 0.5;
    @float2@ r = p - cell * floor(p / cell);
    bool onGrid = r.x < width.x || r.y < width.y;
    result.outColor = (onGrid != invert) ? color : background;
    return result;
}
)";
    static constexpr const string_view& cgVersion = kCgVersion;
    static constexpr const string_view& hlslVersion = kHlslVersion;
};

struct RgbXform {
    static constexpr string_view description = "RgbXform procedural texture fragment";
    static constexpr string_view structDescription =
        "Struct output for simple rgbXform texture fragment";
    // The source multiplies hue by pi, so hue counts in half turns. Hue 1 takes pure red (1, 0, 0)
    // to about (-0.33, 0.67, 0.67), and the default limits then cut that to (0, 0.67, 0.67). The
    // limits have to come last, since the earlier steps can leave the range.
    static constexpr string_view properties = R"(    <float3 name="map" />
    <bool name="invert" />
    <float name="hue" />
    <float name="saturation" />
    <float name="brightness" />
    <float name="contrast" />
    <float name="min" />
    <float name="max" />
)";
    // With these defaults both colour steps are skipped and only the limits 0 and 1 act. Contrast
    // works about 0.5: at contrast 1 the factor is 2 and the shift -0.5, so a grey of 0.75 becomes
    // 1 and one of 0.25 becomes 0. Saturation -1 leaves a weighted grey, its weights 0.3086,
    // 0.6094 and 0.0820 adding up to 1.
    static constexpr string_view controls = R"(    <bool name="invert" value="false" />
    <float name="hue" value="0" />
    <float name="saturation" value="0" />
    <float name="brightness" value="0" />
    <float name="contrast" value="0" />
    <float name="min" value="0" />
    <float name="max" value="1" />
)";
    // This @map@ stands for the default colour of the parameter and is unrelated to the @map@ of
    // the language tables. The two do not mix, because values and sources are filled separately.
    static constexpr string_view valuesTemplate =
        "    <float3 name=\"map\" value=\"@map@\" />\n@controls@";
    static constexpr std::array<Replacement, 2> greyValues{
        {{"@map@", "0.5,0.5,0.5"}, {"@controls@", controls}}};
    static constexpr std::array<Replacement, 2> blackValues{
        {{"@map@", "0,0,0"}, {"@controls@", controls}}};
    // Binding the composed text to the usual name lets Fragment read it just like the literal of
    // another family.
    static constexpr const string_view& values = fill<valuesTemplate, greyValues>;
    // The graph's map starts black where its fragment starts grey.
    static constexpr const string_view& graphValues = fill<valuesTemplate, blackValues>;
    // The source puts the same colour into outVector and outColor and sets outAlpha to 1.
    static constexpr string_view members = R"(    <float name="outAlpha" />
    <float3 name="outVector" />
    <float3 name="outColor" />
)";
    static constexpr string_view declaration =
        "    float outAlpha;\n    @float3@ outVector;\n    @float3@ outColor;\n";
    // Hue turns about the grey axis; saturation, contrast and brightness follow; "max" wins
    // when the limits cross. The parameters "min" and "max" hide the built-ins, hence the ifs.
    static constexpr string_view source =
        R"(korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(@float3@ map, bool invert, float hue, float saturation, float brightness, float contrast, float min, float max)
{
    korvel@T@ShaderFragmentOutput result;
    @float3@ rgb = map;
    if (invert) rgb = @float3@(1.0, 1.0, 1.0) - rgb;
    if (hue != 0.0) {
        float a = hue * 3.14159265358979;
        float c = cos(a);
        float k = (1.0 - c) / 3.0;
        float s = sqrt(1.0 / 3.0) * sin(a);
        rgb = @float3@((c + k) * rgb.r + (k - s) * rgb.g + (k + s) * rgb.b,
                       (k + s) * rgb.r + (c + k) * rgb.g + (k - s) * rgb.b,
                       (k - s) * rgb.r + (k + s) * rgb.g + (c + k) * rgb.b);
    }
    if (brightness != 0.0 || contrast != 0.0 || saturation != 0.0) {
        float ct = 1.0 + contrast;
        float sa = 1.0 + saturation;
        float t = (1.0 - ct) / 2.0;
        float sr = (1.0 - sa) * 0.3086;
        float sg = (1.0 - sa) * 0.6094;
        float sb = (1.0 - sa) * 0.0820;
        rgb = @float3@(ct * (sr + sa) * rgb.r + ct * sg * rgb.g + ct * sb * rgb.b + t + brightness,
                       ct * sr * rgb.r + ct * (sg + sa) * rgb.g + ct * sb * rgb.b + t + brightness,
                       ct * sr * rgb.r + ct * sg * rgb.g + ct * (sb + sa) * rgb.b + t + brightness);
    }
    if (rgb.r < min) rgb.r = min;
    if (rgb.g < min) rgb.g = min;
    if (rgb.b < min) rgb.b = min;
    if (rgb.r > max) rgb.r = max;
    if (rgb.g > max) rgb.g = max;
    if (rgb.b > max) rgb.b = max;
    result.outAlpha = 1.0;
    result.outVector = rgb;
    result.outColor = rgb;
    return result;
}
)";
    static constexpr const string_view& cgVersion = kCgVersion;
    static constexpr const string_view& hlslVersion = kHlslVersion;
};

// The function returns a bare pair of coordinates instead of a struct. The family therefore has no
// struct description, members or graph values, and fits Fragment but not Triple.
struct Texform {
    static constexpr string_view description = "Korvel texform procedural texture fragment";
    // The source flips, places by repeat, offset and rotate, then mirrors and staggers, and wraps
    // last. Wrapping has to wait because the whole part of the coordinate tells odd tiles from
    // even ones. With repeat 2, u = 0.7 becomes 1.4 and lies in odd tile 1; mirrorU makes it -0.4,
    // and wrapping gives 0.6.
    static constexpr string_view properties = R"(    <bool name="mirrorU" />
    <bool name="mirrorV" />
    <bool name="wrapU" />
    <bool name="wrapV" />
    <bool name="stagger" />
    <float2 name="repeat" />
    <float2 name="offset" />
    <float name="rotate" />
    <int name="mode" />
    <float2 name="center" />
    <bool name="flipU" />
    <bool name="flipV" />
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
)";
    // With these defaults only the flip of v remains: uvCoord (0.3, 0.2) gives (0.3, 0.8). Mode -1
    // takes the branch that scales first and then rotates about center. The decal branch rotates
    // before it scales and divides the offset by repeat, so repeat must not be 0 there.
    static constexpr string_view values = R"(    <bool name="mirrorU" value="false" />
    <bool name="mirrorV" value="false" />
    <bool name="wrapU" value="true" />
    <bool name="wrapV" value="true" />
    <bool name="stagger" value="false" />
    <float2 name="repeat" value="1,1" />
    <float2 name="offset" value="0,0" />
    <float name="rotate" value="0" />
    <int name="mode" value="-1" />
    <float2 name="center" value="0.5,0.5" />
    <bool name="flipU" value="false" />
    <bool name="flipV" value="false" />
)";
    // Fragment looks for a member of this name and uses it in place of the struct output.
    static constexpr string_view outputs = "    <float2 name=\"outUV\" />\n";
    // v is flipped first, so the texture behind does not flip it again; mode 1 is decal.
    static constexpr string_view source =
        R"(@hlsl@@float2@ korvel@T@ShaderFragment(bool mirrorU, bool mirrorV, bool wrapU, bool wrapV, bool stagger, @float2@ repeat, @float2@ offset, float rotate, int mode, @float2@ center, bool flipU, bool flipV, @float2@ uvCoord)
{
    bool decal = mode == 1;
    float u = uvCoord.x;
    float v = 1.0 - uvCoord.y;
    if (flipU) u = 1.0 - u;
    if (flipV) v = 1.0 - v;
    float theta = -rotate * 3.14159265358979 / 180.0;
    float ct = cos(theta);
    float st = sin(theta);
    if (decal) {
        u = u - offset.x / repeat.x - center.x;
        v = v - offset.y / repeat.y - center.y;
        if (rotate != 0.0) {
            float ru = u * ct - v * st;
            v = u * st + v * ct;
            u = ru;
        }
        u = u * repeat.x + center.x;
        v = v * repeat.y + center.y;
    } else {
        u = u * repeat.x + offset.x;
        v = v * repeat.y + offset.y;
        if (rotate != 0.0) {
            float du = u - center.x;
            float dv = v - center.y;
            u = center.x + du * ct - dv * st;
            v = center.y + du * st + dv * ct;
        }
    }
    float tileU = floor(u);
    float tileV = floor(v);
    bool oddU = tileU - 2.0 * floor(tileU / 2.0) == 1.0;
    bool oddV = tileV - 2.0 * floor(tileV / 2.0) == 1.0;
    bool mirroredU = false;
    if (oddU || oddV) {
        if (mirrorU && oddU) u = 1.0 - u;
        mirroredU = mirrorU;
    }
    if (oddV) {
        if (mirrorV) v = 1.0 - v;
        if (stagger) {
            if (!mirroredU) {
                u = u + 0.5;
            } else if (oddU) {
                u = (u - 0.5 < floor(u)) ? (1.0 - u) - 0.5 : u - 0.5;
            } else {
                u = (u + 0.5 > ceil(u)) ? (1.0 - u) + 0.5 : u + 0.5;
            }
        }
    }
    if (wrapU) u = @frac@(u);
    if (wrapV) v = @frac@(v);
    return @float2@(u, v);
}
)";
    static constexpr const string_view& cgVersion = kCgVersion;
    static constexpr const string_view& hlslVersion = kHlslVersion;
};

/// The computing fragment of a type, in the three languages.
template <const string_view& Word, class Family>
struct Fragment {
    // The type word enters the names of the document, the function and the struct, so types that
    // share a family still get distinct names.
    static constexpr std::array<Replacement, 2> type{{{"@T@", Word}, {"@t@", lowerFirst<Word>}}};
    static constexpr const string_view& name = fill<kFragmentName, type>;
    static constexpr const string_view& structure = fill<kStructureName, type>;
    // First stage: the type word is set and the language marks remain. The table reps then runs
    // this text through each of the three language tables.
    static constexpr const string_view& source = fill<Family::source, type>;
    static constexpr std::array<Replacement, 1> structReps{{{"@S@", structure}}};
    static constexpr const string_view& outputs = []() -> const string_view& {
        // Tests whether the family has its own outputs. The branch not taken is discarded at
        // compile time, so a family without that member still compiles. The lambda returns a
        // reference to the constant itself and not to a copy.
        if constexpr (requires { Family::outputs; }) {
            return Family::outputs;
        } else {
            return fill<kStructOutput, structReps>;
        }
    }();
    // Each mark of kFragmentDocument needs an entry here, or it would remain in the finished
    // document. @FN@ takes the fragment's name because the sources call their function by that
    // same name.
    static constexpr std::array<Replacement, 14> reps{{
        {"@N@", name},
        {"@KIND@", kPlumbing},
        {"@D@", Family::description},
        {"@P@", Family::properties},
        {"@V@", Family::values},
        {"@O@", outputs},
        {"@CGV@", Family::cgVersion},
        {"@HLSLV@", Family::hlslVersion},
        {"@FN@", name},
        {"@CODE@", kSource},
        {"@CODE_END@", kSource},
        {"@CG@", fill<source, kCgWords>},
        {"@HLSL@", fill<source, kHlslWords>},
        {"@GLSL@", fill<source, kGlslWords>},
    }};
    static constexpr const string_view& text = fill<kFragmentDocument, reps>;
};

/// The output structure and the graph of a type of the triple form.
template <const string_view& Word, class Family>
struct Triple {
    using Computing = Fragment<Word, Family>;
    // Within Triple, name means the output structure; the computing fragment's name is reached
    // through Computing.
    static constexpr const string_view& name = Computing::structure;
    // Two tables are needed because @M@ stands for document elements here and for shader code in
    // declarationReps.
    static constexpr std::array<Replacement, 2> structReps{
        {{"@S@", name}, {"@M@", Family::members}}};
    static constexpr std::array<Replacement, 2> declarationReps{
        {{"@S@", name}, {"@M@", Family::declaration}}};
    // This sets the struct's name and fields but leaves the language marks. After the later fill
    // for GLSL, Grid's declaration holds a vec3 outColor, and for Cg and HLSL a float3.
    static constexpr const string_view& declaration = fill<kStructDeclaration, declarationReps>;
    static constexpr std::array<Replacement, 1> structDeclarationReps{{{"@S@", name}}};
    static constexpr const string_view& declarationTag =
        fill<kDeclarationOpen, structDeclarationReps>;
    // Uses the same document template as the computing fragment, with a declaration element in
    // place of the source element and without a function name.
    static constexpr std::array<Replacement, 14> reps{{
        {"@N@", name},
        {"@KIND@", kStructure},
        {"@D@", Family::structDescription},
        {"@P@", fill<kStructureProperty, structReps>},
        {"@V@", kNothing},
        {"@O@", fill<kStructureOutputs, structReps>},
        {"@CGV@", Family::cgVersion},
        {"@HLSLV@", Family::hlslVersion},
        {"@FN@", kNothing},
        {"@CODE@", declarationTag},
        {"@CODE_END@", kDeclaration},
        {"@CG@", fill<declaration, kCgWords>},
        {"@HLSL@", fill<declaration, kHlslWords>},
        {"@GLSL@", fill<declaration, kGlslWords>},
    }};
    static constexpr const string_view& structureText = fill<kFragmentDocument, reps>;

    static constexpr const string_view& graphName = fill<kGraphName, Computing::type>;
    // The republished properties tie each parameter of the graph to the fragment's parameter of
    // the same name. The graph's defaults come from graphValues and are not taken over from the
    // fragment.
    static constexpr std::array<Replacement, 5> graphReps{{
        {"@N@", graphName},
        {"@F@", Computing::name},
        {"@S@", name},
        {"@P@", republish<Family::properties, Computing::name>},
        {"@V@", Family::graphValues},
    }};
    static constexpr const string_view& graphText = fill<kGraphDocument, graphReps>;
};

// The words are named constants because the templates take them by reference, and a literal cannot
// be passed that way. They become part of the document names, so changing one changes what
// findFragmentDocument finds.
constexpr string_view kBumpMap = "BumpMap", kDisplacementMap = "DisplacementMap",
                      kFileTexture = "FileTexture", kNormalMap = "NormalMap", kChecker = "Checker",
                      kColor = "Color", kGrid = "Grid", kRgbXform = "RgbXform",
                      kRaraTexform = "RaraTexform", kTexform = "Texform";

template <const string_view& Word, class Family>
constexpr std::array<FragmentDocument, 3> triple() {
    using T = Triple<Word, Family>;
    // The graph comes last because it refers to the other two by name, so code that walks the
    // table in order meets both parts before the graph.
    return {{{T::Computing::name.data(), FragmentKind::Fragment, T::Computing::text.data()},
             {T::name.data(), FragmentKind::Structure, T::structureText.data()},
             {T::graphName.data(), FragmentKind::Graph, T::graphText.data()}}};
}

// A UV transform has no output structure and so needs no graph to connect one; its single document
// is the whole entry.
template <const string_view& Word>
constexpr FragmentDocument uvTransform() {
    using F = Fragment<Word, Texform>;
    return {F::name.data(), FragmentKind::Fragment, F::text.data()};
}

// Joins arrays of different lengths at compile time; the length of the result is the sum of
// theirs. The comma fold works from left to right, with o as the offset at which the next part
// starts, so the order of the arguments is kept.
template <size_t... N>
constexpr auto joined(const std::array<FragmentDocument, N>&... parts) {
    std::array<FragmentDocument, (N + ...)> out{};
    size_t o = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + o), o += N), ...);
    return out;
}

// Eight triples and two UV transforms make 8 * 3 + 2 = 26 entries. A further node type needs its
// word and an entry here; the length follows by itself. RaraTexform and Texform differ only in the
// names that the word goes into.
constexpr auto kDocuments =
    joined(triple<kBumpMap, ImageTexture>(), triple<kDisplacementMap, ImageTexture>(),
           triple<kFileTexture, ImageTexture>(), triple<kNormalMap, ImageTexture>(),
           triple<kChecker, Checker>(), triple<kColor, Color>(), triple<kGrid, Grid>(),
           triple<kRgbXform, RgbXform>(),
           std::array<FragmentDocument, 2>{uvTransform<kRaraTexform>(), uvTransform<kTexform>()});

}  // namespace

// The span refers to the constant table, so it stays valid and the caller has nothing to free.
std::span<const FragmentDocument> fragmentDocuments() { return kDocuments; }

// Searches the table from the start for an exact match, upper and lower case included, and finds
// fragments, structures and graphs alike. The result points into the constant table, or is null
// when the name is unknown.
const FragmentDocument* findFragmentDocument(const char* name) {
    // Comparing a string_view with a null pointer is undefined, so null has to be turned away
    // before the loop.
    if (name == nullptr) return nullptr;
    for (const FragmentDocument& d : kDocuments) {
        if (string_view(d.name) == name) return &d;
    }
    return nullptr;
}

}  // namespace hl::korvel_rara::viewport
