#include "korvel_sdk/lib_info.h"

#include "korvel_sdk/scene.h"

namespace hl::korvel_sdk {

using hl::String;

bool LibInfo::load(String path) { return m_ptr && m_ptr->load(path); }
bool LibInfo::ok() const { return m_ptr && m_ptr->ok(); }
String LibInfo::status() const { return m_ptr ? m_ptr->status() : String(); }
String LibInfo::summary(const Scene& scene) const {
    return m_ptr ? m_ptr->summary(const_cast<interfaces::IScene*>(scene.impl())) : String();
}

#define HL_KORVEL_LIB_TEXT(Name) \
    String LibInfo::Name() const { return m_ptr ? m_ptr->Name() : String(); }
HL_KORVEL_LIB_TEXT(name)
HL_KORVEL_LIB_TEXT(author)
HL_KORVEL_LIB_TEXT(description)
HL_KORVEL_LIB_TEXT(url)
HL_KORVEL_LIB_TEXT(prefix)
HL_KORVEL_LIB_TEXT(version)
HL_KORVEL_LIB_TEXT(sdkVersion)
HL_KORVEL_LIB_TEXT(id)
HL_KORVEL_LIB_TEXT(file)
HL_KORVEL_LIB_TEXT(libPath)
HL_KORVEL_LIB_TEXT(libHash)
HL_KORVEL_LIB_TEXT(kndText)
HL_KORVEL_LIB_TEXT(svgIcon)
#undef HL_KORVEL_LIB_TEXT

Svg LibInfo::renderSvg(int width, int height, unsigned int bg, bool bgr) const {
    return m_ptr ? Svg(m_ptr->renderSvg(width, height, bg, bgr))
                 : Svg(static_cast<interfaces::ISvg*>(nullptr));
}

}  // namespace hl::korvel_sdk
