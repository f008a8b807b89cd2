/*
 * Turns the "outputs" object of a node type into outputs on its definition and passes a base's
 * outputs on to a derived one. Each entry is checked first, then its output is found or created,
 * and the remaining members are stored in the AttrInfo attached to that output. That AttrInfo is
 * the shared state: its value carries the type that later decides how a "value" member is read, so
 * it must be attached before members are parsed. Inheritance fills in only what the derived
 * definition lacks.
 */
#include "../impl/attr_info.h"
#include "../impl/node.h"
#include "../impl/output.h"
#include "knd_reader.h"

namespace hl::korvel_sdk::impl {

namespace {

bool parseOutputValue(Output* output, const Json& value) {
    if (!output) return kndError(hl::String("output null at parseValue"));
    auto* info = static_cast<AttrInfo*>(output->attrInfo());
    if (!info) return kndError(kndFormat("outputInfo is null for '%s'", output->path().buf()));
    // The type comes from the info, not from the JSON, so the text is read as what the output was
    // declared to be.
    Value v(info->value.type);
    if (!readValue(output->path(), value, v)) {
        v.freeString();
        return kndError(kndFormat("failed to parse value for '%s'", output->path().buf()));
    }
    // The old value is given up only after the new one was read in full, so a failed parse leaves
    // it intact. On success v is not freed, because its string now belongs to info->value.
    info->value.freeString();
    info->value = v;
    return true;
}

}  // namespace

// Guarantees an English label: one already present is kept, otherwise it is made from the output's
// name.
bool checkOutputInfo(Output* output) {
    if (!output) return kndError(hl::String("output is null"));
    auto* info = static_cast<AttrInfo*>(output->attrInfo());
    if (!info) return kndError(hl::String("outputInfo is null"));
    if (!info->labels.find(hl::String("en")))
        info->labels.set(hl::String("en"), output->name().titleCased(true));
    return true;
}

bool parseOutputs(Node* def, const Json& outputs) {
    if (!outputs.is_object()) return kndError(hl::String("jsonOutputs must be an object"));
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        const hl::String name = textOf(it.key());
        const Json& v = it.value();
        if (!v.is_object()) return kndError(hl::String("jsonOutput must be an an object"));
        const Json* typeMember = member(v, "type");
        if (!typeMember || !typeMember->is_string())
            return kndError(hl::String("jsonOutput missing 'type' attribute"));
        // Type and name are tested before anything is created, so a bad entry adds no output of
        // its own; entries read before it stay on the definition.
        if (!name.isSimpleCID())
            return kndError(kndFormat("string '%s' is not a valid Input name", name.buf()));
        const hl::String typeText = textOf(typeMember->get_ref<const std::string&>());
        const hl::String baseName = typeText.toLast('[');
        // "float[]" gives the base name "float" and counts as a buffer. Without the brackets the
        // whole text must be an attribute type name.
        const bool buffer = typeText.endsWith(hl::String("[]")) && isDataTypeName(baseName);
        if (!buffer && !isAttrTypeName(typeText))
            return kndError(kndFormat("invalid type '%s' specified for output '%s'",
                                      typeText.buf(), name.buf()));
        // An output that def already has is reused with its existing type; the entry then only
        // updates its info.
        Output* output = def->findOutputByName(name);
        if (!output) {
            if (buffer) {
                const hl::DataType d = dataTypeFromName(baseName);
                output = def->createBufferOutput(name, d);
                if (!output)
                    return kndError(kndFormat("failed to create '%s[]' output '%s'",
                                              hl::dataTypeName(d), name.buf()));
                auto* info = new AttrInfo();
                info->value = Value(AttrType::Buffer);
                // A buffer's value keeps its element type in w[3], next to the general Buffer
                // type.
                info->value.w[3] = static_cast<uint32_t>(d);
                output->setAttrInfo(info);
            } else {
                const AttrType a = attrTypeFromName(typeText);
                output = static_cast<Output*>(def->createOutput(name, a));
                if (!output)
                    return kndError(kndFormat("failed to create '%s' output '%s'",
                                              attrTypeName(a), name.buf()));
                output->setAttrInfo(new AttrInfo(a));
            }
        }
        // Read back from the output so that new and reused ones take the same path from here on.
        auto* info = static_cast<AttrInfo*>(output->attrInfo());
        if (!info) return kndError(kndFormat("failed to get attr info for '%s'", name.buf()));
        const hl::String path = output->path();
        for (auto m = v.begin(); m != v.end(); ++m) {
            const std::string& key = m.key();
            const Json& w = m.value();
            // Both must be strings, but "type" was already used above, so only "units" is stored.
            if (key == "type" || key == "units") {
                if (!w.is_string())
                    return kndError(kndFormat("expected string at %s.%s, found %s", path.buf(),
                                              key.c_str(), kndKind(w)));
                if (key == "units") info->setUnits(textOf(w.get_ref<const std::string&>()));
            } else if (key == "value") {
                // Works wherever "value" stands among the members, since the type was fixed when
                // the output was created.
                if (!parseOutputValue(output, w))
                    return kndError(hl::String("failed to parse 'value' output element"));
            } else if (key == "label" || key == "help") {
                if (!parseLanguageMap(key == "label" ? info->labels : info->helps, w))
                    return kndError(kndFormat("failed to parse %s.%s", path.buf(), key.c_str()));
            } else if (key == "count" || (!key.empty() && key.back() == '$')) {
                // Accepted and not read.
            } else {
                // An unknown member is reported but does not fail the document. An empty key also
                // ends up here, as back() may only be called on a string that is not empty.
                kndWarning(kndFormat("unrecognized element at %s: %s", path.buf(), key.c_str()));
            }
            if (!checkOutputInfo(output))
                return kndError(kndFormat("Failed to check OutputInfo for '%s'", path.buf()));
        }
        if (!checkOutputInfo(output))
            return kndError(kndFormat("Failed to check OutputInfo for '%s'", path.buf()));
    }
    return true;
}

bool inheritOutputs(Node* def, Node* base) {
    for (uint64_t k = 0; k < base->outputCount(); ++k) {
        Output* from = base->outputAt(k);
        // Both name and type must match for the base's output to count as present.
        if (def->hasOutput(from->name(), from->type())) continue;
        // Buffers need their element type as well, which createOutput has no parameter for.
        Output* made = from->type() == AttrType::Buffer
                           ? def->createBufferOutput(from->name(), from->bufferType())
                           : static_cast<Output*>(def->createOutput(from->name(), from->type()));
        // An output that cannot be created is skipped and the rest are still inherited.
        if (!made) continue;
        if (auto* info = static_cast<AttrInfo*>(from->attrInfo())) {
            auto* copy = new AttrInfo();
            // Only the value is carried over. It goes through keepCopy because parseOutputValue
            // frees the string an info holds, and a string shared by two definitions would then
            // dangle in the other one.
            copy->value = info->value.keepCopy();
            made->setAttrInfo(copy);
        }
    }
    return true;
}

}  // namespace hl::korvel_sdk::impl
