#pragma once

#include <cstdint>
#include <optional>

#include "hl/export.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/handle_vectors.h"

namespace hl::korvel_sdk {

// ---- The Vulkan loader gate and the window-surface probe ----
// Nothing links against the Vulkan loader: programs start on machines without one, and no Vulkan
// entry point is reached before the loader library has been opened.

/// Opens the Vulkan loader library once per process ("libvulkan.so.1", or the library that
/// KORVEL_VULKAN_LOADER names). With `load` false only reports whether it is open. A failed
/// attempt leaves one message, "Failed to load <library>: <reason>".
HL_API bool loadVulkanLoader(bool load);
/// A function of the opened loader library (vkGetInstanceProcAddr, for callers that load the
/// rest through it); null before the loader is open or when it lacks the name.
HL_API void* vulkanLoaderSymbol(const char* name);
/// A copy of the last failed attempt's messages.
HL_API hl::StringVector vulkanLoaderMessages();

/// Whether a Vulkan window surface can be made: the loader opens, GLFW initialises, reports
/// Vulkan support and requires "VK_KHR_surface". On false `error` says why; it is written only
/// then. The first success is remembered; GLFW stays initialised for the window that follows.
HL_API bool checkGlfwVulkan(hl::String& error);
/// The instance extensions GLFW required in the latest probe that asked (a copy).
HL_API hl::StringVector requiredGlfwExtensions();
/// GLFW's error callback while a probe runs: standard error and the log.
HL_API void reportGlfwError(int code, const char* text);

// ---- The device inventory: a snapshot of the machine's Vulkan layers, extensions, device
// groups, devices and queue families, with the best device chosen for rendering ----

class IVulkanInfo : public hl::IRefCounted {};
class IDeviceGroup : public hl::IRefCounted {};
class IPhysicalDevice : public hl::IRefCounted {};
class IQueueFamily : public hl::IRefCounted {};
class IExtensionProperty : public hl::IRefCounted {};
class ILayerProperty : public hl::IRefCounted {};

/// "null" for an absent value, else its decimal digits (or "true"/"false").
HL_API hl::String formatOrNull(std::optional<uint32_t> value);
HL_API hl::String formatOrNull(std::optional<bool> value);

class HL_API QueueFamily : public hl::RefersTo<IQueueFamily> {
public:
    QueueFamily() = default;
    QueueFamily(IQueueFamily* p) : RefersTo(p) {}  // NOLINT: handles wrap their objects
    std::optional<uint32_t> index() const;
    hl::String report(hl::String prefix) const;
};

class HL_API ExtensionProperty : public hl::RefersTo<IExtensionProperty> {
public:
    ExtensionProperty() = default;
    ExtensionProperty(IExtensionProperty* p) : RefersTo(p) {}  // NOLINT
    /// One line, without a line feed.
    hl::String report(hl::String prefix) const;
};

class HL_API LayerProperty : public hl::RefersTo<ILayerProperty> {
public:
    LayerProperty() = default;
    LayerProperty(ILayerProperty* p) : RefersTo(p) {}  // NOLINT
    /// One line, without a line feed.
    hl::String report(hl::String prefix) const;
};

using QueueFamilyVector = HandleVector<QueueFamily>;
using ExtensionPropertyVector = HandleVector<ExtensionProperty>;
using LayerPropertyVector = HandleVector<LayerProperty>;

class HL_API PhysicalDevice : public hl::RefersTo<IPhysicalDevice> {
public:
    PhysicalDevice() = default;
    PhysicalDevice(IPhysicalDevice* p) : RefersTo(p) {}  // NOLINT
    std::optional<uint32_t> index() const;
    bool isDiscrete() const;
    /// The family chosen for graphics and compute work; empty when none qualifies.
    QueueFamily graphicsQueue() const;
    /// The family chosen for compute-only work; empty when none qualifies.
    QueueFamily computeQueue() const;
    /// "<name> <whole GiB>GB", or "No suitable GPU found." for a device without a name.
    hl::String description() const;
    hl::String report(hl::String prefix) const;
};

using PhysicalDeviceVector = HandleVector<PhysicalDevice>;

class HL_API DeviceGroup : public hl::RefersTo<IDeviceGroup> {
public:
    DeviceGroup() = default;
    DeviceGroup(IDeviceGroup* p) : RefersTo(p) {}  // NOLINT
    std::optional<uint32_t> index() const;
    /// The group's highest-scoring device; empty when every device scores 0.
    PhysicalDevice bestDevice() const;
    hl::String report(hl::String prefix) const;
};

using DeviceGroupVector = HandleVector<DeviceGroup>;

class HL_API VulkanInfo : public hl::RefersTo<IVulkanInfo> {
public:
    /// Opens the loader, creates an instance of its own and enumerates; never throws. Failures
    /// become texts in `messages`, and what was complete before them is kept.
    VulkanInfo();
    explicit VulkanInfo(IVulkanInfo* p) : RefersTo(p) {}
    /// The highest-scoring device group; empty when none scores above 0.
    DeviceGroup bestGroup() const;
    /// Whether the best group's best device has a graphics-and-compute queue family.
    bool hasGraphicsQueue() const;
    /// Every device's description, the best device's first, joined with ", ".
    hl::String bestDeviceText() const;
    /// The inventory's own list of failure texts (shared, not a copy).
    hl::StringVector messages() const;
    hl::String report(hl::String prefix) const;
};

}  // namespace hl::korvel_sdk
