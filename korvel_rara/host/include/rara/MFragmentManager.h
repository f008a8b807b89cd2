#pragma once

#include "rara/MString.h"

namespace MHWRender {

/// The registry of shade fragments and fragment graphs, parsed from their XML documents.
/// Documents stay until the host resets.
class RARA_API MFragmentManager {
public:
    bool hasFragment(const MString& name) const;
    /// A "fragment" document: its name, or empty when the text is malformed, its root is not
    /// "fragment", its "name" is missing or a document of that name exists.
    MString addShadeFragmentFromBuffer(const char* buffer, bool hidden);
    /// A "fragment_graph" document, refused as above and when it refers to a fragment that is
    /// not registered.
    MString addFragmentGraphFromBuffer(const char* buffer);
};

}  // namespace MHWRender
