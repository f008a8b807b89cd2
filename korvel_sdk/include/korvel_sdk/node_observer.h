#pragma once

#include "hl/export.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

namespace interfaces {
class IInput;
class INode;
}  // namespace interfaces

/// Told of changes to one node. Callbacks run synchronously on the editing thread while the
/// node's observer lock is held; they may subscribe and unsubscribe (themselves or others).
class HL_API NodeObserver {
public:
    virtual void onRemoved(interfaces::INode* node) { (void)node; }
    virtual void onRenamed(interfaces::INode* node, hl::String oldName) {
        (void)node;
        (void)oldName;
    }
    virtual void onConverted(interfaces::INode* node, interfaces::INode* replacement) {
        (void)node;
        (void)replacement;
    }
    virtual void onInputChanged(interfaces::INode* node, interfaces::IInput* input) {
        (void)node;
        (void)input;
    }
    virtual void onInputConnected(interfaces::INode* node, interfaces::IInput* input) {
        (void)node;
        (void)input;
    }
    virtual ~NodeObserver() = default;
};

}  // namespace hl::korvel_sdk
