/*
 * Forwards each query to the item the handle refers to. A handle without an item answers -1 for
 * numbers and empty text for strings, so isValid() is what tells a real -1 apart.
 */
#include "korvel_sdk/enum_item.h"

namespace hl::korvel_sdk {

int64_t EnumItem::index() const { return m_ptr ? m_ptr->index() : -1; }
bool EnumItem::isValid() const { return m_ptr && m_ptr->isValid(); }
int64_t EnumItem::intValue() const { return m_ptr ? m_ptr->intValue() : -1; }
double EnumItem::realValue() const { return m_ptr ? m_ptr->realValue() : -1.0; }
hl::String EnumItem::strValue() const { return m_ptr ? m_ptr->strValue() : hl::String(); }
hl::String EnumItem::label(hl::String language) const {
    return m_ptr ? m_ptr->label(language) : hl::String();
}
hl::String EnumItem::help(hl::String language) const {
    return m_ptr ? m_ptr->help(language) : hl::String();
}

}  // namespace hl::korvel_sdk
