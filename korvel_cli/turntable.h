#pragma once

#include <cstdint>
#include <functional>

#include "hl/args.h"
#include "korvel_cli/console_observer.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_cli {

/// Renders the engine's loaded scene as a turntable: "turnTableAngle" degrees (360) in steps of
/// "turnTableStep" degrees (1), one frame "<name>_0000", "<name>_0001", ... per step, the camera
/// orbited by the step after each frame. A step that cannot make a frame is refused before any
/// render (see isUsableTurntableStep); an angle beyond a full turn is taken as one, with a
/// warning. The end names the frames rendered without their image (a frame's image file is not
/// written since it began). 0 done; 130 interrupted by CTRL+C (the frames not rendered are named);
/// 1 the step was refused, a frame failed or its render did not begin within 60 seconds; 2 a frame
/// did not start.
int renderTurntable(const hl::Args& args, korvel_sdk::Engine& engine, Observer& observer);

/// The developer turntable: "turnTableSteps" frames (360) from "turnTableBeginAngle" (0) up to,
/// not including, "turnTableOutAngle" (360). Exit codes as renderTurntable.
int renderTurntableDev(const hl::Args& args, korvel_sdk::Engine& engine, Observer& observer);

/// Whether the frames rename the render passes too: -o names a file (not a folder) and -on is
/// not given, or -on is given, or the scene's settings have no output name of their own.
bool usesExplicitOutputName(const hl::Args& args, korvel_sdk::Scene& scene);

/// Frames for `angle` degrees in steps of `step`: the quotient truncated towards zero and
/// saturated to 32 bits; 0 for a step of 0.
int32_t turntableFrameCount(double angle, double step);

/// Whether `step` degrees make at least one frame of a turn of `angle` degrees: both finite, the
/// step not 0, of the angle's sign and no larger than it.
bool isUsableTurntableStep(double angle, double step);

/// Waits for a started render to begin, at most 60 seconds in 1 ms polls, with a line a
/// second while it waits. True once `rendering` holds, or once `finished` says the render of
/// this start has already ended (a small frame can do both between two polls).
bool awaitRenderStart(const std::function<bool()>& rendering,
                      const std::function<bool()>& finished);

}  // namespace hl::korvel_cli
