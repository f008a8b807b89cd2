#include "knd_common.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "hl/log.h"

namespace hl::korvel_sdk::impl {

hl::String kndFormat(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return hl::String();
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        return hl::String(small, static_cast<uint64_t>(n));
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    return hl::String(big.data(), static_cast<uint64_t>(n));
}

bool kndError(const hl::String& message) {
    hl::logError("KND: %s.", message.buf());
    return false;
}

void kndWarning(const hl::String& message) { hl::logWarning("%s", message.buf()); }

const char* kndKind(const Json& value) { return value.type_name(); }

hl::String prepareKndText(const hl::String& text) {
    const char* s = text.buf();
    const size_t n = std::char_traits<char>::length(s);
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '"') {
            out.push_back(c);
            ++i;
            while (i < n && s[i] != '"') {
                const auto b = static_cast<unsigned char>(s[i]);
                if (b == '\r' || b == '\n') {
                    out += "\\n";
                    i += (b == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
                    continue;
                }
                if (b == '\\' && i + 1 < n) {
                    // An escape: the next byte belongs to it, so an escaped quote stays inside.
                    const auto e = static_cast<unsigned char>(s[i + 1]);
                    if (e == '\r' || e == '\n') {
                        out += "\\n";
                        i += (e == '\r' && i + 2 < n && s[i + 2] == '\n') ? 3 : 2;
                        continue;
                    }
                    out.push_back('\\');
                    out.push_back(e < 32 || e == 127 ? ' ' : static_cast<char>(e));
                    i += 2;
                    continue;
                }
                out.push_back(b < 32 || b == 127 ? ' ' : static_cast<char>(b));
                ++i;
            }
            if (i < n) out.push_back(s[i++]);
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            i += 2;
            while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t close = std::string_view(s, n).find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return hl::String(out.data(), static_cast<uint64_t>(out.size()));
}

bool parseKndJson(const hl::String& text, Json& out, hl::String& error) {
    const hl::String prepared = prepareKndText(text);
    const char* s = prepared.buf();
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
        if (!it.value().is_string()) return false;
        target.set(hl::String(it.key().c_str()), textOf(it.value().get_ref<const std::string&>()));
    }
    return true;
}

bool numberMember(const Json& object, const char* key, double& result, double def) {
    result = def;
    const Json* m = member(object, key);
    if (!m || !m->is_number()) return false;
    result = m->get<double>();
    return true;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

hl::String stringMember(const Json& object, const char* key) {
    const Json* m = member(object, key);
    if (!m || !m->is_string()) return hl::String();
    return textOf(m->get_ref<const std::string&>());
}

}  // namespace hl::korvel_sdk::impl
