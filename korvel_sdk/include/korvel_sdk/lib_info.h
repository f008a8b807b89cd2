#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/interfaces/i_lib_info.h"
#include "korvel_sdk/svg.h"

namespace hl::korvel_sdk {

class Scene;

/// One loaded node library. A null handle answers "" and false.
class HL_API LibInfo : public hl::RefersTo<interfaces::ILibInfo> {
public:
    LibInfo() = default;
    HL_KORVEL_HANDLE_BASICS(LibInfo, interfaces::ILibInfo)

    bool load(hl::String path);
    bool ok() const;
    hl::String status() const;
    /// A printable description listing the scene's public types of this library.
    hl::String summary(const Scene& scene) const;
    hl::String name() const;
    hl::String author() const;
    hl::String description() const;
    hl::String url() const;
    hl::String prefix() const;
    hl::String version() const;
    hl::String sdkVersion() const;
    hl::String id() const;
    hl::String file() const;
    hl::String libPath() const;
    hl::String libHash() const;
    hl::String kndText() const;
    hl::String svgIcon() const;
    /// The library's icon rendered; a null Svg on a null handle.
    Svg renderSvg(int width, int height, unsigned int bg = 0, bool bgr = false) const;
};

}  // namespace hl::korvel_sdk
