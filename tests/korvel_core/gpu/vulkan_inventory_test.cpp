/*
 * Tests the Vulkan inventory in two ways: against a synthetic machine served through a table of
 * function pointers, and against the real loader and its CPU driver. In the synthetic tests a
 * FakeMachine is filled in, build() points gMachine at it and constructs the inventory, and the
 * fake entry points answer from that machine. The machine has to outlive the inventory, because
 * destroying the Vulkan instance writes to it. Tests that change the loader or driver paths do so
 * in a child process and report through a return code, while the CPU driver test compares the
 * inventory with values read directly from the C API.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "korvel/core/gpu/vulkan_inventory.h"
#include "tests/support/vulkan_cpu_driver.h"
#include "tests/support/vulkan_link_check.h"

namespace {

using hl::korvel_sdk::impl::self;
using hl::korvel_sdk::impl::VulkanCalls;

constexpr uint64_t kGiB = 1ull << 30;
constexpr VkQueueFlags kGraphics = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags kCompute = VK_QUEUE_COMPUTE_BIT;

// One synthetic GPU. The defaults describe a discrete GPU with 8 GiB, no queue families and no
// extensions, so a test sets just what it varies.
struct FakeDevice {
    std::string name = "GPU";
    // Kept as a plain integer so a test can store a value outside the Vulkan enumeration, such as
    // 5.
    uint32_t type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    uint64_t localMemory = 8 * kGiB;
    // Flags and queue count of a family; the position in the vector is the family index that the
    // inventory reports.
    std::vector<std::pair<VkQueueFlags, uint32_t>> families;
    std::vector<std::string> extensions;
    // Makes the extension query of this device return an error, which breaks the inventory off
    // while it is reading devices.
    bool failExtensions = false;
};

/// The machine the synthetic Vulkan calls describe: groups of indices into `devices`.
struct FakeMachine {
    // With a failure value here, instance creation fails and nothing else of the machine should
    // show up in the inventory.
    VkResult createResult = VK_SUCCESS;
    std::vector<FakeDevice> devices;
    std::vector<std::vector<uint32_t>> groups;
    // One extension and one layer exist by default, so an empty list in the result means it was
    // not filled, rather than that the machine had none.
    std::vector<std::string> instanceExtensions = {"VK_KHR_surface"};
    std::vector<std::string> layers = {"VK_LAYER_test"};
    bool rawNameInDevice0 = false;  // 256 bytes without a terminating zero
    // Counts destroyInstance calls, which lets a test check that the instance is released once,
    // and not while the inventory is still alive.
    int destroyed = 0;
};

// The Vulkan entry points are plain functions without a user pointer, so they find their machine
// here. build() sets it, and building for another machine redirects inventories that are still
// alive.
FakeMachine* gMachine = nullptr;

// Handles are the device index plus one, so that device 0 does not become VK_NULL_HANDLE. They are
// never dereferenced; deviceOf() subtracts the one again and does not check the range.
VkPhysicalDevice handleOf(uint32_t i) { return reinterpret_cast<VkPhysicalDevice>(uintptr_t(i + 1)); }
const FakeDevice& deviceOf(VkPhysicalDevice h) {
    return gMachine->devices[reinterpret_cast<uintptr_t>(h) - 1];
}

// Follows Vulkan's two-call enumeration: a null array asks for the count, otherwise *count is the
// capacity on entry and the number written on return. With 3 items and a capacity of 2, it writes
// 2, sets *count to 2 and returns VK_INCOMPLETE.
template <class T, class Write>
VkResult fill(uint32_t* count, T* out, size_t n, Write write) {
    if (out == nullptr) {
        *count = static_cast<uint32_t>(n);
        return VK_SUCCESS;
    }
    const uint32_t written = *count < n ? *count : static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < written; ++i) write(out[i], i);
    *count = written;
    return written < n ? VK_INCOMPLETE : VK_SUCCESS;
}

// Vulkan's name arrays hold 256 bytes, so a longer name is cut to 255 characters and the
// terminating zero always fits.
void copyName(char* dst, const std::string& src) { std::snprintf(dst, 256, "%s", src.c_str()); }

VKAPI_ATTR VkResult VKAPI_CALL createInstance(const VkInstanceCreateInfo*,
                                              const VkAllocationCallbacks*, VkInstance* out) {
    *out = reinterpret_cast<VkInstance>(uintptr_t(0x1000));
    // The handle has been written even if this is an error, so the result code alone says whether
    // an instance exists.
    return gMachine->createResult;
}
VKAPI_ATTR void VKAPI_CALL destroyInstance(VkInstance, const VkAllocationCallbacks*) {
    ++gMachine->destroyed;
}
VKAPI_ATTR VkResult VKAPI_CALL instanceExtensions(const char*, uint32_t* n,
                                                  VkExtensionProperties* out) {
    const auto& list = gMachine->instanceExtensions;
    return fill(n, out, list.size(), [&](VkExtensionProperties& e, uint32_t i) {
        copyName(e.extensionName, list[i]);
        e.specVersion = 7;
    });
}
VKAPI_ATTR VkResult VKAPI_CALL instanceLayers(uint32_t* n, VkLayerProperties* out) {
    const auto& list = gMachine->layers;
    return fill(n, out, list.size(), [&](VkLayerProperties& l, uint32_t i) {
        copyName(l.layerName, list[i]);
        l.specVersion = 3;
        l.implementationVersion = 4;
    });
}
VKAPI_ATTR VkResult VKAPI_CALL deviceGroups(VkInstance, uint32_t* n,
                                            VkPhysicalDeviceGroupProperties* out) {
    const auto& groups = gMachine->groups;
    return fill(n, out, groups.size(), [&](VkPhysicalDeviceGroupProperties& g, uint32_t i) {
        // The group array in the Vulkan structure has a fixed size of VK_MAX_DEVICE_GROUP_SIZE, so
        // a test's group must not list more devices than that. An empty group is allowed and
        // reports a count of 0.
        g.physicalDeviceCount = static_cast<uint32_t>(groups[i].size());
        for (uint32_t j = 0; j < groups[i].size(); ++j) g.physicalDevices[j] = handleOf(groups[i][j]);
    });
}
VKAPI_ATTR void VKAPI_CALL deviceProperties(VkPhysicalDevice h, VkPhysicalDeviceProperties* p) {
    const FakeDevice& d = deviceOf(h);
    *p = {};
    p->apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
    p->driverVersion = 42;
    p->vendorID = 0x10de;
    p->deviceID = 0x2204;
    p->deviceType = static_cast<VkPhysicalDeviceType>(d.type);
    // Fills the whole array with no terminator, so a reader that treats it as a C string would run
    // into the fields behind it.
    if (gMachine->rawNameInDevice0 && h == handleOf(0)) {
        std::memset(p->deviceName, 'n', sizeof p->deviceName);
    } else {
        copyName(p->deviceName, d.name);
    }
    // Multiplying by 17 repeats the hex digit: byte 1 is 0x11, byte 10 is 170 or 0xaa, byte 15 is
    // 0xff. Swapped or dropped bytes are therefore visible in the text form.
    for (uint32_t b = 0; b < VK_UUID_SIZE; ++b) p->pipelineCacheUUID[b] = uint8_t(b * 17);
}
VKAPI_ATTR VkResult VKAPI_CALL deviceExtensions(VkPhysicalDevice h, const char*, uint32_t* n,
                                                VkExtensionProperties* out) {
    const FakeDevice& d = deviceOf(h);
    // Returns before touching the count, so the error already appears on the call that asks for
    // the size.
    if (d.failExtensions) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return fill(n, out, d.extensions.size(), [&](VkExtensionProperties& e, uint32_t i) {
        copyName(e.extensionName, d.extensions[i]);
        e.specVersion = 1;
    });
}
VKAPI_ATTR void VKAPI_CALL queueFamilies(VkPhysicalDevice h, uint32_t* n,
                                         VkQueueFamilyProperties* out) {
    const FakeDevice& d = deviceOf(h);
    // The result of fill() is dropped because this Vulkan function returns void; a caller sees
    // truncation only through the count.
    fill(n, out, d.families.size(), [&](VkQueueFamilyProperties& f, uint32_t i) {
        f = {};
        f.queueFlags = d.families[i].first;
        f.queueCount = d.families[i].second;
        f.timestampValidBits = 64;
    });
}
VKAPI_ATTR void VKAPI_CALL memoryProperties(VkPhysicalDevice h,
                                            VkPhysicalDeviceMemoryProperties* m) {
    const FakeDevice& d = deviceOf(h);
    *m = {};
    // Heap 0 carries the device-local flag and heap 1 does not. Counting both would add 64 to the
    // GiB figure and change the scores that the tests expect.
    m->memoryHeapCount = 2;
    m->memoryHeaps[0] = {d.localMemory, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    m->memoryHeaps[1] = {64 * kGiB, 0};  // host memory never counts
}

// Constructs an inventory over the fake functions instead of a loaded library. Declare the machine
// before the returned inventory, so that it is destroyed after it: releasing the inventory calls
// destroyInstance(), which increments a counter in the machine.
hl::korvel_sdk::VulkanInfo build(FakeMachine& machine) {
    gMachine = &machine;
    VulkanCalls calls;
    calls.createInstance = createInstance;
    calls.destroyInstance = destroyInstance;
    calls.enumerateInstanceExtensionProperties = instanceExtensions;
    calls.enumerateInstanceLayerProperties = instanceLayers;
    calls.enumeratePhysicalDeviceGroups = deviceGroups;
    calls.getPhysicalDeviceProperties = deviceProperties;
    calls.enumerateDeviceExtensionProperties = deviceExtensions;
    calls.getPhysicalDeviceQueueFamilyProperties = queueFamilies;
    calls.getPhysicalDeviceMemoryProperties = memoryProperties;
    return hl::korvel_sdk::VulkanInfo(new hl::korvel_sdk::impl::VulkanInfo(&calls));
}

// Leaves the type at its discrete default, which matters because the other device types score 0 in
// these tests.
FakeDevice discrete(uint64_t memory, std::vector<std::pair<VkQueueFlags, uint32_t>> families,
                    std::string name = "GPU") {
    FakeDevice d;
    d.name = name;
    d.localMemory = memory;
    d.families = std::move(families);
    return d;
}

// Goes through the implementation objects behind the handles, since it needs a particular device
// rather than the best one. Both indices must exist.
uint32_t deviceScore(const hl::korvel_sdk::VulkanInfo& info, uint32_t group, uint32_t device) {
    return self(self(self(info)->groups[group])->devices[device])->score();
}

TEST(VulkanInventory, ScoresAndChoices) {
    // This is 2^31, so two such queue counts add up to 2^32, which wraps to 0 in 32 bits. The case
    // then expects 160, as if there were no queues.
    const uint32_t big = 0x80000000u;
    struct Case {
        const char* what;
        std::vector<FakeDevice> devices;
        std::vector<std::vector<uint32_t>> groups;
        // Whole GiB times the sum of 160, the queues of the chosen graphics and compute family,
        // and the queues of the compute-only family. The first case gives 8 * (160 + 16 + 8) =
        // 1472. Memory is rounded down, so 1023 MiB gives 0.
        uint32_t score;          // of group 0, device 0
        // A score of 0 rules a device out, so the 1023 MiB case has no best group. On equal scores
        // the first one stays.
        int bestGroup;           // -1: none
        int bestDevice;          // in the best group
        // The family must support both graphics and compute, and the one with more queues wins: 4
        // then 16 picks index 1, while 16 and 16 keeps index 0. A family with graphics alone does
        // not qualify.
        int graphicsFamily;      // of group 0, device 0; -1: none
        // The 1023 MiB case expects false although its family 0 qualifies, because a device with
        // score 0 is not chosen as best.
        bool hasGraphicsQueue;
    } cases[] = {
        {"example", {discrete(8 * kGiB, {{kGraphics | kCompute, 16}, {kCompute, 8}})}, {{0}},
         1472, 0, 0, 0, true},
        {"1 GiB, no families", {discrete(kGiB, {})}, {{0}}, 160, 0, 0, -1, false},
        {"1023 MiB", {discrete(1023ull << 20, {{kGraphics | kCompute, 1}})}, {{0}}, 0, -1, -1,
         0, false},
        {"compute only", {discrete(2 * kGiB, {{kCompute, 2}})}, {{0}}, 324, 0, 0, -1, false},
        {"4 then 16", {discrete(kGiB, {{kGraphics | kCompute, 4}, {kGraphics | kCompute, 16}})},
         {{0}}, 176, 0, 0, 1, true},
        {"16 and 16", {discrete(kGiB, {{kGraphics | kCompute, 16}, {kGraphics | kCompute, 16}})},
         {{0}}, 176, 0, 0, 0, true},
        {"graphics without compute", {discrete(kGiB, {{kGraphics, 8}})}, {{0}}, 160, 0, 0, -1,
         false},
        {"wrapping queue counts",
         {discrete(kGiB, {{kGraphics | kCompute, big}, {kCompute, big}})}, {{0}}, 160, 0, 0, 0,
         true},
        {"equal devices: the first", {discrete(kGiB, {}, "A"), discrete(kGiB, {}, "B")}, {{0, 1}},
         160, 0, 0, -1, false},
        {"equal groups: the first", {discrete(kGiB, {}, "A"), discrete(kGiB, {}, "B")},
         {{0}, {1}}, 160, 0, 0, -1, false},
        {"better second group", {discrete(kGiB, {}, "A"), discrete(2 * kGiB, {}, "B")},
         {{0}, {1}}, 160, 1, 0, -1, false},
    };
    // A fresh machine per case keeps the cases independent; c.what names the failing row.
    for (const Case& c : cases) {
        FakeMachine machine;
        machine.devices = c.devices;
        machine.groups = c.groups;
        const hl::korvel_sdk::VulkanInfo info = build(machine);
        EXPECT_TRUE(info.messages().empty()) << c.what;
        EXPECT_EQ(deviceScore(info, 0, 0), c.score) << c.what;
        const hl::korvel_sdk::DeviceGroup best = info.bestGroup();
        EXPECT_EQ(best.index().has_value() ? int(*best.index()) : -1, c.bestGroup) << c.what;
        // Also runs when there is no best group, so asking an empty group for its best device has
        // to give an empty handle without an index.
        const hl::korvel_sdk::PhysicalDevice device = best.bestDevice();
        EXPECT_EQ(device.index().has_value() ? int(*device.index()) : -1, c.bestDevice) << c.what;
        // Read from group 0, device 0, even where another group is best, so this checks family
        // selection separately from device selection.
        const auto family = self(self(info)->groups[0])->devices[0].graphicsQueue().index();
        EXPECT_EQ(family.has_value() ? int(*family) : -1, c.graphicsFamily) << c.what;
        EXPECT_EQ(info.hasGraphicsQueue(), c.hasGraphicsQueue) << c.what;
    }
}

TEST(VulkanInventory, DeviceTypesNamesAndTexts) {
    FakeMachine machine;
    // The value 2 is left out because it is the discrete type, and 5 is not a type this inventory
    // knows.
    for (uint32_t type : {0u, 1u, 3u, 4u, 5u}) {
        FakeDevice d = discrete(4 * kGiB, {{kGraphics | kCompute, 1}}, "T" + std::to_string(type));
        d.type = type;
        machine.devices.push_back(d);
    }
    // The one discrete device. Its 1536 MiB round down to 1 GiB, giving 1 * (160 + 1) = 161, which
    // beats the zero scores of the 4 GiB devices before it.
    machine.devices.push_back(discrete(1536ull << 20, {{kGraphics | kCompute, 1}}, "Best"));
    machine.groups = {{0, 1, 2, 3, 4, 5}};
    machine.rawNameInDevice0 = true;
    const hl::korvel_sdk::VulkanInfo info = build(machine);
    const auto& devices = self(self(info)->groups[0])->devices;
    const char* texts[] = {"VK_PHYSICAL_DEVICE_TYPE_OTHER", "VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU",
                           "VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU", "VK_PHYSICAL_DEVICE_TYPE_CPU",
                           "unknown type"};
    for (int i = 0; i < 5; ++i) {
        const auto* d = self(devices[i]);
        EXPECT_EQ(d->deviceType, texts[i]);
        EXPECT_EQ(d->score(), 0u) << texts[i];
        // The type flags are summed as integers: exactly one is set for a known type and none for
        // the unknown one.
        EXPECT_EQ(int(d->isOther) + d->isIntegrated + d->isDiscrete + d->isVirtual + d->isCpu,
                  i == 4 ? 0 : 1);
    }
    // Of the 256 raw bytes, 255 are kept, since the last place belongs to the terminating zero.
    EXPECT_EQ(self(devices[0])->deviceName, hl::String(std::string(255, 'n').c_str()));
    EXPECT_EQ(self(devices[5])->pipelineCacheUUID, "00112233445566778899aabbccddeeff");
    // The best device comes first even though it was enumerated last.
    EXPECT_EQ(info.bestDeviceText(),
              hl::String("Best 1GB, ") + std::string(255, 'n').c_str() + " 4GB, T1 4GB, T3 4GB, "
                                                                         "T4 4GB, T5 4GB");
    // The inventory is still in scope here, so its instance must not have been destroyed yet.
    EXPECT_EQ(machine.destroyed, 0);
}

// A failed Vulkan call must not escape the constructor as an exception. It ends up as one message,
// and groups read completely before it remain.
TEST(VulkanInventory, FailuresBecomeMessagesAndKeepWhatWasComplete) {
    {
        FakeMachine machine;
        machine.createResult = VK_ERROR_INCOMPATIBLE_DRIVER;
        const hl::korvel_sdk::VulkanInfo info = build(machine);
        // An assertion rather than an expectation, because the next line indexes the list.
        ASSERT_EQ(info.messages().size(), 1u);
        EXPECT_EQ(info.messages()[0], "vk::SystemError: vkCreateInstance: ErrorIncompatibleDriver");
        EXPECT_TRUE(self(info)->groups.empty() && self(info)->layers.empty());
        EXPECT_TRUE(info.bestDeviceText().isEmpty());
    }
    FakeMachine machine;
    machine.devices = {discrete(kGiB, {{kGraphics | kCompute, 1}}, "Good"),
                       discrete(2 * kGiB, {}, "Bad")};
    // The second device fails after the first group has been read, so group 0 is kept and group 1
    // is dropped.
    machine.devices[1].failExtensions = true;
    machine.groups = {{0}, {1}};
    {
        const hl::korvel_sdk::VulkanInfo info = build(machine);
        ASSERT_EQ(info.messages().size(), 1u);
        EXPECT_EQ(info.messages()[0],
                  "vk::SystemError: vk::PhysicalDevice::enumerateDeviceExtensionProperties: "
                  "ErrorOutOfHostMemory");
        EXPECT_EQ(self(info)->groups.size(), 1u);
        // The machine does offer an extension and a layer, so these lists are empty because the
        // failure ended the collection before they were stored.
        EXPECT_TRUE(self(info)->instanceExtensions.empty());
        EXPECT_TRUE(self(info)->layers.empty());
        EXPECT_EQ(info.bestGroup().index(), 0u);
        // The message list is the inventory's own.
        info.messages().push_back("added");
        EXPECT_EQ(info.messages().size(), 2u);
    }
    // Checked after the inventory has gone out of scope: a failure halfway through must still
    // release the instance, and exactly once.
    EXPECT_EQ(machine.destroyed, 1);
}

TEST(VulkanInventory, EmptyHandlesAnswerEmpty) {
    // The cast selects the constructor that takes an implementation pointer. A default-constructed
    // VulkanInfo is not empty in this sense; it goes to the real loader, as the later tests do.
    const hl::korvel_sdk::VulkanInfo info{static_cast<hl::korvel_sdk::IVulkanInfo*>(nullptr)};
    EXPECT_TRUE(info.bestGroup().isNull());
    EXPECT_FALSE(info.hasGraphicsQueue());
    EXPECT_TRUE(info.bestDeviceText().isEmpty());
    EXPECT_TRUE(info.messages().empty());
    EXPECT_TRUE(info.report("").isEmpty());
    EXPECT_FALSE(hl::korvel_sdk::PhysicalDevice().index().has_value());
    EXPECT_TRUE(hl::korvel_sdk::PhysicalDevice().description().isEmpty());
    EXPECT_EQ(hl::korvel_sdk::formatOrNull(std::optional<uint32_t>()), "null");
    // An optional that holds false is a value and must print as such; only a missing value prints
    // null.
    EXPECT_EQ(hl::korvel_sdk::formatOrNull(std::optional<bool>(false)), "false");
}

TEST(VulkanInventoryReport, LinesAndLayout) {
    FakeMachine machine;
    FakeDevice d = discrete(1536ull << 20, {{kGraphics | kCompute, 2}}, "Card");
    // The two names fall on either side of the report's column width of 44: the long one is
    // printed in full, the short one is padded with 36 spaces after its 8 characters.
    d.extensions = {std::string(50, 'x'), "VK_short"};
    machine.devices = {d};
    machine.groups = {{0}, {}};
    const hl::korvel_sdk::VulkanInfo info = build(machine);
    // The copy into std::string is needed because the returned string is a temporary that is gone
    // after this statement.
    const std::string report = info.report("  ").buf();
    EXPECT_NE(report.find("  layer properties:\n\n    0    VK_LAYER_test"), std::string::npos);
    // 1536 MiB is 1610612736 bytes; the GB figure is rounded down and the exact size follows in
    // brackets.
    EXPECT_NE(report.find("  deviceLocalMemorySize:      1 GB (1610612736)\n"), std::string::npos);
    EXPECT_NE(report.find("  computeAndGraphicsQueue:    0\n"), std::string::npos);
    EXPECT_NE(report.find("  computeOnlyQueue:           null\n"), std::string::npos);
    EXPECT_NE(report.find(std::string(50, 'x') + " specVersion=1\n"), std::string::npos);
    EXPECT_NE(report.find("VK_short" + std::string(36, ' ') + " specVersion=1\n"),
              std::string::npos);
    // A group without devices is its line alone, then the report's own line feed.
    EXPECT_NE(report.find("\n    group 1 (score 0)\n\n"), std::string::npos);
    // The expected ending is 25 characters long: two line feeds, four spaces, 17 characters of
    // text and two line feeds. This ties the empty group to the very end of the report.
    EXPECT_EQ(report.substr(report.size() - 25), "\n\n    group 1 (score 0)\n\n");
    EXPECT_NE(report.find("      supportsComputeAndGraphics: true\n"), std::string::npos);
}

TEST(VulkanInventoryReport, InventoryWithoutLoaderPrintsOnlyHeadings) {
    // The lambda's return value tells which check failed: 1 for the messages, 2 for the report
    // text.
    const int code = korvel_test::runInChild([] {
        // Has to be set before the inventory is constructed, since construction is what tries to
        // load the library.
        setenv("KORVEL_VULKAN_LOADER", "/nonexistent/libvulkan.so.1", 1);
        hl::korvel_sdk::VulkanInfo info;
        const hl::StringVector messages = info.messages();
        if (messages.size() != 1 ||
            messages[0] != "std::exception: Failed to load vulkan library!") {
            return 1;
        }
        const hl::String expected =
            "> layer properties:\n\n\n> global extension properties:\n\n\n> device groups:\n";
        return info.report("> ") == expected ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
}

// Unlike the test with a missing loader, the loader itself is found here and instance creation is
// the step that fails.
TEST(VulkanInventoryReal, MissingDriverFailsInstanceCreation) {
    const int code = korvel_test::runInChild([] {
        // Both variables name driver manifests for the Vulkan loader, and which one is honoured
        // depends on the loader's version, so both point to a file that does not exist.
        setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
        setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1);
        hl::korvel_sdk::VulkanInfo info;
        const hl::StringVector messages = info.messages();
        if (messages.size() != 1) return 1;
        if (messages[0] != "vk::SystemError: vkCreateInstance: ErrorIncompatibleDriver") {
            // The return code can only say that the message differed, so the actual text goes to
            // stderr.
            std::fprintf(stderr, "%s\n", messages[0].buf());
            return 2;
        }
        return info.bestGroup().isNull() && info.bestDeviceText().isEmpty() ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

// Mesa's CPU driver is the one device here: it is listed as the C API reports it, and scores
// only when CPU devices are allowed.
TEST(VulkanInventoryReal, CpuDriverMatchesTheCApi) {
    korvel_test::keepVulkanCpuDriverLoaded();
    // Opened at run time because this program must not link against the loader, which the last
    // test checks.
    void* lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(lib, "vkGetInstanceProcAddr"));
    // Functions that exist before an instance are looked up with a null instance; the device
    // queries below need the created one.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(gipa(nullptr, "vkCreateInstance"));
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(create(&ci, nullptr, &instance), VK_SUCCESS);
    auto enumerate =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(gipa(instance, "vkEnumeratePhysicalDevices"));
    auto props = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        gipa(instance, "vkGetPhysicalDeviceProperties"));
    uint32_t count = 1;
    VkPhysicalDevice device = VK_NULL_HANDLE;
    // Vulkan errors are negative and VK_INCOMPLETE is positive, so the comparison stops on errors
    // alone. With no device the count becomes 0 and the next assertion fails.
    ASSERT_GE(enumerate(instance, &count, &device), VK_SUCCESS);
    ASSERT_EQ(count, 1u);
    VkPhysicalDeviceProperties p{};
    props(device, &p);
    VkPhysicalDeviceMemoryProperties memory{};
    reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        gipa(instance, "vkGetPhysicalDeviceMemoryProperties"))(device, &memory);
    uint64_t localBytes = 0;
    for (uint32_t h = 0; h < memory.memoryHeapCount; ++h) {
        // Sums the device-local heaps, the same quantity that the inventory reports as
        // deviceLocalMemorySize.
        if (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            localBytes += memory.memoryHeaps[h].size;
        }
    }
    uint32_t layerCount = 0, extensionCount = 0;
    reinterpret_cast<PFN_vkEnumerateInstanceLayerProperties>(
        gipa(nullptr, "vkEnumerateInstanceLayerProperties"))(&layerCount, nullptr);
    reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
        gipa(nullptr, "vkEnumerateInstanceExtensionProperties"))(nullptr, &extensionCount, nullptr);
    // The values needed later have been copied out by now, so the reference instance can go before
    // the inventory creates its own.
    reinterpret_cast<PFN_vkDestroyInstance>(gipa(instance, "vkDestroyInstance"))(instance, nullptr);

    for (const bool allowCpu : {false, true}) {
        // The variable is set just around construction and removed before the checks, so the
        // expected score can only appear if the permission is taken in while constructing.
        if (allowCpu) setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
        const hl::korvel_sdk::VulkanInfo info;
        unsetenv("KORVEL_VULKAN_ALLOW_CPU");
        ASSERT_TRUE(info.messages().empty());
        ASSERT_EQ(self(info)->groups.size(), 1u);
        const auto* d = self(self(self(info)->groups[0])->devices[0]);
        EXPECT_EQ(d->deviceName, p.deviceName);
        EXPECT_EQ(d->vendorID, p.vendorID);
        EXPECT_EQ(d->deviceID, p.deviceID);
        EXPECT_EQ(d->apiVersion, p.apiVersion);
        EXPECT_EQ(d->deviceLocalMemorySize, localBytes);
        EXPECT_EQ(self(info)->layers.size(), layerCount);
        EXPECT_EQ(self(info)->instanceExtensions.size(), extensionCount);
        EXPECT_EQ(d->deviceType, "VK_PHYSICAL_DEVICE_TYPE_CPU");
        // Holds in both rounds: a device with score 0 is never the best, but it is still listed in
        // the text.
        EXPECT_EQ(info.bestDeviceText(), d->description());
        const uint32_t gib = uint32_t(d->deviceLocalMemorySize >> 30);
        if (!allowCpu) {
            EXPECT_EQ(d->score(), 0u);
            EXPECT_TRUE(info.bestGroup().isNull());
            EXPECT_FALSE(info.hasGraphicsQueue());
        } else {
            const auto* family = self(d->computeAndGraphicsQueue);
            // Stops here if the device has no family with graphics and compute, because the next
            // line dereferences it.
            ASSERT_NE(family, nullptr);
            // The same formula as in the synthetic cases, without a term for a compute-only
            // family. With 16 GiB and one queue it would be (160 + 1) * 16 = 2576.
            EXPECT_EQ(d->score(), (160 + *family->queueCount) * gib);
            EXPECT_EQ(info.bestGroup().index(), 0u);
            EXPECT_TRUE(info.hasGraphicsQueue());
        }
    }
}

// Callback for dl_iterate_phdr, called for each loaded object. It returns 0 to continue the walk,
// so if several paths match, the last one is kept.
int collectSdk(dl_phdr_info* info, size_t, void* out) {
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    if (name.find("libkorvel_sdk.so") != std::string::npos) *static_cast<std::string*>(out) = name;
    return 0;
}

// Nothing links against the Vulkan loader: neither the SDK library nor a program with the core
// needs it or imports a vk* symbol.
TEST(VulkanInventoryReal, NoLinkTimeVulkan) {
    std::string sdk;
    dl_iterate_phdr(collectSdk, &sdk);
    // Fails if the SDK is not loaded as a shared library, instead of going on to inspect an empty
    // path.
    ASSERT_FALSE(sdk.empty());
    // The second path is the running test program itself, which stands for a program that contains
    // the core.
    for (const std::string& binary : {sdk, std::string("/proc/self/exe")}) {
        EXPECT_EQ(korvel_test::vulkanLinkCounts(binary), "0\n0\n") << binary;
    }
}

}  // namespace
