/*
 * Writes a scene as a flat run of records. After the id and the header, each node gives a create
 * record, then the assign and connect records of its inputs, with arrays and objects walked
 * recursively. Unless defaults are asked for, most plain inputs are written only where they differ
 * from their default. Internal nodes are left out, and so are the connections that start at them.
 * A connection may name a node written further on, which works because the reader joins
 * connections at the end.
 */
#include "ksx_writer.h"

#include "hl/log.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/scene_progress.h"
#include "ksa_writer.h"
#include "ksx_records.h"
#include "value_defaults.h"

namespace hl::korvel_sdk::impl::ksx {

namespace {

Input* childAt(const Input* input, uint64_t k) { return static_cast<Input*>(input->input(k)); }

bool valueFailed(hl::File& f, const hl::String& label) {
    hl::logError("Failed to write value for %s (offset: %llu, error: %s).", label.buf(),
                 static_cast<unsigned long long>(f.pos()), f.error().buf());
    return false;
}

/// The path of an assign record: node-array elements become appends.
hl::String recordPath(const Input* input) {
    // The last index is replaced and outer ones stay: n.list[3] becomes n.list[*], and n.g[2][3]
    // becomes n.g[2][*]. Elements without a node are not written, so their neighbours' real
    // indexes would leave gaps on reading.
    const hl::String path = input->path();
    if (input->type() == AttrType::Node && input->isArrayElement(AttrType::Node)) {
        const int open = path.rfind('[');
        if (open >= 0) return path.left(uint64_t(open) + 1) + "*]";
    }
    return path;
}

// The getter has to match the type in the record already written, because the reader picks the
// size of the value from that type. A getter that refuses fails the write without a message.
template <class T>
bool writeTyped(hl::File& f, const Input* input, bool (Input::*get)(T&, bool, EvalCtx*) const) {
    T v{};
    if (!(input->*get)(v, false, nullptr)) return false;
    return f.write(v) || valueFailed(f, input->path());
}

// The four leading fields must keep the order in which readBuffer takes them.
bool writeBuffer(hl::File& f, const Input* input) {
    hl::BufRef buf;
    if (!input->asBuffer(buf, false, nullptr)) return false;
    const hl::String path = input->path();
    if (!f.write(static_cast<unsigned int>(buf.type))) return valueFailed(f, path + ".type");
    if (!f.write(static_cast<uint64_t>(buf.count))) return valueFailed(f, path + ".count");
    if (!f.write(static_cast<unsigned int>(buf.stride))) return valueFailed(f, path + ".stride");
    if (!f.write(static_cast<unsigned int>(buf.offset))) return valueFailed(f, path + ".offset");
    if (buf.count > 0 && buf.ptr) {
        if (hl::typeElemSize(buf.type) == 0 || !f.write(buf, true))
            return valueFailed(f, path + ".buf");
    }
    return true;
}

bool hasData(const Input* input) {
    hl::BufRef buf;
    return input->asBuffer(buf, false, nullptr) && buf.ptr;
}

// Decides whether an input needs a record of its own. Force, which stands for writing defaults,
// overrides every other test.
bool shouldWrite(const Input* input, bool force) {
    if (force) return true;
    switch (input->type()) {
        case AttrType::Null:
            return false;
        case AttrType::Buffer:
            // A buffer is judged by whether it has memory, not by comparing its content with a
            // default.
            return hasData(input);
        case AttrType::Array:
        case AttrType::Object:
            // Containers pass in every case, because their members are tested one by one when they
            // are written.
            return true;
        default:
            return differsFromDefault(input);
    }
}

// Writes the record head and then the value behind it. For containers the head stands alone and
// the members follow as records of their own.
bool writeValueOf(hl::File& f, Input* input, bool force) {
    AssignRecord record;
    record.type = input->type();
    record.path = recordPath(input);
    if (!record.write(f)) return false;
    switch (input->type()) {
        case AttrType::Null:
            return true;
        case AttrType::Bool: return writeTyped<bool>(f, input, &Input::asBool);
        case AttrType::Int: return writeTyped<int64_t>(f, input, &Input::asInt);
        case AttrType::UInt: return writeTyped<uint64_t>(f, input, &Input::asUInt);
        case AttrType::Real: return writeTyped<double>(f, input, &Input::asReal);
        case AttrType::Vec2: return writeTyped<Vec2>(f, input, &Input::asVec2);
        case AttrType::Vec3: return writeTyped<Vec3>(f, input, &Input::asVec3);
        case AttrType::Vec4: return writeTyped<Vec4>(f, input, &Input::asVec4);
        case AttrType::Pos2: return writeTyped<Pos2>(f, input, &Input::asPos2);
        case AttrType::Pos3: return writeTyped<Pos3>(f, input, &Input::asPos3);
        case AttrType::Quat: return writeTyped<Quat>(f, input, &Input::asQuat);
        case AttrType::Rgba: return writeTyped<Rgba>(f, input, &Input::asRgba);
        case AttrType::Mat3: return writeTyped<Mat3>(f, input, &Input::asMat3);
        case AttrType::Mat4: return writeTyped<Mat4>(f, input, &Input::asMat4);
        case AttrType::String: return writeTyped<hl::String>(f, input, &Input::asString);
        case AttrType::Node: {
            interfaces::INode* node = nullptr;
            // The result can be ignored: a failed lookup leaves node null, and an empty name is
            // written for it.
            input->asNode(node, false, nullptr);
            return f.write(node ? node->name() : hl::String()) || valueFailed(f, input->path());
        }
        case AttrType::Buffer:
            return writeBuffer(f, input);
        case AttrType::Array:
        case AttrType::Object:
            for (uint64_t k = 0; k < input->inputCount(); ++k)
                if (Input* c = childAt(input, k))
                    if (!writeInput(f, c, force)) return false;
            return true;
    }
    return false;
}

}  // namespace

// Writes an input's value and its connection as separate decisions, so an input at its default
// still keeps its connection.
bool writeInput(hl::File& f, Input* input, bool force) {
    // Every element of an object array keeps at least one record, so its count survives.
    if (!force && input->isObjectArray() && input->inputCount() > 1) {
        // In an array of three objects at their defaults, no member would be written and the
        // reader would not know of the elements. Forcing the first plain member of each gives
        // paths with indexes 0, 1 and 2, from which resolveChild grows the array to three. The
        // normal pass may write the same member again, which only assigns the same value twice.
        for (uint64_t k = 0; k < input->inputCount(); ++k) {
            Input* element = childAt(input, k);
            if (!element) continue;
            for (uint64_t m = 0; m < element->inputCount(); ++m) {
                Input* member = childAt(element, m);
                if (member && member->type() != AttrType::Array &&
                    member->type() != AttrType::Object) {
                    writeInput(f, member, true);
                    break;
                }
            }
        }
    }
    // An element without a node is skipped even when forced, so A, null, B is read back as A, B.
    bool skipValue = false;
    if (input->type() == AttrType::Node && input->isArrayElement(AttrType::Node)) {
        interfaces::INode* node = nullptr;
        input->asNode(node, false, nullptr);
        skipValue = node == nullptr;
    }
    if (!skipValue && shouldWrite(input, force) && !writeValueOf(f, input, force)) return false;
    Output* output = input->connectedOutput();
    // The owner of the output has to be a node that gets a create record, or the reader could not
    // find it.
    if (output && output->ownerNode() && !ksa::isInternalNode(output->ownerNode())) {
        ConnectRecord record;
        record.input = input->path();
        record.output = output->path();
        if (!record.write(f)) return false;
    }
    return true;
}

// The create record must come first, since readAssign fails for a node that does not exist yet.
bool writeNode(hl::File& f, Node* node, bool writeDefaults) {
    CreateRecord record;
    record.type = node->type();
    record.name = node->name();
    if (!record.write(f)) return false;
    for (uint64_t k = 0; k < node->inputCount(); ++k) {
        auto* input = static_cast<Input*>(static_cast<const Node*>(node)->input(k));
        if (input && !writeInput(f, input, writeDefaults)) return false;
    }
    return true;
}

bool write(Scene* scene, hl::File file, bool writeDefaults, SceneProgress* progress) {
    if (!scene || !writeId(file)) return false;
    FileHeader header;
    if (!header.write(file)) return false;
    NodeList nodes = scene->nodes(hl::StringVector());
    const uint64_t n = nodes.size();
    // At least 1, so the modulo below never divides by zero. With 25 nodes the step is 2, giving
    // 13 reports in the loop.
    const uint64_t step = n / 10 ? n / 10 : 1;
    for (uint64_t i = 0; i < n; ++i) {
        if (progress && i % step == 0) progress->onProgress(hl::String(), double(i) / double(n));
        Node* node = nodes[i].impl();
        if (!node || ksa::isInternalNode(node)) continue;
        if (!writeNode(file, node, writeDefaults)) return false;
    }
    if (progress) progress->onProgress(hl::String(), 1.0);
    // A failure to close the file counts as a failed write.
    return file.close();
}

}  // namespace hl::korvel_sdk::impl::ksx
