#pragma once

#include "hl/refcounted.h"
#include "hl/string.h"

namespace hl::korvel_sdk::interfaces {

class IScene;
class ISvg;

/// One loaded node library: its "libInfo" texts, its path, hash and load status.
class HL_API ILibInfo : public hl::IRefCounted {
public:
    /// Loads the library at path (a knd file or a knl module).
    virtual bool load(hl::String path) = 0;
    virtual bool ok() const = 0;
    /// The text of the last load failure; empty when loaded or never loaded.
    virtual hl::String status() const = 0;
    /// A printable description; the Types line lists the scene's public types of this library.
    virtual hl::String summary(IScene* scene) const = 0;
    virtual hl::String name() const = 0;
    virtual hl::String author() const = 0;
    virtual hl::String description() const = 0;
    virtual hl::String url() const = 0;
    /// Empty for the built-in library.
    virtual hl::String prefix() const = 0;
    virtual hl::String version() const = 0;
    virtual hl::String sdkVersion() const = 0;
    /// SHA-256 of the file name up to and including its first '-'; empty without one.
    virtual hl::String id() const = 0;
    /// The file name of libPath without extension; empty while name is empty.
    virtual hl::String file() const = 0;
    virtual hl::String libPath() const = 0;
    virtual hl::String libHash() const = 0;
    /// Empty for the built-in library.
    virtual hl::String kndText() const = 0;
    virtual hl::String svgIcon() const = 0;
    /// A new image (count 0) with the library's icon rendered; null only when out of memory.
    virtual ISvg* renderSvg(int width, int height, unsigned int bg, bool bgr) const = 0;
};

}  // namespace hl::korvel_sdk::interfaces
