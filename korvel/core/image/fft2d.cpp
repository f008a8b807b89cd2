/*
 * Runs 2-D Fourier transforms in place as a pass over the rows followed by a pass over the
 * columns. Each pass hands bands of lines to workers, which copy a line into a buffer, transform
 * it and store it back. A worker index selects its own context, so the library objects and buffers
 * are not shared within a pass, and the column pass reuses the contexts of the row pass. The
 * columns read what the rows stored, so the row pass has to be complete before they start.
 */
#include "korvel/core/image/fft2d.h"

#include <algorithm>
#include <unsupported/Eigen/FFT>

#include "korvel/core/image/line_bands.h"

namespace hl::korvel {

// Separate forward and inverse objects let the Unscaled flag be set on the inverse one alone. The
// buffers stay allocated from line to line.
struct FftContext {
    FftContext() {
        // Real input returns all n values, not the half spectrum.
        forwardFft.ClearFlag(Eigen::FFT<float>::HalfSpectrum);
    }

    Eigen::FFT<float> forwardFft;
    Eigen::FFT<float> inverseFft;
    std::vector<std::complex<float>> line;
    std::vector<std::complex<float>> result;
    std::vector<float> realLine;
};

namespace {

using Complex = std::complex<float>;

static_assert(sizeof(float2) == sizeof(Complex), "a pixel is one complex value");

// Eigen leaves its forward transform unscaled, so the 1 / n is applied here. Four ones transform
// to 4, 0, 0, 0 and become 1, 0, 0, 0.
inline void scaleLine(std::vector<Complex>& v, size_t n) {
    const float s = 1.0f / static_cast<float>(n);
    for (size_t i = 0; i < n; ++i) v[i] *= s;
}

inline void loadRow(const ImageComplex& img, uint32_t y, std::vector<Complex>& v) {
    const float2* row = img.data + uint64_t(y) * img.width;
    for (uint32_t x = 0; x < img.width; ++x) v[x] = {row[x].x, row[x].y};
}

inline void storeRow(ImageComplex& img, uint32_t y, const std::vector<Complex>& v) {
    float2* row = img.data + uint64_t(y) * img.width;
    for (uint32_t x = 0; x < img.width; ++x) row[x] = {v[x].real(), v[x].imag()};
}

// Steps one image width per element: in an image 4 wide, column 1 is read from elements 1, 5, 9
// and so on. `v` must already hold `height` elements.
inline void loadColumn(const ImageComplex& img, uint32_t x, std::vector<Complex>& v) {
    const float2* p = img.data + x;
    for (uint32_t y = 0; y < img.height; ++y, p += img.width) v[y] = {p->x, p->y};
}

inline void storeColumn(ImageComplex& img, uint32_t x, const std::vector<Complex>& v) {
    float2* p = img.data + x;
    for (uint32_t y = 0; y < img.height; ++y, p += img.width) *p = {v[y].real(), v[y].imag()};
}

bool validSize(const ImageComplex& image) {
    return image.data && isPowerOfTwo(image.width) && isPowerOfTwo(image.height);
}

// One context per possible worker for either pass, hence the longer side as the limit: 16 threads
// on a 4 x 8 image give 8 contexts, and 0 threads give 1. `line` and `result` start at the longer
// side, so the later resizes in the workers need no new memory.
std::vector<FftContext> makeContexts(const ImageComplex& image, uint32_t threadCount) {
    const uint32_t n = std::min(std::max(threadCount, 1u), std::max(image.width, image.height));
    std::vector<FftContext> contexts(n);
    for (FftContext& c : contexts) {
        c.line.resize(std::max(image.width, image.height));
        c.result.resize(c.line.size());
    }
    return contexts;
}

// The column pass that every 2-D transform ends with.
bool transformColumns(ImageComplex& image, std::vector<FftContext>& contexts,
                      uint32_t threadCount, int32_t direction) {
    const uint32_t w = image.width, h = image.height;
    // `last` is inclusive, as the loop condition below shows.
    runLineBands(w, threadCount, [&](uint32_t worker, uint32_t first, uint32_t last) {
        FftContext& c = contexts[worker];
        // The length must be exactly h, because transform1d takes its size from the input. In an 8
        // x 4 image the buffers held 8 values for the rows, and without this the columns would be
        // transformed as 8 points with stale values at the end.
        c.line.resize(h);
        c.result.resize(h);
        for (uint32_t x = first; x <= last; ++x) {
            loadColumn(image, x, c.line);
            Fft2d::transform1d(c, c.result, c.line, direction);
            storeColumn(image, x, c.result);
        }
    });
    return true;
}

}  // namespace

// `output` is never resized here, so a wrong size is refused. Any direction other than Forward
// runs the inverse.
bool Fft2d::transform1d(FftContext& context, std::vector<Complex>& output,
                        const std::vector<Complex>& input, int32_t direction) {
    const size_t n = input.size();
    if (!isPowerOfTwo(n) || output.size() != n) return false;
    if (n == 1) {
        // The library's plan for one point is broken; that transform is the identity.
        output[0] = input[0];
    } else if (direction == Forward) {
        context.forwardFft.fwd(output.data(), input.data(), Eigen::Index(n));
        scaleLine(output, n);
    } else {
        // Without this flag Eigen divides the inverse by n. The forward transform has already done
        // so, and a round trip would return the input divided by n.
        context.inverseFft.SetFlag(Eigen::FFT<float>::Unscaled);
        context.inverseFft.inv(output.data(), input.data(), Eigen::Index(n));
    }
    return true;
}

bool Fft2d::transformComplex(ImageComplex& image, int32_t direction, uint32_t threadCount) {
    if (!validSize(image)) return false;
    std::vector<FftContext> contexts = makeContexts(image, threadCount);
    const uint32_t w = image.width, h = image.height;

    runLineBands(h, threadCount, [&](uint32_t worker, uint32_t first, uint32_t last) {
        FftContext& c = contexts[worker];
        c.line.resize(w);
        c.result.resize(w);
        for (uint32_t y = first; y <= last; ++y) {
            loadRow(image, y, c.line);
            transform1d(c, c.result, c.line, direction);
            storeRow(image, y, c.result);
        }
    });
    return transformColumns(image, contexts, threadCount, direction);
}

// Only the row pass can use the cheaper real-input transform: its output is complex, so the
// columns go through the same complex pass as in transformComplex.
bool Fft2d::transform(ImageComplex& image, uint32_t threadCount) {
    if (!validSize(image)) return false;
    std::vector<FftContext> contexts = makeContexts(image, threadCount);
    const uint32_t w = image.width, h = image.height;

    runLineBands(h, threadCount, [&](uint32_t worker, uint32_t first, uint32_t last) {
        FftContext& c = contexts[worker];
        c.realLine.resize(w);
        c.result.resize(w);
        for (uint32_t y = first; y <= last; ++y) {
            const float2* row = image.data + uint64_t(y) * w;
            for (uint32_t x = 0; x < w; ++x) c.realLine[x] = row[x].x;
            // This pass calls the library directly rather than through transform1d, so it needs
            // its own one-point case.
            if (w == 1) {
                c.result[0] = c.realLine[0];
            } else {
                // Fills all w values because the context cleared HalfSpectrum. With the flag set,
                // a row of 8 would yield only 5 values, and storeRow would write 3 stale ones.
                c.forwardFft.fwd(c.result.data(), c.realLine.data(), Eigen::Index(w));
                scaleLine(c.result, w);
            }
            storeRow(image, y, c.result);
        }
    });
    return transformColumns(image, contexts, threadCount, Forward);
}

}  // namespace hl::korvel
