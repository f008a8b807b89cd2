/*
 * Builds the text of a scene or of one node in memory, then hands it to a File or StringIO in a
 * single write. Control runs from an entry point through writeBlock, once for each node written,
 * to writeInput, which recurses through nested inputs and appends their lines to one shared
 * string. The scene and dependency loops skip internal nodes, and writeInput never names one as
 * the source of a connection, since no block would be there to refer to.
 */
#include "ksa_writer.h"

#include <cmath>
#include <cstdarg>
#include <string>

#include "hl/log.h"
#include "hl/string_impl.h"
#include "hl/time.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/node_iterator.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/scene.h"
#include "ksa_values.h"
#include "value_defaults.h"

namespace hl::korvel_sdk::impl::ksa {

namespace {

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    out += hl::impl::formatText(fmt, args);
    va_end(args);
}

// Arrays and objects get no line of their own; only leaf inputs do. A leaf's value and connection
// are decided separately, so an input whose value is skipped can still yield a connection line.
void writeInput(std::string& out, Input* input, bool writeAll, bool suppressNull) {
    const AttrType type = input->type();
    if (type == AttrType::Array || type == AttrType::Object) {
        // An object array of two or more elements is written in full even where values equal their
        // defaults, but without null connection lines. Both flags are by-value parameters, so the
        // change reaches only the inputs below this array.
        if (!writeAll && input->isObjectArray() && input->inputCount() > 1) {
            writeAll = true;
            suppressNull = true;
        }
        for (uint64_t k = 0; k < input->inputCount(); ++k)
            if (auto* child = static_cast<Input*>(static_cast<const Input*>(input)->input(k)))
                writeInput(out, child, writeAll, suppressNull);
        return;
    }
    const hl::String path = input->path();
    // Drops what precedes the first dot: "cam.items[0].size" gives "  .items[0].size".
    const int dot = path.find('.');
    const std::string name =
        "  " + std::string(dot >= 0 ? path.buf() + dot : path.buf());

    bool write = writeAll || differsFromDefault(input);
    // A buffer that holds elements is written even when differsFromDefault reports no difference.
    if (!write && type == AttrType::Buffer) {
        hl::BufRef buf;
        write = input->asBuffer(buf, false, nullptr) && buf.ptr && buf.count;
    }
    if (write) {
        if (type == AttrType::Buffer) {
            hl::BufRef buf;
            if (input->asBuffer(buf, false, nullptr) && buf.ptr && buf.count) {
                appendf(out, "%-26s = %s[%llu]{", name.c_str(), bufferTypeName(buf.type).c_str(),
                        static_cast<unsigned long long>(buf.count));
                const hl::StringIO items(buf, true);
                out.append(items.buf(), items.pos());
                out += "};\n";
            } else if (writeAll) {
                // With no elements to take the type from, the default value supplies it.
                hl::BufRef def;
                if (input->defaultValue(def)) {
                    appendf(out, "%-26s = %s[0]{};\n", name.c_str(),
                            bufferTypeName(def.type).c_str());
                } else {
                    hl::logError("Cannot write default for %s buffer.", path.buf());
                }
            }
        } else if (type == AttrType::Node && input->isArrayElement(AttrType::Node)) {
            // The index gives way to a star, so "  .items[3]" becomes "  .items[*]". Null elements
            // are left out unless writeAll is set, so the text does not keep positions.
            const std::string appended = name.substr(0, name.rfind('[') + 1) + "*]";
            interfaces::INode* target = nullptr;
            input->asNode(target, false, nullptr);
            if (target)
                appendf(out, "%-26s = %s;\n", appended.c_str(), target->name().buf());
            else if (writeAll)
                appendf(out, "%-26s = null;\n", appended.c_str());
        } else if (type != AttrType::Null || writeAll) {
            appendf(out, "%-26s = %s;\n", name.c_str(), input->value()->serialize().buf());
        }
    }
    Output* output = input->connectedOutput();
    if (output && output->ownerNode()) {
        if (isInternalNode(output->ownerNode())) {
            if (writeAll && !suppressNull) appendf(out, "%-25s |= null;\n", name.c_str());
        } else {
            // Padded one column less than value lines, so the equals sign of "|=" lines up with
            // theirs.
            appendf(out, "%-25s |= %s;\n", name.c_str(), output->path().buf());
        }
    } else if (writeAll && !suppressNull) {
        appendf(out, "%-25s |= null;\n", name.c_str());
    }
}

/// One node's block; toFile keeps the line break of an empty block's first line.
void writeBlock(std::string& out, Node* node, bool writeDefaults, bool toFile) {
    appendf(out, "%s %s:\n", node->type().buf(), node->name().buf());
    const size_t start = out.size();
    for (uint64_t k = 0; k < node->inputCount(); ++k)
        if (auto* input = static_cast<Input*>(static_cast<const Node*>(node)->input(k)))
            writeInput(out, input, writeDefaults, false);
    if (out.size() == start) {
        if (toFile) {
            // The header ended in ":" and a newline, so start - 2 is the colon. The newline stays,
            // and the one added below makes a blank line.
            out[start - 2] = ';';
        } else {
            // Cuts the colon and the newline, so no blank line follows the block.
            out.resize(start - 2);
            out += ';';
        }
    }
    out += '\n';
}

std::string sceneText(Scene* scene, bool writeDefaults, bool toFile) {
    std::string out;
    appendf(out, "# korvel scene\n# version: %llu\n# time: %s\n\n",
            static_cast<unsigned long long>(kSceneVersion),
            hl::sys::Time::strftime(hl::sys::Time::Fmt_Iso8601, true).buf());
    NodeList list = scene->nodes(hl::StringVector());
    for (auto& ref : list) {
        Node* node = ref.impl();
        if (!node || isInternalNode(node)) continue;
        writeBlock(out, node, writeDefaults, toFile);
    }
    return out;
}

}  // namespace

bool isInternalNode(const Node* node) {
    return node && (node->isTypeOf(hl::String("defaultUVs")) ||
                    node->isTypeOf(hl::String("namedUV")) ||
                    node->isTypeOf(hl::String("impactInfo")));
}

bool writeFile(Scene* scene, hl::File file, bool writeDefaults) {
    bool written = true;
    // Without a scene nothing is written, and the result is that of the close alone.
    if (scene) {
        const std::string text = sceneText(scene, writeDefaults, true);
        written = file.write(text.data(), text.size(), hl::Compression::None);
    }
    // Closes before combining the results, so a failed write does not skip the close.
    const bool closed = file.close();
    return written && closed;
}

bool writeString(Scene* scene, hl::StringIO& out, bool writeDefaults) {
    if (!scene) return false;
    const std::string text = sceneText(scene, writeDefaults, false);
    out.write(hl::String(text.data(), text.size()));
    return true;
}

bool writeNode(Node* node, hl::StringIO& out, bool writeDefaults, bool withDependencies) {
    // Cleared before the null check, so a call without a node leaves out empty.
    out = "";
    if (!node) return false;
    std::string text;
    writeBlock(text, node, writeDefaults, false);
    if (withDependencies) {
        // Each node after the nodes it refers to, so the text reads back in one pass.
        for (Node* dep :
             NodeIterator::dependencyOrder(node->dependencyNodes(false), hl::StringVector())) {
            // The node's own block already stands first in text, so it is not repeated here.
            if (!dep || dep == node || isInternalNode(dep)) continue;
            writeBlock(text, dep, writeDefaults, false);
        }
    }
    out.write(hl::String(text.data(), text.size()));
    return true;
}

}  // namespace hl::korvel_sdk::impl::ksa
