/*
 * Encodes and decodes the fixed parts of the binary scene format. Each record is a chain of
 * labelled fields that stops at the first failure, so a false result can leave the file in the
 * middle of a record. The write methods of the command records put the command code first, while
 * the read methods expect it to be consumed, since the reader needs it to choose the record.
 * Fields carry no tags, so write and read must name them in the same order and with the same
 * widths.
 */
#include "ksx_records.h"

#include "hl/log.h"
#include "hl/time.h"

namespace hl::korvel_sdk::impl::ksx {

namespace {

// Also the size of the scratch array in writeReserved, so no reserved block may be longer than
// this.
constexpr uint64_t kReservedHeader = 256;
constexpr uint64_t kReservedTail = 32;

// Returns false in every case, which lets the codecs below chain it after a failed write with ||.
bool writeFailed(hl::File& f, const char* label) {
    hl::logError("Failed to write value: %s (file offset %llu).", label,
                 static_cast<unsigned long long>(f.pos()));
    return false;
}

bool readFailed(hl::File& f, const char* label) {
    hl::logError("Failed to read value: %s (pos: %llu, err: %s).", label,
                 static_cast<unsigned long long>(f.pos()), f.error().buf());
    return false;
}

}  // namespace

bool writeValue(hl::File& f, const char* label, uint32_t v) {
    return f.write(static_cast<unsigned int>(v)) || writeFailed(f, label);
}
bool writeValue(hl::File& f, const char* label, uint64_t v) {
    return f.write(v) || writeFailed(f, label);
}
bool writeValue(hl::File& f, const char* label, const hl::String& v) {
    return f.write(v) || writeFailed(f, label);
}

// Fills the block with 0xFF. The bytes must not exceed kReservedHeader, and the compression
// setting has to match the one in readReserved.
bool writeReserved(hl::File& f, const char* label, uint64_t bytes) {
    unsigned char ff[kReservedHeader];
    for (unsigned char& b : ff) b = 0xFF;
    if (f.write(ff, bytes, hl::Compression::None)) return true;
    hl::logError("Failed to write buffer: %s (file offset %llu).", label,
                 static_cast<unsigned long long>(f.pos()));
    return false;
}

bool readValue(hl::File& f, const char* label, uint32_t& v) {
    // Read through a local, so v keeps its old value when the read fails.
    unsigned int x = 0;
    if (!f.read(x)) return readFailed(f, label);
    v = x;
    return true;
}
bool readValue(hl::File& f, const char* label, uint64_t& v) {
    return f.read(v) || readFailed(f, label);
}
bool readValue(hl::File& f, const char* label, hl::String& v) {
    return f.read(v) || readFailed(f, label);
}

bool readReserved(hl::File& f, const char* label, uint64_t bytes) {
    // Every record ends in reserved bytes: one scratch vector per thread, not one per record.
    thread_local hl::ds::Vector<unsigned char> skip;
    // The size of the vector tells the file how many bytes to take. Their content is dropped
    // unchecked, so any filler is accepted.
    skip.resize(bytes);
    if (f.read(skip, hl::Compression::None)) return true;
    hl::logError("Failed to read buffer: %s (pos: %llu, err: %s).", label,
                 static_cast<unsigned long long>(f.pos()), f.error().buf());
    return false;
}

// Kept apart from FileHeader: the writer calls this first, and the header follows directly.
bool writeId(hl::File& f) {
    return (f.write('K') || writeFailed(f, "'K' id")) && (f.write('S') || writeFailed(f, "'S' id")) &&
           (f.write('X') || writeFailed(f, "'X' id"));
}

// Reads all three bytes even after a mismatch, so the position ends up past the id either way. A
// mismatch returns false without a message.
bool readId(hl::File& f) {
    const char* labels[3] = {"'K' id", "'S' id", "'X' id"};
    const char expect[3] = {'K', 'S', 'X'};
    bool match = true;
    for (int k = 0; k < 3; ++k) {
        char c = 0;
        if (!f.read(c)) return readFailed(f, labels[k]);
        match = match && c == expect[k];
    }
    return match;
}

FileHeader::FileHeader() : time(hl::sys::Time::strftime(hl::sys::Time::Fmt_Iso8601, true)) {}

bool FileHeader::write(hl::File& f) const {
    return writeValue(f, "file.version", version) && writeValue(f, "file.time", time) &&
           writeReserved(f, "file.reserved", kReservedHeader);
}

// Replaces the defaults set by the constructor. Any version number is accepted and passed on to
// the caller.
bool FileHeader::read(hl::File& f) {
    return readValue(f, "file.version", version) && readValue(f, "file.time", time) &&
           readReserved(f, "file.reserved", kReservedHeader);
}

// The type comes before the name, and the reserved tail closes the record.
bool CreateRecord::write(hl::File& f) const {
    return writeValue(f, "create.command", uint32_t(Create)) && writeValue(f, "create.type", type) &&
           writeValue(f, "create.name", name) && writeReserved(f, "create.reserved", kReservedTail);
}

bool CreateRecord::read(hl::File& f) {
    return readValue(f, "create.type", type) && readValue(f, "create.name", name) &&
           readReserved(f, "create.reserved", kReservedTail);
}

// Covers only the head of an assignment. The value, if its type has one, follows after the
// reserved tail and is written by the caller.
bool AssignRecord::write(hl::File& f) const {
    return writeValue(f, "assign.command", uint32_t(Assign)) &&
           writeValue(f, "assign.type", static_cast<uint32_t>(type)) &&
           writeValue(f, "assign.path", path) && writeReserved(f, "assign.reserved", kReservedTail);
}

bool AssignRecord::read(hl::File& f) {
    uint32_t code = 0;
    if (!readValue(f, "assign.type", code)) return false;
    // The number is cast as it stands; readAssign compares it with kAttrTypeCount before it makes
    // a value of that type.
    type = static_cast<AttrType>(code);
    return readValue(f, "assign.path", path) && readReserved(f, "assign.reserved", kReservedTail);
}

// The receiving input comes first, then the output that feeds it, both as full paths.
bool ConnectRecord::write(hl::File& f) const {
    return writeValue(f, "connect.command", uint32_t(Connect)) &&
           writeValue(f, "connect.input", input) && writeValue(f, "connect.output", output) &&
           writeReserved(f, "connect.reserved", kReservedTail);
}

bool ConnectRecord::read(hl::File& f) {
    return readValue(f, "connect.input", input) && readValue(f, "connect.output", output) &&
           readReserved(f, "connect.reserved", kReservedTail);
}

// Starts after the command code, like the other records, and takes just the name of the node.
bool RemoveRecord::read(hl::File& f) {
    return readValue(f, "remove.name", name) && readReserved(f, "remove.reserved", kReservedTail);
}

}  // namespace hl::korvel_sdk::impl::ksx
