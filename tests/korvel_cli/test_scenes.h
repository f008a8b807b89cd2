#pragma once

// Scene texts that render tests write for themselves: the head of a scene and a pinhole camera.
#include <string>

namespace korvel_cli_test {

/// The head of a scene whose world holds the camera's xform "camXform"; the caller adds the
/// world's other children as ".children[*] = ...;" lines, then the nodes.
std::string sceneHead();

/// The settings node rendering through the pass "beauty" in `environment`, and a pinhole camera
/// "cam" of `size` x `size` pixels behind a 50 mm lens on a 36 mm sensor, placed by "camXform"
/// with the matrix `xform` (its 16 numbers, rows of the frame's axes, then its origin);
/// `lensInputs` are more input lines of the lens.
std::string pinholeCamera(const std::string& xform, const std::string& environment, int size = 64,
                          const std::string& lensInputs = {});

/// The camera at the origin looking along +y, in a uniform dome of 0.25 (node "dome"), with a
/// beauty pass of 16 bits per channel that is not denoised.
std::string cameraInADome();

}  // namespace korvel_cli_test
