#pragma once

#include <cstdint>
#include <vector>

#include "hl/file.h"
#include "hl/string.h"
#include "korvel_sdk/impl/value.h"

namespace hl::korvel_sdk {
class SceneProgress;
}
namespace hl::korvel_sdk::impl {
class Input;
class RecentTexts;
class Node;
class Scene;
}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl::ksx {

/// Replays a binary scene file positioned right after its three id bytes. False when the file
/// cannot be decoded, an assign names a missing node, or a node cannot be created or removed.
HL_API bool read(Scene* scene, hl::File file, SceneProgress* progress = nullptr);

/// One element of an input path: a name (index -1), an index n, or [*] (index -2).
struct PathElement {
    hl::String text;
    int kind = 0;  ///< 1 first, 2 last, 3 a "." follows, 4 a "[" follows
    int64_t index = -1;
};

/// Splits node1.a.b[2] into its elements; false (logged) for an index that is not a number.
/// With recent, element names repeated from earlier paths share their Strings.
HL_API bool splitInputPath(const hl::String& path, std::vector<PathElement>& out,
                           RecentTexts* recent = nullptr);

/// Walks from the node along the elements (node name already removed), creating what is
/// missing, and assigns the value at the last one; null when a step or the assignment fails.
HL_API Input* resolveInput(hl::File& file, Node* node, const Value& value,
                           const std::vector<PathElement>& path);
/// Stores the value into the input reached (type rules of binary files).
HL_API bool assignValue(hl::File& file, Input* input, const Value& value);

}  // namespace hl::korvel_sdk::impl::ksx
