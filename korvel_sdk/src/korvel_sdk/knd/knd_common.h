#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "../impl/localized_texts.h"
#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// The DOM of a knd document. Objects keep their members sorted by name (byte order), and a name
/// given twice keeps its last value.
using Json = nlohmann::json;

/// The bytes of a JSON string or key as text.
inline hl::String textOf(const std::string& s) {
    return hl::String(s.data(), static_cast<uint64_t>(s.size()));
}

/// printf-style text; the knd messages are built with it and then logged as literal text.
hl::String kndFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Logs "KND: <message>." as an error and answers false.
HL_API bool kndError(const hl::String& message);
/// Logs the message as a warning, literally (never as a format).
HL_API void kndWarning(const hl::String& message);
/// The JSON kind of a value as messages name it: "null", "object", "array", "string",
/// "boolean", "number" or "discarded".
const char* kndKind(const Json& value);

/// Removes comments and makes strings valid JSON: outside strings "//" runs to the line end and
/// "/* */" is dropped; inside strings a backslash escapes the next byte, a line break becomes
/// the new-line escape and every other control byte a space. UTF-8 bytes are kept.
HL_API hl::String prepareKndText(const hl::String& text);
/// Prepares and parses a document; on a parse error answers false with the parser's message.
HL_API bool parseKndJson(const hl::String& text, Json& out, hl::String& error);

/// Reads a "label" or "help" object into the map; members stored before a bad one stay.
HL_API bool parseLanguageMap(LocalizedTexts& target, const Json& value);
/// result = def; then the member's number when it holds one (answers true).
HL_API bool numberMember(const Json& object, const char* key, double& result, double def);

/// The member of an object, or null when the value is no object or lacks it.
const Json* member(const Json& object, const char* key);
/// A string member's text, else empty.
hl::String stringMember(const Json& object, const char* key);

}  // namespace hl::korvel_sdk::impl
