#include "korvel_sdk/layout.h"

namespace hl::korvel_sdk {

LayoutType Layout::type() const { return m_ptr ? m_ptr->type() : LayoutType::Invalid; }
hl::String Layout::name() const { return m_ptr ? m_ptr->name() : hl::String(); }
hl::String Layout::path() const { return m_ptr ? m_ptr->path() : hl::String(); }
hl::String Layout::label(hl::String language) const {
    return m_ptr ? m_ptr->label(language) : hl::String();
}
bool Layout::expand() const { return m_ptr ? m_ptr->expand() : true; }
AttrType Layout::attrType() const { return m_ptr ? m_ptr->attrType() : AttrType::Null; }
AttrType Layout::arrayType() const { return m_ptr ? m_ptr->arrayType() : AttrType::Null; }
uint64_t Layout::layoutCount() const { return m_ptr ? m_ptr->layoutCount() : 0; }
Layout Layout::layout(uint64_t index) const {
    return m_ptr ? Layout(m_ptr->layout(index)) : Layout();
}
LayoutVector Layout::layouts() const {
    LayoutVector out;
    for (uint64_t i = 0; m_ptr && i < m_ptr->layoutCount(); ++i) out.push_back(m_ptr->layout(i));
    return out;
}
bool Layout::isInvalid() const { return m_ptr && m_ptr->isInvalid(); }
bool Layout::isLayout() const { return m_ptr && m_ptr->isLayout(); }
bool Layout::isHeader() const { return m_ptr && m_ptr->isHeader(); }
bool Layout::isInput() const { return m_ptr && m_ptr->isInput(); }
bool Layout::isObject() const { return m_ptr && m_ptr->isObject(); }
bool Layout::isObjectArray() const { return m_ptr && m_ptr->isObjectArray(); }
bool Layout::isSeparator() const { return m_ptr && m_ptr->isSeparator(); }

}  // namespace hl::korvel_sdk
