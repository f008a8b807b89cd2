#pragma once

// What the optical data readers share: the text of a data file, and reading spectral XML
// documents through TinyXML (element paths, element values, one table of coefficients).
#include <cstdint>

#include "korvel_nodes.h"

class TiXmlNode;

namespace hl::korvel_nodes {

/// The whole text of the file at path when it exists and opens as text; false otherwise, quietly.
bool readDataFile(const hl::String& path, hl::String& text);

/// The element a dotted path of child names leads to from node ("a.b.c": the first child
/// element named a, its first child named b, ...); null when a step is missing.
const TiXmlNode* findXmlElement(const TiXmlNode* node, const char* path);
/// The element's text with tabs as blanks, line breaks as single line feeds, trimmed; false
/// for a null node or one that is not an element.
bool readXmlElementText(const TiXmlNode* node, hl::String& text);
bool readXmlElementReal(const TiXmlNode* node, double& value);
bool readXmlElementUInt(const TiXmlNode* node, uint64_t& value);
/// readXmlElementReal of the element at path below node.
bool readXmlReal(const TiXmlNode* node, const char* path, double& value);
/// One coefficient table from its element (reset first; false for a null element).
bool readTabulatedValues(const TiXmlNode* element, TabulatedCoefficients& table);

}  // namespace hl::korvel_nodes
