/*
 * Turns knd text into a JSON tree and gives the knd readers shared access to its members and to
 * the log. parseKndJson cleans the text with prepareKndText before the JSON library sees it. The
 * typed readers numberMember and stringMember build on member and answer a missing or wrongly
 * typed value with a default instead of an error.
 */
#include "knd_common.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "hl/comment_strip.h"
#include "hl/log.h"

namespace hl::korvel_sdk::impl {

hl::String kndFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const hl::String text = hl::String::formatv(format, args);
    va_end(args);
    return text;
}

bool kndError(const hl::String& message) {
    hl::logError("KND: %s.", message.buf());
    return false;
}

void kndWarning(const hl::String& message) { hl::logWarning("%s", message.buf()); }

const char* kndKind(const Json& value) { return value.type_name(); }

hl::String prepareKndText(const hl::String& text) {
    // Escapes are honoured so that an escaped quote stays inside its string.
    const std::string out = hl::impl::stripComments(text.buf(), text.len(), {true, false});
    return hl::String(out.data(), static_cast<uint64_t>(out.size()));
}

bool parseKndJson(const hl::String& text, Json& out, hl::String& error) {
    const hl::String prepared = prepareKndText(text);
    const char* s = prepared.buf();
    // The length is taken up to the first zero byte, so anything after one is not parsed. With
    // exceptions off, a failure shows as a discarded value.
    out = Json::parse(s, s + std::char_traits<char>::length(s), nullptr, false);
    if (out.is_discarded()) {
        // Parse again with exceptions only to obtain the parser's own message.
        try {
            const Json again = Json::parse(s, s + std::char_traits<char>::length(s));
            error = hl::String("parse error");
        } catch (const Json::exception& e) {
            error = hl::String(e.what());
        }
        return false;
    }
    return true;
}

bool parseLanguageMap(LocalizedTexts& target, const Json& value) {
    if (!value.is_object()) return false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // One value that is not a string fails the whole map, whatever the language key.
        if (!it.value().is_string()) return false;
        target.set(hl::String(it.key().c_str()), textOf(it.value().get_ref<const std::string&>()));
    }
    return true;
}

bool numberMember(const Json& object, const char* key, double& result, double def) {
    // Set first, so the caller has a usable value even when the answer is false.
    result = def;
    const Json* m = member(object, key);
    if (!m || !m->is_number()) return false;
    result = m->get<double>();
    return true;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer leads into the object and holds only while that member stays in place.
    return it == object.end() ? nullptr : &*it;
}

hl::String stringMember(const Json& object, const char* key) {
    const Json* m = member(object, key);
    if (!m || !m->is_string()) return hl::String();
    return textOf(m->get_ref<const std::string&>());
}

}  // namespace hl::korvel_sdk::impl
