#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "output.h"

namespace hl::korvel_sdk::impl {

void Input::disconnectQuietly() {
    if (Output* out = m_output) {
        m_output = nullptr;
        if (out->removeInput(this)) decRef();
    }
    if (m_value.type == AttrType::Array || m_value.type == AttrType::Object)
        for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->disconnectQuietly();
}

}  // namespace hl::korvel_sdk::impl
