#pragma once

#include <cstdint>

#include "hl/file.h"
#include "hl/string.h"
#include "korvel_sdk/attr_type.h"

namespace hl::korvel_sdk::impl::ksx {

/// Record codes of the binary scene format.
enum Command : uint32_t { Create = 1, Assign = 2, Connect = 3, Remove = 4, Skip = 255 };

/// The scene version written into new files.
constexpr uint64_t kFileVersion = 20260424;

// Labelled field codecs: a failure logs the label, the position and the File's error.
HL_API bool writeValue(hl::File& f, const char* label, uint32_t v);
HL_API bool writeValue(hl::File& f, const char* label, uint64_t v);
HL_API bool writeValue(hl::File& f, const char* label, const hl::String& v);
HL_API bool writeReserved(hl::File& f, const char* label, uint64_t bytes);
HL_API bool readValue(hl::File& f, const char* label, uint32_t& v);
HL_API bool readValue(hl::File& f, const char* label, uint64_t& v);
HL_API bool readValue(hl::File& f, const char* label, hl::String& v);
HL_API bool readReserved(hl::File& f, const char* label, uint64_t bytes);

/// Writes K, S, X.
HL_API bool writeId(hl::File& f);
/// True when the next three bytes are K, S, X; a failed read is logged.
HL_API bool readId(hl::File& f);

struct HL_API FileHeader {
    uint64_t version = kFileVersion;
    hl::String time;
    /// Version 20260424 and the current local time.
    FileHeader();
    bool write(hl::File& f) const;
    bool read(hl::File& f);
};

struct HL_API CreateRecord {
    hl::String type;
    hl::String name;
    bool write(hl::File& f) const;
    bool read(hl::File& f);
};

struct HL_API AssignRecord {
    AttrType type = AttrType::Null;
    hl::String path;
    bool write(hl::File& f) const;
    bool read(hl::File& f);
};

struct HL_API ConnectRecord {
    hl::String input;
    hl::String output;
    bool write(hl::File& f) const;
    bool read(hl::File& f);
};

struct HL_API RemoveRecord {
    hl::String name;
    bool read(hl::File& f);
};

}  // namespace hl::korvel_sdk::impl::ksx
