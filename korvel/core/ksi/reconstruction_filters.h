#pragma once

#include <cstdint>
#include <memory>

#include "korvel_sdk/vector2d.h"

// Filters between a double-resolution picture (2 x 2 subpixels per output pixel) and the output
// image: the sharpness-driven 4 x 4 reconstruction kernel, the colour-line edge repair of
// clipped subpixels and the firefly-damped downsampling. All pure functions of their inputs;
// callers split rows among workers, each writing only its own rows.
namespace hl::korvel {

/// A three-channel float image (RGB or XYZ per pixel).
using ImageFloat3 = Vector2d<float3>;

/// Fills `kernel` (4 x 4, row-major) with the normalised weights of the subpixels around an
/// output pixel: rows and columns cover subpixel offsets -2..-1, -1..0, 0..1 and 1..2 from the
/// pixel centre. `sharpness` in percent: sigma 0.55 output pixels at 0, 0.3 at 100.
void computeReconstructionKernel(float kernel[16], float sharpness);

/// Refines `axis` (a start direction) towards the principal axis of the nine centred samples
/// by `iterations` power-iteration steps; the axis comes back normalised.
void principalAxis3x3(float3& axis, const float3 centred[9], int iterations);

/// The neighbours of a 3 x 3 block (centre at index 4) lying furthest down and up the line
/// through the centre along `axis`, counting only those within squared distance 3a of the
/// line. True when the two ends straddle the centre and are more than `b` apart.
bool extremeNeighbours3x3(int& lowest, int& highest, const float3 samples[9], const float3& axis,
                          float a, float b);

/// Edge strength of a 3 x 3 block: squared (1, 2, 1)-weighted row and column differences over
/// the three channels, divided by 16.
float gradient3x3(const float3 samples[9]);

/// The colour-line repair of one pixel: when the guide's 3 x 3 block has a colour line through
/// its centre and the guide and source both show an edge, the source centre moves towards the
/// source values at the line's ends; a flat or edgeless block returns the source centre.
float3 colourLinePixel(const float3 guide[9], const float3 source[9]);

/// The colour-line repair at pixel (x, y) of two images of the same size; border pixels
/// return the source pixel unchanged.
float3 colourLineAt(const ImageFloat3& guide, const ImageFloat3& source, uint32_t x, uint32_t y);

/// Damping for an isolated bright subpixel: about the RMS ratio of its eight neighbours'
/// luminances to its own when it stands alone, 1 in ordinary neighbourhoods.
float fireflyFactor(const float neighbours[8], float centre);

/// Edge repair of the working tile over subpixel rows [rowBegin, rowEnd): tile-border
/// subpixels take the clamped tile, the others the colour-line repair with the unclamped tile
/// as guide and the clamped tile as source. The three tiles have the same size.
void edgeFilterRows(uint32_t rowBegin, uint32_t rowEnd, ImageFloat3& working,
                    const ImageFloat3& unclamped, const ImageFloat3& clamped);

/// A downsampling worker's sliding window: four subpixel rows of 2n + 2 entries (entry 0 and
/// 2n + 1 are margins, entry k + 1 subpixel column k of the worker's range), used as a ring.
class RowWindow {
public:
    /// Room for n output pixels per row. False when the rows cannot be allocated.
    bool create(uint32_t n);
    uint32_t outputWidth() const { return m_n; }
    /// Buffer `i` (0..3) in ring order.
    float3* row(int i) { return m_rows[m_order[i]]; }
    /// The ring moves on by two rows: buffers 2 and 3 become 0 and 1, and 0 and 1 become 2 and 3.
    void advanceTwoRows();

    /// Fills buffer `index` from tile-local row (absRow - tileY) of `tile`: columns
    /// (startX - tileX) .. + 2n - 1, each channel at most 1 when `limit` is set; margins as the
    /// neighbouring columns (unlimited) or, at the tile's left edge, the image's right edge or
    /// outside the tile, copies of the first and last entries. Coordinates in subpixels.
    void fetchRow(const ImageFloat3& tile, int index, uint32_t tileX, uint32_t startX,
                  uint32_t tileY, uint32_t absRow, bool rightEdge, bool limit = true);

    /// Writes n output pixels: the 4 x 4 kernel over the window, with the firefly factor of
    /// each pixel's measured subpixel (buffer 1, its left column) scaling that subpixel's
    /// weight when `damp` is set.
    void filterRow(float3* out, const float kernel[16], bool damp) const;

private:
    std::unique_ptr<float3[]> m_storage;
    float3* m_rows[4] = {};
    int m_order[4] = {0, 1, 2, 3};
    uint32_t m_n = 0;
};

/// Whether downsampling damps a lone bright subpixel. A preview is damped; an image made of
/// sparse light-path splats, whose every splat is a lone bright subpixel until many passes
/// have gone in, keeps its light only undamped.
enum class FireflyDamping { on, off };

/// Where downsampling limits each channel to 1. A preview limits every subpixel before the
/// kernel; the image a render ends with is not limited here at all: a subpixel far above 1 may
/// be a sparse light-path splat carrying the light of its neighbours, and a float image keeps
/// values above 1. Only the writers of integer pixels limit it, after the filter.
enum class ChannelLimit { subpixels, none };

/// Downsamples output pixels [start, end) (absolute output pixels) from the working tile,
/// whose origin in output pixels is `tileOrigin`, into `output` with the kernel and, when on,
/// the firefly damping; every subpixel is limited to 1 when `limit` says so. Image edges reuse the
/// nearest subpixel row or column. One log line and nothing written when the worker's rows
/// cannot be allocated.
void downsampleRows(const ImageFloat3& tile, ImageFloat3& output, const float kernel[16],
                    uint2 tileOrigin, uint2 start, uint2 end,
                    FireflyDamping damping = FireflyDamping::on,
                    ChannelLimit limit = ChannelLimit::subpixels);

}  // namespace hl::korvel
