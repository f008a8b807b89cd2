#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/vector.h"

namespace hl {

/// SHA-256 of `size` bytes at `data`, as 64 upper-case hexadecimal digits.
HL_API String sha256(const char* data, uint64_t size);

/// SHA-256 of the file that `text` names when it names a regular file that opens, otherwise of the
/// text itself; 64 upper-case hexadecimal digits. An empty text, or a file that fails while it is
/// read, gives an empty String (the read failure is logged).
HL_API String sha256(const String& text);

/// The 16 bytes of the MD5 digest of the text's bytes; empty for an empty text.
HL_API ds::Vector<unsigned char> md5(const String& text);

/// The MD5 digest of the text as 32 lower-case hexadecimal digits; empty for an empty text.
HL_API String md5Hex(const String& text);

}  // namespace hl
