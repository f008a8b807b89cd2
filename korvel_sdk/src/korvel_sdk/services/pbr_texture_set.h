#pragma once

#include <atomic>
#include <vector>

#include "hl/path.h"
#include "hl/string_vector.h"
#include "korvel_sdk/interfaces/i_pbr_texture_set.h"

namespace hl::korvel_sdk::impl {

/// The files of one PBR material found by name next to a given member (or inside a zip).
class HL_API PbrTextureSet : public interfaces::IPbrTextureSet {
public:
    /// The maps in storage order (the order every walk over them uses).
    enum Map {
        Opacity,
        Color,
        Roughness,
        Metallic,
        Specular,
        Glossiness,
        Aniso,
        AnisoRotation,
        Bump,
        Normal,
        Displacement,
        Emission,
        Scattering,
        Ao,
        MapCount
    };

    PbrTextureSet();

    void incRef() override { m_refs.fetch_add(1); }
    void decRef() override;

    uint64_t resolve(hl::String input, interfaces::INode* node) override;
    hl::String summary() const override;
    void addMatch(hl::String map, hl::String keyword) override;
    void setMatches(hl::String map, hl::StringVector keywords) override;
    hl::StringVector getMatches(hl::String map) const override;
    hl::String inputPath() const override { return m_inputPath; }
    hl::StringVector resolvedPaths() const override;
    uint64_t numResolvedPaths() const override { return m_resolvedCount; }
    bool applyTo(interfaces::INode* material, bool updatePath) const override;
    hl::String opacity() const override { return m_paths[Opacity]; }
    hl::String color() const override { return m_paths[Color]; }
    hl::String metallic() const override { return m_paths[Metallic]; }
    hl::String roughness() const override { return m_paths[Roughness]; }
    hl::String specular() const override { return m_paths[Specular]; }
    hl::String glossiness() const override { return m_paths[Glossiness]; }
    hl::String aniso() const override { return m_paths[Aniso]; }
    hl::String anisoRotation() const override { return m_paths[AnisoRotation]; }
    hl::String bump() const override { return m_paths[Bump]; }
    hl::String normal() const override { return m_paths[Normal]; }
    hl::String displacement() const override { return m_paths[Displacement]; }
    hl::String emission() const override { return m_paths[Emission]; }
    hl::String scattering() const override { return m_paths[Scattering]; }
    hl::String ao() const override { return m_paths[Ao]; }

    hl::String mapPath(Map map) const { return m_paths[map]; }
    /// The image extensions a folder scan accepts (empty: every file).
    hl::StringVector extensions() const { return m_extensions; }

    /// Names that say DirectX or OpenGL normal convention (case ignored).
    static bool isDirectXName(const hl::String& name);
    static bool isOpenGLName(const hl::String& name);
    /// DirectX-named or named for neither convention.
    static bool needsGreenFlip(const hl::String& name);
    /// The map's name ("opacity", ... "ao").
    static const char* mapName(Map map);

protected:
    ~PbrTextureSet() override = default;

private:
    /// One file of the folder a set is searched in.
    struct Candidate {
        hl::String stem;
        hl::String fileName;   ///< with extension
        hl::String canonical;
        hl::String rest;       ///< the file name less the set's base
    };

    void clear(bool withInput);
    /// The files of the set that path belongs to (pointing into candidates); none when its
    /// name has no keyword or fewer than two files match.
    std::vector<const Candidate*> chooseSet(const hl::Path& path,
                                            std::vector<Candidate>& candidates) const;
    void setDefaultMatches();
    int mapIndex(const hl::String& name) const;
    /// Expands a texture-set archive; the representative image, or empty.
    hl::String expandArchive(const hl::String& archive) const;

    std::atomic<int32_t> m_refs{0};
    hl::String m_inputPath;
    uint64_t m_resolvedCount = 0;
    hl::StringVector m_extensions;
    hl::String m_paths[MapCount];
    hl::StringVector m_keywords[MapCount];
};

/// The texture node made for each map of a set (name suffix and node type), in a fixed order
/// shared by texture-set assignment and material conversion.
struct TextureMapRow {
    PbrTextureSet::Map map;
    const char* suffix;
    const char* type;
};
inline constexpr TextureMapRow kTextureMapRows[] = {
    {PbrTextureSet::Opacity, "_opacityTex", "fileTexture"},
    {PbrTextureSet::Color, "_colorTex", "fileTexture"},
    {PbrTextureSet::Roughness, "_roughnessTex", "fileTexture"},
    {PbrTextureSet::Metallic, "_metallicTex", "fileTexture"},
    {PbrTextureSet::Metallic, "_metallicInvTex", "fileTexture"},
    {PbrTextureSet::Specular, "_specularTex", "fileTexture"},
    {PbrTextureSet::Glossiness, "_glossinessInvTex", "fileTexture"},
    {PbrTextureSet::Aniso, "_anisoTex", "fileTexture"},
    {PbrTextureSet::AnisoRotation, "_anisoRotationTex", "fileTexture"},
    {PbrTextureSet::Bump, "_bumpTex", "bumpMap"},
    {PbrTextureSet::Normal, "_normalTex", "normalMap"},
    {PbrTextureSet::Displacement, "_displacementTex", "bumpMap"},
    {PbrTextureSet::Scattering, "_scatteringTex", "fileTexture"},
    {PbrTextureSet::Ao, "_aoTex", "fileTexture"},
};
inline constexpr size_t kTextureMapCount = sizeof(kTextureMapRows) / sizeof(kTextureMapRows[0]);

}  // namespace hl::korvel_sdk::impl
