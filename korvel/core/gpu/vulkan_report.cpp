/*
 * Turns a finished inventory into indented plain text. VulkanInfo::report calls the report of each
 * group, which calls that of its devices, which list their extensions and queue families; each
 * level passes a longer prefix down. An empty handle yields an empty string. Values come from the
 * stored fields, and scores and descriptions are worked out again from them.
 */
#include "korvel/core/gpu/vulkan_inventory.h"

namespace hl::korvel_sdk {

using impl::self;

namespace {

void line(hl::String& out, const hl::String& text) {
    out += text;
    out += '\n';
}

// The label column is 27 wide because the longest label, supportsComputeAndGraphics: with its
// colon, has exactly 27 characters. A longer label would not be cut but would push its value out
// of line.
hl::String field(const hl::String& prefix, const char* label, const hl::String& value) {
    return hl::String::format("%s  %-27s %s", prefix.buf(), label, value.buf());
}

int wholeGiB(uint64_t bytes) { return static_cast<int>(static_cast<uint32_t>(bytes >> 30)); }

}  // namespace

// The index is printed as text, not with %d, so that an unset one can appear as null. Names longer
// than 44 characters are kept whole and shift the version to the right.
hl::String ExtensionProperty::report(hl::String prefix) const {
    const impl::ExtensionProperty* e = self(*this);
    if (!e) return hl::String();
    return hl::String::format("%s%-5s%-44s specVersion=%s", prefix.buf(),
                              formatOrNull(e->index).buf(), e->name.buf(),
                              formatOrNull(e->specVersion).buf());
}

hl::String LayerProperty::report(hl::String prefix) const {
    const impl::LayerProperty* l = self(*this);
    if (!l) return hl::String();
    return hl::String::format("%s%-5s%-44s specVersion=%s implementationVersion=%s",
                              prefix.buf(), formatOrNull(l->index).buf(), l->name.buf(),
                              formatOrNull(l->specVersion).buf(),
                              formatOrNull(l->implementationVersion).buf());
}

// The text already ends in a newline. PhysicalDevice::report adds another through line(), which
// puts an empty line after each family.
hl::String QueueFamily::report(hl::String prefix) const {
    const impl::QueueFamily* q = self(*this);
    if (!q) return hl::String();
    hl::String out;
    line(out, hl::String::format("%sindex %s (score %d)", prefix.buf(), formatOrNull(q->index).buf(),
                                 static_cast<int>(q->score())));
    out += '\n';
    line(out, field(prefix, "supportsGraphics:", formatOrNull(q->supportsGraphics)));
    line(out, field(prefix, "supportsCompute:", formatOrNull(q->supportsCompute)));
    line(out, field(prefix, "supportsTransfer:", formatOrNull(q->supportsTransfer)));
    line(out, field(prefix, "supportsSparseBinding:", formatOrNull(q->supportsSparseBinding)));
    line(out, field(prefix, "supportsProtected:", formatOrNull(q->supportsProtected)));
    line(out, field(prefix, "supportsComputeAndGraphics:",
                    formatOrNull(std::optional<bool>(q->supportsComputeAndGraphics))));
    // Wrapped in an optional only to go through the same formatter as the other flags; these two
    // are plain bools and never print null.
    line(out, field(prefix, "supportsComputeOnly:",
                    formatOrNull(std::optional<bool>(q->supportsComputeOnly))));
    line(out, field(prefix, "queueCount:", formatOrNull(q->queueCount)));
    line(out, field(prefix, "timestampValidBits:", formatOrNull(q->timestampValidBits)));
    return out;
}

hl::String PhysicalDevice::report(hl::String prefix) const {
    const impl::PhysicalDevice* d = self(*this);
    if (!d) return hl::String();
    hl::String out;
    // A score of 0 marks a device that cannot be chosen as best: either its type does not count or
    // it has less than 1 GiB of device-local memory.
    line(out, hl::String::format("%sdevice %s (score %d)", prefix.buf(),
                                 formatOrNull(d->index).buf(), static_cast<int>(d->score())));
    out += '\n';
    line(out, field(prefix, "apiVersion:", formatOrNull(d->apiVersion)));
    line(out, field(prefix, "driverVersion:", formatOrNull(d->driverVersion)));
    line(out, field(prefix, "vendorID:", formatOrNull(d->vendorID)));
    line(out, field(prefix, "deviceID:", formatOrNull(d->deviceID)));
    line(out, field(prefix, "deviceType:", d->deviceType));
    line(out, field(prefix, "deviceName:", d->deviceName));
    line(out, field(prefix, "description:", d->description()));
    line(out, field(prefix, "pipelineCacheUUID:", d->pipelineCacheUUID));
    line(out, field(prefix, "deviceLocalMemorySize:",
                    hl::String::format("%d GB (%llu)", wholeGiB(d->deviceLocalMemorySize),
                                       static_cast<unsigned long long>(d->deviceLocalMemorySize))));
    // The chosen queues appear by index only; their details stand in the family list below. With
    // no such family the handle is empty, its index() is unset and the line reads null.
    line(out, field(prefix, "computeAndGraphicsQueue:",
                    formatOrNull(d->computeAndGraphicsQueue.index())));
    line(out, field(prefix, "computeOnlyQueue:", formatOrNull(d->computeOnlyQueue.index())));
    out += '\n';
    line(out, hl::String::format("%s  %d extension properties:", prefix.buf(),
                                 static_cast<int>(d->extensions.size())));
    out += '\n';
    const hl::String inner = prefix + "    ";
    for (const ExtensionProperty& e : d->extensions) line(out, e.report(inner));
    out += '\n';
    line(out, hl::String::format("%s  %d queue families:", prefix.buf(),
                                 static_cast<int>(d->queueFamilies.size())));
    out += '\n';
    for (const QueueFamily& q : d->queueFamilies) line(out, q.report(inner));
    return out;
}

hl::String DeviceGroup::report(hl::String prefix) const {
    const impl::DeviceGroup* g = self(*this);
    if (!g) return hl::String();
    hl::String out;
    line(out, hl::String::format("%sgroup %s (score %d)", prefix.buf(), formatOrNull(g->index).buf(),
                                 static_cast<int>(g->score())));
    for (const PhysicalDevice& d : g->devices) {
        out += '\n';
        // Appended without line(), since a device report already ends in a newline.
        out += d.report(prefix + "  ");
    }
    return out;
}

// Failures during the build are not part of this text; they have to be read through messages().
// After a failed build the headings are still printed, with nothing below those whose lists stayed
// empty.
hl::String VulkanInfo::report(hl::String prefix) const {
    const impl::VulkanInfo* v = self(*this);
    if (!v) return hl::String();
    const hl::String inner = prefix + "  ";
    hl::String out;
    line(out, prefix + "layer properties:");
    out += '\n';
    for (const LayerProperty& l : v->layers) line(out, l.report(inner));
    out += '\n';
    line(out, prefix + "global extension properties:");
    out += '\n';
    for (const ExtensionProperty& e : v->instanceExtensions) line(out, e.report(inner));
    out += '\n';
    line(out, prefix + "device groups:");
    for (const DeviceGroup& g : v->groups) {
        out += '\n';
        line(out, g.report(inner));
    }
    return out;
}

}  // namespace hl::korvel_sdk
