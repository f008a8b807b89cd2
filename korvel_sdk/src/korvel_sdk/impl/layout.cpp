/*
 * Builds the tree of editor layout items and manages its lifetime by reference count. The add
 * functions create an item with a count of 1 and hand that reference to the parent, which drops it
 * in its destructor, so releasing the root releases the tree below it. Pointers they return are
 * borrowed from the parent.
 */
#include "layout.h"

#include "attr_info.h"
#include "input.h"

namespace hl::korvel_sdk::impl {

namespace {
std::atomic<int64_t> g_liveLayouts{0};
}

int64_t Layout::liveCount() { return g_liveLayouts.load(); }

void Layout::incRef() { m_refs.fetch_add(1); }

// fetch_sub returns the count before the drop, so exactly one caller sees 1 and deletes, even when
// threads release together.
void Layout::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

Layout::~Layout() {
    for (Layout* child : m_children) child->decRef();
    g_liveLayouts.fetch_sub(1);
}

hl::String Layout::label(hl::String language) const { return localizedText(m_labels, language); }

interfaces::ILayout* Layout::layout(uint64_t index) const {
    return index < m_children.size() ? m_children[index] : nullptr;
}

Layout* Layout::create(LayoutType kind, hl::String name, hl::String path, TextMap labels,
                       AttrType attrType, AttrType arrayType) {
    auto* item = new Layout();
    g_liveLayouts.fetch_add(1);
    item->m_kind = kind;
    item->m_name = name;
    // Every element of an array shares the layout of its first one.
    static const hl::String first("[0]"), any("[*]"), en("en");
    // "stops[0].color" becomes "stops[*].color", while "[10]" does not match.
    item->m_path = path.replace(first, any);
    item->m_labels.swap(labels);
    item->m_attrType = attrType;
    item->m_arrayType = arrayType;
    // An "en" label that is present but empty is replaced too.
    const auto* e = item->m_labels.find(en);
    if (!e || e->value.isEmpty()) item->m_labels.set(en, name.titleCased(true));
    return item;
}

Layout* Layout::createRoot() {
    Layout* root = create(LayoutType::Layout, hl::String("layout"), hl::String(), TextMap(),
                          AttrType::Null, AttrType::Null);
    // The first holder's incRef makes this 1. A decRef before that would go from 0 to -1 and
    // delete nothing.
    root->m_refs.store(0);
    return root;
}

// Takes over the caller's reference without an incRef. With no parent the child is released here,
// so callers need no cleanup.
Layout* Layout::append(Layout* parent, Layout* child) {
    if (!parent) {
        child->decRef();
        return nullptr;
    }
    parent->m_children.push_back(child);
    return child;
}

Layout* Layout::addHeader(Layout* parent, hl::String text, TextMap labels) {
    return append(parent, create(LayoutType::Header, text, hl::String(), labels, AttrType::Null,
                                 AttrType::Null));
}

Layout* Layout::addInput(Layout* parent, Input* input) {
    if (!input || !input->attrInfo()) return nullptr;
    LayoutType kind = LayoutType::Input;
    if (input->isObject()) {
        kind = LayoutType::Object;
    } else if (input->isObjectArray()) {
        kind = LayoutType::ObjectArray;
    }
    const auto* info = static_cast<const AttrInfo*>(input->attrInfo());
    return append(parent, create(kind, input->name(), input->path(), info->labels.map(),
                                 input->type(), input->arrayType()));
}

Layout* Layout::addSeparator(Layout* parent) {
    return append(parent, create(LayoutType::Separator, hl::String(), hl::String(), TextMap(),
                                 AttrType::Null, AttrType::Null));
}

}  // namespace hl::korvel_sdk::impl
