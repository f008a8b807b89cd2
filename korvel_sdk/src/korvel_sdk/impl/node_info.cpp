#include "node_info.h"

#include <cstdlib>

#include "hl/log.h"
#include "input.h"

namespace hl::korvel_sdk {

namespace node_info {

namespace {

// The destructor sits in front of the record, in a slot as wide as the strictest alignment, so
// one Free serves every record whatever name it is exported under.
struct alignas(std::max_align_t) Header {
    Destroy destroy;
};

Header* headerOf(void* record) { return static_cast<Header*>(record) - 1; }

}  // namespace

interfaces::IInput* findInputEntry(interfaces::INode* node, const hl::String& name, AttrType type,
                                   bool& isUvCoord) {
    isUvCoord = false;
    auto* in = static_cast<impl::Input*>(node->inputAt(name));
    if (!in) {
        hl::logError("Input '%s' not found on node '%s'.", name.buf(), node->name().buf());
        return nullptr;
    }
    if (in->type() != type) {
        hl::logError("Input '%s' is of type %s, not %s.", in->path().buf(), in->typeString().buf(),
                     attrTypeName(type));
        return nullptr;
    }
    isUvCoord = in->name() == hl::String("uvCoord");
    return in;
}

interfaces::IOutput* findOutputEntry(interfaces::INode* node, const hl::String& name) {
    // output() would log a message of its own for a missing name.
    if (!node->hasOutput(name, AttrType::Null)) {
        hl::logError("Output '%s' not found on node '%s'.", name.buf(), node->name().buf());
        return nullptr;
    }
    return node->output(name);
}

void initFailed(const hl::String& name) { hl::logWarning("nodeInit() failed for %s", name.buf()); }

void prepFailed(const hl::String& name) { hl::logWarning("nodePrep() failed for %s", name.buf()); }

void prepNullInput(const hl::String& name) {
    hl::logError("Cannot prep '%s' due to null input.", name.buf());
    prepFailed(name);
}

bool checkNodeAndData(const interfaces::INode* node, const void* data, const char* step) {
    if (!node) {
        hl::logError("Null node passed to %s.", step);
        return false;
    }
    if (!data) {
        hl::logError("Null data passed to %s.", step);
        return false;
    }
    return true;
}

void* allocate(std::size_t size, Destroy destroy) {
    void* block = std::calloc(1, sizeof(Header) + size);
    if (!block) return nullptr;
    auto* header = static_cast<Header*>(block);
    header->destroy = destroy;
    return header + 1;
}

void release(void* record) {
    if (!record) return;
    Header* header = headerOf(record);
    header->destroy(record);
    std::free(header);
}

}  // namespace node_info

bool freeNodeInfo(void** userData) {
    if (!userData) return true;
    node_info::release(*userData);
    *userData = nullptr;
    return true;
}

}  // namespace hl::korvel_sdk
