#pragma once

// The built-in node library: its entry points, the per-node records every node type of the
// library keeps (the pattern of korvel_sdk/impl/node_info.h), and the helpers its node types
// share. The entry points are exported under their plain names and found by name in the module
// that holds the SDK: the node model binds `<type>Init`, `<type>Prep`, `<type>Eval`,
// `<type>Free` and `<type>Changed`, the node definitions name the enumeration providers, and the
// scene looks for the link marker when it is created.
//
// Records name their leading part (the base type's whole record) `texture`, `fileTexture` or
// `path`; it sits first, so the base type's functions work on the same pointer.

#include <atomic>
#include <cstdint>
#include <tuple>
#include <vector>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/hashmap.h"
#include "hl/math.h"
#include "hl/path.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel/core/textures/texture_cache.h"
#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/impl/node_info.h"
#include "korvel_sdk/impl/texture_state.h"
#include "korvel_sdk/pbr_texture_set.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/scene_progress.h"
#include "korvel_sdk/services/image_io.h"
#include "korvel_sdk/vector2d.h"
#include "linear_texels.h"
#include "texture_nodes.h"

namespace hl::korvel_nodes {

using namespace hl::korvel_sdk;
using hl::korvel_sdk::impl::ColorProcessorHandle;

// ---- Element records ----

/// What a file texture's image was loaded and resolved with (the reload test compares it).
struct TextureFileSettings {
    bool loaded = false;
    hl::Path file;
    hl::String colorSpace{"auto"};
    bool colorSpaceIsAuto = true;
    hl::String resolvedColorSpace{"auto"};
    hl::String sceneColorSpace;
    hl::String interpolation{"none"};
    uint32_t interpolationMode = 0;  ///< 0 none, 1 bilinear, 2 bicubic
    bool invert = false;
    double gamma = double(2.2f);
    bool reportFailures = false;
    bool borderConnected = false;
    bool hasAlpha = false;
    int64_t alphaChannel = -1;
    hl::String orientation{"useExif"};
    uint32_t orientationCode = 1;  ///< EXIF orientation 1 to 8
    bool varied = false;
    bool strictAlpha = false;

    /// Every field back to its default; keepColorSpace leaves colorSpace and colorSpaceIsAuto.
    HL_API void reset(bool borderConnected, bool varied, bool keepColorSpace,
                      const hl::String& sceneColorSpace);
    /// The reload test: the settings that decide the image, and the file's identity, existence
    /// and modification time.
    HL_API bool operator==(const TextureFileSettings& other) const;
};

/// One layer of a colour blend: its colour and opacity entries and the blend mode.
struct ColorBlendLayer {
    NodeInfoInput<Rgba> color;
    NodeInfoInput<double> opacity;
    int32_t mode = 0;
};

/// One stop of a colour ramp: the entry's name is the input path of the element's colour.
using ColorRampStop = NodeInfoInput<Rgba>;

/// A row of a colour ramp's stops ordered by position.
struct ColorRampSortedStop {
    const ColorRampStop* stop = nullptr;
    double position = 0;
    double spanReciprocal = 0;
};

/// One of the three tabulated coefficient tables of a complex IOR: values over wavelength
/// (rows) and a second axis such as angle (columns).
struct TabulatedCoefficients {
    double start = 0;  ///< first row's wavelength, metres
    double end = 0;    ///< last row's wavelength, metres
    uint64_t numRows = 0;
    uint64_t numColumns = 0;
    hl::String valuesText;     ///< the values element's text as read
    std::vector<Vec2> values;  ///< (wavelength in nm, value), row by row
    bool hasStart = false;
    bool hasEnd = false;
    bool hasRows = false;
    bool hasColumns = false;
    bool hasValues = false;
    bool valid = false;  ///< the values text was parsed completely
    hl::String error;    ///< the last parse error; never logged
};

/// A preset of the quick material.
struct QuickMaterialType {
    double ior = 2.42;
    Rgba transmittance{1, 1, 1, 1};
};
using QuickMaterialTable = hl::ds::HashMap<hl::String, QuickMaterialType>;
/// City name -> (latitude, longitude).
using CityTable = hl::ds::HashMap<hl::String, hl::math::VecT<2, double>>;

/// One file read for a reference node.
struct ReferenceFile {
    bool exists = false;
    uint64_t mtime = 0;
    hl::String path;  ///< canonical when the file exists, else normalised
    hl::String name;  ///< file name with extension

    ReferenceFile() = default;
    /// The file's state on disk now.
    HL_API explicit ReferenceFile(const hl::Path& file);
};
using ReferenceFileList = std::vector<ReferenceFile>;

// ---- Records ----

struct BitmapTextureNodeInfo {
    using S = BitmapTextureNodeInfo;
    NodeInfoInput<Vec2> uvCoord{"uvCoord"};
    NodeInfoInput<hl::String> colorSpace{"colorSpace"};
    NodeInfoInput<hl::String> interpolation{"interpolation"};
    NodeInfoInput<Rgba> borderColor{"borderColor"};
    NodeInfoInput<uint64_t> xRes{"xRes"};
    NodeInfoInput<uint64_t> yRes{"yRes"};
    NodeInfoInput<hl::BufRef> ldrRgb{"ldrRgb"};
    NodeInfoInput<hl::BufRef> ldrRgba{"ldrRgba"};
    NodeInfoInput<hl::BufRef> hdrRgb{"hdrRgb"};
    NodeInfoInput<hl::BufRef> hdrRgba{"hdrRgba"};
    NodeInfoOutput outColor{"outColor"};
    NodeInfoOutput outColorInv{"outColorInv"};
    NodeInfoOutput outVector{"outVector"};
    NodeInfoOutput outVectorInv{"outVectorInv"};
    NodeInfoOutput outAlpha{"outAlpha"};
    NodeInfoOutput outAlphaInv{"outAlphaInv"};
    NodeInfoOutput outRes{"outRes"};
    NodeInfoOutput outMin{"outMin"};
    NodeInfoOutput outMax{"outMax"};
    NodeInfoOutput outAverage{"outAverage"};
    NodeInfoOutput outAverageInv{"outAverageInv"};
    hl::BufRef pixels;  ///< the first non-empty of hdrRgba, hdrRgb, ldrRgba, ldrRgb (not owned)
    int32_t channelCount = 0;  ///< 4 or 3 once Prep found pixels
    bool hasPixels = false;
    bool is8Bit = false;
    bool isFloat = false;
    hl::String colorSpaceText;
    hl::String interpolationText;
    bool borderColorConnected = false;

    static constexpr auto entries() {
        return std::tuple{&S::uvCoord,      &S::colorSpace,   &S::interpolation, &S::borderColor,
                          &S::xRes,         &S::yRes,         &S::ldrRgb,        &S::ldrRgba,
                          &S::hdrRgb,       &S::hdrRgba,      &S::outColor,      &S::outColorInv,
                          &S::outVector,    &S::outVectorInv, &S::outAlpha,      &S::outAlphaInv,
                          &S::outRes,       &S::outMin,       &S::outMax,        &S::outAverage,
                          &S::outAverageInv};
    }
};

struct PathNodeInfo {
    using S = PathNodeInfo;
    NodeInfoInput<hl::String> dir{"dir"};
    NodeInfoInput<hl::String> file{"file"};
    NodeInfoInput<hl::String> ext{"ext"};
    NodeInfoOutput outDir{"outDir"};
    NodeInfoOutput outFile{"outFile"};
    NodeInfoOutput outExt{"outExt"};
    NodeInfoOutput outPath{"outPath"};

    static constexpr auto entries() {
        return std::tuple{&S::dir,     &S::file,   &S::ext,    &S::outDir,
                          &S::outFile, &S::outExt, &S::outPath};
    }
};

struct FileTextureNodeInfo {
    using S = FileTextureNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<bool> invert{"invert"};
    NodeInfoInput<hl::String> colorSpace{"colorSpace"};
    NodeInfoInput<hl::String> interpolation{"interpolation"};
    NodeInfoInput<hl::String> orientation{"orientation"};
    NodeInfoInput<double> variation{"variation"};
    NodeInfoInput<bool> strictAlpha{"strictAlpha"};
    NodeInfoInput<Rgba> borderColor{"borderColor"};
    NodeInfoInput<hl::String> dir{"dir"};
    NodeInfoInput<hl::String> file{"file"};
    NodeInfoInput<hl::String> ext{"ext"};
    NodeInfoOutput outVector{"outVector"};
    NodeInfoOutput outVectorInv{"outVectorInv"};
    NodeInfoOutput outRes{"outRes"};
    NodeInfoOutput outAspect{"outAspect"};
    NodeInfoOutput outDir{"outDir"};
    NodeInfoOutput outFile{"outFile"};
    NodeInfoOutput outExt{"outExt"};
    NodeInfoOutput outPath{"outPath"};
    NodeInfoOutput outColorSpace{"outColorSpace"};
    bool embedded = false;  ///< Init found the record in place (a derived record or a second Init)
    TextureFileSettings settings;
    hl::korvel_sdk::impl::ImageBuffer fallback;  ///< the whole image when the cache refused it
    hl::korvel_sdk::impl::ImageFileSpec spec;
    hl::korvel::TextureLoadStatus status = hl::korvel::TextureLoadStatus::Loaded;
    hl::korvel::TextureImageRef image;
    ColorProcessorHandle toLinear;
    ColorProcessorHandle fromLinear;
    /// `image` in linear space for the colour lookups; empty when no conversion applies.
    LinearTexels linear;
    /// The constant border colour in linear space (the border itself without a conversion).
    Rgba linearBorder{0, 0, 0, 1};

    // Out of line: the image members are the render core's, which the SDK does not export.
    HL_API FileTextureNodeInfo();
    HL_API ~FileTextureNodeInfo();
    FileTextureNodeInfo(const FileTextureNodeInfo&) = delete;
    FileTextureNodeInfo& operator=(const FileTextureNodeInfo&) = delete;

    /// The state without an image: settings reset, no fallback, processors from the colorSpace
    /// input or, for "auto", from the scene's colour space.
    HL_API void prepareColorSpace(bool borderConnected, bool varied, bool keepColorSpace,
                                  const hl::String& sceneColorSpace);

    static constexpr auto entries() {
        return std::tuple{&S::texture,      &S::invert,    &S::colorSpace,  &S::interpolation,
                          &S::orientation,  &S::variation, &S::strictAlpha, &S::borderColor,
                          &S::dir,          &S::file,      &S::ext,         &S::outVector,
                          &S::outVectorInv, &S::outRes,    &S::outAspect,   &S::outDir,
                          &S::outFile,      &S::outExt,    &S::outPath,     &S::outColorSpace};
    }
};

struct BumpMapNodeInfo {
    using S = BumpMapNodeInfo;
    FileTextureNodeInfo fileTexture;
    NodeInfoInput<double> map{"map"};
    NodeInfoInput<Vec3> normal{"normal"};
    NodeInfoInput<Mat3> tangentFrame{"tangentFrame"};
    NodeInfoInput<double> strength{"strength"};
    NodeInfoOutput outNormal{"outNormal"};
    Vec2 textureRes;  ///< texels of the bump texture (2048 by 2048 when none is found)
    Vec2 uvScale{1, 1};
    Vec2 texelStep;
    double sceneScale = 1;
    bool normalConnected = false;
    bool mapConnected = false;

    static constexpr auto entries() {
        return std::tuple{&S::fileTexture,  &S::map,      &S::normal,
                          &S::tangentFrame, &S::strength, &S::outNormal};
    }
};

struct CeramicNodeInfo {
    using S = CeramicNodeInfo;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> specularity{"specularity"};
    NodeInfoInput<double> roughness{"roughness"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;  ///< the node Prep builds and outNode gives

    static constexpr auto entries() {
        return std::tuple{&S::color, &S::specularity, &S::roughness, &S::outNode};
    }
};

struct CheckerNodeInfo {
    using S = CheckerNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<Rgba> color1{"color1"};
    NodeInfoInput<Rgba> color2{"color2"};
    NodeInfoInput<bool> invert{"invert"};
    NodeInfoInput<double> blur{"blur"};

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::color1, &S::color2, &S::invert, &S::blur};
    }
};

struct ColorNodeInfo {
    using S = ColorNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> variation{"variation"};
    bool variationActive = false;

    static constexpr auto entries() { return std::tuple{&S::texture, &S::color, &S::variation}; }
};

/// the layers are bound by the type's own code
struct ColorBlendNodeInfo {
    using S = ColorBlendNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoOutput outVector{"outVector"};
    NodeInfoOutput outVectorInv{"outVectorInv"};
    using Layer = ColorBlendLayer;
    using Layers = std::vector<Layer>;
    Layers layers;

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::outVector, &S::outVectorInv};
    }
};

struct ColorRampNodeInfo {
    using S = ColorRampNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<double> value{"value"};
    using Stop = ColorRampStop;
    using Stops = std::vector<Stop>;
    using SortedStop = ColorRampSortedStop;
    using SortedStops = std::vector<SortedStop>;
    Stops stops;
    SortedStops sortedStops;
    int32_t mode = 0;  ///< the interpolation mode

    static constexpr auto entries() { return std::tuple{&S::texture, &S::value}; }
};

struct CompareNodeInfo {
    using S = CompareNodeInfo;
    NodeInfoInput<double> a{"a"};
    NodeInfoInput<double> b{"b"};
    NodeInfoInput<hl::String> relation{"relation"};
    NodeInfoOutput outValue{"outValue"};
    int32_t operationIndex = 0;  ///< the relation's index

    static constexpr auto entries() { return std::tuple{&S::a, &S::b, &S::relation, &S::outValue}; }
};

struct ComplexIorNodeInfo {
    using S = ComplexIorNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<hl::String> type{"type"};
    NodeInfoInput<hl::String> dir{"dir"};
    NodeInfoInput<hl::String> file{"file"};
    NodeInfoInput<hl::String> ext{"ext"};
    NodeInfoInput<hl::String> data{"data"};
    NodeInfoOutput outValue{"outValue"};
    NodeInfoOutput outIorN{"outIorN"};
    NodeInfoOutput outIorK{"outIorK"};
    NodeInfoOutput outErcCols{"outErcCols"};
    NodeInfoOutput outErc{"outErc"};
    NodeInfoOutput outIrcCols{"outIrcCols"};
    NodeInfoOutput outIrc{"outIrc"};
    NodeInfoOutput outTCCols{"outTCCols"};
    NodeInfoOutput outTC{"outTC"};
    NodeInfoOutput outHaveTabulatedData{"outHaveTabulatedData"};
    double ior = 1.5;
    std::vector<Vec2> iorN;  ///< (wavelength in nm, n) pairs
    std::vector<Vec2> iorK;  ///< (wavelength in nm, k) pairs
    Rgba color{0.5, 0.5, 0.5, 1};  ///< preview colour
    TabulatedCoefficients erc;     ///< external reflection
    TabulatedCoefficients irc;     ///< internal reflection
    TabulatedCoefficients tc;      ///< transmission

    /// The complex-IOR data back to its defaults, the lists' storage freed.
    HL_API void resetData();

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::type,       &S::dir,      &S::file,
                          &S::ext,     &S::data,       &S::outValue, &S::outIorN,
                          &S::outIorK, &S::outErcCols, &S::outErc,   &S::outIrcCols,
                          &S::outIrc,  &S::outTCCols,  &S::outTC,    &S::outHaveTabulatedData};
    }
};

struct DecimalTimeNodeInfo {
    using S = DecimalTimeNodeInfo;
    NodeInfoInput<double> time{"time"};
    NodeInfoOutput outHour{"outHour"};
    NodeInfoOutput outMinute{"outMinute"};
    NodeInfoOutput outSecond{"outSecond"};
    uint64_t hour = 0;
    uint64_t minute = 0;
    uint64_t second = 0;

    static constexpr auto entries() {
        return std::tuple{&S::time, &S::outHour, &S::outMinute, &S::outSecond};
    }
};

struct DefaultUVsNodeInfo {
    using S = DefaultUVsNodeInfo;
    NodeInfoOutput uv0{"uv0"};
    NodeInfoOutput uv1{"uv1"};
    NodeInfoOutput uv2{"uv2"};
    NodeInfoOutput uv3{"uv3"};
    NodeInfoOutput uv4{"uv4"};
    NodeInfoOutput uv5{"uv5"};
    NodeInfoOutput uv6{"uv6"};
    NodeInfoOutput uv7{"uv7"};
    NodeInfoOutput uv8{"uv8"};
    NodeInfoOutput uv9{"uv9"};
    NodeInfoOutput uv10{"uv10"};
    NodeInfoOutput uv11{"uv11"};
    NodeInfoOutput uv12{"uv12"};
    NodeInfoOutput uv13{"uv13"};
    NodeInfoOutput uv14{"uv14"};
    NodeInfoOutput uv15{"uv15"};

    static constexpr auto entries() {
        return std::tuple{&S::uv0,  &S::uv1,  &S::uv2,  &S::uv3, &S::uv4,  &S::uv5,
                          &S::uv6,  &S::uv7,  &S::uv8,  &S::uv9, &S::uv10, &S::uv11,
                          &S::uv12, &S::uv13, &S::uv14, &S::uv15};
    }
};

struct DisplacementMapNodeInfo {
    using S = DisplacementMapNodeInfo;
    FileTextureNodeInfo fileTexture;
    NodeInfoInput<Vec3> map{"map"};
    NodeInfoInput<Mat3> tangentFrame{"tangentFrame"};
    NodeInfoInput<double> height{"height"};
    NodeInfoInput<double> offset{"offset"};
    NodeInfoInput<hl::String> mode{"mode"};
    NodeInfoOutput outNormal{"outNormal"};
    NodeInfoOutput outDisplacement{"outDisplacement"};
    bool mapConnected = false;
    bool isAbsolute = false;  ///< mode is "absolute"

    static constexpr auto entries() {
        return std::tuple{&S::fileTexture, &S::map,  &S::tangentFrame, &S::height,
                          &S::offset,      &S::mode, &S::outNormal,    &S::outDisplacement};
    }
};

struct FlakesNodeInfo {
    using S = FlakesNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<hl::String> dimension{"dimension"};
    NodeInfoInput<hl::String> distribution{"distribution"};
    NodeInfoInput<double> size{"size"};
    NodeInfoInput<double> density{"density"};
    NodeInfoInput<double> variation{"variation"};
    NodeInfoInput<double> deviation{"deviation"};
    NodeInfoInput<Mat3> tangentFrame{"tangentFrame"};
    NodeInfoOutput outNormal{"outNormal"};
    NodeInfoOutput outColor{"outColor"};
    NodeInfoOutput outColorInv{"outColorInv"};
    NodeInfoOutput outAlpha{"outAlpha"};
    NodeInfoOutput outAlphaInv{"outAlphaInv"};
    int32_t dimensionCode = 0;     ///< 1 for "3D"
    int32_t distributionCode = 0;  ///< 1 for "vonMisesFisher"

    static constexpr auto entries() {
        return std::tuple{&S::texture,    &S::dimension, &S::distribution, &S::size,
                          &S::density,    &S::variation, &S::deviation,    &S::tangentFrame,
                          &S::outNormal,  &S::outColor,  &S::outColorInv,  &S::outAlpha,
                          &S::outAlphaInv};
    }
};

struct GlassNodeInfo {
    using S = GlassNodeInfo;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> roughness{"roughness"};
    NodeInfoInput<double> ior{"ior"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;

    static constexpr auto entries() {
        return std::tuple{&S::color, &S::roughness, &S::ior, &S::outNode};
    }
};

struct GratingFilterNodeInfo {
    using S = GratingFilterNodeInfo;
    NodeInfoInput<hl::String> type{"type"};
    NodeInfoInput<uint64_t> resolution{"resolution"};
    NodeInfoInput<double> rotation{"rotation"};
    NodeInfoInput<double> opacity{"opacity"};
    NodeInfoInput<uint64_t> lineThickness{"lineThickness"};
    NodeInfoInput<uint64_t> lineSpacing{"lineSpacing"};
    NodeInfoInput<uint64_t> randomLines{"randomLines"};
    NodeInfoOutput outBuffer{"outBuffer"};
    hl::korvel::Vector2d<hl::math::Rgb8> image;  ///< the grating Prep draws, given as outBuffer

    static constexpr auto entries() {
        return std::tuple{&S::type,          &S::resolution,  &S::rotation,    &S::opacity,
                          &S::lineThickness, &S::lineSpacing, &S::randomLines, &S::outBuffer};
    }
};

struct GridNodeInfo {
    using S = GridNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<Rgba> background{"background"};
    NodeInfoInput<Vec2> count{"count"};
    NodeInfoInput<Vec2> thickness{"thickness"};
    NodeInfoInput<bool> invert{"invert"};

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::color,     &S::background,
                          &S::count,   &S::thickness, &S::invert};
    }
};

struct ImpactInfoNodeInfo {
    using S = ImpactInfoNodeInfo;
    NodeInfoOutput tangentFrame{"tangentFrame"};
    NodeInfoOutput bboxMin{"bboxMin"};
    NodeInfoOutput bboxMax{"bboxMax"};

    static constexpr auto entries() {
        return std::tuple{&S::tangentFrame, &S::bboxMin, &S::bboxMax};
    }
};

struct InvertNodeInfo {
    using S = InvertNodeInfo;
    NodeInfoInput<double> scalar{"scalar"};
    NodeInfoInput<Vec4> vector{"vector"};
    NodeInfoInput<hl::String> colorSpace{"colorSpace"};
    NodeInfoOutput outScalar{"outScalar"};
    NodeInfoOutput outVec2{"outVec2"};
    NodeInfoOutput outVec3{"outVec3"};
    NodeInfoOutput outVec4{"outVec4"};
    bool scalarConnected = false;
    bool vectorConnected = false;
    ColorProcessorHandle toLinear;  ///< from colorSpace to linear; empty for "" and "linear"
    ColorProcessorHandle fromLinear;

    static constexpr auto entries() {
        return std::tuple{&S::scalar,  &S::vector,  &S::colorSpace, &S::outScalar,
                          &S::outVec2, &S::outVec3, &S::outVec4};
    }
};

struct LocationNodeInfo {
    using S = LocationNodeInfo;
    NodeInfoInput<hl::String> city{"city"};
    NodeInfoInput<double> latitude{"latitude"};
    NodeInfoInput<double> longitude{"longitude"};
    NodeInfoOutput outUtcOffset{"outUtcOffset"};
    double utcOffset = 0;

    static constexpr auto entries() {
        return std::tuple{&S::city, &S::latitude, &S::longitude, &S::outUtcOffset};
    }
};

struct RaraTexformNodeInfo {
    using S = RaraTexformNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<Vec2> uvCoord{"uvCoord"};
    NodeInfoInput<Vec2> coverage{"coverage"};
    NodeInfoInput<Vec2> translateFrame{"translateFrame"};
    NodeInfoInput<double> rotateFrame{"rotateFrame"};
    NodeInfoInput<bool> mirrorU{"mirrorU"};
    NodeInfoInput<bool> mirrorV{"mirrorV"};
    NodeInfoInput<bool> wrapU{"wrapU"};
    NodeInfoInput<bool> wrapV{"wrapV"};
    NodeInfoInput<bool> stagger{"stagger"};
    NodeInfoInput<Vec2> repeat{"repeat"};
    NodeInfoInput<Vec2> offset{"offset"};
    NodeInfoInput<double> rotate{"rotate"};
    NodeInfoInput<bool> flipU{"flipU"};
    NodeInfoInput<bool> flipV{"flipV"};
    NodeInfoOutput outU{"outU"};
    NodeInfoOutput outV{"outV"};
    NodeInfoOutput outUV{"outUV"};

    static constexpr auto entries() {
        return std::tuple{&S::texture,     &S::uvCoord, &S::coverage, &S::translateFrame,
                          &S::rotateFrame, &S::mirrorU, &S::mirrorV,  &S::wrapU,
                          &S::wrapV,       &S::stagger, &S::repeat,   &S::offset,
                          &S::rotate,      &S::flipU,   &S::flipV,    &S::outU,
                          &S::outV,        &S::outUV};
    }
};

struct MetalNodeInfo {
    using S = MetalNodeInfo;
    NodeInfoInput<hl::String> type{"type"};
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> roughness{"roughness"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;

    static constexpr auto entries() {
        return std::tuple{&S::type, &S::color, &S::roughness, &S::outNode};
    }
};

struct NamedUVNodeInfo {
    using S = NamedUVNodeInfo;
    NodeInfoOutput uv{"uv"};
    hl::ds::HashMap<uint64_t, int64_t> uvChannels;  ///< transform node identity -> UV channel

    static constexpr auto entries() { return std::tuple{&S::uv}; }
};

struct NoiseNodeInfo {
    using S = NoiseNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<double> scale{"scale"};
    NodeInfoInput<uint64_t> octaves{"octaves"};
    NodeInfoInput<double> amplitude{"amplitude"};
    NodeInfoInput<double> lacunarity{"lacunarity"};
    NodeInfoInput<double> persistence{"persistence"};
    NodeInfoInput<double> range{"range"};
    NodeInfoInput<double> offset{"offset"};
    NodeInfoOutput outValue{"outValue"};
    NodeInfoOutput outVector{"outVector"};
    NodeInfoOutput outVectorInv{"outVectorInv"};

    static constexpr auto entries() {
        return std::tuple{&S::texture,    &S::scale,       &S::octaves,     &S::amplitude,
                          &S::lacunarity, &S::persistence, &S::range,       &S::offset,
                          &S::outValue,   &S::outVector,   &S::outVectorInv};
    }
};

struct NormalMapNodeInfo {
    using S = NormalMapNodeInfo;
    FileTextureNodeInfo fileTexture;
    NodeInfoInput<Vec3> map{"map"};
    NodeInfoInput<Vec3> normal{"normal"};
    NodeInfoInput<Mat3> tangentFrame{"tangentFrame"};
    NodeInfoInput<double> strength{"strength"};
    NodeInfoInput<bool> flipRed{"flipRed"};
    NodeInfoInput<bool> flipGreen{"flipGreen"};
    NodeInfoInput<bool> fullRangeBlue{"fullRangeBlue"};
    NodeInfoOutput outNormal{"outNormal"};
    double uvRotation = 0;
    bool normalConnected = false;
    bool mapConnected = false;
    Input mapUvInput;  ///< uvCoord of the node feeding map, found by Prep

    static constexpr auto entries() {
        return std::tuple{&S::fileTexture,  &S::map,           &S::normal,
                          &S::tangentFrame, &S::strength,      &S::flipRed,
                          &S::flipGreen,    &S::fullRangeBlue, &S::outNormal};
    }
};

struct NumberNodeInfo {
    using S = NumberNodeInfo;
    NodeInfoInput<double> value{"value"};
    NodeInfoInput<double> min{"min"};
    NodeInfoInput<double> max{"max"};
    NodeInfoOutput outValue{"outValue"};
    NodeInfoOutput outPercent{"outPercent"};
    NodeInfoOutput outString{"outString"};

    static constexpr auto entries() {
        return std::tuple{&S::value, &S::min, &S::max, &S::outValue, &S::outPercent, &S::outString};
    }
};

/// The record of the material smart nodes that read their inputs straight from the node
/// (carPaint, principled, uber): only the output and the name of the node their Prep built.
struct OutNodeInfo {
    using S = OutNodeInfo;
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;  ///< kept by a second Init; empty until a Prep succeeds

    static constexpr auto entries() { return std::tuple{&S::outNode}; }
};

struct PbrNodeInfo {
    using S = PbrNodeInfo;
    NodeInfoInput<hl::String> dir{"dir"};
    NodeInfoInput<hl::String> file{"file"};
    NodeInfoInput<hl::String> ext{"ext"};
    NodeInfoOutput outNode{"outNode"};
    NodeInfoOutput outColor{"outColor"};
    NodeInfoOutput outDir{"outDir"};
    NodeInfoOutput outFile{"outFile"};
    NodeInfoOutput outExt{"outExt"};
    NodeInfoOutput outPath{"outPath"};
    NodeInfoOutput outSummary{"outSummary"};
    NodeInfoOutput outOpacityPath{"outOpacityPath"};
    NodeInfoOutput outColorPath{"outColorPath"};
    NodeInfoOutput outRoughnessPath{"outRoughnessPath"};
    NodeInfoOutput outMetallicPath{"outMetallicPath"};
    NodeInfoOutput outSpecularPath{"outSpecularPath"};
    NodeInfoOutput outGlossinessPath{"outGlossinessPath"};
    NodeInfoOutput outAnisoPath{"outAnisoPath"};
    NodeInfoOutput outAnisoRotationPath{"outAnisoRotationPath"};
    NodeInfoOutput outBumpPath{"outBumpPath"};
    NodeInfoOutput outNormalPath{"outNormalPath"};
    NodeInfoOutput outDisplacementPath{"outDisplacementPath"};
    NodeInfoOutput outEmissionPath{"outEmissionPath"};
    NodeInfoOutput outScatteringPath{"outScatteringPath"};
    NodeInfoOutput outAoPath{"outAoPath"};
    hl::String outNodeName;
    hl::Path folder;              ///< the texture set's folder
    hl::String texturePaths[14];  ///< one per output from outOpacityPath to outAoPath
    PbrTextureSet textureSet{static_cast<interfaces::IPbrTextureSet*>(nullptr)};  ///< may be null

    /// Empties the produced node's name, the folder and the texture paths and drops the set;
    /// with makeNew a new empty set takes its place.
    HL_API void resetTextureSet(bool makeNew);

    static constexpr auto entries() {
        return std::tuple{&S::dir,
                          &S::file,
                          &S::ext,
                          &S::outNode,
                          &S::outColor,
                          &S::outDir,
                          &S::outFile,
                          &S::outExt,
                          &S::outPath,
                          &S::outSummary,
                          &S::outOpacityPath,
                          &S::outColorPath,
                          &S::outRoughnessPath,
                          &S::outMetallicPath,
                          &S::outSpecularPath,
                          &S::outGlossinessPath,
                          &S::outAnisoPath,
                          &S::outAnisoRotationPath,
                          &S::outBumpPath,
                          &S::outNormalPath,
                          &S::outDisplacementPath,
                          &S::outEmissionPath,
                          &S::outScatteringPath,
                          &S::outAoPath};
    }
};

struct PercentNodeInfo {
    using S = PercentNodeInfo;
    NodeInfoInput<double> value{"value"};
    NodeInfoInput<double> min{"min"};
    NodeInfoInput<double> max{"max"};
    NodeInfoOutput outValue{"outValue"};
    NodeInfoOutput outString{"outString"};

    static constexpr auto entries() {
        return std::tuple{&S::value, &S::min, &S::max, &S::outValue, &S::outString};
    }
};

struct PlasticNodeInfo {
    using S = PlasticNodeInfo;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> roughness{"roughness"};
    NodeInfoInput<double> specularity{"specularity"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;

    static constexpr auto entries() {
        return std::tuple{&S::color, &S::roughness, &S::specularity, &S::outNode};
    }
};

struct PolypropyleneNodeInfo {
    using S = PolypropyleneNodeInfo;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> transparency{"transparency"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;

    static constexpr auto entries() { return std::tuple{&S::color, &S::transparency, &S::outNode}; }
};

struct QuickMaterialNodeInfo {
    using S = QuickMaterialNodeInfo;
    NodeInfoInput<hl::String> type{"type"};
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> roughness{"roughness"};
    NodeInfoInput<double> specularity{"specularity"};
    NodeInfoOutput outNode{"outNode"};
    NodeInfoOutput outColor{"outColor"};
    hl::String outNodeName;

    static constexpr auto entries() {
        return std::tuple{&S::type,        &S::color,   &S::roughness,
                          &S::specularity, &S::outNode, &S::outColor};
    }
};

struct RandomNumberNodeInfo {
    using S = RandomNumberNodeInfo;
    NodeInfoInput<int64_t> seed{"seed"};
    NodeInfoInput<double> mean{"mean"};
    NodeInfoInput<double> deviation{"deviation"};
    NodeInfoOutput outValue{"outValue"};
    mutable std::atomic<int64_t> nextSeed{
        0};  ///< the next generator seed; Eval advances it atomically

    static constexpr auto entries() {
        return std::tuple{&S::seed, &S::mean, &S::deviation, &S::outValue};
    }
};

struct RefMaterialNodeInfo {
    using S = RefMaterialNodeInfo;
    NodeInfoInput<interfaces::INode*> node{"node"};
    NodeInfoInput<hl::String> dir{"dir"};
    NodeInfoInput<hl::String> file{"file"};
    NodeInfoInput<hl::String> ext{"ext"};
    NodeInfoOutput outDir{"outDir"};
    NodeInfoOutput outFile{"outFile"};
    NodeInfoOutput outExt{"outExt"};
    NodeInfoOutput outPath{"outPath"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;
    Scene scene;  ///< the referenced scene
    hl::Path sceneFile;
    hl::String copyName;  ///< the copy the last file read made in the node's scene
    hl::String copyFile;  ///< that file's canonical path
    uint64_t copyMtime = 0;

    static constexpr auto entries() {
        return std::tuple{&S::node,    &S::dir,    &S::file,    &S::ext,    &S::outDir,
                          &S::outFile, &S::outExt, &S::outPath, &S::outNode};
    }
};

/// the path part, then its own path entries
struct ReferenceNodeInfo {
    using S = ReferenceNodeInfo;
    PathNodeInfo path;
    NodeInfoInput<hl::String> dir{"dir"};
    NodeInfoInput<hl::String> file{"file"};
    NodeInfoInput<hl::String> ext{"ext"};
    ReferenceFileList files;

    static constexpr auto entries() { return std::tuple{&S::path, &S::dir, &S::file, &S::ext}; }
};

struct RgbXformNodeInfo {
    using S = RgbXformNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<Rgba> map{"map"};
    NodeInfoInput<double> hue{"hue"};
    NodeInfoInput<double> saturation{"saturation"};
    NodeInfoInput<double> brightness{"brightness"};
    NodeInfoInput<double> contrast{"contrast"};
    NodeInfoInput<bool> invert{"invert"};
    NodeInfoInput<double> min{"min"};
    NodeInfoInput<double> max{"max"};
    NodeInfoOutput outVector{"outVector"};
    NodeInfoOutput outVectorInv{"outVectorInv"};
    Mat4 colorMatrix;
    bool matrixApplies = false;
    bool varying = false;
    ColorProcessorHandle toLinear;
    ColorProcessorHandle fromLinear;

    static constexpr auto entries() {
        return std::tuple{&S::texture,    &S::map,       &S::hue,         &S::saturation,
                          &S::brightness, &S::contrast,  &S::invert,      &S::min,
                          &S::max,        &S::outVector, &S::outVectorInv};
    }
};

struct ScalarOpNodeInfo {
    using S = ScalarOpNodeInfo;
    NodeInfoInput<double> valueA{"valueA"};
    NodeInfoInput<double> valueB{"valueB"};
    NodeInfoInput<hl::String> operation{"operation"};
    NodeInfoOutput outValue{"outValue"};
    int32_t operationIndex = 0;  ///< the operation's index

    static constexpr auto entries() {
        return std::tuple{&S::valueA, &S::valueB, &S::operation, &S::outValue};
    }
};

struct ScalarToVectorNodeInfo {
    using S = ScalarToVectorNodeInfo;
    NodeInfoInput<double> all{"all"};
    NodeInfoInput<double> x{"x"};
    NodeInfoInput<double> y{"y"};
    NodeInfoInput<double> z{"z"};
    NodeInfoInput<double> w{"w"};
    NodeInfoOutput outVec2{"outVec2"};
    NodeInfoOutput outVec3{"outVec3"};
    NodeInfoOutput outVec4{"outVec4"};
    bool useAll = false;

    static constexpr auto entries() {
        return std::tuple{&S::all, &S::x,       &S::y,       &S::z,
                          &S::w,   &S::outVec2, &S::outVec3, &S::outVec4};
    }
};

struct ScratchesNodeInfo {
    using S = ScratchesNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<hl::String> dimension{"dimension"};
    NodeInfoInput<double> scale{"scale"};
    NodeInfoInput<double> width{"width"};
    NodeInfoInput<double> depth{"depth"};
    NodeInfoInput<double> anisotropy{"anisotropy"};
    NodeInfoInput<double> rotation{"rotation"};
    NodeInfoInput<Mat3> tangentFrame{"tangentFrame"};
    NodeInfoOutput outNormal{"outNormal"};
    NodeInfoOutput outColor{"outColor"};
    NodeInfoOutput outColorInv{"outColorInv"};
    NodeInfoOutput outAlpha{"outAlpha"};
    NodeInfoOutput outAlphaInv{"outAlphaInv"};
    int32_t dimensionCode = 0;

    static constexpr auto entries() {
        return std::tuple{&S::texture,    &S::dimension,  &S::scale,       &S::width,
                          &S::depth,      &S::anisotropy, &S::rotation,    &S::tangentFrame,
                          &S::outNormal,  &S::outColor,   &S::outColorInv, &S::outAlpha,
                          &S::outAlphaInv};
    }
};

struct SolarContextNodeInfo {
    using S = SolarContextNodeInfo;
    NodeInfoInput<uint64_t> day{"day"};
    NodeInfoInput<hl::String> month{"month"};
    NodeInfoInput<int64_t> year{"year"};
    NodeInfoInput<uint64_t> hour{"hour"};
    NodeInfoInput<uint64_t> minute{"minute"};
    NodeInfoInput<uint64_t> second{"second"};
    NodeInfoInput<bool> useDst{"useDst"};
    NodeInfoInput<hl::String> city{"city"};
    NodeInfoInput<double> latitude{"latitude"};
    NodeInfoInput<double> longitude{"longitude"};
    NodeInfoInput<double> rotation{"rotation"};
    NodeInfoInput<interfaces::INode*> direction{"direction"};
    NodeInfoInput<interfaces::INode*> dateTime{"dateTime"};
    NodeInfoInput<interfaces::INode*> location{"location"};
    NodeInfoOutput outAngles{"outAngles"};
    NodeInfoOutput outDir{"outDir"};
    NodeInfoOutput outXform{"outXform"};
    NodeInfoOutput outUtcOffset{"outUtcOffset"};
    Vec2 anglesValue;  ///< the four output values, computed by Prep
    Vec3 dirValue;
    Mat3 xformValue;
    double utcOffsetValue = 0;

    static constexpr auto entries() {
        return std::tuple{&S::day,      &S::month,     &S::year,        &S::hour,     &S::minute,
                          &S::second,   &S::useDst,    &S::city,        &S::latitude, &S::longitude,
                          &S::rotation, &S::direction, &S::dateTime,    &S::location, &S::outAngles,
                          &S::outDir,   &S::outXform,  &S::outUtcOffset};
    }
};

struct SpdNodeInfo {
    using S = SpdNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<hl::String> type{"type"};
    NodeInfoInput<interfaces::INode*> path{"path"};
    NodeInfoInput<hl::String> data{"data"};
    NodeInfoOutput outSpectrum{"outSpectrum"};
    std::vector<Vec2> spectrum;  ///< the sampled spectrum given as outSpectrum
    hl::String quantity{"radiance"};  ///< what the values measure, from a "wl" header line
    Rgba color{1, 1, 0, 1};           ///< the fixed colour of the texture outputs

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::type, &S::path, &S::data, &S::outSpectrum};
    }
};

struct SpectrumNodeInfo {
    using S = SpectrumNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<hl::BufRef> points{"points"};
    NodeInfoInput<hl::String> data{"data"};
    NodeInfoOutput outPoints{"outPoints"};
    std::vector<Vec2> pointValues;  ///< the spectrum's points, given as outPoints
    Rgba color{0.5, 0.5, 0.5, 1};   ///< the points' colour in linear sRGB

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::points, &S::data, &S::outPoints};
    }
};

struct TemperatureNodeInfo {
    using S = TemperatureNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<double> value{"value"};
    NodeInfoOutput outSpectrum{"outSpectrum"};
    std::vector<Vec2> spectrum;

    static constexpr auto entries() { return std::tuple{&S::texture, &S::value, &S::outSpectrum}; }
};

struct TexformNodeInfo {
    using S = TexformNodeInfo;
    hl::korvel_sdk::impl::TextureOutputs texture;
    NodeInfoInput<Vec2> uvCoord{"uvCoord"};
    NodeInfoInput<bool> mirrorU{"mirrorU"};
    NodeInfoInput<bool> mirrorV{"mirrorV"};
    NodeInfoInput<bool> wrapU{"wrapU"};
    NodeInfoInput<bool> wrapV{"wrapV"};
    NodeInfoInput<bool> stagger{"stagger"};
    NodeInfoInput<bool> autoAspect{"autoAspect"};
    NodeInfoInput<Vec2> repeat{"repeat"};
    NodeInfoInput<Vec2> offset{"offset"};
    NodeInfoInput<double> rotate{"rotate"};
    NodeInfoInput<hl::String> mode{"mode"};
    NodeInfoInput<Vec2> center{"center"};
    NodeInfoInput<bool> flipU{"flipU"};
    NodeInfoInput<bool> flipV{"flipV"};
    NodeInfoOutput outU{"outU"};
    NodeInfoOutput outV{"outV"};
    NodeInfoOutput outUV{"outUV"};
    int32_t modeCode = 0;                         ///< 1 "decal", 2 "usd", else 0
    interfaces::IOutput* aspectOutput = nullptr;  ///< not owned

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::uvCoord, &S::mirrorU,    &S::mirrorV, &S::wrapU,
                          &S::wrapV,   &S::stagger, &S::autoAspect, &S::repeat,  &S::offset,
                          &S::rotate,  &S::mode,    &S::center,     &S::flipU,   &S::flipV,
                          &S::outU,    &S::outV,    &S::outUV};
    }
};

struct ThicknessMapNodeInfo {
    using S = ThicknessMapNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<double> map{"map"};
    NodeInfoInput<double> min{"min"};
    NodeInfoInput<double> max{"max"};
    NodeInfoOutput outThickness{"outThickness"};

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::map, &S::min, &S::max, &S::outThickness};
    }
};

struct TriplanarNodeInfo {
    using S = TriplanarNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<Rgba> xAxis{"xAxis"};
    NodeInfoInput<Rgba> yAxis{"yAxis"};
    NodeInfoInput<Rgba> zAxis{"zAxis"};
    NodeInfoInput<double> blend{"blend"};
    NodeInfoOutput outVector{"outVector"};
    NodeInfoOutput outVectorInv{"outVectorInv"};
    bool xConnected = false;
    bool yConnected = false;
    bool zConnected = false;

    static constexpr auto entries() {
        return std::tuple{&S::texture, &S::xAxis,     &S::yAxis,       &S::zAxis,
                          &S::blend,   &S::outVector, &S::outVectorInv};
    }
};

struct UrethaneNodeInfo {
    using S = UrethaneNodeInfo;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoInput<double> roughness{"roughness"};
    NodeInfoInput<double> translucence{"translucence"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;

    static constexpr auto entries() {
        return std::tuple{&S::color, &S::roughness, &S::translucence, &S::outNode};
    }
};

struct VectorOpNodeInfo {
    using S = VectorOpNodeInfo;
    NodeInfoInput<Vec3> valueA{"valueA"};
    NodeInfoInput<Vec3> valueB{"valueB"};
    NodeInfoInput<hl::String> operation{"operation"};
    NodeInfoOutput outVec3{"outVec3"};
    int32_t operationIndex = 0;

    static constexpr auto entries() {
        return std::tuple{&S::valueA, &S::valueB, &S::operation, &S::outVec3};
    }
};

struct VectorToScalarNodeInfo {
    using S = VectorToScalarNodeInfo;
    NodeInfoInput<Vec2> vec2{"vec2"};
    NodeInfoInput<Vec3> vec3{"vec3"};
    NodeInfoInput<Vec4> vec4{"vec4"};
    NodeInfoOutput outX{"outX"};
    NodeInfoOutput outY{"outY"};
    NodeInfoOutput outZ{"outZ"};
    NodeInfoOutput outW{"outW"};
    NodeInfoOutput outMin{"outMin"};
    NodeInfoOutput outMax{"outMax"};
    NodeInfoOutput outAverage{"outAverage"};
    int32_t source = 2;  ///< 0 vec2, 1 vec3, 2 vec4

    static constexpr auto entries() {
        return std::tuple{&S::vec2, &S::vec3, &S::vec4,   &S::outX,   &S::outY,
                          &S::outZ, &S::outW, &S::outMin, &S::outMax, &S::outAverage};
    }
};

struct VoronoiNodeInfo {
    using S = VoronoiNodeInfo;
    hl::korvel_sdk::impl::TextureState texture;
    NodeInfoInput<hl::String> dimension{"dimension"};
    NodeInfoInput<hl::String> mode{"mode"};
    NodeInfoInput<double> scale{"scale"};
    NodeInfoInput<double> jitter{"jitter"};
    NodeInfoInput<double> smoothness{"smoothness"};
    NodeInfoInput<double> deviation{"deviation"};
    NodeInfoInput<bool> chromatic{"chromatic"};
    NodeInfoInput<bool> invert{"invert"};
    NodeInfoInput<double> saturation{"saturation"};
    NodeInfoInput<double> brightness{"brightness"};
    NodeInfoInput<double> contrast{"contrast"};
    NodeInfoInput<double> min{"min"};
    NodeInfoInput<double> max{"max"};
    NodeInfoInput<Mat3> tangentFrame{"tangentFrame"};
    NodeInfoOutput outNormal{"outNormal"};
    NodeInfoOutput outValue{"outValue"};
    NodeInfoOutput outVector{"outVector"};
    NodeInfoOutput outVectorInv{"outVectorInv"};
    int32_t dimensionCode = 0;
    int32_t modeCode = 0;

    static constexpr auto entries() {
        return std::tuple{&S::texture,  &S::dimension,  &S::mode,         &S::scale,
                          &S::jitter,   &S::smoothness, &S::deviation,    &S::chromatic,
                          &S::invert,   &S::saturation, &S::brightness,   &S::contrast,
                          &S::min,      &S::max,        &S::tangentFrame, &S::outNormal,
                          &S::outValue, &S::outVector,  &S::outVectorInv};
    }
};

struct WaterNodeInfo {
    using S = WaterNodeInfo;
    NodeInfoInput<Rgba> color{"color"};
    NodeInfoOutput outNode{"outNode"};
    hl::String outNodeName;

    static constexpr auto entries() { return std::tuple{&S::color, &S::outNode}; }
};

// ---- Colour helpers (pure; any thread) ----

/// Hue in degrees in [0, 360); 0 for greys (a spread below 1e-12).
HL_API double rgbHue(double r, double g, double b);
/// Alpha ignored; the saturation of black is 0.
HL_API hl::math::HsvT<double> rgbToHsv(const Rgba& c);
/// Alpha 1; the hue is not wrapped (callers pass [0, 360)).
HL_API Rgba hsvToRgba(const hl::math::HsvT<double>& hsv);
HL_API Rgba rgbaFromInts(int32_t r, int32_t g, int32_t b);
/// x + 0.5 rounded up, in 0 to 255; 254.4 and above give 255, NaN and x <= 0 give 0.
HL_API uint8_t channelToByte(double x);
/// The black-body colour of a temperature in kelvin, in byte steps; alpha 1.
HL_API Rgba kelvinToRgb(uint16_t kelvin);
/// The colour with its hue and value moved by an amount e (nominally -1 to 1) drawn once from
/// a generator seeded with seed, so one instance always gets the same shift.
HL_API Rgba applyColorVariation(const Rgba& colour, double e, uint64_t seed);

// ---- Material networks (Prep only) ----
// A smart node's Prep fills its hidden nodes' inputs in four ways: set (`input = value`, an
// existing connection stays), copy (copyInputValue), mirror (below) and connect (`input |=
// output`, an empty output disconnects).

/// target's own value set from source's own stored value (its connection not followed), then
/// target connected to the output that drives source, or disconnected when none does.
HL_API void mirrorInput(Input target, const Input& source);
/// Appends elements to an array input until it holds n; none is removed. Element i is
/// array.input(i).
HL_API void growArray(Input array, uint64_t n);
/// nodePrep of every node top depends on through its inputs, each after the nodes it depends
/// on, then of top itself; the results are not used.
HL_API void prepareWithDependencies(const Node& top);

// ---- Camera presets ----

struct CameraPreset {
    const char* name;
    double width;
    double height;
};
/// The camera presets in the order they are matched ("custom" is not among them).
HL_API const CameraPreset* cameraPresets(uint64_t* count);

// ---- Material-node helpers (Prep only; they edit the scene through its handles) ----

/// Gives target the value of source (read with evaluation, written with the setter of
/// source's attribute type; Null, Array and Object copy no value) and source's connection:
/// connected to the same output, or disconnected. Nothing when both are one input.
HL_API void copyInputValue(Input target, Input source);
/// copyInputValue for every input of source that target has under the same name and type,
/// leaving arrays, objects and the rest of target alone. Nothing when both are one node.
HL_API void copyMatchingInputs(Node source, Node target);
/// The helper node of a material: the node named name when it is of type type, else a new one.
/// A node of another type under name is left alone and the helper is name + "_" + type (found
/// or created); when that name is taken by another type too, null with an error.
HL_API Node findOrCreateNode(Scene scene, hl::String name, hl::String type);
/// The preset of name in table, or the default preset (2.42, white); never null.
HL_API const QuickMaterialType* quickMaterialType(const QuickMaterialTable& table,
                                                  const hl::String& name);
/// The quick material's gem presets (lower-case names), built once per process on first use by
/// whichever thread comes first; read-only afterwards.
HL_API const QuickMaterialTable& gemTable();
/// How many times the gem presets have been built in this process (at most once).
HL_API uint64_t gemTableBuilds();
/// m with its axis rows scaled so that the longest is unit length (their ratios kept); the
/// translation and the fourth column unchanged. An all-zero 3 x 3 part is returned as it is.
HL_API Mat4 removeUniformScale(const Mat4& m);

// ---- Time zones ----

/// Bytes of the inflated time-zone raster: 4500 columns of 3298 cells, column after column.
inline constexpr uint64_t kTimeZoneRasterSize = 14841000;
/// The process-wide time-zone raster, inflated on the first call (once, whichever thread comes
/// first); a cell's byte b is (b - 126) / 8 hours. Empty when the embedded data do not inflate.
HL_API const hl::ds::Vector<unsigned char>& timeZoneRaster();
/// Standard-time offset from UTC, in hours, at a place (degrees, north and east positive). Any
/// longitude is taken modulo 360 and latitudes beyond the poles read the pole; 0 for a NaN
/// latitude, a longitude that is not finite, or an empty raster. Safe from any thread.
HL_API double utcOffsetAt(double latitude, double longitude);

// ---- Location ----

/// The fixed city table, built afresh: "Barcelona", "Madrid", "Minneapolis" with (latitude,
/// longitude) in degrees. Names match exactly.
HL_API CityTable cityTable();
/// Keeps a node's city and coordinates together after input was edited: a chosen city writes its
/// coordinates, an edited coordinate picks the city there or "Custom". Reads never evaluate;
/// a call for a node whose synchronisation is already running on this thread does nothing.
HL_API void syncLocationInputs(interfaces::IInput* input);

// ---- Optical data readers (Prep only). Each resets what it fills first, so a failed read
// leaves defaults; a missing file is not reported (the caller words that warning). ----

/// The input's buffer as (wavelength, value) pairs of doubles: Vec2d and other 16-byte elements
/// of 8-byte components as they are, pairs of floats widened into `converted` (which must
/// outlive the view), any other 8-byte components taken two by two (a buffer of N doubles gives
/// N / 2 pairs). Other element types give an empty view and a warning.
HL_API hl::BufRef asVec2dBuffer(const Input& input, bool evaluate, EvalCtx* ctx,
                                std::vector<Vec2>& converted);
/// The preview colour of a complex-IOR preset (exact name); (0.5, 0.5, 0.5, 1) for any other.
HL_API Rgba complexIorPresetColor(const hl::String& name);
/// A copy (capacity = size) of the built-in n or k table of a complex-IOR preset, (wavelength
/// nm, value) pairs with rising wavelengths; empty, without storage, for a name with no table
/// (exact, case-sensitive). The tables are built once per process; any thread may call.
HL_API std::vector<Vec2> complexIorNPreset(hl::String name);
HL_API std::vector<Vec2> complexIorKPreset(hl::String name);
/// How many preset tables have been built in this process (each is built once).
HL_API uint64_t complexIorPresetBuilds();
/// Tabulated n and k text: "wl n" / "wl k" column sections, or a "tabulated nk" block after
/// "DATA:"; wavelengths from micrometres to nanometres. True when a pair was read.
HL_API bool parseTabulatedIorText(const hl::String& text, ComplexIorNodeInfo& data);
HL_API bool loadTabulatedIorFile(const hl::String& path, ComplexIorNodeInfo& data);
/// Spectral XML: a medium's absorption spectrum (logged errors) or a surface's three tabulated
/// coefficient tables (errors kept in each table).
HL_API bool parseSpectralXml(const hl::String& text, ComplexIorNodeInfo& data);
HL_API bool loadSpectralXmlFile(const hl::String& path, ComplexIorNodeInfo& data);
/// Reads table.valuesText into table.values, one wavelength per row from start to end; the
/// error text goes to table.error, never to the log.
HL_API bool parseValuesText(TabulatedCoefficients& table);
/// SPD text: "wavelength value" lines as they are, a "wl <quantity>" line names the quantity
/// ("radiance" by default). True when a point was read.
HL_API bool parseSpdText(const hl::String& text, std::vector<Vec2>& points, hl::String& quantity);
HL_API bool loadSpdFile(const hl::String& path, std::vector<Vec2>& points, hl::String& quantity);

// ---- Spectra handed out by nodes ----

/// A view of (wavelength, value) pairs owned by a record: Vec2d, stride 16, not to be taken over;
/// null data when there are none. Valid while the pairs are not changed.
inline hl::BufRef spectrumView(const std::vector<Vec2>& pairs) {
    hl::BufRef b;
    b.ptr = pairs.empty() ? nullptr : const_cast<Vec2*>(pairs.data());
    b.type = hl::DataType::Vec2d;
    b.count = pairs.size();
    b.stride = sizeof(Vec2);
    b.offset = 0;
    b.takeOwnership = false;
    return b;
}

// ---- Light-fixture spectra ----

/// The measured spectral radiance of a light fixture (101 pairs, 380 to 780 nm every 4 nm),
/// its name matched without regard to case; an own, exact-size copy. Empty for any other name,
/// and for a fixture whose measurement this build does not hold (logged once per name). The
/// tables are built on the first call; any thread.
HL_API std::vector<Vec2> spdPreset(const hl::String& name);
/// Whether this build holds the measurement of the named fixture (case ignored); quiet.
HL_API bool spdPresetAvailable(const hl::String& name);
/// What the preset's values measure: "radiance", for every name.
HL_API hl::String spdPresetQuantity(const hl::String& name);
/// The fixture names in lookup order (70).
HL_API const char* const* spdPresetNames(uint64_t* count);

// ---- Grating filter images ----

using GratingImage = hl::korvel::Vector2d<hl::math::Rgb8>;

/// The patterns of a grating filter: the image is recreated at size (rounded up to a multiple
/// of spacing for the stars), whitened, and its lines drawn in (value, value, value). A spacing
/// of 0 draws nothing (the callers refuse it). An image that cannot be created stays empty.
HL_API void drawGratingParallel(GratingImage& image, hl::korvel::uint2 size, uint32_t thickness,
                                uint32_t spacing, uint8_t value);
HL_API void drawGratingStar4(GratingImage& image, hl::korvel::uint2 size, uint32_t thickness,
                             uint32_t spacing, uint8_t value);
HL_API void drawGratingStar6(GratingImage& image, hl::korvel::uint2 size, uint32_t thickness,
                             uint32_t spacing, uint8_t value);
HL_API void drawGratingStar8(GratingImage& image, hl::korvel::uint2 size, uint32_t thickness,
                             uint32_t spacing, uint8_t value);
/// count lines between random points at least 25 pixels inside the border, each in a grey and
/// a thickness of its own, from a generator that starts afresh on every call.
HL_API void drawGratingRandom(GratingImage& image, hl::korvel::uint2 size, uint32_t count);
/// A line of a thickness as parallel one-pixel copies, shifted across the line's main axis.
HL_API void drawThickLine(GratingImage& image, float x0, float y0, float x1, float y1,
                          float thickness, hl::math::Rgb8 colour);
/// Bresenham's line between whole-number end points; pixels outside the image are skipped.
HL_API void drawLine(GratingImage& image, float x0, float y0, float x1, float y1,
                     hl::math::Rgb8 colour);

// ---- Image textures ----

/// Four floats (r, g, b, a) of a lookup; Gray32f texels read as (v, v, v, 1), Rgb32f as
/// (r, g, b, 1).
struct Texel {
    float r = 0, g = 0, b = 0, a = 1;
};
/// The texel at (x, y) of a cached image (Gray32f, Rgb32f or Rgba32f); indices are limited to
/// the image.
HL_API Texel closestTexel(const hl::korvel::TextureImage& image, uint32_t x, uint32_t y);
/// Bilinear lookup at texel-space (x, y): columns wrap, rows clamp.
HL_API Texel sampleBilinear(const hl::korvel::TextureImage& image, float x, float y);
/// Uniform cubic B-spline lookup at texel-space (x, y); the image repeats both ways.
HL_API Texel sampleBicubic(const hl::korvel::TextureImage& image, float x, float y);
/// The same three lookups in linear texels, which must hold an image.
HL_API Texel closestTexel(const LinearTexels& texels, uint32_t x, uint32_t y);
HL_API Texel sampleBilinear(const LinearTexels& texels, float x, float y);
HL_API Texel sampleBicubic(const LinearTexels& texels, float x, float y);

/// The inverse of a 3 x 3 matrix (a determinant below 1e-12 in magnitude counts as +1e-12).
HL_API Mat3 inverse(const Mat3& m);
/// The transpose of inverse(m).
HL_API Mat3 inverseTranspose(const Mat3& m);
/// Whether the 4 x 4 determinant is below zero or not a number: the transform mirrors.
HL_API bool hasNegativeDeterminant(const Mat4& m);

// ---- Reference node ----

/// Read progress of a referenced scene, written as progress lines.
class HL_API RefProgress : public SceneProgress {
public:
    void onProgress(hl::String text, double fraction) override;
};

/// A clone of the process-wide scene that every referenced file is read into, the one every
/// import starts from: the built-in definitions, loaded once (whichever thread comes first).
/// Any thread.
HL_API Scene cloneTemplateScene();
/// How many times that scene has loaded its definitions in this process (at most once).
HL_API uint64_t templateSceneLoads();
/// The file names with extension of the chain, joined by " -> ".
HL_API hl::String describeReferenceChain(const ReferenceFileList& chain);
/// The reference nodes below root that name a file, once each, in path order.
HL_API NodeVector collectReferenceNodes(Node root);
/// Drops a scene's render settings: the settings' camera, environment, sun, ground plane, beauty
/// pass and live lights, and every node of those types and of sensors, lenses, tonemapping and
/// passes.
HL_API void stripSceneSettings(Scene scene);
/// Marks the scene so that clones out of it move its buffers instead of copying them.
HL_API void ensureTakeOwnership(Scene scene);
/// Loads file for the reference node loaded (top is the node being prepared; the same node at
/// the top level, where the file is read into its own scene), with its nested references;
/// every file read is appended to files.
HL_API void loadReferencedScene(Node top, Node loaded, const ReferenceFile& file,
                                ReferenceFileList chain, ReferenceFileList& files);

// ---- Smooth normals ----

/// The interior angles, in radians, at the three corners of the triangle (i0, i1, i2) of the
/// Vec3f points; 0 at a corner with an edge shorter than 1e-64.
HL_API hl::math::VecT<3, float> triangleCornerAngles(uint32_t i0, uint32_t i1, uint32_t i2,
                                                     const hl::BufRef& points);

/// The form of a type's Changed function, run after `input` of `node` was edited.
using ChangedFunction = bool(hl::korvel_sdk::interfaces::INode* node,
                             hl::korvel_sdk::interfaces::IInput* input);

}  // namespace hl::korvel_nodes

/// Always true; the scene only checks that it is there.
HL_C_API bool korvelCoreNodesLinked();

// ---- Enumeration providers: each appends to `values` (keeping what it holds) and does
// nothing when `values` is null. The names are those of ColorConfig::colorSpaces(), in order.

HL_C_API void ocioDisplay_colorSpace_enumValues(hl::StringVector* values);
/// "None", then the colour spaces.
HL_C_API void optional_colorSpace_enumValues(hl::StringVector* values);
/// "Auto", then the colour spaces.
HL_C_API void renderPass_colorSpace_enumValues(hl::StringVector* values);
/// The colour spaces.
HL_C_API void settings_colorSpace_enumValues(hl::StringVector* values);
/// "Auto", then the colour spaces.
HL_C_API void fileTexture_colorSpace_enumValues(hl::StringVector* values);
/// The cities a location can be chosen from; replaces what `values` held.
HL_C_API void city_enumValues(hl::StringVector* values);

// ---- Node functions (the signatures of the node model's entry points) ----

#define KORVEL_NODE_FUNCTIONS(type)                                                     \
    HL_C_API bool type##Init(hl::korvel_sdk::interfaces::INode* node, void** userData); \
    HL_C_API bool type##Prep(hl::korvel_sdk::interfaces::INode* node, void* userData);  \
    HL_C_API bool type##Eval(hl::korvel_sdk::EvalCtx* ctx, void* out);                  \
    HL_C_API bool type##Free(hl::korvel_sdk::interfaces::INode* node, void** userData);

KORVEL_NODE_FUNCTIONS(number)
KORVEL_NODE_FUNCTIONS(percent)
KORVEL_NODE_FUNCTIONS(scalarOp)
KORVEL_NODE_FUNCTIONS(vectorOp)
KORVEL_NODE_FUNCTIONS(scalarToVector)
KORVEL_NODE_FUNCTIONS(vectorToScalar)
KORVEL_NODE_FUNCTIONS(randomNumber)
KORVEL_NODE_FUNCTIONS(decimalTime)
KORVEL_NODE_FUNCTIONS(impactInfo)
KORVEL_NODE_FUNCTIONS(path)
KORVEL_NODE_FUNCTIONS(fileTexture)
KORVEL_NODE_FUNCTIONS(bitmapTexture)
KORVEL_NODE_FUNCTIONS(bumpMap)
KORVEL_NODE_FUNCTIONS(normalMap)
KORVEL_NODE_FUNCTIONS(displacementMap)
KORVEL_NODE_FUNCTIONS(thicknessMap)
/// Prep loads the referenced file into the reference's own scene (one whose world is a
/// reference); it refuses, changing nothing, in any other scene.
HL_C_API bool referenceInit(hl::korvel_sdk::interfaces::INode* node, void** userData);
HL_C_API bool referencePrep(hl::korvel_sdk::interfaces::INode* node, void* userData);
HL_C_API bool referenceFree(hl::korvel_sdk::interfaces::INode* node, void** userData);
/// compareFree is scalarOpFree's body (one record shape).
HL_C_API bool compareInit(hl::korvel_sdk::interfaces::INode* node, void** userData);
HL_C_API bool comparePrep(hl::korvel_sdk::interfaces::INode* node, void* userData);
HL_C_API bool compareEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
HL_C_API bool compareFree(hl::korvel_sdk::interfaces::INode* node, void** userData);

/// The smoothNormals modifier: recomputes the normals of every time step of a mesh (empties them
/// for "flat"); false, without a message, when it refuses the mesh. Sets bit 0x1000 of flags.
HL_C_API bool smoothNormalsModify(hl::korvel_sdk::interfaces::INode* modifier,
                                  hl::korvel_sdk::interfaces::ModifyFlags* flags,
                                  hl::korvel_sdk::interfaces::INode* node);

KORVEL_NODE_FUNCTIONS(location)
/// Abstract: the skyDome and sun types run these.
KORVEL_NODE_FUNCTIONS(solarContext)
/// The city synchronisation (syncLocationInputs); always true.
HL_C_API hl::korvel_nodes::ChangedFunction locationChanged;
HL_C_API hl::korvel_nodes::ChangedFunction solarContextChanged;
HL_C_API hl::korvel_nodes::ChangedFunction skyDomeChanged;

// ---- Spectral nodes and the grating filter: the Evals hand out views into the record, valid
// until the node's next Prep or Free.

KORVEL_NODE_FUNCTIONS(spd)
KORVEL_NODE_FUNCTIONS(spectrum)
KORVEL_NODE_FUNCTIONS(temperature)
KORVEL_NODE_FUNCTIONS(gratingFilter)

/// Keeps a camera's "preset" and "resolution" consistent.
HL_C_API hl::korvel_nodes::ChangedFunction cameraChanged;
/// The Changed function of a display node type; changes nothing.
HL_C_API hl::korvel_nodes::ChangedFunction ocioDisplayChanged;

// ---- Material smart nodes: Prep builds a network of hidden nodes in the node's scene and
// outNode names its top node. One Eval and one Free body serve carPaint, principled and uber,
// another pair ceramic, glass, plastic and urethane; each is exported under every type's names.

KORVEL_NODE_FUNCTIONS(glass)
KORVEL_NODE_FUNCTIONS(water)
KORVEL_NODE_FUNCTIONS(ceramic)
KORVEL_NODE_FUNCTIONS(plastic)
KORVEL_NODE_FUNCTIONS(urethane)
KORVEL_NODE_FUNCTIONS(polypropylene)
/// pbr: Prep resolves the node's texture set and builds its textures and material network.
KORVEL_NODE_FUNCTIONS(pbr)
/// After "dir", "file" or "ext" changed: the overrides and the green flip from a new resolve.
HL_C_API hl::korvel_nodes::ChangedFunction pbrChanged;
KORVEL_NODE_FUNCTIONS(metal)
/// quickMaterial: Prep builds the network of the kind `type` names; outColor passes the colour on.
KORVEL_NODE_FUNCTIONS(quickMaterial)
/// After `type` was edited: the node's priority from the kind (2 liquid; 1 glass, gem, archGlass;
/// 0 otherwise). Always true.
HL_C_API hl::korvel_nodes::ChangedFunction quickMaterialChanged;
/// refMaterial: outNode names the material `node` holds or a copy of the first material of the
/// file the path names; the scene's default material otherwise.
KORVEL_NODE_FUNCTIONS(refMaterial)
/// complexIor is no smart node: its Eval answers the n and k tables (views into its record,
/// valid until its next Prep or Free), their mean and the texture outputs of its colour.
KORVEL_NODE_FUNCTIONS(complexIor)

#define KORVEL_OUT_NODE_FUNCTIONS(type)                                                 \
    HL_C_API bool type##Init(hl::korvel_sdk::interfaces::INode* node, void** userData); \
    HL_C_API bool type##Prep(hl::korvel_sdk::interfaces::INode* node, void* userData);  \
    HL_C_API bool type##Eval(hl::korvel_sdk::EvalCtx* ctx, void* out);                  \
    HL_C_API bool type##Free(hl::korvel_sdk::interfaces::INode* node, void** userData);

KORVEL_OUT_NODE_FUNCTIONS(carPaint)
KORVEL_OUT_NODE_FUNCTIONS(principled)
KORVEL_OUT_NODE_FUNCTIONS(uber)
