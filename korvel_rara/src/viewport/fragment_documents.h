#pragma once

#include <span>

namespace hl::korvel_rara::viewport {

/// What a shader-fragment document declares.
enum class FragmentKind { Fragment, Structure, Graph };

/// One of the viewport's shader-fragment documents: an XML text in read-only data.
struct FragmentDocument {
    const char* name;
    FragmentKind kind;
    const char* text;  ///< NUL-terminated
};

/// The 26 documents: for each node type its computing fragment, then (triple form) its output
/// structure and graph.
std::span<const FragmentDocument> fragmentDocuments();
/// The document of that name; null when there is none.
const FragmentDocument* findFragmentDocument(const char* name);

}  // namespace hl::korvel_rara::viewport
