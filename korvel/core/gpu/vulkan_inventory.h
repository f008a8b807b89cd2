/*
 * Declares the counted objects behind the public Vulkan handles: a VulkanInfo holds groups, a
 * group holds its devices, and a device holds its extensions and queue families. The constructors
 * read everything from the driver into plain fields, so later readers such as scores and reports
 * make no further Vulkan calls. The self() overloads lead from a public handle back to the object
 * declared here.
 */
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_sdk::impl {

/// Reference counting for the inventory's objects.
template <class Interface>
class Counted : public Interface {
public:
    void incRef() override { refs_.fetch_add(1); }
    // fetch_sub returns the count before the subtraction, so just the caller that saw 1 deletes.
    // The interface destructor is virtual, so the delete reaches the derived class.
    void decRef() override {
        if (refs_.fetch_sub(1) == 1) delete this;
    }

protected:
    ~Counted() override = default;

private:
    // A new object starts with no references: the first incRef makes the count 1, and the matching
    // decRef deletes the object.
    std::atomic<int32_t> refs_{0};
};

/// The Vulkan calls the inventory makes: taken from the loader library, or a synthetic machine
/// in the tests.
struct VulkanCalls {
    PFN_vkCreateInstance createInstance = nullptr;
    // The one pointer that is checked for null before its call; the inventory calls the others
    // unchecked.
    PFN_vkDestroyInstance destroyInstance = nullptr;
    PFN_vkEnumerateInstanceExtensionProperties enumerateInstanceExtensionProperties = nullptr;
    PFN_vkEnumerateInstanceLayerProperties enumerateInstanceLayerProperties = nullptr;
    PFN_vkEnumeratePhysicalDeviceGroups enumeratePhysicalDeviceGroups = nullptr;
    PFN_vkGetPhysicalDeviceProperties getPhysicalDeviceProperties = nullptr;
    PFN_vkEnumerateDeviceExtensionProperties enumerateDeviceExtensionProperties = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties getPhysicalDeviceQueueFamilyProperties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties getPhysicalDeviceMemoryProperties = nullptr;
};

class QueueFamily : public Counted<IQueueFamily> {
public:
    QueueFamily(uint32_t k, const VkQueueFamilyProperties& p);
    uint32_t score() const;

    std::optional<uint32_t> index;
    std::optional<bool> supportsGraphics, supportsCompute, supportsTransfer, supportsSparseBinding,
        supportsProtected;
    bool supportsComputeAndGraphics = false;
    bool supportsComputeOnly = false;
    std::optional<uint32_t> queueCount;
    // Vulkan reports 0 here for a family without timestamp support.
    std::optional<uint32_t> timestampValidBits;
};

class ExtensionProperty : public Counted<IExtensionProperty> {
public:
    ExtensionProperty(uint32_t i, const VkExtensionProperties& p);
    std::optional<uint32_t> index;
    hl::String name;
    std::optional<uint32_t> specVersion;
};

class LayerProperty : public Counted<ILayerProperty> {
public:
    LayerProperty(uint32_t i, const VkLayerProperties& p);
    std::optional<uint32_t> index;
    hl::String name;
    std::optional<uint32_t> specVersion;
    std::optional<uint32_t> implementationVersion;
};

// A snapshot of one device. The Vulkan handle is used during construction and not kept, so the
// object holds no driver resource of its own.
class PhysicalDevice : public Counted<IPhysicalDevice> {
public:
    /// Reads the device through `calls`; throws a Vulkan error when an enumeration fails.
    PhysicalDevice(uint32_t j, VkPhysicalDevice handle, const VulkanCalls& calls);
    uint32_t score() const;
    hl::String description() const;

    std::optional<uint32_t> index;
    std::optional<uint32_t> apiVersion, driverVersion, vendorID, deviceID;
    hl::String deviceType;
    hl::String deviceName;
    hl::String pipelineCacheUUID;
    // Bytes, summed over the device-local heaps; scores and texts use it in whole GiB, rounded
    // down.
    uint64_t deviceLocalMemorySize = 0;
    korvel_sdk::ExtensionPropertyVector extensions;
    korvel_sdk::QueueFamilyVector queueFamilies;
    korvel_sdk::QueueFamily computeAndGraphicsQueue;
    korvel_sdk::QueueFamily computeOnlyQueue;
    // At most one of these is true; all stay false for a device type outside the five known ones.
    bool isOther = false, isIntegrated = false, isDiscrete = false, isVirtual = false,
         isCpu = false;
    /// Discrete GPUs score; CPU devices too when KORVEL_VULKAN_ALLOW_CPU was "1" at build time.
    bool scored = false;
};

class DeviceGroup : public Counted<IDeviceGroup> {
public:
    DeviceGroup(uint32_t i, const VkPhysicalDeviceGroupProperties& p, const VulkanCalls& calls);
    uint32_t score() const;

    std::optional<uint32_t> index;
    korvel_sdk::PhysicalDeviceVector devices;
    korvel_sdk::PhysicalDevice bestDevice;
};

class VulkanInfo : public Counted<IVulkanInfo> {
public:
    /// Builds from the machine's loader library, or from `synthetic` when given.
    explicit VulkanInfo(const VulkanCalls* synthetic = nullptr);
    ~VulkanInfo() override;

    korvel_sdk::DeviceGroup bestGroup() const;
    hl::StringVector deviceTexts() const;

    hl::StringVector messages;
    // May be empty or cut short after a failed build, so an empty list should be read together
    // with messages.
    korvel_sdk::DeviceGroupVector groups;
    korvel_sdk::ExtensionPropertyVector instanceExtensions;
    korvel_sdk::LayerPropertyVector layers;

private:
    struct Loader;
    void build(const VulkanCalls* synthetic);

    // Null when a synthetic table is in use. Otherwise it must outlive instance_, because the
    // pointers in calls_ lead into its library.
    std::unique_ptr<Loader> loader_;
    VkInstance instance_ = VK_NULL_HANDLE;
    VulkanCalls calls_;
};

/// The objects behind handles (null for an empty handle).
inline const VulkanInfo* self(const korvel_sdk::VulkanInfo& h) {
    // The cast relies on handles being made from the classes in this header. The pointer is
    // borrowed: no reference is added, so the handle has to outlive its use.
    return static_cast<const VulkanInfo*>(h.impl());
}
inline const DeviceGroup* self(const korvel_sdk::DeviceGroup& h) {
    return static_cast<const DeviceGroup*>(h.impl());
}
inline const PhysicalDevice* self(const korvel_sdk::PhysicalDevice& h) {
    return static_cast<const PhysicalDevice*>(h.impl());
}
inline const QueueFamily* self(const korvel_sdk::QueueFamily& h) {
    return static_cast<const QueueFamily*>(h.impl());
}
inline const ExtensionProperty* self(const korvel_sdk::ExtensionProperty& h) {
    return static_cast<const ExtensionProperty*>(h.impl());
}
inline const LayerProperty* self(const korvel_sdk::LayerProperty& h) {
    return static_cast<const LayerProperty*>(h.impl());
}

}  // namespace hl::korvel_sdk::impl
