// The viewport's shader fragments: an approximation of the engine's texture nodes for Rara's
// Viewport 2.0, in Cg, HLSL and GLSL. Documents shared by several node types are written once
// with "@T@" where the type word goes and filled in at compile time.

#include "viewport/fragment_documents.h"

#include <array>
#include <string_view>

namespace hl::korvel_rara::viewport {

namespace {

/// One mark of a template and the text that takes its place.
struct Replacement {
    std::string_view mark, text;
};

/// Calls visit(piece) for each piece of the filled text, left to right; inserted text is not
/// searched again.
template <class Visit>
constexpr void fillPieces(std::string_view text, const Replacement* reps, size_t count,
                          Visit&& visit) {
    for (size_t i = 0; i < text.size();) {
        const Replacement* found = nullptr;
        for (size_t r = 0; r < count && !found; ++r) {
            if (text.substr(i, reps[r].mark.size()) == reps[r].mark) found = &reps[r];
        }
        if (found) {
            visit(found->text);
            i += found->mark.size();
        } else {
            visit(text.substr(i, 1));
            ++i;
        }
    }
}

/// The template with its marks replaced, NUL-terminated, as constant data.
template <const char* Text, const Replacement* Reps, size_t Count>
struct Filled {
    static constexpr size_t length() {
        size_t n = 0;
        fillPieces(Text, Reps, Count, [&](std::string_view piece) { n += piece.size(); });
        return n;
    }
    static constexpr std::array<char, length() + 1> value = [] {
        std::array<char, length() + 1> out{};
        size_t o = 0;
        fillPieces(Text, Reps, Count, [&](std::string_view piece) {
            for (char c : piece) out[o++] = c;
        });
        out[o] = '\0';
        return out;
    }();
};

template <const char* Text, const auto& Reps>
constexpr const char* filled() {
    return Filled<Text, Reps.data(), Reps.size()>::value.data();
}

// ---- Image textures (BumpMap, DisplacementMap, FileTexture, NormalMap) ----

constexpr char kTextureFragment[] = R"(<fragment uiName="korvel@T@ShaderFragment" name="korvel@T@ShaderFragment" type="plumbing" class="ShadeFragment" version="1.0">
  <description><![CDATA[Simple file texture fragment]]></description>
  <properties>
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
    <float3 name="borderColor" />
    <texture2 name="map" />
    <sampler name="textureSampler" />
    <bool name="usesKorvelTexform" />
  </properties>
  <values>
    <float3 name="borderColor" value="0,0,0" />
    <bool name="usesKorvelTexform" value="false" />
  </values>
  <outputs>
    <struct name="output" struct_name="korvel@T@ShaderFragmentOutput" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.100000">
      <function_name val="korvel@T@ShaderFragment" />
      <source><![CDATA[
korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(float2 uvCoord, float3 borderColor, texture2D map, sampler2D mapSampler, bool usesKorvelTexform)
{
    korvel@T@ShaderFragmentOutput result;
    if (usesKorvelTexform && (uvCoord.x < 0.0 || uvCoord.x > 1.0 || uvCoord.y < 0.0 || uvCoord.y > 1.0)) {
        result.outColor = borderColor;
        result.outAlpha = 1.0;
        return result;
    }
    float2 uv = frac(uvCoord);
    if (!usesKorvelTexform) uv.y = 1.0 - uv.y;
    float4 texel = tex2D(mapSampler, uv);
    result.outColor = texel.rgb;
    result.outAlpha = texel.a;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.000000">
      <function_name val="korvel@T@ShaderFragment" />
      <source><![CDATA[
korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(float2 uvCoord, float3 borderColor, Texture2D map, SamplerState mapSampler, bool usesKorvelTexform)
{
    korvel@T@ShaderFragmentOutput result;
    if (usesKorvelTexform && (uvCoord.x < 0.0 || uvCoord.x > 1.0 || uvCoord.y < 0.0 || uvCoord.y > 1.0)) {
        result.outColor = borderColor;
        result.outAlpha = 1.0;
        return result;
    }
    float2 uv = frac(uvCoord);
    if (!usesKorvelTexform) uv.y = 1.0 - uv.y;
    float4 texel = map.Sample(mapSampler, uv);
    result.outColor = texel.rgb;
    result.outAlpha = texel.a;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="korvel@T@ShaderFragment" />
      <source><![CDATA[
korvel@T@ShaderFragmentOutput korvel@T@ShaderFragment(vec2 uvCoord, vec3 borderColor, sampler2D map, bool usesKorvelTexform)
{
    korvel@T@ShaderFragmentOutput result;
    if (usesKorvelTexform && (uvCoord.x < 0.0 || uvCoord.x > 1.0 || uvCoord.y < 0.0 || uvCoord.y > 1.0)) {
        result.outColor = borderColor;
        result.outAlpha = 1.0;
        return result;
    }
    vec2 uv = fract(uvCoord);
    if (!usesKorvelTexform) uv.y = 1.0 - uv.y;
    vec4 texel = texture(map, uv);
    result.outColor = texel.rgb;
    result.outAlpha = texel.a;
    return result;
}
]]></source>
    </implementation>
  </implementation>
</fragment>
)";

constexpr char kTextureOutput[] = R"(<fragment uiName="korvel@T@ShaderFragmentOutput" name="korvel@T@ShaderFragmentOutput" type="structure" class="ShadeFragment" version="1.0">
  <description><![CDATA[Struct output for simple file texture fragment]]></description>
  <properties>
    <struct name="korvel@T@ShaderFragmentOutput" struct_name="korvel@T@ShaderFragmentOutput" />
  </properties>
  <values>
  </values>
  <outputs>
    <alias name="korvel@T@ShaderFragmentOutput" struct_name="korvel@T@ShaderFragmentOutput" />
    <float3 name="outColor" semantic="raraCMSemantic" />
    <float name="outAlpha" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.100000">
      <function_name val="" />
      <declaration name="korvel@T@ShaderFragmentOutput"><![CDATA[
struct korvel@T@ShaderFragmentOutput {
    float3 outColor;
    float outAlpha;
};
]]></declaration>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.000000">
      <function_name val="" />
      <declaration name="korvel@T@ShaderFragmentOutput"><![CDATA[
struct korvel@T@ShaderFragmentOutput {
    float3 outColor;
    float outAlpha;
};
]]></declaration>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="" />
      <declaration name="korvel@T@ShaderFragmentOutput"><![CDATA[
struct korvel@T@ShaderFragmentOutput {
    vec3 outColor;
    float outAlpha;
};
]]></declaration>
    </implementation>
  </implementation>
</fragment>
)";

constexpr char kTextureGraph[] = R"(<fragment_graph name="korvel@T@ShaderGraph" ref="korvel@T@ShaderGraph" class="FragmentGraph" version="1.0">
  <fragments>
    <fragment_ref name="korvel@T@ShaderFragment" ref="korvel@T@ShaderFragment" />
    <fragment_ref name="korvel@T@ShaderFragmentOutput" ref="korvel@T@ShaderFragmentOutput" />
  </fragments>
  <connections>
    <connect from="korvel@T@ShaderFragment.output" to="korvel@T@ShaderFragmentOutput.korvel@T@ShaderFragmentOutput" />
  </connections>
  <properties>
    <float2 name="uvCoord" ref="korvel@T@ShaderFragment.uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
    <float3 name="borderColor" ref="korvel@T@ShaderFragment.borderColor" />
    <texture2 name="map" ref="korvel@T@ShaderFragment.map" />
    <sampler name="textureSampler" ref="korvel@T@ShaderFragment.textureSampler" />
    <bool name="usesKorvelTexform" ref="korvel@T@ShaderFragment.usesKorvelTexform" />
  </properties>
  <values>
    <float3 name="borderColor" value="0,0,0" />
    <bool name="usesKorvelTexform" value="false" />
  </values>
  <outputs>
    <struct name="output" ref="korvel@T@ShaderFragmentOutput.korvel@T@ShaderFragmentOutput" />
  </outputs>
</fragment_graph>
)";

// ---- Procedural textures: one output member, outColor ----

constexpr char kColourOutput[] = R"(<fragment uiName="korvel@T@ShaderFragmentOutput" name="korvel@T@ShaderFragmentOutput" type="structure" class="ShadeFragment" version="1.0">
  <description><![CDATA[Struct output for simple @t@ texture fragment]]></description>
  <properties>
    <struct name="korvel@T@ShaderFragmentOutput" struct_name="korvel@T@ShaderFragmentOutput" />
  </properties>
  <values>
  </values>
  <outputs>
    <alias name="korvel@T@ShaderFragmentOutput" struct_name="korvel@T@ShaderFragmentOutput" />
    <float3 name="outColor" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.1">
      <function_name val="" />
      <declaration name="korvel@T@ShaderFragmentOutput"><![CDATA[
struct korvel@T@ShaderFragmentOutput {
    float3 outColor;
};
]]></declaration>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.0">
      <function_name val="" />
      <declaration name="korvel@T@ShaderFragmentOutput"><![CDATA[
struct korvel@T@ShaderFragmentOutput {
    float3 outColor;
};
]]></declaration>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="" />
      <declaration name="korvel@T@ShaderFragmentOutput"><![CDATA[
struct korvel@T@ShaderFragmentOutput {
    vec3 outColor;
};
]]></declaration>
    </implementation>
  </implementation>
</fragment>
)";

constexpr char kCheckerFragment[] = R"(<fragment uiName="korvelCheckerShaderFragment" name="korvelCheckerShaderFragment" type="plumbing" class="ShadeFragment" version="1.0">
  <description><![CDATA[Checker procedural texture fragment]]></description>
  <properties>
    <float3 name="color1" />
    <float3 name="color2" />
    <bool name="invert" />
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
  </properties>
  <values>
    <float3 name="color1" value="0.0,0.58824,0.644" />
    <float3 name="color2" value="1,1,1" />
    <bool name="invert" value="false" />
  </values>
  <outputs>
    <struct name="output" struct_name="korvelCheckerShaderFragmentOutput" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.1">
      <function_name val="korvelCheckerShaderFragment" />
      <source><![CDATA[
korvelCheckerShaderFragmentOutput korvelCheckerShaderFragment(float3 color1, float3 color2, bool invert, float2 uvCoord)
{
    korvelCheckerShaderFragmentOutput result;
    float2 uv = frac(uvCoord);
    bool first = (uv.x < 0.5 && uv.y >= 0.5) || (uv.x >= 0.5 && uv.y < 0.5);
    if (invert) first = !first;
    result.outColor = first ? color1 : color2;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.0">
      <function_name val="korvelCheckerShaderFragment" />
      <source><![CDATA[
korvelCheckerShaderFragmentOutput korvelCheckerShaderFragment(float3 color1, float3 color2, bool invert, float2 uvCoord)
{
    korvelCheckerShaderFragmentOutput result;
    float2 uv = frac(uvCoord);
    bool first = (uv.x < 0.5 && uv.y >= 0.5) || (uv.x >= 0.5 && uv.y < 0.5);
    if (invert) first = !first;
    result.outColor = first ? color1 : color2;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="korvelCheckerShaderFragment" />
      <source><![CDATA[
korvelCheckerShaderFragmentOutput korvelCheckerShaderFragment(vec3 color1, vec3 color2, bool invert, vec2 uvCoord)
{
    korvelCheckerShaderFragmentOutput result;
    vec2 uv = fract(uvCoord);
    bool first = (uv.x < 0.5 && uv.y >= 0.5) || (uv.x >= 0.5 && uv.y < 0.5);
    if (invert) first = !first;
    result.outColor = first ? color1 : color2;
    return result;
}
]]></source>
    </implementation>
  </implementation>
</fragment>
)";

constexpr char kCheckerGraph[] = R"(<fragment_graph name="korvelCheckerShaderGraph" ref="korvelCheckerShaderGraph" class="FragmentGraph" version="1.0">
  <fragments>
    <fragment_ref name="korvelCheckerShaderFragment" ref="korvelCheckerShaderFragment" />
    <fragment_ref name="korvelCheckerShaderFragmentOutput" ref="korvelCheckerShaderFragmentOutput" />
  </fragments>
  <connections>
    <connect from="korvelCheckerShaderFragment.output" to="korvelCheckerShaderFragmentOutput.korvelCheckerShaderFragmentOutput" />
  </connections>
  <properties>
    <float3 name="color1" ref="korvelCheckerShaderFragment.color1" />
    <float3 name="color2" ref="korvelCheckerShaderFragment.color2" />
    <bool name="invert" ref="korvelCheckerShaderFragment.invert" />
    <float2 name="uvCoord" ref="korvelCheckerShaderFragment.uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
  </properties>
  <values>
    <float3 name="color1" value="0.0,0.58824,0.644" />
    <float3 name="color2" value="1,1,1" />
    <bool name="invert" value="false" />
  </values>
  <outputs>
    <struct name="output" ref="korvelCheckerShaderFragmentOutput.korvelCheckerShaderFragmentOutput" />
  </outputs>
</fragment_graph>
)";

constexpr char kColorFragment[] = R"(<fragment uiName="korvelColorShaderFragment" name="korvelColorShaderFragment" type="plumbing" class="ShadeFragment" version="1.0">
  <description><![CDATA[Color procedural texture fragment]]></description>
  <properties>
    <float3 name="color" />
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
  </properties>
  <values>
    <float3 name="color" value="0.5,0.5,0.5" />
  </values>
  <outputs>
    <struct name="output" struct_name="korvelColorShaderFragmentOutput" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.1">
      <function_name val="korvelColorShaderFragment" />
      <source><![CDATA[
korvelColorShaderFragmentOutput korvelColorShaderFragment(float3 color, float2 uvCoord)
{
    korvelColorShaderFragmentOutput result;
    result.outColor = color;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.0">
      <function_name val="korvelColorShaderFragment" />
      <source><![CDATA[
korvelColorShaderFragmentOutput korvelColorShaderFragment(float3 color, float2 uvCoord)
{
    korvelColorShaderFragmentOutput result;
    result.outColor = color;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="korvelColorShaderFragment" />
      <source><![CDATA[
korvelColorShaderFragmentOutput korvelColorShaderFragment(vec3 color, vec2 uvCoord)
{
    korvelColorShaderFragmentOutput result;
    result.outColor = color;
    return result;
}
]]></source>
    </implementation>
  </implementation>
</fragment>
)";

constexpr char kColorGraph[] = R"(<fragment_graph name="korvelColorShaderGraph" ref="korvelColorShaderGraph" class="FragmentGraph" version="1.0">
  <fragments>
    <fragment_ref name="korvelColorShaderFragment" ref="korvelColorShaderFragment" />
    <fragment_ref name="korvelColorShaderFragmentOutput" ref="korvelColorShaderFragmentOutput" />
  </fragments>
  <connections>
    <connect from="korvelColorShaderFragment.output" to="korvelColorShaderFragmentOutput.korvelColorShaderFragmentOutput" />
  </connections>
  <properties>
    <float3 name="color" ref="korvelColorShaderFragment.color" />
    <float2 name="uvCoord" ref="korvelColorShaderFragment.uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
  </properties>
  <values>
    <float3 name="color" value="0.5,0.5,0.5" />
  </values>
  <outputs>
    <struct name="output" ref="korvelColorShaderFragmentOutput.korvelColorShaderFragmentOutput" />
  </outputs>
</fragment_graph>
)";

constexpr char kGridFragment[] = R"(<fragment uiName="korvelGridShaderFragment" name="korvelGridShaderFragment" type="plumbing" class="ShadeFragment" version="1.0">
  <description><![CDATA[Grid procedural texture fragment]]></description>
  <properties>
    <float3 name="color" />
    <float3 name="background" />
    <bool name="invert" />
    <float2 name="count" />
    <float2 name="thickness" />
    <float2 name="uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
  </properties>
  <values>
    <float3 name="color" value="0.8,0.8,0.8" />
    <float3 name="background" value="0.2,0.2,0.2" />
    <bool name="invert" value="false" />
    <float2 name="count" value="4,4" />
    <float2 name="thickness" value="0.1,0.1" />
  </values>
  <outputs>
    <struct name="output" struct_name="korvelGridShaderFragmentOutput" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.1">
      <function_name val="korvelGridShaderFragment" />
      <source><![CDATA[
korvelGridShaderFragmentOutput korvelGridShaderFragment(float3 color, float3 background, bool invert, float2 count, float2 thickness, float2 uvCoord)
{
    korvelGridShaderFragmentOutput result;
    float2 cell = float2(1.0 / count.x, 1.0 / count.y);
    float2 width = cell * thickness;
    float2 p = uvCoord + width * 0.5;
    float2 r = p - cell * floor(p / cell);
    bool onGrid = r.x < width.x || r.y < width.y;
    result.outColor = (onGrid != invert) ? color : background;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.0">
      <function_name val="korvelGridShaderFragment" />
      <source><![CDATA[
korvelGridShaderFragmentOutput korvelGridShaderFragment(float3 color, float3 background, bool invert, float2 count, float2 thickness, float2 uvCoord)
{
    korvelGridShaderFragmentOutput result;
    float2 cell = float2(1.0 / count.x, 1.0 / count.y);
    float2 width = cell * thickness;
    float2 p = uvCoord + width * 0.5;
    float2 r = p - cell * floor(p / cell);
    bool onGrid = r.x < width.x || r.y < width.y;
    result.outColor = (onGrid != invert) ? color : background;
    return result;
}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="korvelGridShaderFragment" />
      <source><![CDATA[
korvelGridShaderFragmentOutput korvelGridShaderFragment(vec3 color, vec3 background, bool invert, vec2 count, vec2 thickness, vec2 uvCoord)
{
    korvelGridShaderFragmentOutput result;
    vec2 cell = vec2(1.0 / count.x, 1.0 / count.y);
    vec2 width = cell * thickness;
    vec2 r = mod(uvCoord + width * 0.5, cell);
    bool onGrid = r.x < width.x || r.y < width.y;
    result.outColor = (onGrid != invert) ? color : background;
    return result;
}
]]></source>
    </implementation>
  </implementation>
</fragment>
)";

constexpr char kGridGraph[] = R"(<fragment_graph name="korvelGridShaderGraph" ref="korvelGridShaderGraph" class="FragmentGraph" version="1.0">
  <fragments>
    <fragment_ref name="korvelGridShaderFragment" ref="korvelGridShaderFragment" />
    <fragment_ref name="korvelGridShaderFragmentOutput" ref="korvelGridShaderFragmentOutput" />
  </fragments>
  <connections>
    <connect from="korvelGridShaderFragment.output" to="korvelGridShaderFragmentOutput.korvelGridShaderFragmentOutput" />
  </connections>
  <properties>
    <float3 name="color" ref="korvelGridShaderFragment.color" />
    <float3 name="background" ref="korvelGridShaderFragment.background" />
    <bool name="invert" ref="korvelGridShaderFragment.invert" />
    <float2 name="count" ref="korvelGridShaderFragment.count" />
    <float2 name="thickness" ref="korvelGridShaderFragment.thickness" />
    <float2 name="uvCoord" ref="korvelGridShaderFragment.uvCoord" semantic="raraUvCoordSemantic" flags="varyingInputParam" />
  </properties>
  <values>
    <float3 name="color" value="0.8,0.8,0.8" />
    <float3 name="background" value="0.2,0.2,0.2" />
    <bool name="invert" value="false" />
    <float2 name="count" value="4,4" />
    <float2 name="thickness" value="0.1,0.1" />
  </values>
  <outputs>
    <struct name="output" ref="korvelGridShaderFragmentOutput.korvelGridShaderFragmentOutput" />
  </outputs>
</fragment_graph>
)";

// ---- Colour transform ----

constexpr char kRgbXformFragment[] = R"(<fragment uiName="korvelRgbXformShaderFragment" name="korvelRgbXformShaderFragment" type="plumbing" class="ShadeFragment" version="1.0">
  <description><![CDATA[RgbXform procedural texture fragment]]></description>
  <properties>
    <float3 name="map" />
    <bool name="invert" />
    <float name="hue" />
    <float name="saturation" />
    <float name="brightness" />
    <float name="contrast" />
    <float name="min" />
    <float name="max" />
  </properties>
  <values>
    <float3 name="map" value="0.5,0.5,0.5" />
    <bool name="invert" value="false" />
    <float name="hue" value="0" />
    <float name="saturation" value="0" />
    <float name="brightness" value="0" />
    <float name="contrast" value="0" />
    <float name="min" value="0" />
    <float name="max" value="1" />
  </values>
  <outputs>
    <struct name="output" struct_name="korvelRgbXformShaderFragmentOutput" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.1">
      <function_name val="korvelRgbXformShaderFragment" />
      <source><![CDATA[
korvelRgbXformShaderFragmentOutput korvelRgbXformShaderFragment(float3 map, bool invert, float hue, float saturation, float brightness, float contrast, float min, float max)
{
    korvelRgbXformShaderFragmentOutput result;
    float3 rgb = map;
    if (invert) rgb = float3(1.0, 1.0, 1.0) - rgb;
    if (hue != 0.0) {
        float a = hue * 3.14159265358979;
        float c = cos(a);
        float k = (1.0 - c) / 3.0;
        float s = sqrt(1.0 / 3.0) * sin(a);
        rgb = float3((c + k) * rgb.r + (k - s) * rgb.g + (k + s) * rgb.b,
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
        rgb = float3(ct * (sr + sa) * rgb.r + ct * sg * rgb.g + ct * sb * rgb.b + t + brightness,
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
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.0">
      <function_name val="korvelRgbXformShaderFragment" />
      <source><![CDATA[
korvelRgbXformShaderFragmentOutput korvelRgbXformShaderFragment(float3 map, bool invert, float hue, float saturation, float brightness, float contrast, float min, float max)
{
    korvelRgbXformShaderFragmentOutput result;
    float3 rgb = map;
    if (invert) rgb = float3(1.0, 1.0, 1.0) - rgb;
    if (hue != 0.0) {
        float a = hue * 3.14159265358979;
        float c = cos(a);
        float k = (1.0 - c) / 3.0;
        float s = sqrt(1.0 / 3.0) * sin(a);
        rgb = float3((c + k) * rgb.r + (k - s) * rgb.g + (k + s) * rgb.b,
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
        rgb = float3(ct * (sr + sa) * rgb.r + ct * sg * rgb.g + ct * sb * rgb.b + t + brightness,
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
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="korvelRgbXformShaderFragment" />
      <source><![CDATA[
korvelRgbXformShaderFragmentOutput korvelRgbXformShaderFragment(vec3 map, bool invert, float hue, float saturation, float brightness, float contrast, float min, float max)
{
    korvelRgbXformShaderFragmentOutput result;
    vec3 rgb = map;
    if (invert) rgb = vec3(1.0, 1.0, 1.0) - rgb;
    if (hue != 0.0) {
        float a = hue * 3.14159265358979;
        float c = cos(a);
        float k = (1.0 - c) / 3.0;
        float s = sqrt(1.0 / 3.0) * sin(a);
        rgb = vec3((c + k) * rgb.r + (k - s) * rgb.g + (k + s) * rgb.b,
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
        rgb = vec3(ct * (sr + sa) * rgb.r + ct * sg * rgb.g + ct * sb * rgb.b + t + brightness,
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
]]></source>
    </implementation>
  </implementation>
</fragment>
)";

constexpr char kRgbXformOutput[] = R"(<fragment uiName="korvelRgbXformShaderFragmentOutput" name="korvelRgbXformShaderFragmentOutput" type="structure" class="ShadeFragment" version="1.0">
  <description><![CDATA[Struct output for simple rgbXform texture fragment]]></description>
  <properties>
    <struct name="korvelRgbXformShaderFragmentOutput" struct_name="korvelRgbXformShaderFragmentOutput" />
  </properties>
  <values>
  </values>
  <outputs>
    <alias name="korvelRgbXformShaderFragmentOutput" struct_name="korvelRgbXformShaderFragmentOutput" />
    <float name="outAlpha" />
    <float3 name="outVector" />
    <float3 name="outColor" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.1">
      <function_name val="" />
      <declaration name="korvelRgbXformShaderFragmentOutput"><![CDATA[
struct korvelRgbXformShaderFragmentOutput {
    float outAlpha;
    float3 outVector;
    float3 outColor;
};
]]></declaration>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.0">
      <function_name val="" />
      <declaration name="korvelRgbXformShaderFragmentOutput"><![CDATA[
struct korvelRgbXformShaderFragmentOutput {
    float outAlpha;
    float3 outVector;
    float3 outColor;
};
]]></declaration>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="" />
      <declaration name="korvelRgbXformShaderFragmentOutput"><![CDATA[
struct korvelRgbXformShaderFragmentOutput {
    float outAlpha;
    vec3 outVector;
    vec3 outColor;
};
]]></declaration>
    </implementation>
  </implementation>
</fragment>
)";

// The graph's map starts black where its fragment starts grey.
constexpr char kRgbXformGraph[] = R"(<fragment_graph name="korvelRgbXformShaderGraph" ref="korvelRgbXformShaderGraph" class="FragmentGraph" version="1.0">
  <fragments>
    <fragment_ref name="korvelRgbXformShaderFragment" ref="korvelRgbXformShaderFragment" />
    <fragment_ref name="korvelRgbXformShaderFragmentOutput" ref="korvelRgbXformShaderFragmentOutput" />
  </fragments>
  <connections>
    <connect from="korvelRgbXformShaderFragment.output" to="korvelRgbXformShaderFragmentOutput.korvelRgbXformShaderFragmentOutput" />
  </connections>
  <properties>
    <float3 name="map" ref="korvelRgbXformShaderFragment.map" />
    <bool name="invert" ref="korvelRgbXformShaderFragment.invert" />
    <float name="hue" ref="korvelRgbXformShaderFragment.hue" />
    <float name="saturation" ref="korvelRgbXformShaderFragment.saturation" />
    <float name="brightness" ref="korvelRgbXformShaderFragment.brightness" />
    <float name="contrast" ref="korvelRgbXformShaderFragment.contrast" />
    <float name="min" ref="korvelRgbXformShaderFragment.min" />
    <float name="max" ref="korvelRgbXformShaderFragment.max" />
  </properties>
  <values>
    <float3 name="map" value="0,0,0" />
    <bool name="invert" value="false" />
    <float name="hue" value="0" />
    <float name="saturation" value="0" />
    <float name="brightness" value="0" />
    <float name="contrast" value="0" />
    <float name="min" value="0" />
    <float name="max" value="1" />
  </values>
  <outputs>
    <struct name="output" ref="korvelRgbXformShaderFragmentOutput.korvelRgbXformShaderFragmentOutput" />
  </outputs>
</fragment_graph>
)";

// ---- UV transforms (RaraTexform, Texform) ----

constexpr char kTexformFragment[] = R"(<fragment uiName="korvel@T@ShaderFragment" name="korvel@T@ShaderFragment" type="plumbing" class="ShadeFragment" version="1.0">
  <description><![CDATA[Korvel texform procedural texture fragment]]></description>
  <properties>
    <bool name="mirrorU" />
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
  </properties>
  <values>
    <bool name="mirrorU" value="false" />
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
  </values>
  <outputs>
    <float2 name="outUV" />
  </outputs>
  <implementation>
    <implementation render="OGSRenderer" language="Cg" lang_version="2.1">
      <function_name val="korvel@T@ShaderFragment" />
      <source><![CDATA[
float2 korvel@T@ShaderFragment(bool mirrorU, bool mirrorV, bool wrapU, bool wrapV, bool stagger, float2 repeat, float2 offset, float rotate, int mode, float2 center, bool flipU, bool flipV, float2 uvCoord)
{
@BODY@}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="HLSL" lang_version="11.0">
      <function_name val="korvel@T@ShaderFragment" />
      <source><![CDATA[
// UV transform of the korvel@T@ node
float2 korvel@T@ShaderFragment(bool mirrorU, bool mirrorV, bool wrapU, bool wrapV, bool stagger, float2 repeat, float2 offset, float rotate, int mode, float2 center, bool flipU, bool flipV, float2 uvCoord)
{
@BODY@}
]]></source>
    </implementation>
    <implementation render="OGSRenderer" language="GLSL" lang_version="3.0">
      <function_name val="korvel@T@ShaderFragment" />
      <source><![CDATA[
vec2 korvel@T@ShaderFragment(bool mirrorU, bool mirrorV, bool wrapU, bool wrapV, bool stagger, vec2 repeat, vec2 offset, float rotate, int mode, vec2 center, bool flipU, bool flipV, vec2 uvCoord)
{
@GLSL@}
]]></source>
    </implementation>
  </implementation>
</fragment>
)";

// The UV transform's body, scalar throughout so that only two words differ between languages.
constexpr char kTexformBody[] = R"(    bool decal = mode == 1;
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
)";

constexpr std::array<Replacement, 2> kCgWords{{{"@frac@", "frac"}, {"@float2@", "float2"}}};
constexpr std::array<Replacement, 2> kGlslWords{{{"@frac@", "fract"}, {"@float2@", "vec2"}}};
constexpr const char* kTexformBodyCg = filled<kTexformBody, kCgWords>();
constexpr const char* kTexformBodyGlsl = filled<kTexformBody, kGlslWords>();

// The type words: "@T@" as in the node type, "@t@" with a small first letter.
constexpr std::array<Replacement, 2> kBumpMap{{{"@T@", "BumpMap"}, {"@t@", "bumpMap"}}};
constexpr std::array<Replacement, 2> kDisplacementMap{
    {{"@T@", "DisplacementMap"}, {"@t@", "displacementMap"}}};
constexpr std::array<Replacement, 2> kFileTexture{
    {{"@T@", "FileTexture"}, {"@t@", "fileTexture"}}};
constexpr std::array<Replacement, 2> kNormalMap{{{"@T@", "NormalMap"}, {"@t@", "normalMap"}}};
constexpr std::array<Replacement, 2> kChecker{{{"@T@", "Checker"}, {"@t@", "checker"}}};
constexpr std::array<Replacement, 2> kColor{{{"@T@", "Color"}, {"@t@", "color"}}};
constexpr std::array<Replacement, 2> kGrid{{{"@T@", "Grid"}, {"@t@", "grid"}}};
constexpr std::array<Replacement, 3> kRaraTexform{
    {{"@T@", "RaraTexform"}, {"@BODY@", kTexformBodyCg}, {"@GLSL@", kTexformBodyGlsl}}};
constexpr std::array<Replacement, 3> kTexform{
    {{"@T@", "Texform"}, {"@BODY@", kTexformBodyCg}, {"@GLSL@", kTexformBodyGlsl}}};

constexpr FragmentKind F = FragmentKind::Fragment;
constexpr FragmentKind S = FragmentKind::Structure;
constexpr FragmentKind G = FragmentKind::Graph;

constexpr FragmentDocument kDocuments[] = {
    {"korvelBumpMapShaderFragment", F, filled<kTextureFragment, kBumpMap>()},
    {"korvelBumpMapShaderFragmentOutput", S, filled<kTextureOutput, kBumpMap>()},
    {"korvelBumpMapShaderGraph", G, filled<kTextureGraph, kBumpMap>()},
    {"korvelDisplacementMapShaderFragment", F, filled<kTextureFragment, kDisplacementMap>()},
    {"korvelDisplacementMapShaderFragmentOutput", S, filled<kTextureOutput, kDisplacementMap>()},
    {"korvelDisplacementMapShaderGraph", G, filled<kTextureGraph, kDisplacementMap>()},
    {"korvelFileTextureShaderFragment", F, filled<kTextureFragment, kFileTexture>()},
    {"korvelFileTextureShaderFragmentOutput", S, filled<kTextureOutput, kFileTexture>()},
    {"korvelFileTextureShaderGraph", G, filled<kTextureGraph, kFileTexture>()},
    {"korvelNormalMapShaderFragment", F, filled<kTextureFragment, kNormalMap>()},
    {"korvelNormalMapShaderFragmentOutput", S, filled<kTextureOutput, kNormalMap>()},
    {"korvelNormalMapShaderGraph", G, filled<kTextureGraph, kNormalMap>()},
    {"korvelCheckerShaderFragment", F, kCheckerFragment},
    {"korvelCheckerShaderFragmentOutput", S, filled<kColourOutput, kChecker>()},
    {"korvelCheckerShaderGraph", G, kCheckerGraph},
    {"korvelColorShaderFragment", F, kColorFragment},
    {"korvelColorShaderFragmentOutput", S, filled<kColourOutput, kColor>()},
    {"korvelColorShaderGraph", G, kColorGraph},
    {"korvelGridShaderFragment", F, kGridFragment},
    {"korvelGridShaderFragmentOutput", S, filled<kColourOutput, kGrid>()},
    {"korvelGridShaderGraph", G, kGridGraph},
    {"korvelRgbXformShaderFragment", F, kRgbXformFragment},
    {"korvelRgbXformShaderFragmentOutput", S, kRgbXformOutput},
    {"korvelRgbXformShaderGraph", G, kRgbXformGraph},
    {"korvelRaraTexformShaderFragment", F, filled<kTexformFragment, kRaraTexform>()},
    {"korvelTexformShaderFragment", F, filled<kTexformFragment, kTexform>()},
};

}  // namespace

std::span<const FragmentDocument> fragmentDocuments() { return kDocuments; }

const FragmentDocument* findFragmentDocument(const char* name) {
    if (name == nullptr) return nullptr;
    for (const FragmentDocument& d : kDocuments) {
        if (std::string_view(d.name) == name) return &d;
    }
    return nullptr;
}

}  // namespace hl::korvel_rara::viewport
