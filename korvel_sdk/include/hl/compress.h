#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "hl/vector.h"

namespace hl {

/// Compression of byte arrays. Only `Zlib` is produced and read here; 2 and 3 are refused.
enum class Compression : int32_t { None = 0, Zlib = 1 };

/// Compresses n bytes into a bare zlib stream (no length prefix); with hex, the stream is returned
/// as lower-case hexadecimal text. Empty on failure (a compression other than `Zlib` is logged).
HL_API ds::Vector<unsigned char> compress(const void* data, uint64_t n, bool hex,
                                          Compression c = Compression::Zlib);
HL_API ds::Vector<unsigned char> compress(const ds::Vector<unsigned char>& data, bool hex,
                                          Compression c = Compression::Zlib);

/// Inflates a zlib stream (hex text when hex is true). `expectedLength` (0: unknown) sizes the
/// first output buffer; the output grows as needed up to 4,294,967,294 bytes. Empty on any error.
HL_API ds::Vector<unsigned char> decompress(const void* data, uint64_t n, bool hex,
                                            uint64_t expectedLength = 0);
HL_API ds::Vector<unsigned char> decompress(const ds::Vector<unsigned char>& data, bool hex,
                                            uint64_t expectedLength = 0);

/// Inflates a text block ".1.<length>.<hex length>.<hex digits>"; text before the first "." is
/// ignored. On failure the result is empty and `error` holds the reason; on success it is empty.
HL_API ds::Vector<unsigned char> decompress(const char* text, uint64_t n, String& error,
                                            uint64_t expectedLength = 0);
HL_API ds::Vector<unsigned char> decompress(const String& text, String& error,
                                            uint64_t expectedLength = 0);

/// Two lower-case hexadecimal digits per byte, high nibble first (not zero-terminated).
HL_API ds::Vector<unsigned char> encodeHex(const void* data, uint64_t n);
HL_API ds::Vector<unsigned char> encodeHex(const ds::Vector<unsigned char>& data);

/// Reads pairs of hexadecimal digits (either case); any other character reads as 0 and a last
/// unpaired character is ignored. Never fails.
HL_API ds::Vector<unsigned char> decodeHex(const void* text, uint64_t n);
HL_API ds::Vector<unsigned char> decodeHex(const ds::Vector<unsigned char>& text);

}  // namespace hl
