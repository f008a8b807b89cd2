/*
 * Rebuilds a scene by replaying the records of a binary file in order. The header goes to the
 * scene first, then a loop reads a command code and hands the rest of the record to its handler.
 * Creates, removes and plain values take effect at once, while node references and connections are
 * queued, because they may name nodes that later records create. After the last record the queues
 * are resolved, references before connections. Undecodable data ends the read with false, whereas
 * a reference or connection that cannot be made is only logged.
 */
#include "ksx_reader.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "hl/blocks.h"
#include "hl/log.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/shared_texts.h"
#include "korvel_sdk/scene_progress.h"
#include "ksx_records.h"
#include "recent_texts.h"

namespace hl::korvel_sdk::impl::ksx {

namespace {

// Dividing the file length by this gives the number of records between two progress reports. A
// file of 45000000 bytes reports at every second record; one below 20000000 gets a step of 0 and
// no fractions.
constexpr uint64_t kProgressChunk = 20000000;
// Deflate never expands more than about 1032 to 1.
constexpr uint64_t kDeflateRatio = 1032;

// A node input waiting for its target. An entry holds a reference on the input, taken in
// readAssign and given back by release in read.
struct PendingReference {
    Input* input;
    hl::String name;
};
// Both ends are kept as path texts and looked up only once the records have been replayed.
struct PendingConnection {
    hl::String input;
    hl::String output;
};

// The result is false in every case, so callers can log and leave in one return.
bool readFailed(hl::File& f, const std::string& label) {
    hl::logError("Failed to read value: %s (pos: %llu, err: %s).", label.c_str(),
                 static_cast<unsigned long long>(f.pos()), f.error().buf());
    return false;
}

// Takes the label as a callable and runs it only on failure, so reading the components builds no
// text.
template <class Label>
bool readDoubles(hl::File& f, const Label& label, Value& v, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k)
        if (!f.read(v.d[k])) return readFailed(f, label());
    return true;
}

/// Reads the packed elements of a buffer value; sizes are checked against the bytes left first.
bool readBuffer(hl::File& f, const std::string& path, Value& v) {
    unsigned int type = 0, stride = 0, offset = 0;
    uint64_t count = 0;
    if (!f.read(type)) return readFailed(f, path + ".type");
    if (!f.read(count)) return readFailed(f, path + ".count");
    if (!f.read(stride)) return readFailed(f, path + ".stride");
    if (!f.read(offset)) return readFailed(f, path + ".offset");
    const auto dataType = static_cast<hl::DataType>(type);
    const uint64_t size = hl::typeSize(dataType);
    // The words of a buffer value are the memory address, the element count, the size in bytes and
    // the data type, in that order.
    v = Value(AttrType::Buffer);
    v.w[3] = type;
    // No elements are read for such a buffer, so the next record starts right here. This also
    // keeps the division by size below from dividing by zero.
    if (count == 0 || size == 0) {
        v.w[1] = count;
        return true;
    }
    const uint64_t left = f.size() > f.pos() ? f.size() - f.pos() : 0;
    const bool oneByte = hl::typeElemSize(dataType) == 1;
    // With 100 bytes left, a buffer of one-byte elements may claim up to 103264 bytes, since it
    // may be deflated, while one of wider elements may claim 100.
    const uint64_t limit = oneByte ? left * kDeflateRatio + 64 : left;
    // The count is tested by division before it is multiplied: with a size of 8, a count above
    // 2^61 - 1 would wrap around and could pass as a small buffer. Memory is allocated only after
    // this test.
    if (hl::typeElemSize(dataType) == 0 || count > std::numeric_limits<uint64_t>::max() / size ||
        count * size > limit) {
        hl::logError("Failed to read value: %s (pos: %llu, err: %s).", (path + ".buf").c_str(),
                     static_cast<unsigned long long>(f.pos()), "buffer size exceeds the file");
        return false;
    }
    const uint64_t bytes = count * size;
    void* memory = hl::blockAllocate(bytes);
    if (!memory) return readFailed(f, path + ".buf");
    hl::BufRef ref{memory, dataType, count, 0, 0, false};
    if (!f.read(ref)) {
        // The value does not hold the address yet, so the block has to be freed here.
        hl::blockFree(memory);
        return readFailed(f, path + ".buf");
    }
    v.w[0] = reinterpret_cast<uint64_t>(memory);
    v.w[1] = count;
    v.w[2] = bytes;
    return true;
}

// The records are filled again for each command, so their texts are not made per record.
struct Records {
    CreateRecord create;
    AssignRecord assign;
    // Refilled by splitInputPath for each assign that carries a value, then stripped of the node
    // name.
    std::vector<PathElement> path;
    hl::String text;  ///< a String value's text
    RecentTexts names;
};

// A node that already exists is reused, so a create for a known name is no error. A differing type
// is only warned about, and the node keeps the type it has.
bool readCreate(hl::File& f, Scene* scene, CreateRecord& r) {
    if (!r.read(f)) return false;
    Node* node = scene->findNodeImpl(r.name);
    if (!node) {
        // The lookup only decides on the warning; createNode is tried either way.
        if (!scene->findDef(r.type))
            hl::logWarning("Node type missing for '%s': an ad hoc '%s' type will be created.",
                           r.name.buf(), r.type.buf());
        node = scene->createNode(r.type, r.name, hl::String());
        if (!node) {
            hl::logError("Failed to create node '%s' of type '%s'.", r.name.buf(), r.type.buf());
            return false;
        }
    }
    if (node->type() != r.type)
        hl::logWarning("Node type mismatch for '%s': expected '%s', found '%s'.", r.name.buf(),
                       r.type.buf(), node->type().buf());
    return true;
}

// Reads one assign record together with the value behind it. False means that reading cannot go
// on; a value that finds no input is logged and still returns true, because its bytes have been
// consumed and the next record can be read.
bool readAssign(hl::File& f, Scene* scene, std::vector<PendingReference>& refs, Records& records) {
    AssignRecord& r = records.assign;
    if (!r.read(f)) return false;
    // These types have no value behind the record. Containers take shape when the paths of their
    // members are resolved.
    if (r.type == AttrType::Null || r.type == AttrType::Array || r.type == AttrType::Object)
        return true;
    std::vector<PathElement>& path = records.path;
    if (!splitInputPath(r.path, path, &records.names) || path.empty()) return false;
    // Copied out first, because the erase below destroys the element that holds it.
    const hl::String nodeName = path.front().text;
    path.erase(path.begin());
    Node* node = scene->findNodeImpl(nodeName);
    if (!node) {
        hl::logError("Failed to find node '%s'.", nodeName.buf());
        return false;
    }
    // The type comes from the file as a bare number, so its range is checked before a Value is
    // made from it and before the switch relies on it.
    const uint32_t code = static_cast<uint32_t>(r.type);
    if (code >= kAttrTypeCount) {
        hl::logError("Impossible %s input type found near file pos %llu.", attrTypeName(r.type),
                     static_cast<unsigned long long>(f.pos()));
        return false;
    }
    // The labels of the failure messages, made only when one is written.
    auto label = [&r] { return std::string(r.path.buf(), r.path.len()); };
    auto typed = [&r, &label] { return label() + " (" + attrTypeName(r.type) + ")"; };
    // For a Node the value stays without a target: only the name is read, and resolveReferences
    // sets the node later.
    Value v(r.type);
    hl::String refName = sharedTexts().empty;
    switch (r.type) {
        case AttrType::Bool:
            if (!f.read(v.b)) return readFailed(f, typed());
            break;
        case AttrType::Int:
            if (!f.read(v.i[0])) return readFailed(f, typed());
            break;
        case AttrType::UInt:
            if (!f.read(v.w[0])) return readFailed(f, typed());
            break;
        case AttrType::Real:
            if (!f.read(v.d[0])) return readFailed(f, typed());
            break;
        case AttrType::String:
            if (!f.read(records.text)) return readFailed(f, typed());
            v = Value::fromString(records.text);
            break;
        case AttrType::Node:
            if (!f.read(refName)) return readFailed(f, typed());
            break;
        case AttrType::Buffer:
            if (!readBuffer(f, label(), v)) return false;
            break;
        default:
            // The remaining types are plain runs of doubles, as many as componentCount gives for
            // the type.
            if (!readDoubles(f, typed, v, Value::componentCount(r.type))) return false;
            break;
    }
    // A path of just a node name leaves nothing to assign to and is reported like an input that
    // could not be resolved.
    Input* input = path.empty() ? nullptr : resolveInput(f, node, v, path);
    if (!input) {
        hl::logError(
            "Failed to find or create '%s' as %s (this likely means the type has been changed in "
            "the node definition).",
            r.path.buf(), attrTypeName(r.type));
    } else if (input->type() == AttrType::Node) {
        // Keeps the input alive while it waits in the queue, even if a later record removes its
        // node.
        input->incRef();
        refs.push_back({input, refName});
    }
    v.clear();  // the input keeps its own copy
    return true;
}

// The result is that of removeNode; the lookup before it only adds a message.
bool readRemove(hl::File& f, Scene* scene) {
    RemoveRecord r;
    if (!r.read(f)) return false;
    if (!scene->findNodeImpl(r.name))
        hl::logError("Failed to find node '%s' for removal from scene.", r.name.buf());
    return scene->removeNode(r.name);
}

// Failures here are warnings, so one lost target does not cost the rest of the scene.
void resolveReferences(Scene* scene, std::vector<PendingReference>& refs) {
    for (PendingReference& p : refs) {
        if (!p.input) {
            hl::logWarning("Input null for reference to '%s'.", p.name.buf());
            continue;
        }
        // The writer stores an input without a node as an empty name, so this clears the input.
        if (p.name.isEmpty()) {
            p.input->setNode(nullptr);
            continue;
        }
        Node* node = scene->findNodeImpl(p.name);
        if (!node) {
            hl::logWarning("Failed to find node '%s', referenced by '%s'.", p.name.buf(),
                           p.input->path().buf());
        } else if (!p.input->setNode(node)) {
            hl::logWarning("Failed to set node reference on '%s' to '%s'.", p.input->path().buf(),
                           p.name.buf());
        }
    }
}

/// The older spelling of an input name: "_" for ".", "_digits_" for "[digits]".
hl::String olderName(const hl::String& name) {
    std::string out;
    const char* s = name.buf();
    const uint64_t n = name.len();
    for (uint64_t k = 0; k < n; ++k) {
        if (s[k] != '_') {
            out += s[k];
            continue;
        }
        // In in_3_ the underscore is at 2 and d stops at 4, so the single digit is copied and the
        // result is in[3]. In a_b no digit follows, and the result is a.b.
        uint64_t d = k + 1;
        while (d < n && s[d] >= '0' && s[d] <= '9') ++d;
        if (d > k + 1) {
            out += '[';
            out.append(s + k + 1, d - k - 1);
            out += ']';
            k = d;  // the character after the digits is dropped
        } else {
            out += '.';
        }
    }
    return hl::String(out.data(), out.size());
}

// Joins the queued pairs by name. An entry that cannot be resolved is skipped with the others
// still tried.
void resolveConnections(hl::File& f, Scene* scene, std::vector<PendingConnection>& list) {
    for (PendingConnection& c : list) {
        // The node name ends at the first dot; what follows it names the output or the input path.
        Node* inNode = scene->findNodeImpl(c.input.toFirst('.'));
        Node* outNode = scene->findNodeImpl(c.output.toFirst('.'));
        if (!inNode) {
            hl::logWarning("Failed to find '%s' for connecting '%s'.", c.input.buf(),
                           c.output.buf());
            continue;
        }
        if (!outNode) {
            hl::logWarning("Failed to find '%s' for connecting '%s'.", c.output.buf(),
                           c.input.buf());
            continue;
        }
        Output* output = outNode->findOutputByName(c.output.fromFirst('.'));
        if (!output) {
            hl::logWarning("Failed to find '%s' for connecting '%s'.", c.output.buf(),
                           c.input.buf());
            continue;
        }
        std::vector<PathElement> path;
        // A path needs an input after the node name, so fewer than two elements leave nothing to
        // connect.
        if (!splitInputPath(c.input, path) || path.size() < 2) continue;
        path.erase(path.begin());
        // Find the input without creating anything.
        Input* input = inNode->findInputByName(path[0].text);
        for (size_t k = 1; input && k < path.size(); ++k)
            input = input->hasInput(path[k].text, AttrType::Null)
                        ? static_cast<Input*>(input->input(path[k].text))
                        : nullptr;
        if (!input) {
            // The input does not exist yet, so a value of the output's type is prepared for
            // creating it.
            Value empty(output->type());
            // In n._meta.x the elements left are _meta and x, so the node's own input x decides
            // the type. In other paths the first element does.
            const size_t decider = c.input.contains(hl::String("._meta")) && path.size() > 1 ? 1 : 0;
            Input* existing = inNode->findInputByName(path[decider].text);
            if (!existing) existing = inNode->findInputByName(olderName(path[decider].text));
            // The type of an input already on the node wins over that of the output.
            if (existing && existing->type() != empty.type) empty = Value(existing->type());
            input = resolveInput(f, inNode, empty, path);
            if (!input) {
                hl::logWarning("Failed to find '%s' for connecting '%s'.", c.input.buf(),
                               c.output.buf());
                continue;
            }
        }
        if (!input->connect(output))
            hl::logWarning("Failed to connect '%s' to '%s'.", input->path().buf(),
                           output->path().buf());
    }
}

}  // namespace

// Expects the three id bytes to be consumed already. On failure the nodes and values replayed so
// far stay in the scene.
bool read(Scene* scene, hl::File file, SceneProgress* progress) {
    if (!scene) return false;
    FileHeader header;
    if (!header.read(file)) return false;
    scene->setFileVersion(header.version);
    scene->setFileTime(header.time);
    scene->clearFileComments();

    std::vector<PendingReference> refs;
    std::vector<PendingConnection> connections;
    // Has to run on every way out once the loop has begun, or the queued inputs would keep their
    // extra references.
    auto release = [&]() {
        for (PendingReference& p : refs)
            if (p.input) p.input->decRef();
        refs.clear();
    };
    Records records;
    const uint64_t length = file.size();
    const uint64_t step = length / kProgressChunk;
    const hl::String reading("Reading KSX");
    if (progress) progress->onProgress(reading, step ? 0.0 : -1.0);
    // The format has no end mark: records follow one another until the position reaches the file
    // size.
    for (uint64_t c = 0; file.pos() < length; ++c) {
        if (progress && length && step && c % step == 0)
            progress->onProgress(reading, double(file.pos()) / double(length));
        uint32_t code = 0;
        // The code is consumed here, which is why the read methods of the records start at the
        // field after it.
        if (!readValue(file, "KSX command", code)) {
            release();
            return false;
        }
        bool ok = true;
        switch (code) {
            case Create:
                ok = readCreate(file, scene, records.create);
                if (!ok) hl::logError("Failed to parse KSX create node command.");
                break;
            case Assign:
                ok = readAssign(file, scene, refs, records);
                if (!ok) hl::logError("Failed to parse KSX assign command.");
                break;
            case Connect: {
                ConnectRecord r;
                ok = r.read(file);
                if (ok)
                    connections.push_back({r.input, r.output});
                else
                    hl::logError("Failed to parse KSX connect command.");
                break;
            }
            case Remove:
                ok = readRemove(file, scene);
                if (!ok) hl::logError("Failed to parse KSX remove node command.");
                break;
            // This command has no fields, so the next code follows directly.
            case Skip:
                break;
            default:
                hl::logError("Unrecognized KSX command '%llu' near file offset %llu.",
                             static_cast<unsigned long long>(code),
                             static_cast<unsigned long long>(file.pos()));
                ok = false;
        }
        if (!ok) {
            release();
            return false;
        }
    }
    if (progress) progress->onProgress(hl::String("Resolving references"), -1.0);
    // All records have been replayed by now, so a name may refer to a node created after the input
    // that uses it.
    resolveReferences(scene, refs);
    if (progress) progress->onProgress(hl::String("Resolving connections"), -1.0);
    resolveConnections(file, scene, connections);
    release();
    return true;
}

}  // namespace hl::korvel_sdk::impl::ksx
