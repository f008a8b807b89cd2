/*
 * Asks the Vulkan driver which layers, extensions, device groups, devices and queue families
 * exist, and keeps the answers as counted objects behind the public handles. build() fills a table
 * of function pointers, creates an instance and reads the lists; a group then constructs its
 * devices, and a device reads its own queue families and memory. Scores flow back up, from family
 * to device to group, and firstHighest picks the winners. A failure becomes an entry in messages
 * instead of an exception leaving the constructor. The public methods at the end forward to these
 * objects.
 */
#include "korvel/core/gpu/vulkan_inventory.h"

// Vulkan-Hpp only for its loader and its error texts; every call goes through VulkanCalls, taken
// from a library opened at run time, so nothing links against the Vulkan loader.
#define VULKAN_HPP_DISPATCH_LOADER_DYNAMIC 1
#define VULKAN_HPP_NO_CONSTRUCTORS
#include <vulkan/vulkan.hpp>

#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "hl/os.h"

namespace hl::korvel_sdk::impl {

namespace {

[[noreturn]] void throwResult(VkResult result, const char* call) {
    throw vk::SystemError(vk::make_error_code(static_cast<vk::Result>(result)), call);
}

/// Count, size, fill; again while the driver answers VK_INCOMPLETE.
template <class T, class Fill>
std::vector<T> enumerate(const char* call, Fill fill, T blank = T{}) {
    // The list can grow between the two calls. If the driver counts 3 entries and has 5 by the
    // time of the fill, it writes 3, answers VK_INCOMPLETE, and the next round starts with a fresh
    // count of 5.
    std::vector<T> items;
    VkResult result;
    do {
        uint32_t count = 0;
        result = fill(&count, static_cast<T*>(nullptr));
        if (result != VK_SUCCESS) throwResult(result, call);
        // assign() rewrites every element on each round, so leftovers of an incomplete fill are
        // gone and fields set in blank, such as sType, are in place before the driver reads them.
        items.assign(count, blank);
        result = fill(&count, items.data());
        if (result != VK_SUCCESS && result != VK_INCOMPLETE) throwResult(result, call);
        items.resize(count);
    } while (result == VK_INCOMPLETE);
    return items;
}

/// A fixed-size name field that may lack its terminating zero: at most 255 bytes.
hl::String fixedName(const char* text, size_t field) {
    const size_t limit = field - 1;
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return hl::String(std::string(text, n).c_str());
}

hl::String loaderName() {
    // LoaderGate in vulkan_loader.cpp uses the same variable and the same fallback name; the two
    // have to stay in step.
    const hl::String chosen = hl::os::getEnv("KORVEL_VULKAN_LOADER");
    return chosen.isEmpty() ? hl::String("libvulkan.so.1") : chosen;
}

// Indexed by the VkPhysicalDeviceType value, 0 to 4, so the order must stay that of the Vulkan
// enum.
const char* const kDeviceTypes[] = {
    "VK_PHYSICAL_DEVICE_TYPE_OTHER",       "VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU",
    "VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU", "VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU",
    "VK_PHYSICAL_DEVICE_TYPE_CPU",
};

/// Whole GiB as the 32-bit value the scores use.
uint32_t wholeGiB(uint64_t bytes) { return static_cast<uint32_t>(bytes >> 30); }

/// The first element with the highest positive score; empty when every score is 0.
template <class V, class Score>
auto firstHighest(const V& items, Score score) {
    typename std::remove_const_t<std::remove_reference_t<decltype(*items.begin())>> best;
    uint32_t bestScore = 0;
    for (const auto& item : items) {
        const uint32_t s = score(item);
        // The strict comparison does two things: a score of 0 never beats the starting 0, and of
        // equal scores the earlier one stays. Scores 0, 8, 8 return the second element.
        if (s > bestScore) {
            bestScore = s;
            best = item;
        }
    }
    return best;
}

/// The first family with the most queues among those `wanted` accepts.
template <class Wanted>
korvel_sdk::QueueFamily chooseFamily(const korvel_sdk::QueueFamilyVector& families, Wanted wanted) {
    return firstHighest(families, [&](const korvel_sdk::QueueFamily& f) {
        const QueueFamily* q = self(f);
        // A refused family counts as 0, so firstHighest cannot return it.
        return wanted(*q) ? q->queueCount.value_or(0) : 0u;
    });
}

}  // namespace

// ---- Queue families, properties ----

QueueFamily::QueueFamily(uint32_t k, const VkQueueFamilyProperties& p)
    : index(k),
      supportsGraphics((p.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0),
      supportsCompute((p.queueFlags & VK_QUEUE_COMPUTE_BIT) != 0),
      supportsTransfer((p.queueFlags & VK_QUEUE_TRANSFER_BIT) != 0),
      supportsSparseBinding((p.queueFlags & VK_QUEUE_SPARSE_BINDING_BIT) != 0),
      supportsProtected((p.queueFlags & VK_QUEUE_PROTECTED_BIT) != 0),
      queueCount(p.queueCount),
      timestampValidBits(p.timestampValidBits) {
    // The initializer list has set both optionals, so they can be dereferenced. The two results
    // exclude each other, and a transfer-only family gets neither.
    supportsComputeAndGraphics = *supportsGraphics && *supportsCompute;
    supportsComputeOnly = *supportsCompute && !*supportsGraphics;
}

// At most one flag is set, so this is the queue count of a family that can compute and 0 for the
// others.
uint32_t QueueFamily::score() const {
    const uint32_t count = queueCount.value_or(0);
    return (supportsComputeAndGraphics ? count : 0u) + (supportsComputeOnly ? count : 0u);
}

ExtensionProperty::ExtensionProperty(uint32_t i, const VkExtensionProperties& p)
    : index(i), name(fixedName(p.extensionName, VK_MAX_EXTENSION_NAME_SIZE)),
      specVersion(p.specVersion) {}

LayerProperty::LayerProperty(uint32_t i, const VkLayerProperties& p)
    : index(i), name(fixedName(p.layerName, VK_MAX_EXTENSION_NAME_SIZE)),
      specVersion(p.specVersion), implementationVersion(p.implementationVersion) {}

// ---- Devices and groups ----

PhysicalDevice::PhysicalDevice(uint32_t j, VkPhysicalDevice handle, const VulkanCalls& calls)
    : index(j) {
    VkPhysicalDeviceProperties props{};
    calls.getPhysicalDeviceProperties(handle, &props);
    apiVersion = props.apiVersion;
    driverVersion = props.driverVersion;
    vendorID = props.vendorID;
    deviceID = props.deviceID;
    deviceName = fixedName(props.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE);
    const uint32_t type = static_cast<uint32_t>(props.deviceType);
    deviceType = type < 5 ? kDeviceTypes[type] : "unknown type";
    isOther = type == 0;
    isIntegrated = type == 1;
    isDiscrete = type == 2;
    isVirtual = type == 3;
    isCpu = type == 4;
    // Decides whether score() can rise above 0. Integrated, virtual and other devices are listed
    // but never become the best one. The variable matters for CPU devices only and is read once
    // per object, here.
    scored = isDiscrete || (isCpu && hl::os::getEnv("KORVEL_VULKAN_ALLOW_CPU") == "1");
    static const char kHex[] = "0123456789abcdef";
    char uuid[2 * VK_UUID_SIZE + 1] = {};
    for (uint32_t b = 0; b < VK_UUID_SIZE; ++b) {
        uuid[2 * b] = kHex[props.pipelineCacheUUID[b] >> 4];
        uuid[2 * b + 1] = kHex[props.pipelineCacheUUID[b] & 15];
    }
    pipelineCacheUUID = uuid;

    const std::vector<VkExtensionProperties> exts = enumerate<VkExtensionProperties>(
        "vk::PhysicalDevice::enumerateDeviceExtensionProperties",
        [&](uint32_t* n, VkExtensionProperties* out) {
            return calls.enumerateDeviceExtensionProperties(handle, nullptr, n, out);
        });
    for (uint32_t k = 0; k < exts.size(); ++k) extensions.push_back(new ExtensionProperty(k, exts[k]));

    // This Vulkan call returns no result code, so there is no VK_INCOMPLETE to loop on as in
    // enumerate. The second call stores how many entries it wrote, and resize drops the rest.
    uint32_t familyCount = 0;
    calls.getPhysicalDeviceQueueFamilyProperties(handle, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    calls.getPhysicalDeviceQueueFamilyProperties(handle, &familyCount, families.data());
    families.resize(familyCount);
    for (uint32_t k = 0; k < families.size(); ++k) {
        // The position k is the queue family index by which Vulkan addresses the family, so the
        // driver's order must be kept.
        queueFamilies.push_back(new QueueFamily(k, families[k]));
    }
    computeAndGraphicsQueue =
        chooseFamily(queueFamilies, [](const QueueFamily& q) { return q.supportsComputeAndGraphics; });
    computeOnlyQueue =
        chooseFamily(queueFamilies, [](const QueueFamily& q) { return q.supportsComputeOnly; });

    VkPhysicalDeviceMemoryProperties memory{};
    calls.getPhysicalDeviceMemoryProperties(handle, &memory);
    // Adds up all device-local heaps: one of 8 GiB and one of 256 MiB both count. The second bound
    // keeps the index inside the fixed array whatever count is reported.
    for (uint32_t h = 0; h < memory.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h) {
        if (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            deviceLocalMemorySize += memory.memoryHeaps[h].size;
        }
    }
}

// Memory multiplies the rest: 24 GiB, 16 queues in the combined family and 8 in the compute-only
// family give (160 + 16 + 8) * 24 = 4416. Below 1 GiB of device-local memory the factor is 0, so
// such a device cannot become the best one.
uint32_t PhysicalDevice::score() const {
    if (!scored) return 0;
    uint32_t families = 160;
    if (const QueueFamily* q = self(computeAndGraphicsQueue)) families += q->score();
    if (const QueueFamily* q = self(computeOnlyQueue)) families += q->score();
    return families * wholeGiB(deviceLocalMemorySize);
}

hl::String PhysicalDevice::description() const {
    if (deviceName.isEmpty()) return "No suitable GPU found.";
    return hl::String::format("%s %dGB", deviceName.buf(),
                              static_cast<int>(wholeGiB(deviceLocalMemorySize)));
}

DeviceGroup::DeviceGroup(uint32_t i, const VkPhysicalDeviceGroupProperties& p,
                         const VulkanCalls& calls)
    : index(i) {
    const uint32_t count = p.physicalDeviceCount < VK_MAX_DEVICE_GROUP_SIZE
                               ? p.physicalDeviceCount
                               : VK_MAX_DEVICE_GROUP_SIZE;
    for (uint32_t j = 0; j < count; ++j) {
        devices.push_back(new PhysicalDevice(j, p.physicalDevices[j], calls));
    }
    // Stays empty when every device scores 0, as in a group that holds only an integrated GPU.
    bestDevice = firstHighest(devices, [](const korvel_sdk::PhysicalDevice& d) {
        return self(d)->score();
    });
}

// Devices add up, so a group of two cards at 4416 each scores 8832 and beats a single such card.
uint32_t DeviceGroup::score() const {
    uint32_t sum = 0;
    for (const korvel_sdk::PhysicalDevice& d : devices) sum += self(d)->score();
    return sum;
}

// ---- The inventory ----

struct VulkanInfo::Loader {
    vk::DynamicLoader library;
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;

    explicit Loader(const std::string& name) : library(name) {
        getInstanceProcAddr =
            library.getProcAddress<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
        if (getInstanceProcAddr == nullptr) throw std::runtime_error("Failed to load vulkan library!");
    }

    // The name must belong to the field that fn refers to, because the cast accepts any function
    // type. A null instance works only for the commands that Vulkan offers before an instance
    // exists, such as vkCreateInstance.
    template <class Fn>
    void take(Fn& fn, VkInstance instance, const char* name) const {
        fn = reinterpret_cast<Fn>(getInstanceProcAddr(instance, name));
        if (fn == nullptr) throw std::runtime_error("Failed to load vulkan library!");
    }
};

VulkanInfo::VulkanInfo(const VulkanCalls* synthetic) {
    try {
        // Everything thrown is caught, so construction completes and the destructor runs even
        // after a failure halfway. That is what releases an instance created before the error.
        build(synthetic);
    } catch (const vk::SystemError& e) {
        // vk::SystemError derives from std::exception, so its handler has to come first to be
        // reached.
        messages.push_back(hl::String("vk::SystemError: ") + e.what());
    } catch (const std::exception& e) {
        messages.push_back(hl::String("std::exception: ") + e.what());
    } catch (...) {
        messages.push_back("unknown error");
    }
}

VulkanInfo::~VulkanInfo() {
    // The instance goes before the library, since destroyInstance points into it. The null checks
    // cover a build that stopped before the instance or the pointer was there.
    if (instance_ != VK_NULL_HANDLE && calls_.destroyInstance != nullptr) {
        calls_.destroyInstance(instance_, nullptr);
    }
    loader_.reset();
}

void VulkanInfo::build(const VulkanCalls* synthetic) {
    if (synthetic != nullptr) {
        // With a synthetic table loader_ stays null, which also skips the second round of lookups
        // below, so the table must already hold the pointers that will be called.
        calls_ = *synthetic;
    } else {
        loader_ = std::make_unique<Loader>(loaderName().buf());
        loader_->take(calls_.createInstance, VK_NULL_HANDLE, "vkCreateInstance");
        loader_->take(calls_.enumerateInstanceExtensionProperties, VK_NULL_HANDLE,
                      "vkEnumerateInstanceExtensionProperties");
        loader_->take(calls_.enumerateInstanceLayerProperties, VK_NULL_HANDLE,
                      "vkEnumerateInstanceLayerProperties");
    }

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Korvel";
    app.applicationVersion = 1;
    app.pEngineName = "Korvel";
    app.engineVersion = 1;
    // 1.1: the device groups are enumerated, which 1.0 does not have.
    app.apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    const VkResult created = calls_.createInstance(&info, nullptr, &instance_);
    if (created != VK_SUCCESS) {
        instance_ = VK_NULL_HANDLE;
        throwResult(created, "vkCreateInstance");
    }
    if (loader_) {
        // Looked up first, so that a missing command further down still leaves the destructor able
        // to destroy the instance.
        loader_->take(calls_.destroyInstance, instance_, "vkDestroyInstance");
        loader_->take(calls_.enumeratePhysicalDeviceGroups, instance_,
                      "vkEnumeratePhysicalDeviceGroups");
        loader_->take(calls_.getPhysicalDeviceProperties, instance_,
                      "vkGetPhysicalDeviceProperties");
        loader_->take(calls_.enumerateDeviceExtensionProperties, instance_,
                      "vkEnumerateDeviceExtensionProperties");
        loader_->take(calls_.getPhysicalDeviceQueueFamilyProperties, instance_,
                      "vkGetPhysicalDeviceQueueFamilyProperties");
        loader_->take(calls_.getPhysicalDeviceMemoryProperties, instance_,
                      "vkGetPhysicalDeviceMemoryProperties");
    }

    VkPhysicalDeviceGroupProperties blankGroup{};
    // Vulkan requires sType in each output structure before the call; the zeroed rest leaves pNext
    // null.
    blankGroup.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
    const std::vector<VkPhysicalDeviceGroupProperties> deviceGroups =
        enumerate<VkPhysicalDeviceGroupProperties>(
            "vk::Instance::enumeratePhysicalDeviceGroups",
            [&](uint32_t* n, VkPhysicalDeviceGroupProperties* out) {
                return calls_.enumeratePhysicalDeviceGroups(instance_, n, out);
            },
            blankGroup);
    const std::vector<VkExtensionProperties> exts = enumerate<VkExtensionProperties>(
        "vk::enumerateInstanceExtensionProperties",
        [&](uint32_t* n, VkExtensionProperties* out) {
            return calls_.enumerateInstanceExtensionProperties(nullptr, n, out);
        });
    const std::vector<VkLayerProperties> layerList = enumerate<VkLayerProperties>(
        "vk::enumerateInstanceLayerProperties", [&](uint32_t* n, VkLayerProperties* out) {
            return calls_.enumerateInstanceLayerProperties(n, out);
        });

    for (uint32_t i = 0; i < deviceGroups.size(); ++i) {
        // Each group queries its devices while it is built. If one throws, the groups added so far
        // remain, but the instance extensions and layers below are not filled in.
        groups.push_back(new DeviceGroup(i, deviceGroups[i], calls_));
    }
    for (uint32_t i = 0; i < exts.size(); ++i) {
        instanceExtensions.push_back(new ExtensionProperty(i, exts[i]));
    }
    for (uint32_t i = 0; i < layerList.size(); ++i) {
        layers.push_back(new LayerProperty(i, layerList[i]));
    }
}

korvel_sdk::DeviceGroup VulkanInfo::bestGroup() const {
    return firstHighest(groups, [](const korvel_sdk::DeviceGroup& g) { return self(g)->score(); });
}

// Lists every device, scored or not, with the best at the front: A, B, C with B best give B, A, C.
// The match is by text, so a second card with the same name and size moves to the front too.
hl::StringVector VulkanInfo::deviceTexts() const {
    const korvel_sdk::DeviceGroup group = bestGroup();
    const korvel_sdk::PhysicalDevice device = group ? self(group)->bestDevice
                                                    : korvel_sdk::PhysicalDevice();
    const hl::String best = device ? self(device)->description() : hl::String();
    hl::StringVector texts;
    for (const korvel_sdk::DeviceGroup& g : groups) {
        for (const korvel_sdk::PhysicalDevice& d : self(g)->devices) {
            const hl::String t = self(d)->description();
            if (t == best) {
                texts.insert(0, best);
            } else {
                texts.push_back(t);
            }
        }
    }
    return texts;
}

}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk {

using impl::self;

hl::String formatOrNull(std::optional<uint32_t> value) {
    return value ? hl::String::format(static_cast<unsigned int>(*value)) : hl::String("null");
}

hl::String formatOrNull(std::optional<bool> value) {
    return value ? hl::String::format(*value) : hl::String("null");
}

VulkanInfo::VulkanInfo() : RefersTo(new impl::VulkanInfo()) {}

DeviceGroup VulkanInfo::bestGroup() const { return m_ptr ? self(*this)->bestGroup() : DeviceGroup(); }

// Each step answers an empty handle with another empty handle, so a machine without a scoring
// device ends in false.
bool VulkanInfo::hasGraphicsQueue() const {
    if (!m_ptr) return false;
    const DeviceGroup group = bestGroup();
    const PhysicalDevice device = group.bestDevice();
    return !device.graphicsQueue().isNull();
}

hl::String VulkanInfo::bestDeviceText() const {
    return m_ptr ? self(*this)->deviceTexts().join(", ") : hl::String();
}

hl::StringVector VulkanInfo::messages() const {
    return m_ptr ? self(*this)->messages : hl::StringVector();
}

std::optional<uint32_t> DeviceGroup::index() const {
    return m_ptr ? self(*this)->index : std::nullopt;
}

PhysicalDevice DeviceGroup::bestDevice() const {
    return m_ptr ? self(*this)->bestDevice : PhysicalDevice();
}

std::optional<uint32_t> PhysicalDevice::index() const {
    return m_ptr ? self(*this)->index : std::nullopt;
}

bool PhysicalDevice::isDiscrete() const { return m_ptr && self(*this)->isDiscrete; }

// This is the family with graphics and compute together; a graphics-only family does not count.
QueueFamily PhysicalDevice::graphicsQueue() const {
    return m_ptr ? self(*this)->computeAndGraphicsQueue : QueueFamily();
}

// Empty when all compute families also have graphics; there is no fallback to the combined family.
QueueFamily PhysicalDevice::computeQueue() const {
    return m_ptr ? self(*this)->computeOnlyQueue : QueueFamily();
}

hl::String PhysicalDevice::description() const {
    return m_ptr ? self(*this)->description() : hl::String();
}

std::optional<uint32_t> QueueFamily::index() const {
    return m_ptr ? self(*this)->index : std::nullopt;
}

}  // namespace hl::korvel_sdk
