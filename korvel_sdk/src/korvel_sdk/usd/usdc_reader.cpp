/*
 * Turns the bytes of a binary crate file into a Layer. readUsdcCrate runs a CrateReader, which
 * first loads the file's tables in a fixed order (tokens, strings, fields, field sets, paths,
 * specs), later ones referring to earlier ones by index. It then walks down from the pseudo-root,
 * finding specs by the text of their path and reading values inline or at the offsets their fields
 * give. A budget tied to the file's size is charged for large allocations and for work that a file
 * could make the reader repeat. Faults are thrown from any depth and become a null result with a
 * message in readUsdcCrate.
 */
#include "korvel_sdk/usd/usdc_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "korvel_sdk/usd/asset_resolver.h"
#include "korvel_sdk/usd/usdc_codec.h"

namespace hl::korvel_sdk::usd {

namespace {

// The newest crate version read here.
constexpr int kNewestMinor = 11;

// A fault in the file: what is wrong and where. Thrown inside the reader, caught at its edge.
// The file's offsets are signed: a damaged one is shown as the negative number it holds.
struct CrateFault {
    std::string what;
    int64_t offset;
};

// Never returns, so a function with a result type can end in a call to it. Offsets are passed
// unsigned and turned signed only here.
[[noreturn]] void fault(std::string what, uint64_t offset) {
    throw CrateFault{std::move(what), static_cast<int64_t>(offset)};
}

// Kept apart from CrateFault because the file is not damaged, only beyond this reader;
// readUsdcCrate words its message differently.
struct TooNew {
    std::string version;
};

// The value types of the format, by their codes in a value representation.
// clang-format off
enum class CrateType : int {
    // The order is part of the file format: each name takes the number after the one before it
    // (Float is 8, Token is 11), so inserting or moving a name changes how all later codes are
    // read.
    Bool = 1, UChar, Int, UInt, Int64, UInt64, Half, Float, Double, String, Token, AssetPath,
    Matrix2d, Matrix3d, Matrix4d, Quatd, Quatf, Quath, Vec2d, Vec2f, Vec2h, Vec2i, Vec3d, Vec3f,
    Vec3h, Vec3i, Vec4d, Vec4f, Vec4h, Vec4i, Dictionary, TokenListOp, StringListOp, PathListOp,
    ReferenceListOp, IntListOp, Int64ListOp, UIntListOp, UInt64ListOp, PathVector, TokenVector,
    Specifier, Permission, Variability, VariantSelectionMap, TimeSamples, Payload, DoubleVector,
    LayerOffsetVector, StringVector, ValueBlock, Value, UnregisteredValue,
    UnregisteredValueListOp, PayloadListOp, TimeCode, PathExpression, Relocates,
};
// clang-format on

// A value representation: flags, a type code and 48 bits of payload (an offset into the file,
// or the value itself when inlined).
struct Rep {
    // Bit 63 marks an array, 62 an inlined value, 61 compression; bits 48 to 55 hold the type and
    // the low 48 the payload. 0x400800003F800000 is thus an inlined Float (type 8) whose payload
    // 0x3F800000 is the bits of 1.0f.
    uint64_t bits = 0;
    bool isArray() const { return bits >> 63 & 1; }
    bool isInlined() const { return bits >> 62 & 1; }
    bool isCompressed() const { return bits >> 61 & 1; }
    CrateType type() const { return CrateType(int(bits >> 48 & 0xff)); }
    uint64_t payload() const { return bits & ((uint64_t(1) << 48) - 1); }
};

enum SpecType : uint32_t {
    // Numbers as stored in the SPECS section. A spec of another type is accepted into the table
    // but adds nothing to the layer.
    kSpecAttribute = 1,
    kSpecPrim = 6,
    kSpecPseudoRoot = 7,
    kSpecRelationship = 8,
    kSpecVariant = 10,
    kSpecVariantSet = 11,
};

// Bytes an element of T takes in the file.
template <class T>
constexpr size_t fileSize() {
    if constexpr (std::is_same_v<T, bool>) {
        return 1;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Token> ||
                         std::is_same_v<T, AssetPath> || std::is_same_v<T, SdfPath>) {
        // A 32-bit index into the tokens, strings or paths, whatever the object takes in memory.
        return 4;
    } else if constexpr (std::is_same_v<T, TimeCode>) {
        return 8;
    } else if constexpr (QuatTraits<T>::value) {
        // Four components, counted from the element type, so the size does not depend on how the
        // struct is laid out.
        return 4 * sizeof(typename QuatTraits<T>::Elem);
    } else {
        return sizeof(T);
    }
}

// A decompressed block. Its bytes are not zeroed first: decompression writes every one that
// counts, and a large array's block is most of what the file holds.
struct Decompressed {
    std::unique_ptr<char[]> bytes;
    // Bytes actually produced; the buffer behind them may be larger.
    size_t length = 0;

    const char* data() const { return bytes.get(); }
    size_t size() const { return length; }
};

// Holds one file's tables and builds one Layer from them. read() appends to the tables, uses up
// the budget and marks specs as placed, so an object serves a single call of it.
class CrateReader {
public:
    // The budget is 64 MiB plus 256 times the file's size: a 1 MiB file may spend 320 MiB. The
    // bytes and the identifier are referred to, not copied, and must outlive the reader.
    CrateReader(std::string_view bytes, const std::string& identifier, AssetResolver* resolver)
        : data_(bytes), identifier_(identifier), resolver_(resolver) {
        // Decoded values may outgrow the file by the compression ratio, no further.
        budget_ = (uint64_t(64) << 20) + uint64_t(bytes.size()) * 256;
    }

    std::unique_ptr<Layer> read();

private:
    // token indexes tokens_. readFields checks its range, which is why later code subscripts
    // tokens_ with it directly.
    struct Field {
        uint32_t token;
        Rep rep;
    };
    // path indexes paths_; fieldSet is a starting position in fieldSets_, not the number of a set.
    struct Spec {
        uint32_t path, fieldSet, type;
    };
    struct Section {
        uint64_t start = 0, size = 0;
    };
    // A read position with the end it may not pass.
    struct Cursor {
        uint64_t at, end;
    };

    // Reading.
    template <class T>
    T readAt(uint64_t at) const {
        T v;
        // Written as size minus at, so that a huge offset cannot wrap a sum. memcpy is used
        // because values in the file need not be aligned.
        if (at > data_.size() || data_.size() - at < sizeof v) fault("read past the end", at);
        std::memcpy(&v, data_.data() + at, sizeof v);
        return v;
    }
    template <class T>
    T take(Cursor& c) const {
        // The position can stand past the end, for example after the padding of an old path entry,
        // so that is tested before the subtraction, which would wrap.
        if (c.at > c.end || c.end - c.at < sizeof(T)) fault("read past the section", c.at);
        T v = readAt<T>(c.at);
        c.at += sizeof(T);
        return v;
    }
    Cursor cursorAt(uint64_t at) const {
        // Values may lie anywhere in the file, so this cursor ends with the file and not with a
        // section. An offset equal to the size passes here and faults at the first take().
        if (at > data_.size()) fault("offset past the end of the file", at);
        return {at, data_.size()};
    }
    void spend(uint64_t bytes, uint64_t at) {
        // The budget only ever shrinks, so it bounds the whole read and not single values. The
        // position serves the message alone.
        if (bytes > budget_) fault("values larger than the file can hold", at);
        budget_ -= bytes;
    }
    // A count of elements of elemBytes each that must fit before c's end.
    uint64_t count(Cursor& c, size_t elemBytes, bool wide = true) {
        const uint64_t at = c.at;
        const uint64_t n = wide ? take<uint64_t>(c) : take<uint32_t>(c);
        // Dividing the bytes left avoids an overflow of n * elemBytes: with 100 bytes left and 12
        // per element, 8 passes and 9 faults. elemBytes is the least an element takes, so n is in
        // proportion to the file afterwards.
        if (elemBytes && n > (c.end - c.at) / elemBytes)
            fault("count of " + std::to_string(n) + " elements past the end", at);
        return n;
    }
    Decompressed takeCompressed(Cursor& c, uint64_t maxSize);
    template <class T>
    std::vector<T> takeIntegers(Cursor& c, uint64_t n);

    // Structure.
    void readBootstrap();
    Cursor section(const char* name, bool required = true);
    void readTokens();
    void readStrings();
    void readFields();
    void readFieldSets();
    void readPaths();
    void readOldPathTree(Cursor& c);
    void readSpecs();
    void setPath(uint32_t index, int parent, int32_t element, uint64_t at, int depth);
    // The major version is known to be 0 once readBootstrap has passed, so the minor number
    // decides alone.
    bool atLeast(int minor) const { return version_[1] >= minor; }

    // Values.
    const std::string& token(uint64_t index, uint64_t at) const {
        if (index >= tokens_.size())
            fault("token index " + std::to_string(index) + " out of range", at);
        return tokens_[size_t(index)];
    }
    const std::string& string(uint64_t index, uint64_t at) const {
        // Two steps: a string index gives a token index, which gives the text. With strings_ {5,
        // 2}, string 1 is token 2.
        if (index >= strings_.size())
            fault("string index " + std::to_string(index) + " out of range", at);
        return token(strings_[size_t(index)], at);
    }
    SdfPath path(uint64_t index, uint64_t at) const;
    AssetPath asset(const std::string& authored) const {
        AssetPath a;
        a.authored = authored;
        a.layer = identifier_;
        // Resolved relative to this layer's identifier. Without a resolver only the authored path
        // and the layer are filled in.
        if (resolver_) a.resolved = resolver_->resolve(a.authored, identifier_);
        return a;
    }
    Value value(Rep rep, int depth);
    template <class T>
    T scalar(Rep rep);
    template <class T>
    T element(Cursor& c);
    template <class T>
    Value array(Rep rep);
    template <class T>
    Value floatArray(Rep rep, uint64_t n, Cursor& c);
    Dictionary dictionary(Rep rep, int depth);
    void dictionaryAt(Cursor& c, Dictionary& out, int depth);
    Rep recursiveRep(Cursor& c);
    template <class T, class F>
    ListOp<T> listOp(Rep rep, CrateType type, F item);
    ListOp<Token> tokenListOp(Rep rep);
    ListOp<std::string> stringListOp(Rep rep);
    ListOp<SdfPath> pathListOp(Rep rep);
    Value relocates(Rep rep);
    ListOp<Reference> referenceListOp(Rep rep);
    ListOp<Payload> payloadListOp(Rep rep);
    Reference reference(Cursor& c, bool isPayload);
    template <class T, class F>
    std::vector<T> vectorOf(Rep rep, CrateType type, size_t elemBytes, F item);
    std::vector<Token> tokenVector(Rep rep);
    std::vector<std::string> stringVector(Rep rep);
    std::vector<std::pair<std::string, std::string>> variantSelections(Rep rep);
    std::vector<TimeSample> timeSamples(Rep rep);
    void expectType(Rep rep, CrateType type, const char* what) const {
        // The fault is placed at fieldAt_, the position use() noted for the latest field.
        if (rep.type() != type) fault(std::string("unexpected value type for ") + what, fieldAt_);
    }
    double number(Rep rep, const char* what);
    bool boolean(Rep rep, const char* what) {
        expectType(rep, CrateType::Bool, what);
        return scalar<bool>(rep);
    }
    Token tokenValue(Rep rep, const char* what) {
        expectType(rep, CrateType::Token, what);
        return Token(token(rep.payload(), fieldAt_));
    }
    std::string stringValue(Rep rep, const char* what);

    // Specs.
    struct SpecFields {
        // These point into fields_, which must not be resized once readFields is done.
        std::vector<const Field*> list;
    };
    SpecFields fieldsOf(const Spec& spec);
    const Spec* specAt(const std::string& cratePath) const {
        auto it = specByPath_.find(cratePath);
        return it == specByPath_.end() ? nullptr : &specs_[it->second];
    }
    void layerFields(Layer& layer, const SpecFields& f);
    void prim(PrimSpec& p, const std::string& cratePath, int depth);
    void primFields(PrimSpec& p, const SpecFields& f);
    void variantSets(PrimSpec& p, const std::string& cratePath, const SpecFields& f, int depth);
    void property(PrimSpec& p, const std::string& cratePath, const std::string& name);
    void attributeFields(AttributeSpec& a, const SpecFields& f);
    void relationshipFields(RelationshipSpec& r, const SpecFields& f);
    void children(PrimSpec& p, const std::string& cratePath, const SpecFields& f, int depth);
    Value metadataValue(Rep rep);
    // The field's representation; faults in it are reported where its value lies.
    Rep use(const Field& field) {
        // An inlined value has no place of its own, so the start of the FIELDS section stands for
        // it. Call this before reading the value, because the value readers report many faults at
        // fieldAt_.
        fieldAt_ = field.rep.isInlined() ? section("FIELDS").at : field.rep.payload();
        return field.rep;
    }

    std::string_view data_;
    const std::string& identifier_;
    AssetResolver* resolver_;
    uint64_t budget_;
    uint8_t version_[3] = {};
    std::unordered_map<std::string, Section> sections_;
    std::vector<std::string> tokens_;
    std::vector<uint32_t> strings_;
    std::vector<Field> fields_;
    // Runs of indices into fields_, each run ended by UINT32_MAX; fieldsOf reads one run.
    std::vector<uint32_t> fieldSets_;
    std::vector<std::string> paths_;  // the crate's texts, with variant selections
    // False for an index the path tree never reached: path() returns the empty path for it, and
    // readSpecs refuses a spec that uses it.
    std::vector<bool> pathSet_;
    std::vector<Spec> specs_;
    // From a path's text to its position in specs_. Where two specs share a path, the later one is
    // found.
    std::unordered_map<std::string, size_t> specByPath_;
    std::unordered_set<size_t> placed_;  // specs already in the layer
    uint64_t fieldAt_ = 0;               // where the field being read is described
};

// ---- Compressed data ------------------------------------------------------------------------

Decompressed CrateReader::takeCompressed(Cursor& c, uint64_t maxSize) {
    const uint64_t at = c.at;
    const uint64_t size = take<uint64_t>(c);
    if (size > c.end - c.at)
        fault("compressed block of " + std::to_string(size) + " bytes past the end", at);
    // LZ4 cannot expand beyond the ratio, so a short block gets a small buffer whatever size is
    // claimed: 10 bytes allow 10 * 255 + 16 = 2566 at most.
    const uint64_t capacity = std::min(maxSize, size * kCrateMaxLz4Ratio + 16);
    spend(capacity, at);
    Decompressed out;
    // With the extra byte, output one byte longer than maxSize comes back as such and fails the
    // size checks in readTokens and readFields instead of passing as complete. Plain new leaves
    // the buffer unzeroed, which make_unique would not.
    out.bytes.reset(new char[size_t(capacity) + 1]);
    std::string error;
    if (!crateDecompress(data_.data() + c.at, size_t(size), out.bytes.get(), size_t(capacity) + 1,
                         &out.length, &error))
        fault(error, c.at);
    c.at += size;
    return out;
}

template <class T>
std::vector<T> CrateReader::takeIntegers(Cursor& c, uint64_t n) {
    const uint64_t at = c.at;
    // An empty array still has a compressed block in the file. It is read and dropped so that the
    // cursor lands on what follows.
    if (n == 0) {
        (void)takeCompressed(c, 64);
        return {};
    }
    // Two layers: the LZ4 block unpacks to integer codes, and those are decoded further down.
    const Decompressed coded = takeCompressed(c, crateIntegerCodedMaxSize(n, sizeof(T)));
    // Every element takes two bits of the codes at least.
    if (coded.size() < sizeof(T) || (coded.size() - sizeof(T)) * 4 < n)
        fault("integer array of " + std::to_string(n) + " elements larger than its data", at);
    // By now n is at most four times the decoded size, so the product cannot wrap; the charge
    // comes before the vector is allocated.
    spend(n * sizeof(T), at);
    std::vector<T> out(static_cast<size_t>(n));
    std::string error;
    if (!crateDecodeIntegers<T>(coded.data(), coded.size(), size_t(n), out.data(), &error))
        fault(error, at);
    return out;
}

// ---- Structure ------------------------------------------------------------------------------

void CrateReader::readBootstrap() {
    // The magic, the version bytes at 8 and the table offset at 16 all lie inside these 88 bytes.
    if (data_.size() < 88) fault("file shorter than its header", data_.size());
    if (data_.compare(0, 8, "PXR-USDC") != 0) fault("no crate magic", 0);
    std::memcpy(version_, data_.data() + 8, 3);
    // The major and minor numbers decide; the third is kept for the message only.
    if (version_[0] != 0 || version_[1] > kNewestMinor)
        throw TooNew{std::to_string(version_[0]) + "." + std::to_string(version_[1]) + "." +
                     std::to_string(version_[2])};
    const uint64_t toc = readAt<uint64_t>(16);
    Cursor c = cursorAt(toc);
    // 32 bytes an entry: 16 of name, then start and size. count() has checked that they all fit,
    // so the name is copied without a test of its own.
    const uint64_t n = count(c, 32);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = c.at;
        // One byte more than the name field, so that a name of 16 characters still ends with a
        // zero.
        char name[17] = {};
        std::memcpy(name, data_.data() + c.at, 16);
        c.at += 16;
        Section s;
        s.start = take<uint64_t>(c);
        s.size = take<uint64_t>(c);
        // Subtracting instead of adding keeps a huge size from wrapping. section() relies on this
        // test when it adds start and size.
        if (s.start > data_.size() || s.size > data_.size() - s.start)
            fault(std::string("section ") + name + " past the end of the file", at);
        // A repeated name replaces the earlier entry.
        sections_[name] = s;
    }
}

CrateReader::Cursor CrateReader::section(const char* name, bool required) {
    auto it = sections_.find(name);
    if (it == sections_.end()) {
        if (required) fault(std::string("no ") + name + " section", 16);
        // An empty range, so the first take() from it faults.
        return {0, 0};
    }
    return {it->second.start, it->second.start + it->second.size};
}

void CrateReader::readTokens() {
    Cursor c = section("TOKENS");
    const uint64_t at = c.at;
    const uint64_t n = take<uint64_t>(c);
    Decompressed compressed;
    std::string_view chars;
    if (atLeast(4)) {
        // From version 0.4 on the section holds the token count, the unpacked size and then a
        // compressed block with its own size in front.
        const uint64_t size = take<uint64_t>(c);
        if (size > (c.end - c.at) * kCrateMaxLz4Ratio + 64)
            fault("tokens of " + std::to_string(size) + " bytes larger than their data", at);
        compressed = takeCompressed(c, size);
        // Too short and too long are both refused, so the text below is exactly as long as
        // announced.
        if (compressed.size() != size) fault("tokens of the wrong size", at);
        chars = std::string_view(compressed.data(), compressed.size());
    } else {
        const uint64_t size = count(c, 1);
        // This view points into the file's bytes, as the one above points into the unpacked block.
        // tokens_ copies the text, so neither is needed after this method.
        chars = std::string_view(data_.data() + c.at, size_t(size));
    }
    // Every token ends with a zero byte.
    if (n > chars.size()) fault("count of " + std::to_string(n) + " tokens past the end", at);
    tokens_.reserve(size_t(n));
    size_t start = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const void* zero = std::memchr(chars.data() + start, 0, chars.size() - start);
        if (!zero) fault("unterminated token", at);
        // The bytes a, 0, b, c, 0 give the tokens "a" (0 to 1) and "bc" (2 to 4). Two zeros in a
        // row give an empty token, which still counts.
        const size_t end = size_t(static_cast<const char*>(zero) - chars.data());
        tokens_.emplace_back(chars.data() + start, end - start);
        start = end + 1;
    }
}

void CrateReader::readStrings() {
    Cursor c = section("STRINGS");
    const uint64_t n = count(c, 4);
    strings_.resize(size_t(n));
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = c.at;
        strings_[size_t(i)] = take<uint32_t>(c);
        // A bad index is caught while its own position in the file is still known.
        if (strings_[size_t(i)] >= tokens_.size()) fault("string of an unknown token", at);
    }
}

void CrateReader::readFields() {
    Cursor c = section("FIELDS");
    if (atLeast(4)) {
        const uint64_t n = take<uint64_t>(c);
        const std::vector<uint32_t> tokens = takeIntegers<uint32_t>(c, n);
        const uint64_t at = c.at;
        // takeIntegers has held n against the data it decoded, so n * 8 cannot wrap here.
        const Decompressed reps = takeCompressed(c, n * 8);
        if (reps.size() != n * 8) fault("field values of the wrong size", at);
        fields_.resize(size_t(n));
        for (size_t i = 0; i < n; ++i) {
            fields_[i].token = tokens[i];
            std::memcpy(&fields_[i].rep.bits, reps.data() + i * 8, 8);
        }
    } else {
        // Four unused bytes, a token index and a representation each.
        const uint64_t n = count(c, 16);
        fields_.resize(size_t(n));
        for (Field& f : fields_) {
            (void)take<uint32_t>(c);
            f.token = take<uint32_t>(c);
            f.rep.bits = take<uint64_t>(c);
        }
    }
    // Makes tokens_[field->token] valid for the rest of the read; layerFields, primFields and the
    // others subscript it unchecked.
    for (const Field& f : fields_)
        if (f.token >= tokens_.size()) fault("field of an unknown token", section("FIELDS").at);
}

void CrateReader::readFieldSets() {
    // The indices are not checked here. fieldsOf tests each one when it gathers the fields of a
    // spec.
    Cursor c = section("FIELDSETS");
    if (atLeast(4)) {
        const uint64_t n = take<uint64_t>(c);
        fieldSets_ = takeIntegers<uint32_t>(c, n);
    } else {
        const uint64_t n = count(c, 4);
        fieldSets_.resize(size_t(n));
        for (uint32_t& f : fieldSets_) f = take<uint32_t>(c);
    }
}

// Stores the full text of one path, built from its parent's text, so a parent must be set before
// its children. Below "/A", token "B" gives "/A/B", a negative element with token "size" gives
// "/A.size" and "{v=x}" gives "/A{v=x}"; "B" below that gives "/A{v=x}B".
void CrateReader::setPath(uint32_t index, int parent, int32_t element, uint64_t at, int depth) {
    if (index >= paths_.size()) fault("path index " + std::to_string(index) + " out of range", at);
    // Tree levels, not prims: a variant or a property counts as a level of its own.
    if (depth > kMaxUsdcNesting * 4) fault("paths nested too deep", at);
    std::string text;
    if (parent < 0) {
        text = "/";
    } else {
        const std::string& base = paths_[size_t(parent)];
        const bool isProperty = element < 0;
        // The sign is the property flag, so the token index is the magnitude. Widening to 64 bits
        // first keeps the negation of the smallest int32_t from overflowing.
        const std::string& name = token(uint64_t(isProperty ? -int64_t(element) : element), at);
        text = base;
        if (isProperty) {
            text += '.';
        } else if (!name.empty() && (name[0] == '{' || name[0] == '[')) {
            // variant selections and targets follow their owner directly
        } else if (base != "/" && base.back() != '}') {
            text += '/';
        }
        text += name;
    }
    // Every path stores its whole text, so a deep chain grows with the square of its depth.
    // Charging at least 33 bytes per visit bounds that, and also a walk that meets the same entry
    // again and again.
    spend(text.size() + 32, at);
    paths_[index] = std::move(text);
    pathSet_[index] = true;
}

// Before version 0.4 the tree is written depth first, each entry with bits saying whether a child
// (next) and a sibling (next, or at an offset after the child's subtree) follow.
void CrateReader::readOldPathTree(Cursor& c) {
    struct Pending {
        int parent;
        uint64_t sibling;  // 0 when the entry had no sibling
        int depth;
    };
    // One record per open level: where to go on once the entry's subtree is done, and under which
    // parent and depth.
    std::vector<Pending> stack;
    int parent = -1, depth = 0;
    for (uint64_t visited = 0;; ++visited) {
        // A sibling offset can lead back into entries already read by an overlong subtree;
        // counting the visits ends such a walk.
        if (visited > paths_.size()) fault("path tree longer than its paths", c.at);
        const uint64_t at = c.at;
        (void)take<uint32_t>(c);
        const uint32_t index = take<uint32_t>(c);
        const uint32_t element = take<uint32_t>(c);
        const uint8_t bits = take<uint8_t>(c);
        // Padding that fills the entry to 16 bytes (4 + 4 + 4 + 1 + 3). A sibling offset, if there
        // is one, comes after it.
        c.at += 3;
        const bool hasChild = bits & 1, hasSibling = bits & 2, isProperty = bits & 4;
        uint64_t sibling = 0;
        // Only an entry with both needs an offset. Without a child the sibling is simply the next
        // entry.
        if (hasChild && hasSibling) {
            const int64_t offset = take<int64_t>(c);
            // The offset must lie past this entry, which also leaves 0 free to mean that there is
            // no sibling.
            if (offset <= int64_t(c.at) || uint64_t(offset) >= c.end)
                fault("path sibling offset out of range", at);
            sibling = uint64_t(offset);
        }
        // Leaves the sign bit free, which setPath takes as the mark of a property.
        if (element > uint32_t(INT32_MAX)) fault("path element out of range", at);
        setPath(index, parent, isProperty ? -int32_t(element) : int32_t(element), at, depth);
        if (hasChild) {
            // Pushed even when there is no sibling; the loop further down discards such records on
            // the way up.
            stack.push_back({parent, sibling, depth});
            parent = int(index);
            ++depth;
            continue;
        }
        // The sibling follows directly, under the same parent and at the same depth.
        if (hasSibling) continue;
        // The subtree ends: resume at the nearest sibling still to read.
        while (!stack.empty() && stack.back().sibling == 0) stack.pop_back();
        // No sibling is left at any level, so the tree is complete.
        if (stack.empty()) return;
        parent = stack.back().parent;
        depth = stack.back().depth;
        c.at = stack.back().sibling;
        stack.pop_back();
    }
}

void CrateReader::readPaths() {
    Cursor c = section("PATHS");
    const uint64_t start = c.at;
    const uint64_t numPaths = take<uint64_t>(c);
    // An upper bound before anything is allocated: a decoded byte can hold the codes of four
    // elements, and a file byte can decode to about kCrateMaxLz4Ratio bytes.
    if (numPaths > (c.end - c.at) * 4 * (kCrateMaxLz4Ratio + 1))
        fault("count of " + std::to_string(numPaths) + " paths past the end", start);
    spend(numPaths * 40, start);
    paths_.assign(size_t(numPaths), std::string());
    pathSet_.assign(size_t(numPaths), false);
    // Each entry: its path index, its element's token (negative for a property) and how to
    // reach its first child and next sibling.
    std::vector<uint32_t> indexes;
    std::vector<int32_t> elements, jumps;
    if (atLeast(4)) {
        // The number of tree entries is stored apart from the number of paths, since an index may
        // have no entry, as the empty path has none.
        const uint64_t n = take<uint64_t>(c);
        indexes = takeIntegers<uint32_t>(c, n);
        elements = takeIntegers<int32_t>(c, n);
        jumps = takeIntegers<int32_t>(c, n);
    } else {
        readOldPathTree(c);
        return;
    }
    const size_t n = indexes.size();
    if (elements.size() != n || jumps.size() != n) fault("damaged path table", start);
    // Walk the tree without recursion: a stack of (entry, parent path index, depth).
    struct Pending {
        size_t entry;
        int parent;
        int depth;
    };
    std::vector<Pending> stack;
    if (n) stack.push_back({0, -1, 0});
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        // Follows first children and direct siblings; only an entry with both leaves something on
        // the stack. The entry number grows with every turn, so the loop ends, at the latest in
        // the range check.
        while (true) {
            if (p.entry >= n) fault("path tree entry out of range", start);
            const size_t i = p.entry;
            setPath(indexes[i], p.parent, elements[i], start, p.depth);
            const int32_t jump = jumps[i];
            // A jump above 0 means child next and sibling at i + jump; 0 means no child and
            // sibling next; -1 means child only; any other negative means neither. Jumps -1, 2,
            // -2, -2 make entry 0 the parent of 1 and 3, and entry 1 the parent of 2.
            const bool hasChild = jump > 0 || jump == -1;
            const bool hasSibling = jump >= 0;
            if (hasChild) {
                if (hasSibling) stack.push_back({i + size_t(jump), p.parent, p.depth});
                // setPath has checked indexes[i] and stored its text by now, so it can serve as
                // the parent.
                p = {i + 1, int(indexes[i]), p.depth + 1};
            } else if (hasSibling) {
                p.entry = i + 1;
            } else {
                break;
            }
        }
    }
}

void CrateReader::readSpecs() {
    Cursor c = section("SPECS");
    if (atLeast(4)) {
        const uint64_t n = take<uint64_t>(c);
        const std::vector<uint32_t> paths = takeIntegers<uint32_t>(c, n);
        const std::vector<uint32_t> sets = takeIntegers<uint32_t>(c, n);
        const std::vector<uint32_t> types = takeIntegers<uint32_t>(c, n);
        specs_.resize(size_t(n));
        for (size_t i = 0; i < n; ++i) specs_[i] = {paths[i], sets[i], types[i]};
    } else {
        // Four unused bytes, a path index, a field set index and a type each.
        const uint64_t n = count(c, 16);
        specs_.resize(size_t(n));
        for (Spec& s : specs_) {
            (void)take<uint32_t>(c);
            s.path = take<uint32_t>(c);
            s.fieldSet = take<uint32_t>(c);
            s.type = take<uint32_t>(c);
        }
    }
    const uint64_t at = section("SPECS").at;
    for (size_t i = 0; i < specs_.size(); ++i) {
        const Spec& s = specs_[i];
        // An index the tree never reached has no text under which the spec could be looked up.
        if (s.path >= paths_.size() || !pathSet_[s.path]) fault("spec of an unknown path", at);
        // A start equal to the size gets through here and faults in fieldsOf, if the spec is used
        // at all.
        if (s.fieldSet > fieldSets_.size()) fault("spec of an unknown field set", at);
        specByPath_[paths_[s.path]] = i;
    }
}

SdfPath CrateReader::path(uint64_t index, uint64_t at) const {
    if (index >= paths_.size()) fault("path index " + std::to_string(index) + " out of range", at);
    // The empty path has an index but no place in the tree.
    if (!pathSet_[size_t(index)]) return SdfPath();
    const std::string& text = paths_[size_t(index)];
    if (text.find('{') == std::string::npos) return SdfPath(text);
    // Paths inside variants name the prims they edit, as the text form writes them.
    std::string plain;
    // Drops whatever stands in braces: "/A{v=x}B.c" becomes "/A/B.c". The slash is put back only
    // where a child's name follows, not before '.', another '{' or the end, so "/A{v=x}{w=y}"
    // becomes "/A".
    int open = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '{') {
            ++open;
        } else if (ch == '}') {
            --open;
            if (open == 0 && i + 1 < text.size() && text[i + 1] != '.' && text[i + 1] != '{')
                plain += '/';
        } else if (open == 0) {
            plain += ch;
        }
    }
    return SdfPath(plain);
}

// ---- Values ---------------------------------------------------------------------------------

template <class T>
T CrateReader::element(Cursor& c) {
    if constexpr (std::is_same_v<T, bool>) {
        return take<uint8_t>(c) != 0;
    } else if constexpr (std::is_same_v<T, std::string>) {
        // The position is noted before take() moves the cursor, so that a bad index is reported
        // where it stands.
        const uint64_t at = c.at;
        return string(take<uint32_t>(c), at);
    } else if constexpr (std::is_same_v<T, Token>) {
        const uint64_t at = c.at;
        return Token(token(take<uint32_t>(c), at));
    } else if constexpr (std::is_same_v<T, AssetPath>) {
        const uint64_t at = c.at;
        return asset(string(take<uint32_t>(c), at));
    } else if constexpr (std::is_same_v<T, SdfPath>) {
        const uint64_t at = c.at;
        return path(take<uint32_t>(c), at);
    } else if constexpr (std::is_same_v<T, Half>) {
        return Half{take<uint16_t>(c)};
    } else if constexpr (std::is_same_v<T, TimeCode>) {
        return TimeCode{take<double>(c)};
    } else if constexpr (QuatTraits<T>::value) {
        // Stored imaginary part first.
        using E = typename QuatTraits<T>::Elem;
        T q;
        for (int i = 0; i < 3; ++i) q.imaginary[i] = element<E>(c);
        q.real = element<E>(c);
        return q;
    } else {
        // Whatever type is left is copied byte for byte, so its layout in memory must match the
        // file's.
        static_assert(std::is_trivially_copyable_v<T>);
        return take<T>(c);
    }
}

// A scalar held in a representation: inlined in its payload, or at the offset it gives.
template <class T>
T CrateReader::scalar(Rep rep) {
    const uint64_t p = rep.payload();
    if (!rep.isInlined()) {
        Cursor c = cursorAt(p);
        return element<T>(c);
    }
    // The inlined forms of the vectors and matrices read here, like the others, fit in the low 32
    // bits of the payload.
    const uint32_t low = uint32_t(p);
    if constexpr (std::is_same_v<T, bool>) {
        return low != 0;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return uint8_t(low);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return int32_t(low);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return low;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        // Widened with its sign: low 0xFFFFFFFF is -1 here but 4294967295 for uint64_t below.
        return int64_t(int32_t(low));
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return uint64_t(low);
    } else if constexpr (std::is_same_v<T, Half>) {
        return Half{uint16_t(low)};
    } else if constexpr (std::is_same_v<T, float>) {
        float f;
        std::memcpy(&f, &low, 4);
        return f;
    } else if constexpr (std::is_same_v<T, double>) {
        // Doubles that a float holds exactly are inlined as that float.
        float f;
        std::memcpy(&f, &low, 4);
        return double(f);
    } else if constexpr (std::is_same_v<T, TimeCode>) {
        float f;
        std::memcpy(&f, &low, 4);
        return TimeCode{double(f)};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return string(low, fieldAt_);
    } else if constexpr (std::is_same_v<T, Token>) {
        return Token(token(low, fieldAt_));
    } else if constexpr (std::is_same_v<T, AssetPath>) {
        // An inlined asset path holds a token index, while element() reads a string index for one
        // stored at an offset. The two must not be swapped.
        return asset(token(low, fieldAt_));
    } else if constexpr (std::is_same_v<T, Vec2h>) {
        // Two halves fit the payload as they are.
        T v;
        v[0] = Half{uint16_t(low)};
        v[1] = Half{uint16_t(low >> 16)};
        return v;
    } else if constexpr (VecTraits<T>::value) {
        // Wider vectors of small whole numbers: one signed byte per component.
        using E = typename VecTraits<T>::Elem;
        T v;
        // Component i is byte i of the payload, lowest first: for a Vec3f, 0xFF0001 is (1, 0, -1).
        for (int i = 0; i < VecTraits<T>::size; ++i) {
            const int8_t b = int8_t(uint8_t(p >> (8 * i)));
            if constexpr (std::is_same_v<E, Half>) {
                v[i] = Half::fromFloat(float(b));
            } else {
                v[i] = E(b);
            }
        }
        return v;
    } else if constexpr (MatrixTraits<T>::value) {
        // Diagonal matrices of small whole numbers: one signed byte per diagonal element.
        T m;
        // Payload 0x01010101 puts four ones on the diagonal of a Matrix4d. The other elements keep
        // what the matrix type starts with.
        for (int i = 0; i < MatrixTraits<T>::size; ++i)
            m.at(i, i) = double(int8_t(uint8_t(p >> (8 * i))));
        return m;
    } else {
        fault("a value of this type cannot be inlined", fieldAt_);
    }
}

template <class T>
Value CrateReader::floatArray(Rep rep, uint64_t n, Cursor& c) {
    (void)rep;
    const uint64_t at = c.at;
    // One byte says how the numbers were packed: 'i' for whole numbers stored as coded integers,
    // 't' for a table of values with one index per element.
    const char code = char(take<uint8_t>(c));
    Array<T> out;
    auto convert = [](auto x) {
        if constexpr (std::is_same_v<T, Half>) {
            return Half::fromFloat(float(x));
        } else {
            return T(x);
        }
    };
    if (code == 'i') {
        const std::vector<int32_t> ints = takeIntegers<int32_t>(c, n);
        out.reserve(ints.size());
        for (int32_t i : ints) out.push_back(convert(i));
    } else if (code == 't') {
        // The length of the table is 32 bits in every version, unlike the length of the array
        // itself.
        const uint64_t lutSize = count(c, sizeof(T), false);
        Array<T> lut;
        lut.reserve(size_t(lutSize));
        for (uint64_t i = 0; i < lutSize; ++i) lut.push_back(element<T>(c));
        const uint64_t indexAt = c.at;
        const std::vector<uint32_t> indexes = takeIntegers<uint32_t>(c, n);
        out.reserve(indexes.size());
        // The table {0.5, 2} with indexes 0, 1, 1 gives 0.5, 2, 2. Indexes come from the file, so
        // each is held against the table before use.
        for (uint32_t i : indexes) {
            if (i >= lut.size()) fault("lookup index out of range", indexAt);
            out.push_back(lut[i]);
        }
    } else {
        fault("unknown array compression", at);
    }
    return out;
}

template <class T>
Value CrateReader::array(Rep rep) {
    // Offset 0 is the file's header and cannot be an array's data, so it stands for an empty
    // array.
    if (rep.payload() == 0) return Array<T>{};
    Cursor c = cursorAt(rep.payload());
    const uint64_t at = c.at;
    // Sizes were 32 bits before version 0.7.
    const uint64_t n = atLeast(7) ? take<uint64_t>(c) : take<uint32_t>(c);
    if (rep.isCompressed()) {
        if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
            // n needs no check at this point: takeIntegers holds it against the decoded data and
            // charges for the result.
            return takeIntegers<T>(c, n);
        } else if constexpr (std::is_same_v<T, Half> || std::is_same_v<T, float> ||
                             std::is_same_v<T, double>) {
            return floatArray<T>(rep, n, c);
        } else {
            fault("compressed array of a type that is never compressed", at);
        }
    }
    if (n > (c.end - c.at) / fileSize<T>())
        fault("array of " + std::to_string(n) + " elements past the end", at);
    // Charged at the size in memory, which for a std::string is more than the 4 bytes its index
    // takes in the file.
    spend(n * sizeof(T), at);
    Array<T> out;
    // Bytes are copied whole only where file and memory layouts agree. Quaternions are stored
    // imaginary part first, bools have to be tested against zero, and strings, tokens and paths
    // are indices, so these go through element().
    if constexpr (std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool> &&
                  !QuatTraits<T>::value && !std::is_same_v<T, TimeCode>) {
        out.resize(size_t(n));
        if (n) std::memcpy(out.data(), data_.data() + c.at, size_t(n) * sizeof(T));
    } else {
        out.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) out.push_back(element<T>(c));
    }
    return out;
}

// A value written elsewhere: an offset, relative to where it stands, to its representation.
Rep CrateReader::recursiveRep(Cursor& c) {
    const uint64_t at = c.at;
    // An offset of 40 standing at byte 100 gives the representation at 140 and leaves the cursor
    // at 148. The enclosing structure goes on right after the representation, so callers simply
    // keep reading from the cursor.
    const int64_t offset = take<int64_t>(c);
    const int64_t target = int64_t(at) + offset;
    if (offset < 0 || target < 0 || uint64_t(target) > data_.size() - 8 || data_.size() < 8)
        fault("value offset past the end", at);
    c.at = uint64_t(target) + 8;
    return Rep{readAt<uint64_t>(uint64_t(target))};
}

void CrateReader::dictionaryAt(Cursor& c, Dictionary& out, int depth) {
    if (depth > kMaxUsdcNesting) fault("dictionaries nested too deep", c.at);
    // At least 12 bytes an entry: a 4-byte key index and an 8-byte offset.
    const uint64_t n = count(c, 12);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = c.at;
        // Charged for each entry read, not for each entry in the file: several entries may share
        // one nested dictionary, and reading it again costs again. Together with the depth limit
        // this ends a dictionary that contains itself.
        spend(64, at);
        std::string key = string(take<uint32_t>(c), at);
        const Rep rep = recursiveRep(c);
        Value v = value(rep, depth + 1);
        out.set(std::move(key), std::move(v));
    }
}

Dictionary CrateReader::dictionary(Rep rep, int depth) {
    Dictionary d;
    if (rep.type() != CrateType::Dictionary) fault("a dictionary expected", fieldAt_);
    // Both forms mean an empty dictionary, for which there is no data to follow.
    if (rep.isInlined() || rep.payload() == 0) return d;
    Cursor c = cursorAt(rep.payload());
    dictionaryAt(c, d, depth);
    return d;
}

double CrateReader::number(Rep rep, const char* what) {
    // The result is a double whichever of these four types the file used. Other types, Int64 and
    // Half among them, fault and are not converted.
    switch (rep.type()) {
        case CrateType::Double:
            return scalar<double>(rep);
        case CrateType::Float:
            return scalar<float>(rep);
        case CrateType::Int:
            return scalar<int32_t>(rep);
        case CrateType::TimeCode:
            return scalar<TimeCode>(rep).value;
        default:
            fault(std::string("unexpected value type for ") + what, fieldAt_);
    }
}

std::string CrateReader::stringValue(Rep rep, const char* what) {
    // A token is accepted where a string is expected; its payload is the token index itself.
    if (rep.type() == CrateType::Token) return token(rep.payload(), fieldAt_);
    expectType(rep, CrateType::String, what);
    return scalar<std::string>(rep);
}

Value CrateReader::value(Rep rep, int depth) {
    if (depth > kMaxUsdcNesting) fault("values nested too deep", fieldAt_);
// Ties a type code to the C++ type that holds it; the array flag of the representation chooses
// between array() and scalar().
#define HL_CRATE_CASE(code, T) \
    case CrateType::code:      \
        return rep.isArray() ? array<T>(rep) : Value(scalar<T>(rep));
    switch (rep.type()) {
        HL_CRATE_CASE(Bool, bool)
        HL_CRATE_CASE(UChar, uint8_t)
        HL_CRATE_CASE(Int, int32_t)
        HL_CRATE_CASE(UInt, uint32_t)
        HL_CRATE_CASE(Int64, int64_t)
        HL_CRATE_CASE(UInt64, uint64_t)
        HL_CRATE_CASE(Half, Half)
        HL_CRATE_CASE(Float, float)
        HL_CRATE_CASE(Double, double)
        HL_CRATE_CASE(String, std::string)
        HL_CRATE_CASE(Token, Token)
        HL_CRATE_CASE(AssetPath, AssetPath)
        HL_CRATE_CASE(Matrix2d, Matrix2d)
        HL_CRATE_CASE(Matrix3d, Matrix3d)
        HL_CRATE_CASE(Matrix4d, Matrix4d)
        HL_CRATE_CASE(Quatd, Quatd)
        HL_CRATE_CASE(Quatf, Quatf)
        HL_CRATE_CASE(Quath, Quath)
        HL_CRATE_CASE(Vec2d, Vec2d)
        HL_CRATE_CASE(Vec2f, Vec2f)
        HL_CRATE_CASE(Vec2h, Vec2h)
        HL_CRATE_CASE(Vec2i, Vec2i)
        HL_CRATE_CASE(Vec3d, Vec3d)
        HL_CRATE_CASE(Vec3f, Vec3f)
        HL_CRATE_CASE(Vec3h, Vec3h)
        HL_CRATE_CASE(Vec3i, Vec3i)
        HL_CRATE_CASE(Vec4d, Vec4d)
        HL_CRATE_CASE(Vec4f, Vec4f)
        HL_CRATE_CASE(Vec4h, Vec4h)
        HL_CRATE_CASE(Vec4i, Vec4i)
        HL_CRATE_CASE(TimeCode, TimeCode)
#undef HL_CRATE_CASE
        case CrateType::Dictionary:
            return dictionary(rep, depth);
        case CrateType::ValueBlock:
            return ValueBlock{};
        case CrateType::TokenVector:
            return tokenVector(rep);
        case CrateType::StringVector:
            return stringVector(rep);
        case CrateType::PathVector:
            return vectorOf<SdfPath>(rep, CrateType::PathVector, 4,
                                     [&](Cursor& c) { return element<SdfPath>(c); });
        case CrateType::DoubleVector:
            return vectorOf<double>(rep, CrateType::DoubleVector, 8,
                                    [&](Cursor& c) { return take<double>(c); });
        case CrateType::Value:
        case CrateType::UnregisteredValue: {
            // A value of its own, written elsewhere.
            if (rep.isInlined()) return {};
            Cursor c = cursorAt(rep.payload());
            // The growing depth is what stops a value that refers to itself.
            return value(recursiveRep(c), depth + 1);
        }
        default:
            // List edits, selections, offsets and the like have no plain value form.
            return {};
    }
}

// Reads a counted list. item reads one element from the cursor it is given and must take at least
// elemBytes, the figure the count is checked against.
template <class T, class F>
std::vector<T> CrateReader::vectorOf(Rep rep, CrateType type, size_t elemBytes, F item) {
    expectType(rep, type, "a list");
    if (rep.isInlined() || rep.payload() == 0) return {};
    Cursor c = cursorAt(rep.payload());
    const uint64_t n = count(c, elemBytes);
    // Elements such as strings are larger in memory than in the file, so the check in count()
    // alone would not bound the reserve.
    spend(n * sizeof(T), rep.payload());
    std::vector<T> out;
    out.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i) out.push_back(item(c));
    return out;
}

std::vector<Token> CrateReader::tokenVector(Rep rep) {
    return vectorOf<Token>(rep, CrateType::TokenVector, 4,
                           [&](Cursor& c) { return element<Token>(c); });
}

std::vector<std::string> CrateReader::stringVector(Rep rep) {
    return vectorOf<std::string>(rep, CrateType::StringVector, 4,
                                 [&](Cursor& c) { return element<std::string>(c); });
}

template <class T, class F>
ListOp<T> CrateReader::listOp(Rep rep, CrateType type, F item) {
    expectType(rep, type, "a list edit");
    ListOp<T> op;
    if (rep.isInlined()) return op;
    Cursor c = cursorAt(rep.payload());
    // A header of flags, then each list it says is there.
    const uint8_t bits = take<uint8_t>(c);
    // Set alone (bits == 1), this gives an explicit list without items, which is still marked as
    // explicit in the result.
    op.isExplicit = bits & 1;
    // Each list has its own count. Four bytes, one index, is the least an item takes, so the check
    // also holds for references, whose entries are longer.
    auto items = [&](std::vector<T>& out) {
        const uint64_t n = count(c, 4);
        spend(n * sizeof(T), c.at);
        out.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) out.push_back(item(c));
    };
    // The lists stand in the file in this order, which is not the order of the bits: with bits 40
    // (8 + 32) the prepended items come first and the deleted ones after them.
    if (bits & 2) items(op.explicitItems);
    if (bits & 4) items(op.addedItems);
    if (bits & 32) items(op.prependedItems);
    if (bits & 64) items(op.appendedItems);
    if (bits & 8) items(op.deletedItems);
    if (bits & 16) items(op.orderedItems);
    return op;
}

ListOp<Token> CrateReader::tokenListOp(Rep rep) {
    return listOp<Token>(rep, CrateType::TokenListOp, [&](Cursor& c) { return element<Token>(c); });
}

ListOp<std::string> CrateReader::stringListOp(Rep rep) {
    return listOp<std::string>(rep, CrateType::StringListOp,
                               [&](Cursor& c) { return element<std::string>(c); });
}

ListOp<SdfPath> CrateReader::pathListOp(Rep rep) {
    return listOp<SdfPath>(rep, CrateType::PathListOp,
                           [&](Cursor& c) { return element<SdfPath>(c); });
}

// Reads the parts in file order: asset, prim path, layer offset, custom data. Items of a list
// follow each other without a gap, so a part skipped or read wrongly would shift all the items
// after it.
Reference CrateReader::reference(Cursor& c, bool isPayload) {
    Reference r;
    const uint64_t at = c.at;
    const std::string authored = string(take<uint32_t>(c), at);
    // An empty asset path is not sent to the resolver; such a reference points into the layer
    // itself.
    if (!authored.empty()) r.asset = asset(authored);
    const uint64_t pathAt = c.at;
    const uint32_t pathIndex = take<uint32_t>(c);
    r.primPath = path(pathIndex, pathAt);
    // The root is no prim to refer to, so it counts as no path given.
    if (r.primPath.isAbsoluteRoot()) r.primPath = SdfPath();
    // Layer offsets are read and ignored; payloads have them from version 0.8.
    if (!isPayload || atLeast(8)) {
        (void)take<double>(c);
        (void)take<double>(c);
    }
    // Custom data is stored for references only and follows the offset directly, so it is read
    // from the same cursor.
    if (!isPayload) dictionaryAt(c, r.customData, 1);
    return r;
}

ListOp<Reference> CrateReader::referenceListOp(Rep rep) {
    return listOp<Reference>(rep, CrateType::ReferenceListOp,
                             [&](Cursor& c) { return reference(c, false); });
}

ListOp<Payload> CrateReader::payloadListOp(Rep rep) {
    if (rep.type() == CrateType::Payload) {
        // A single payload, from before payloads were list edits.
        ListOp<Payload> op;
        // A single payload states the whole list, hence explicit. One with neither asset nor path
        // leaves that list empty.
        op.isExplicit = true;
        if (rep.isInlined()) return op;
        Cursor c = cursorAt(rep.payload());
        Payload p = reference(c, true);
        if (!p.asset.authored.empty() || !p.primPath.isEmpty()) op.explicitItems.push_back(p);
        return op;
    }
    return listOp<Payload>(rep, CrateType::PayloadListOp,
                           [&](Cursor& c) { return reference(c, true); });
}

std::vector<std::pair<std::string, std::string>> CrateReader::variantSelections(Rep rep) {
    expectType(rep, CrateType::VariantSelectionMap, "variant selections");
    std::vector<std::pair<std::string, std::string>> out;
    if (rep.isInlined()) return out;
    Cursor c = cursorAt(rep.payload());
    const uint64_t n = count(c, 8);
    spend(n * 64, rep.payload());
    for (uint64_t i = 0; i < n; ++i) {
        // Two statements, because the order in which the arguments of one call are evaluated is
        // not fixed, and the set's name is stored before its selection.
        std::string set = element<std::string>(c);
        std::string selection = element<std::string>(c);
        out.emplace_back(std::move(set), std::move(selection));
    }
    return out;
}

std::vector<TimeSample> CrateReader::timeSamples(Rep rep) {
    expectType(rep, CrateType::TimeSamples, "time samples");
    std::vector<TimeSample> out;
    if (rep.isInlined()) return out;
    Cursor c = cursorAt(rep.payload());
    // The times (a list of doubles, written elsewhere), then the values' representations.
    const Rep timesRep = recursiveRep(c);
    // The times have a representation of their own, so several attributes may refer to the same
    // list.
    const std::vector<double> times = vectorOf<double>(timesRep, CrateType::DoubleVector, 8,
                                                       [&](Cursor& t) { return take<double>(t); });
    const uint64_t at = c.at;
    // This offset also counts from where it stands, but it leads to the number of values and not
    // to a representation, so recursiveRep does not fit here.
    const int64_t offset = take<int64_t>(c);
    if (offset < 0 || uint64_t(offset) > data_.size() - at) fault("value offset past the end", at);
    c.at = at + uint64_t(offset);
    const uint64_t n = count(c, 8);
    // Sample i pairs times[i] with value i, so the counts must agree exactly; fewer values than
    // times fault as well.
    if (n != times.size()) fault("time samples with more values than times", at);
    out.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i) {
        TimeSample s;
        s.time = times[size_t(i)];
        s.value = value(Rep{take<uint64_t>(c)}, 1);
        out.push_back(std::move(s));
    }
    return out;
}

// Metadata no reader uses: kept when it has a plain value form.
Value CrateReader::metadataValue(Rep rep) { return value(rep, 0); }

// Pairs of path indices (source, target), kept as the flat list source, target, ... as the text
// reader keeps them.
Value CrateReader::relocates(Rep rep) {
    expectType(rep, CrateType::Relocates, "relocates");
    Array<SdfPath> pairs;
    if (rep.isInlined() || rep.payload() == 0) return pairs;
    Cursor c = cursorAt(rep.payload());
    // A pair is two 4-byte path indices, 8 bytes, hence twice as many elements as counted are read
    // below.
    const uint64_t n = count(c, 8);
    spend(n * 2 * sizeof(SdfPath), rep.payload());
    for (uint64_t i = 0; i < 2 * n; ++i) pairs.push_back(element<SdfPath>(c));
    return pairs;
}

// ---- Specs ----------------------------------------------------------------------------------

CrateReader::SpecFields CrateReader::fieldsOf(const Spec& spec) {
    SpecFields f;
    // With fieldSets_ {3, 5, UINT32_MAX, 5, UINT32_MAX}, start 0 gives fields 3 and 5, and start 3
    // gives field 5. Only UINT32_MAX ends a set; running off the end of the table is a fault.
    for (size_t i = spec.fieldSet; i < fieldSets_.size(); ++i) {
        const uint32_t index = fieldSets_[i];
        if (index == UINT32_MAX) return f;
        if (index >= fields_.size())
            fault("field set of an unknown field", section("FIELDSETS").at);
        // Charged per field and per call, since many specs may share one long set.
        spend(16, section("FIELDSETS").at);
        f.list.push_back(&fields_[index]);
    }
    fault("unterminated field set", section("FIELDSETS").at);
}

void CrateReader::layerFields(Layer& layer, const SpecFields& f) {
    // Fields are applied in stored order, so where two keys write the same member, as
    // documentation and comment do, the later one wins.
    for (const Field* field : f.list) {
        const std::string& key = tokens_[field->token];
        const Rep rep = use(*field);
        // Left to children(), which read() calls with the same fields right after this.
        if (key == "primChildren") {
            continue;
        } else if (key == "defaultPrim") {
            layer.defaultPrim = tokenValue(rep, "defaultPrim");
        } else if (key == "upAxis") {
            layer.upAxis = tokenValue(rep, "upAxis");
        } else if (key == "metersPerUnit") {
            layer.metersPerUnit = number(rep, "metersPerUnit");
        } else if (key == "startTimeCode") {
            layer.startTimeCode = number(rep, "startTimeCode");
        } else if (key == "endTimeCode") {
            layer.endTimeCode = number(rep, "endTimeCode");
        } else if (key == "timeCodesPerSecond") {
            layer.timeCodesPerSecond = number(rep, "timeCodesPerSecond");
        } else if (key == "framesPerSecond") {
            layer.framesPerSecond = number(rep, "framesPerSecond");
        } else if (key == "renderSettingsPrimPath") {
            layer.renderSettingsPrimPath = stringValue(rep, "renderSettingsPrimPath");
        } else if (key == "documentation" || key == "comment") {
            layer.doc = stringValue(rep, "documentation");
        } else if (key == "customLayerData") {
            layer.customLayerData = dictionary(rep, 0);
        } else if (key == "subLayers") {
            layer.subLayers.clear();
            // The file stores plain strings; asset() adds the layer and the resolved path to each.
            for (const std::string& s : stringVector(rep)) layer.subLayers.push_back(asset(s));
        } else if (key == "subLayerOffsets") {
            continue;  // offsets are read and ignored
        } else if ((key == "relocates" || key == "layerRelocates") &&
                   rep.type() == CrateType::Relocates) {
            // Written as "relocates" in the text form.
            layer.otherMetadata.set("relocates", relocates(rep));
        } else {
            // Other keys are kept under their own name. A type without a plain value form comes
            // back empty, and the key is then left out.
            Value v = metadataValue(rep);
            if (!v.isEmpty()) layer.otherMetadata.set(key, std::move(v));
        }
    }
}

void CrateReader::primFields(PrimSpec& p, const SpecFields& f) {
    // Fills in what the prim says about itself. The lists naming its children, properties and
    // variants are skipped here and read by children() and variantSets().
    for (const Field* field : f.list) {
        const std::string& key = tokens_[field->token];
        const Rep rep = use(*field);
        if (key == "primChildren" || key == "properties" || key == "variantSetChildren" ||
            key == "variantChildren" || key == "primOrder" || key == "propertyOrder") {
            continue;  // order statements do not change what the layer holds
        } else if (key == "specifier") {
            expectType(rep, CrateType::Specifier, "specifier");
            const uint64_t s = rep.payload();
            if (s > 2) fault("unknown specifier", fieldAt_);
            // 0 is def, 1 is over, 2 is class. Without this field the prim keeps Over, which
            // children() and variantSets() start it with.
            p.specifier = s == 0 ? Specifier::Def : s == 1 ? Specifier::Over : Specifier::Class;
        } else if (key == "typeName") {
            p.typeName = tokenValue(rep, "typeName");
        } else if (key == "active") {
            p.active = boolean(rep, "active");
        } else if (key == "instanceable") {
            p.instanceable = boolean(rep, "instanceable");
        } else if (key == "hidden") {
            p.hidden = boolean(rep, "hidden");
        } else if (key == "kind") {
            p.kind = tokenValue(rep, "kind");
        } else if (key == "documentation" || key == "comment") {
            p.doc = stringValue(rep, "documentation");
        } else if (key == "apiSchemas") {
            p.apiSchemas = tokenListOp(rep);
        } else if (key == "references") {
            p.references = referenceListOp(rep);
        } else if (key == "payload") {
            p.payloads = payloadListOp(rep);
        } else if (key == "inheritPaths") {
            p.inherits = pathListOp(rep);
        } else if (key == "specializes") {
            p.specializes = pathListOp(rep);
        } else if (key == "variantSetNames") {
            p.variantSetNames = stringListOp(rep);
        } else if (key == "variantSelection") {
            p.variantSelections = variantSelections(rep);
        } else if (key == "customData") {
            p.customData = dictionary(rep, 0);
        } else if (key == "assetInfo") {
            p.assetInfo = dictionary(rep, 0);
        } else if (key == "relocates" && rep.type() == CrateType::Relocates) {
            p.otherMetadata.set(key, relocates(rep));
        } else {
            Value v = metadataValue(rep);
            if (!v.isEmpty()) p.otherMetadata.set(key, std::move(v));
        }
    }
}

void CrateReader::attributeFields(AttributeSpec& a, const SpecFields& f) {
    for (const Field* field : f.list) {
        const std::string& key = tokens_[field->token];
        const Rep rep = use(*field);
        if (key == "typeName") {
            // property() creates the attribute with an empty type name, which this replaces.
            a.typeName = tokenValue(rep, "typeName");
        } else if (key == "custom") {
            a.custom = boolean(rep, "custom");
        } else if (key == "variability") {
            expectType(rep, CrateType::Variability, "variability");
            // 1 is uniform; any other number is read as varying, without a fault.
            a.variability = rep.payload() == 1 ? Variability::Uniform : Variability::Varying;
        } else if (key == "default") {
            // The value keeps the type its representation gives. It is not compared with typeName,
            // which may come later in the list.
            a.defaultValue = value(rep, 0);
        } else if (key == "timeSamples") {
            a.timeSamples = timeSamples(rep);
        } else if (key == "connectionPaths") {
            a.connections = pathListOp(rep);
        } else if (key == "interpolation") {
            a.interpolation = tokenValue(rep, "interpolation");
        } else if (key == "elementSize") {
            expectType(rep, CrateType::Int, "elementSize");
            a.elementSize = scalar<int32_t>(rep);
        } else if (key == "customData") {
            a.customData = dictionary(rep, 0);
        } else if (key == "colorSpace") {
            a.colorSpace = tokenValue(rep, "colorSpace");
        } else if (key == "documentation" || key == "comment") {
            a.doc = stringValue(rep, "documentation");
        } else {
            Value v = metadataValue(rep);
            if (!v.isEmpty()) a.otherMetadata.set(key, std::move(v));
        }
    }
}

void CrateReader::relationshipFields(RelationshipSpec& r, const SpecFields& f) {
    for (const Field* field : f.list) {
        const std::string& key = tokens_[field->token];
        const Rep rep = use(*field);
        if (key == "custom") {
            r.custom = boolean(rep, "custom");
        } else if (key == "variability") {
            expectType(rep, CrateType::Variability, "variability");
            r.variability = rep.payload() == 1 ? Variability::Uniform : Variability::Varying;
        } else if (key == "targetPaths") {
            // Targets are a list edit and not a plain list, so explicit, prepended and deleted
            // ones stay apart in the result.
            r.targets = pathListOp(rep);
        } else if (key == "customData") {
            r.customData = dictionary(rep, 0);
        } else if (key == "documentation" || key == "comment") {
            r.doc = stringValue(rep, "documentation");
        } else {
            Value v = metadataValue(rep);
            if (!v.isEmpty()) r.otherMetadata.set(key, std::move(v));
        }
    }
}

void CrateReader::property(PrimSpec& p, const std::string& cratePath, const std::string& name) {
    // The same text setPath builds for a property, which is what makes the lookup succeed: "/A"
    // and "size" give "/A.size".
    const Spec* spec = specAt(cratePath + "." + name);
    if (!spec) return;  // listed but never written
    // A spec is identified by its position in specs_. Without this test a name listed twice would
    // add the same property twice.
    if (!placed_.insert(size_t(spec - specs_.data())).second)
        fault("property spec listed twice", fieldAt_);
    const SpecFields f = fieldsOf(*spec);
    if (spec->type == kSpecAttribute) {
        AttributeSpec& a = p.addAttribute(name, "");
        attributeFields(a, f);
    } else if (spec->type == kSpecRelationship) {
        RelationshipSpec& r = p.addRelationship(name);
        relationshipFields(r, f);
    }
}

void CrateReader::children(PrimSpec& p, const std::string& cratePath, const SpecFields& f,
                           int depth) {
    // Properties come first, whatever the order of the fields, then child prims, and variant sets
    // last.
    for (const Field* field : f.list) {
        const std::string& key = tokens_[field->token];
        if (key == "properties") {
            for (const Token& name : tokenVector(field->rep)) property(p, cratePath, name.text);
        }
    }
    for (const Field* field : f.list) {
        const std::string& key = tokens_[field->token];
        if (key != "primChildren") continue;
        for (const Token& name : tokenVector(field->rep)) {
            // Must spell paths as setPath does, or the lookup finds nothing: "/" and "A" give
            // "/A", "/A" and "B" give "/A/B", "/A{v=x}" and "B" give "/A{v=x}B".
            const std::string childPath = cratePath == "/"          ? "/" + name.text
                                          : cratePath.back() == '}' ? cratePath + name.text
                                                                    : cratePath + "/" + name.text;
            const Spec* spec = specAt(childPath);
            // A listed name without a prim spec is passed over and is not a fault.
            if (!spec || spec->type != kSpecPrim) continue;
            // Over without a type is a placeholder until primFields reads the child's own fields.
            // The reference is used only up to the next addChild on the same parent.
            PrimSpec& child = p.addChild(Specifier::Over, "", name.text);
            prim(child, childPath, depth + 1);
        }
    }
    variantSets(p, cratePath, f, depth);
}

void CrateReader::variantSets(PrimSpec& p, const std::string& cratePath, const SpecFields& f,
                              int depth) {
    for (const Field* field : f.list) {
        if (tokens_[field->token] != "variantSetChildren") continue;
        for (const Token& setName : tokenVector(field->rep)) {
            // The set's own spec has an empty selection in its path: "/A{v=}" for set v, while its
            // variants are "/A{v=x}", "/A{v=y}" and so on.
            const Spec* setSpec = specAt(cratePath + "{" + setName.text + "=}");
            if (!setSpec || setSpec->type != kSpecVariantSet) continue;
            VariantSetSpec& set = p.addVariantSet(setName.text);
            const SpecFields setFields = fieldsOf(*setSpec);
            // The names of the variants are in a field of the set's spec, not of the prim's.
            for (const Field* vf : setFields.list) {
                if (tokens_[vf->token] != "variantChildren") continue;
                for (const Token& variantName : tokenVector(vf->rep)) {
                    const std::string variantPath =
                        cratePath + "{" + setName.text + "=" + variantName.text + "}";
                    const Spec* vspec = specAt(variantPath);
                    if (!vspec || vspec->type != kSpecVariant) continue;
                    // This reference is done with before the next emplace_back, which could move
                    // the elements.
                    PrimSpec& variant = set.variants.emplace_back();
                    variant.specifier = Specifier::Over;
                    variant.name = variantName.text;
                    // A variant's contents edit the prim that owns the set, so both carry the same
                    // path. variantPath, with its braces, serves only to find specs.
                    variant.path = p.path;
                    // The same route as for a child prim, so a variant can have properties,
                    // children and variant sets of its own.
                    prim(variant, variantPath, depth + 1);
                }
            }
        }
    }
}

void CrateReader::prim(PrimSpec& p, const std::string& cratePath, int depth) {
    // Variants count as levels too, since variantSets() also passes depth + 1.
    if (depth > kMaxUsdcNesting) fault("prims nested too deep", fieldAt_);
    const Spec* spec = specAt(cratePath);
    if (!spec) return;
    // A spec goes into the layer at most once, which keeps the work in proportion to the number of
    // specs even when child lists repeat names.
    if (!placed_.insert(size_t(spec - specs_.data())).second)
        fault("prim spec listed twice", fieldAt_);
    // Gathered once for both steps: primFields takes the values, children() the lists of names.
    const SpecFields f = fieldsOf(*spec);
    primFields(p, f);
    children(p, cratePath, f, depth);
}

std::unique_ptr<Layer> CrateReader::read() {
    // The order matters. section() needs the table read by the bootstrap, strings, fields and
    // paths look into tokens_, and specs are checked against paths_ and fieldSets_.
    readBootstrap();
    readTokens();
    readStrings();
    readFields();
    readFieldSets();
    readPaths();
    readSpecs();
    auto layer = std::make_unique<Layer>();
    layer->identifier = identifier_;
    const Spec* root = specAt("/");
    if (!root || root->type != kSpecPseudoRoot) fault("no pseudo-root spec", section("SPECS").at);
    // The root is filled in here and not by prim(), because its fields are the layer's, so it is
    // marked as placed by hand.
    placed_.insert(size_t(root - specs_.data()));
    const SpecFields f = fieldsOf(*root);
    layerFields(*layer, f);
    children(layer->pseudoRoot, "/", f, 0);
    return layer;
}

}  // namespace

// substr stops at the end of the input, so fewer than 8 bytes compare unequal and do not throw.
bool isUsdcCrate(std::string_view bytes) { return bytes.substr(0, 8) == "PXR-USDC"; }

// On success *error is left as it was. On failure the result is null, and the message is written
// only if error is not null.
std::unique_ptr<Layer> readUsdcCrate(std::string_view bytes, const std::string& identifier,
                                     AssetResolver* resolver, std::string* error) {
    CrateReader reader(bytes, identifier, resolver);
    // bad_alloc and length_error both mean that a container could not get the size asked for, so
    // they share this message.
    auto outOfMemory = [&] {
        if (error) *error = "Invalid USD crate file '" + identifier + "': out of memory at byte 0.";
    };
    // The reader's faults end here and do not reach the caller. A layer built in part is destroyed
    // as the stack unwinds, so no incomplete result is returned.
    try {
        return reader.read();
    } catch (const CrateFault& f) {
        if (error)
            *error = "Invalid USD crate file '" + identifier + "': " + f.what + " at byte " +
                     std::to_string(f.offset) + ".";
    } catch (const TooNew& t) {
        if (error)
            *error = identifier + " is a USD crate file of version " + t.version +
                     ", newer than this build reads (up to 0." + std::to_string(kNewestMinor) +
                     ".0).";
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const std::length_error&) {
        outOfMemory();
    }
    return nullptr;
}

}  // namespace hl::korvel_sdk::usd
