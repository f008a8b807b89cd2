#pragma once

#include <atomic>

#include "hl/vector.h"
#include "korvel_sdk/interfaces/i_layout.h"
#include "localized_texts.h"

namespace hl::korvel_sdk::impl {

class Input;

/// One item of a node type's editor layout. Each child holds one counted reference.
class HL_API Layout : public interfaces::ILayout {
public:
    void incRef() override;
    void decRef() override;

    LayoutType type() const override { return m_kind; }
    hl::String name() const override { return m_name; }
    hl::String path() const override { return m_path; }
    hl::String label(hl::String language) const override;
    bool expand() const override { return m_expand; }
    AttrType attrType() const override { return m_attrType; }
    AttrType arrayType() const override { return m_arrayType; }
    uint64_t layoutCount() const override { return m_children.size(); }
    interfaces::ILayout* layout(uint64_t index) const override;
    bool isInvalid() const override { return m_kind == LayoutType::Invalid; }
    bool isLayout() const override { return m_kind == LayoutType::Layout; }
    bool isHeader() const override { return m_kind == LayoutType::Header; }
    bool isInput() const override { return m_kind == LayoutType::Input; }
    bool isObject() const override { return m_kind == LayoutType::Object; }
    bool isObjectArray() const override { return m_kind == LayoutType::ObjectArray; }
    bool isSeparator() const override { return m_kind == LayoutType::Separator; }

    /// A new item with a count of 1; the "en" label defaults to the name title-cased.
    static Layout* create(LayoutType kind, hl::String name, hl::String path, TextMap labels,
                          AttrType attrType, AttrType arrayType);
    /// A new root group named "layout", with a count of 0 (its first holder owns it).
    static Layout* createRoot();
    /// Appends a header; the parent keeps its reference.
    static Layout* addHeader(Layout* parent, hl::String text, TextMap labels);
    /// Appends an item for the input; null when the input has no definition.
    static Layout* addInput(Layout* parent, Input* input);
    static Layout* addSeparator(Layout* parent);
    /// Whether editors show the group or header open (the definition reader sets it).
    void setExpand(bool expand) { m_expand = expand; }

    /// Current count; for tests and diagnostics only.
    int32_t refCount() const { return m_refs.load(); }
    /// Live layout items in the process; for tests and diagnostics.
    static int64_t liveCount();

protected:
    ~Layout() override;

private:
    Layout() = default;
    static Layout* append(Layout* parent, Layout* child);

    std::atomic<int32_t> m_refs{1};
    LayoutType m_kind = LayoutType::Invalid;
    hl::String m_name;
    hl::String m_path;
    TextMap m_labels;
    bool m_expand = true;
    AttrType m_attrType = AttrType::Null;
    AttrType m_arrayType = AttrType::Null;
    hl::ds::Vector<Layout*> m_children;
};

}  // namespace hl::korvel_sdk::impl
