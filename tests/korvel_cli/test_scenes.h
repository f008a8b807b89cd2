#pragma once

// Scene texts that render tests write for themselves: the head of a scene and a pinhole camera.
#include <string>

namespace korvel_cli_test {

/// The head of a scene whose world holds the camera's xform "camXform"; the caller adds the
/// world's other children as ".children[*] = ...;" lines, then the nodes.
std::string sceneHead();

/// A pinhole camera "cam" of `size` x `size` pixels behind a lens of `focalLength` mm on a 36 mm
/// sensor, placed by "camXform" with the matrix `xform` (its 16 numbers: the rows of the frame's
/// axes, then its origin; the view is along the third row).
struct PinholeCamera {
    std::string xform{};
    std::string environment{};  ///< the settings' environment node; none when empty
    int size = 64;
    double focalLength = 50;
    std::string cameraInputs{};  ///< more input lines of the camera node
    std::string lensInputs{};    ///< more input lines of the lens node
};

/// The settings node rendering `camera` through the pass "beauty", and the camera's nodes.
std::string pinholeCamera(const PinholeCamera& camera);

/// The 16-bit beauty pass "beauty" that is not denoised.
std::string plainBeautyPass();

/// The beauty pass "beauty" into a 32-bit EXR that is not denoised, with `inputs` (more input
/// lines of the pass).
std::string exrBeautyPass(const std::string& inputs = {});

/// The camera at the origin looking along +y, in a uniform dome of 0.25 (node "dome"), with the
/// plain beauty pass.
std::string cameraInADome();

/// The scene `text` with its beauty pass "beauty" rendered in the legacy render mode `mode`
/// (unchanged when `mode` is empty, the default mode).
std::string withLegacyMode(std::string text, const std::string& mode);

/// Writes the all-white 8 x 4 latitude-longitude image "white.exr" into `dir`; false on failure.
bool writeWhiteImage(const std::string& dir);

}  // namespace korvel_cli_test
