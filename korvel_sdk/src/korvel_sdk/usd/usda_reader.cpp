/*
 * Parses a text layer by recursive descent, building the Layer while it reads, without a syntax
 * tree in between. readUsdaText creates one Reader, whose rules share a single lexer cursor:
 * readLayer checks the header, then takes the layer metadata and the root prims, and prim,
 * primBody and variantSet call each other for nested content. Declared types are looked up in
 * typeTable, which leads to the matching typed and scalar instantiation; undeclared metadata goes
 * through genericValue. An error anywhere unwinds to readUsdaText, which drops the partial layer
 * and reports the position.
 */
#include "korvel_sdk/usd/usda_reader.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "korvel_sdk/usd/asset_resolver.h"
#include "korvel_sdk/usd/usda_lexer.h"

namespace hl::korvel_sdk::usd {

namespace {

// The keyword in front of a list-valued field, which selects the list of the ListOp that setListOp
// fills. Explicit stands for no keyword at all.
enum class ListEdit { Explicit, Prepend, Append, Add, Delete, Reorder };

// Declared ahead because TypedRead, the function pointer type kept in typeTable, takes a Reader&.
class Reader;
using TypedRead = Value (*)(Reader&, bool isArray);

// Reads the text form into a layer. Syntax errors are thrown as UsdaSyntaxError and caught by
// readUsdaText, so every rule below can simply stop at the first fault.
class Reader {
public:
    // Both the text and the identifier are held without a copy, so they must outlive the Reader.
    // The resolver may be null.
    Reader(std::string_view text, const std::string& identifier, AssetResolver* resolver)
        : lex(text), identifier_(identifier), resolver_(resolver) {}

    // The one cursor of the whole parse. Each rule starts where the previous one stopped; a rule
    // that looks ahead saves offset() and puts it back with setOffset.
    UsdaLexer lex;

    std::unique_ptr<Layer> readLayer();

    // Scalars of every value type, one overload per kind.
    template <class T>
    T scalar();
    template <class T>
    Value typed(bool isArray);
    // Keeps the authored text and the identifier of this layer in either case; resolved is filled
    // only when there is a resolver and otherwise keeps its default.
    AssetPath assetValue() {
        AssetPath a;
        a.authored = lex.asset();
        a.layer = identifier_;
        if (resolver_) a.resolved = resolver_->resolve(a.authored, identifier_);
        return a;
    }

private:
    // Counts one nesting level for as long as it is in scope. Each recursive cycle of rules passes
    // through a Depth, so deeply nested input ends in a syntax error instead of exhausting the
    // stack. A new recursive rule needs one too. If the constructor throws, the destructor does
    // not run, but the Reader is dropped after the first error anyway.
    struct Depth {
        explicit Depth(Reader& r) : reader(r) {
            if (++reader.depth_ > kMaxUsdaNesting)
                reader.lex.fail("nesting deeper than " + std::to_string(kMaxUsdaNesting) +
                                " levels");
        }
        ~Depth() { --reader.depth_; }
        Reader& reader;
    };

    void layerMetadata(Layer& layer);
    void prim(PrimSpec& parent);
    void primMetadata(PrimSpec& prim);
    void primBody(PrimSpec& prim);
    void variantSet(PrimSpec& prim);
    void property(PrimSpec& prim, ListEdit edit);
    void relationship(PrimSpec& prim, ListEdit edit, bool custom, Variability variability);
    void attributeMetadata(AttributeSpec& attr);

    ListEdit listEdit();
    Value valueOfType(std::string_view typeName, size_t typeOffset);
    Value genericValue();
    Value relocatesValue(const SdfPath& anchor);
    void dictionary(Dictionary& dict);
    void skipValue();

    SdfPath pathValue(const SdfPath& anchor);
    std::vector<SdfPath> pathList(const SdfPath& anchor, bool* isNone);
    Reference reference(const SdfPath& anchor);
    std::vector<Reference> referenceList(const SdfPath& anchor, bool* isNone);
    std::vector<std::string> stringList(bool* isNone);
    std::vector<Token> tokenList(bool* isNone);
    void layerOffsetOrMetadata(Dictionary* customData);

    template <class T>
    void setListOp(ListOp<T>& op, ListEdit edit, std::vector<T> items, bool isNone);

    bool boolValue();
    double doubleValue() { return lex.number<double>("double"); }
    std::string stringOrToken() { return lex.quoted(); }

    const std::string& identifier_;
    AssetResolver* resolver_;
    int depth_ = 0;
};

// Wraps the member template in a free function, so that the readers of all value types share the
// one pointer type TypedRead.
template <class T>
Value readTyped(Reader& r, bool isArray) {
    return r.typed<T>(isArray);
}

// The value types by name; role names share their storage type.
const std::unordered_map<std::string_view, TypedRead>& typeTable() {
    // Built once, on first use. The keys are views of string literals and therefore stay valid.
    // They carry no "[]", which callers strip before a lookup. "dictionary" is absent because
    // valueOfType handles it itself, and for that reason property rejects it as an attribute type.
    static const std::unordered_map<std::string_view, TypedRead> table = [] {
        std::unordered_map<std::string_view, TypedRead> t;
        t["bool"] = &readTyped<bool>;
        t["uchar"] = &readTyped<uint8_t>;
        t["int"] = &readTyped<int32_t>;
        t["uint"] = &readTyped<uint32_t>;
        t["int64"] = &readTyped<int64_t>;
        t["uint64"] = &readTyped<uint64_t>;
        t["half"] = &readTyped<Half>;
        t["float"] = &readTyped<float>;
        t["double"] = &readTyped<double>;
        t["timecode"] = &readTyped<TimeCode>;
        t["string"] = &readTyped<std::string>;
        t["token"] = &readTyped<Token>;
        t["asset"] = &readTyped<AssetPath>;
        // Each chain stores one function under several names. References returned by operator[] of
        // an unordered_map survive the insertions further along the chain, even if these rehash
        // the table.
        t["half2"] = t["texCoord2h"] = &readTyped<Vec2h>;
        t["half3"] = t["point3h"] = t["normal3h"] = t["vector3h"] = t["color3h"] =
            t["texCoord3h"] = &readTyped<Vec3h>;
        t["half4"] = t["color4h"] = &readTyped<Vec4h>;
        t["float2"] = t["texCoord2f"] = &readTyped<Vec2f>;
        t["float3"] = t["point3f"] = t["normal3f"] = t["vector3f"] = t["color3f"] =
            t["texCoord3f"] = &readTyped<Vec3f>;
        t["float4"] = t["color4f"] = &readTyped<Vec4f>;
        t["double2"] = t["texCoord2d"] = &readTyped<Vec2d>;
        t["double3"] = t["point3d"] = t["normal3d"] = t["vector3d"] = t["color3d"] =
            t["texCoord3d"] = &readTyped<Vec3d>;
        t["double4"] = t["color4d"] = &readTyped<Vec4d>;
        t["int2"] = &readTyped<Vec2i>;
        t["int3"] = &readTyped<Vec3i>;
        t["int4"] = &readTyped<Vec4i>;
        t["matrix2d"] = &readTyped<Matrix2d>;
        t["matrix3d"] = &readTyped<Matrix3d>;
        t["matrix4d"] = t["frame4d"] = &readTyped<Matrix4d>;
        t["quath"] = &readTyped<Quath>;
        t["quatf"] = &readTyped<Quatf>;
        t["quatd"] = &readTyped<Quatd>;
        return t;
    }();
    return table;
}

// Tries the words first and then a number. Reading it as int64_t lets 2 or -1 parse and then fail
// as "expected a bool" rather than count as true.
bool Reader::boolValue() {
    const size_t at = lex.offset();
    if (lex.acceptWord("true")) return true;
    if (lex.acceptWord("false")) return false;
    const int64_t n = lex.number<int64_t>("bool");
    if (n != 0 && n != 1) UsdaLexer::fail(at, "expected a bool");
    return n == 1;
}

// Chooses the text form at compile time from the C++ type. Vectors and quaternions call it again
// for their elements, so the half range check applies inside them as well. uint8_t is read as a
// number, not as a character: 65 is the value 65.
template <class T>
T Reader::scalar() {
    if constexpr (std::is_same_v<T, bool>) {
        return boolValue();
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return lex.number<uint8_t>("uchar");
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return lex.number<int32_t>("int");
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return lex.number<uint32_t>("uint");
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return lex.number<int64_t>("int64");
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return lex.number<uint64_t>("uint64");
    } else if constexpr (std::is_same_v<T, float>) {
        return lex.number<float>("float");
    } else if constexpr (std::is_same_v<T, double>) {
        return lex.number<double>("double");
    } else if constexpr (std::is_same_v<T, Half>) {
        // Blanks are skipped before the offset is taken, so that a range error points at the
        // number itself.
        lex.skipBlanks();
        const size_t at = lex.offset();
        const float f = lex.number<float>("half");
        const Half h = Half::fromFloat(f);
        // A number such as 70000 fits a float but lies above 65504, the largest finite half. It is
        // refused when the conversion makes it infinite, while an authored "inf" is not finite to
        // begin with and passes.
        if (std::isfinite(f) && !std::isfinite(h.toFloat()))
            UsdaLexer::fail(at, "number out of range for type half");
        return h;
    } else if constexpr (std::is_same_v<T, TimeCode>) {
        return TimeCode{lex.number<double>("timecode")};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return lex.quoted();
    } else if constexpr (std::is_same_v<T, Token>) {
        return Token(lex.quoted());
    } else if constexpr (std::is_same_v<T, AssetPath>) {
        return assetValue();
    } else if constexpr (VecTraits<T>::value) {
        T v;
        lex.expect('(');
        // Exactly size elements are required, and unlike in arrays a comma behind the last one is
        // an error, since ')' is expected there.
        for (int i = 0; i < VecTraits<T>::size; ++i) {
            if (i) lex.expect(',');
            v[i] = scalar<typename VecTraits<T>::Elem>();
        }
        lex.expect(')');
        return v;
    } else if constexpr (MatrixTraits<T>::value) {
        constexpr int n = MatrixTraits<T>::size;
        T m;
        // One bracketed group per row: "((1, 2), (3, 4))" puts 2 at row 0, column 1 and 3 at row
        // 1, column 0.
        lex.expect('(');
        for (int r = 0; r < n; ++r) {
            if (r) lex.expect(',');
            lex.expect('(');
            for (int c = 0; c < n; ++c) {
                if (c) lex.expect(',');
                m.at(r, c) = lex.number<double>("double");
            }
            lex.expect(')');
        }
        lex.expect(')');
        return m;
    } else if constexpr (QuatTraits<T>::value) {
        using E = typename QuatTraits<T>::Elem;
        T q;
        lex.expect('(');
        // The real part comes first in the text: "(1, 0, 0, 0)" is the identity rotation.
        q.real = scalar<E>();
        for (int i = 0; i < 3; ++i) {
            lex.expect(',');
            q.imaginary[i] = scalar<E>();
        }
        lex.expect(')');
        return q;
    } else {
        // The condition depends on T, so it fires only when scalar is instantiated for a type that
        // no branch above handles.
        static_assert(sizeof(T) == 0, "no text form for this type");
    }
}

// A capacity hint for a numeric array: its top-level commas up to the closing bracket. Comments
// holding commas only make the hint larger.
size_t arrayCountHint(std::string_view text, size_t pos) {
    // Expects pos right behind the opening '['. For "(1, 2, 3), (4, 5, 6)]" the commas inside the
    // parentheses are ignored, one is left, and the result is 2. An empty array gives 1, which
    // costs a little memory and nothing else. The result is at most one more than the commas in
    // the text, so a short input cannot cause a huge reservation.
    size_t commas = 0;
    int parens = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == ']') break;
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == ',' && parens == 0) ++commas;
        if (c == '"' || c == '\'' || c == '@' || c == '[') return 0;  // not a plain number list
    }
    return commas + 1;
}

template <class T>
Value Reader::typed(bool isArray) {
    if (!isArray) return Value(scalar<T>());
    lex.expect('[');
    Array<T> items;
    // Strings and assets may hold commas and brackets of their own, so only plain numbers and
    // vectors are counted in advance.
    if constexpr (std::is_arithmetic_v<T> || VecTraits<T>::value) {
        items.reserve(arrayCountHint(lex.text(), lex.offset()));
    }
    // "[]" and "[1, 2,]" are both accepted, but "[,]" fails because an element must come before
    // each comma.
    if (!lex.accept(']')) {
        while (true) {
            items.push_back(scalar<T>());
            if (lex.accept(']')) break;
            lex.expect(',');
            if (lex.accept(']')) break;  // trailing comma
        }
    }
    return Value(std::move(items));
}

Value Reader::valueOfType(std::string_view typeName, size_t typeOffset) {
    bool isArray = false;
    // "float3[]" becomes the table key "float3" with isArray set. Only the local view is
    // shortened, so the caller's string keeps its suffix.
    if (typeName.size() > 2 && typeName.substr(typeName.size() - 2) == "[]") {
        isArray = true;
        typeName.remove_suffix(2);
    }
    // Tested before the type lookup, so any declared type, array or not, can be blocked. Strings
    // and tokens are quoted and cannot be confused with the bare word.
    if (lex.acceptWord("None")) return ValueBlock{};
    // Dictionaries recurse into the reader instead of using the table. "dictionary[]" falls
    // through and is reported as an unknown type.
    if (typeName == "dictionary" && !isArray) {
        Dictionary d;
        dictionary(d);
        return d;
    }
    const auto& table = typeTable();
    const auto it = table.find(typeName);
    if (it == table.end()) UsdaLexer::fail(typeOffset, "unknown type name '" + std::string(typeName) + "'");
    return it->second(*this, isArray);
}

// "type[] " as written: a name optionally followed by "[]".
std::string typeNameAt(UsdaLexer& lex, size_t* offset) {
    // Makes the stored offset point at the type name rather than at the blanks in front of it;
    // callers use it for errors they find much later.
    lex.skipBlanks();
    *offset = lex.offset();
    std::string t(lex.name("a type name"));
    const size_t after = lex.offset();
    // accept skips blanks even when it fails, hence the return to the end of the name below.
    // "float [ ]" comes out as "float[]", so later comparisons see one spelling.
    if (lex.accept('[')) {
        if (!lex.accept(']')) lex.fail("expected ']' after '['");
        t += "[]";
    } else {
        lex.setOffset(after);
    }
    return t;
}

void Reader::dictionary(Dictionary& dict) {
    Depth depth(*this);
    lex.expect('{');
    while (!lex.accept('}')) {
        size_t typeOffset;
        const std::string type = typeNameAt(lex, &typeOffset);
        // Checked here because valueOfType returns for None before it looks at the type, so a
        // wrong type name in front of None would go unnoticed. Cutting at '[' reduces "int[]" to
        // "int"; without a bracket find returns npos and the whole name is kept.
        if (type != "dictionary" && !typeTable().count(type.substr(0, type.find('['))))
            UsdaLexer::fail(typeOffset, "unknown type name '" + type + "'");
        std::string key = lex.atQuoted() ? lex.quoted() : std::string(lex.name("a key"));
        lex.expect('=');
        dict.set(std::move(key), valueOfType(type, typeOffset));
        // The separator is optional, here and in the metadata blocks, so entries may be divided by
        // line breaks alone.
        lex.accept(';');
    }
}

// A value whose type is not declared (metadata no reader uses): numbers, strings, names, assets,
// paths, lists, tuples and dictionaries are kept in the nearest type; anything mixed is skipped.
Value Reader::genericValue() {
    Depth depth(*this);
    const char c = lex.peek();
    if (c == '"' || c == '\'') return lex.quoted();
    if (c == '@') return assetValue();
    if (c == '<') return SdfPath(lex.path());
    if (c == '{') {
        Dictionary d;
        dictionary(d);
        return d;
    }
    if (c == '[' || c == '(') {
        const char close = c == '[' ? ']' : ')';
        lex.expect(c);
        // Lists and tuples are gathered the same way; only the closing bracket differs, and the
        // result does not record which one it was.
        std::vector<Value> items;
        if (!lex.accept(close)) {
            while (true) {
                items.push_back(genericValue());
                if (lex.accept(close)) break;
                lex.expect(',');
                if (lex.accept(close)) break;
            }
        }
        // Copies the items into an Array<T>, or returns an empty Value as soon as one has another
        // type. The tag argument only carries T. For double, integers are widened: "[1, 2.5]" is
        // held as an int64_t and a double and becomes {1.0, 2.5}.
        auto gather = [&](auto tag) -> Value {
            using T = decltype(tag);
            Array<T> out;
            for (const Value& v : items) {
                if (const T* x = v.get<T>()) {
                    out.push_back(*x);
                } else if constexpr (std::is_same_v<T, double>) {
                    if (const int64_t* i = v.get<int64_t>()) {
                        out.push_back(double(*i));
                    } else {
                        return {};
                    }
                } else {
                    return {};
                }
            }
            return out;
        };
        // Without an element there is nothing to tell the type from, so an empty list is kept as
        // an empty string array.
        if (items.empty()) return Array<std::string>{};
        if (items[0].is<std::string>()) return gather(std::string());
        if (items[0].is<Token>()) return gather(Token());
        if (items[0].is<SdfPath>()) return gather(SdfPath());
        if (items[0].is<AssetPath>()) return gather(AssetPath());
        if (items[0].is<double>() || items[0].is<int64_t>()) return gather(double());
        // Other first items, such as bools, dictionaries or nested lists, give an empty Value. In
        // "[(1, 2), (3, 4)]" the inner tuples become double arrays, which none of the tests above
        // match. The text is consumed all the same, so parsing goes on behind it.
        return {};
    }
    if (lex.atName()) {
        const size_t at = lex.offset();
        const std::string_view word = lex.name("a value");
        if (word == "None") return ValueBlock{};
        if (word == "true") return true;
        if (word == "false") return false;
        if (word == "inf" || word == "nan") {
            // These words are numbers, so the cursor goes back and the number reader takes them.
            // "-inf" does not start like a name and is handled further down.
            lex.setOffset(at);
            return lex.number<double>("double");
        }
        return Token(std::string(word));
    }
    lex.skipBlanks();
    const size_t at = lex.offset();
    const std::string_view rest = lex.text().substr(at, 64);
    // The first character behind the sign and digits decides between integer and double: "12;"
    // stops at ';' and is an int64_t, "1.5" stops at '.' and "-inf" at 'i', so both are doubles.
    // npos means that only digits and signs were seen, which is an integer again.
    const size_t end = rest.find_first_not_of("+-0123456789");
    if (end != std::string_view::npos && end > 0 && (rest[end] == '.' || rest[end] == 'e' ||
                                                     rest[end] == 'E' || rest[end] == 'i' ||
                                                     rest[end] == 'n'))
        return lex.number<double>("double");
    if (end == 0) lex.fail("expected a value");
    return lex.number<int64_t>("int64");
}

// Skipping is a full parse with the result thrown away, so ignored values must still be well
// formed.
void Reader::skipValue() { (void)genericValue(); }

// Consumes the keyword if there is one. Whole-word matching keeps a name such as "appendix" from
// being split after "append".
ListEdit Reader::listEdit() {
    if (lex.acceptWord("prepend")) return ListEdit::Prepend;
    if (lex.acceptWord("append")) return ListEdit::Append;
    if (lex.acceptWord("add")) return ListEdit::Add;
    if (lex.acceptWord("delete")) return ListEdit::Delete;
    if (lex.acceptWord("reorder")) return ListEdit::Reorder;
    return ListEdit::Explicit;
}

// Replaces the chosen list and leaves the others alone, so a prepend and an append statement for
// one field end up in the same op, while a repeated edit of one kind keeps the last. "references =
// None" sets isExplicit with no items, which differs from a field never written.
template <class T>
void Reader::setListOp(ListOp<T>& op, ListEdit edit, std::vector<T> items, bool isNone) {
    switch (edit) {
        case ListEdit::Explicit:
            op.isExplicit = true;
            op.explicitItems = std::move(items);
            break;
        case ListEdit::Prepend: op.prependedItems = std::move(items); break;
        case ListEdit::Append: op.appendedItems = std::move(items); break;
        case ListEdit::Add: op.addedItems = std::move(items); break;
        case ListEdit::Delete: op.deletedItems = std::move(items); break;
        case ListEdit::Reorder: op.orderedItems = std::move(items); break;
    }
    (void)isNone;
}

// `{ <source>: <target>, ... }`, kept as the flat list source, target, source, ...
Value Reader::relocatesValue(const SdfPath& anchor) {
    Depth depth(*this);
    lex.expect('{');
    // Always holds an even count, with each source at an even index and its target right behind
    // it: "{</A>: </B>, </C>: </D>}" gives /A, /B, /C, /D. An empty target is stored as an empty
    // path, so the pairs stay aligned.
    Array<SdfPath> pairs;
    while (!lex.accept('}')) {
        pairs.push_back(pathValue(anchor));
        lex.expect(':');
        pairs.push_back(pathValue(anchor));
        if (lex.accept('}')) break;
        lex.expect(',');
    }
    return pairs;
}

SdfPath Reader::pathValue(const SdfPath& anchor) {
    lex.skipBlanks();
    const size_t at = lex.offset();
    const std::string text = lex.path();
    // "<>" is a legal empty path and returns before the check below, which would take it for a
    // path that leaves the root.
    if (text.empty()) return {};
    // Relative paths are resolved against the anchor while reading, so the layer stores absolute
    // ones and later users need not know where they were written.
    SdfPath p = SdfPath(text).makeAbsolute(anchor);
    if (p.isEmpty()) UsdaLexer::fail(at, "path '" + text + "' leaves the root");
    return p;
}

// A single item or a bracketed list of items, or None (an empty list).
template <class T, class F>
std::vector<T> itemList(UsdaLexer& lex, bool* isNone, F item) {
    std::vector<T> out;
    *isNone = false;
    // None and "[]" both return an empty vector; isNone is what tells them apart.
    if (lex.acceptWord("None")) {
        *isNone = true;
        return out;
    }
    // Without a bracket exactly one item is read: "inherits = </A>" gives the same result as
    // "inherits = [</A>]". The item callback must consume one whole item or throw.
    if (!lex.accept('[')) {
        out.push_back(item());
        return out;
    }
    if (lex.accept(']')) return out;
    while (true) {
        out.push_back(item());
        if (lex.accept(']')) break;
        lex.expect(',');
        if (lex.accept(']')) break;
    }
    return out;
}

std::vector<SdfPath> Reader::pathList(const SdfPath& anchor, bool* isNone) {
    return itemList<SdfPath>(lex, isNone, [&] { return pathValue(anchor); });
}

std::vector<std::string> Reader::stringList(bool* isNone) {
    return itemList<std::string>(lex, isNone, [&] { return lex.quoted(); });
}

std::vector<Token> Reader::tokenList(bool* isNone) {
    return itemList<Token>(lex, isNone, [&] { return Token(lex.quoted()); });
}

// "(offset = 1; scale = 2)" after a sublayer, reference or payload; customData is kept.
void Reader::layerOffsetOrMetadata(Dictionary* customData) {
    // The block is optional: without '(' nothing but blanks has been consumed.
    if (lex.peek() != '(') return;
    Depth depth(*this);
    lex.expect('(');
    while (!lex.accept(')')) {
        const std::string_view key = lex.name("a key");
        lex.expect('=');
        // With a null customData, as for sublayers, this key is skipped like the rest. The values
        // of other keys, offset and scale included, are read and dropped.
        if (key == "customData" && customData) {
            dictionary(*customData);
        } else {
            skipValue();
        }
        lex.accept(';');
    }
}

Reference Reader::reference(const SdfPath& anchor) {
    Reference r;
    // At least one of the two parts is required. "@a.usda@</P>" fills both, "@a.usda@" leaves
    // primPath empty, and "</P>" alone leaves asset at its default.
    if (lex.peek() != '@' && lex.peek() != '<') lex.fail("expected an asset path or a prim path");
    if (lex.peek() == '@') r.asset = assetValue();
    if (lex.peek() == '<') r.primPath = pathValue(anchor);
    layerOffsetOrMetadata(&r.customData);
    return r;
}

std::vector<Reference> Reader::referenceList(const SdfPath& anchor, bool* isNone) {
    return itemList<Reference>(lex, isNone, [&] { return reference(anchor); });
}

std::unique_ptr<Layer> Reader::readLayer() {
    const std::string_view text = lex.text();
    // The header starts with '#', which the lexer would skip as a comment, so it is compared on
    // the raw text before any lexer call. Only these six characters are checked; the rest of the
    // line is passed over.
    if (text.compare(0, 6, "#usda ") != 0) UsdaLexer::fail(0, "expected the header '#usda 1.0'");
    const size_t eol = text.find('\n');
    lex.setOffset(eol == std::string_view::npos ? text.size() : eol + 1);

    auto layer = std::make_unique<Layer>();
    layer->identifier = identifier_;
    // Layer metadata is accepted only here, ahead of the first prim; a later '(' at this level is
    // a syntax error.
    if (lex.peek() == '(') layerMetadata(*layer);
    while (!lex.atEnd()) prim(layer->pseudoRoot);
    return layer;
}

void Reader::layerMetadata(Layer& layer) {
    lex.expect('(');
    while (!lex.accept(')')) {
        if (lex.atQuoted()) {
            layer.doc = lex.quoted();
            continue;
        }
        // The keyword has to be consumed before the key can be read. The named keys below ignore
        // it; only the fallback branch looks at it.
        const ListEdit edit = listEdit();
        const std::string key(lex.name("a layer metadata key"));
        lex.expect('=');
        if (key == "defaultPrim") {
            layer.defaultPrim = Token(lex.quoted());
        } else if (key == "upAxis") {
            layer.upAxis = Token(lex.quoted());
        } else if (key == "metersPerUnit") {
            layer.metersPerUnit = doubleValue();
        } else if (key == "startTimeCode") {
            layer.startTimeCode = doubleValue();
        } else if (key == "endTimeCode") {
            layer.endTimeCode = doubleValue();
        } else if (key == "timeCodesPerSecond") {
            layer.timeCodesPerSecond = doubleValue();
        } else if (key == "framesPerSecond") {
            layer.framesPerSecond = doubleValue();
        } else if (key == "renderSettingsPrimPath") {
            layer.renderSettingsPrimPath = lex.quoted();
        } else if (key == "doc") {
            layer.doc = lex.quoted();
        } else if (key == "customLayerData") {
            dictionary(layer.customLayerData);
        } else if (key == "subLayers") {
            bool isNone;
            const auto items = itemList<AssetPath>(lex, &isNone, [&] {
                AssetPath a = assetValue();
                layerOffsetOrMetadata(nullptr);
                return a;
            });
            layer.subLayers = items;
        } else if (key == "relocates") {
            // A layer has no owning prim, so relative paths are resolved from the root.
            layer.otherMetadata.set(key, relocatesValue(SdfPath::absoluteRoot()));
        } else {
            Value v = genericValue();
            // otherMetadata has no place for list edits, so a value with a keyword such as prepend
            // is read to get past it and then dropped.
            if (edit == ListEdit::Explicit) layer.otherMetadata.set(key, std::move(v));
        }
        lex.accept(';');
    }
}

void Reader::prim(PrimSpec& parent) {
    Depth depth(*this);
    lex.skipBlanks();
    const size_t at = lex.offset();
    // Left uninitialised on purpose of the flow below: each branch either sets it or ends in fail,
    // which does not return.
    Specifier spec;
    if (lex.acceptWord("def")) {
        spec = Specifier::Def;
    } else if (lex.acceptWord("over")) {
        spec = Specifier::Over;
    } else if (lex.acceptWord("class")) {
        spec = Specifier::Class;
    } else {
        UsdaLexer::fail(at, "expected 'def', 'over' or 'class'");
    }
    std::string typeName;
    // The type is optional, as in 'over "Model"'. The prim name is quoted, so the two cannot be
    // mixed up.
    if (lex.atName()) typeName = std::string(lex.name("a type name"));
    lex.skipBlanks();
    const size_t nameAt = lex.offset();
    std::string name = lex.quoted();
    {
        // A second lexer runs over the decoded name, which must be one name from end to end. For
        // "a b" it reads one character of three, so the sizes differ and the name is refused; "1a"
        // already fails atName.
        UsdaLexer check(name);
        if (name.empty() || !check.atName() || check.name("a prim name").size() != name.size())
            UsdaLexer::fail(nameAt, "invalid prim name '" + name + "'");
    }
    // The prim joins its parent before its metadata is read, because the metadata anchors relative
    // paths at p.path. While p is in use only its own children can grow, not those of the parent,
    // so the reference holds.
    PrimSpec& p = parent.addChild(spec, std::move(typeName), std::move(name));
    if (lex.peek() == '(') primMetadata(p);
    primBody(p);
}

// Serves prims and variants alike; both arrive with path already set. List-valued keys read their
// items first and then store them with setListOp under the edit seen before the key.
void Reader::primMetadata(PrimSpec& p) {
    lex.expect('(');
    while (!lex.accept(')')) {
        if (lex.atQuoted()) {
            p.doc = lex.quoted();
            continue;
        }
        const ListEdit edit = listEdit();
        const std::string key(lex.name("a prim metadata key"));
        lex.expect('=');
        bool isNone = false;
        if (key == "active") {
            p.active = boolValue();
        } else if (key == "instanceable") {
            p.instanceable = boolValue();
        } else if (key == "hidden") {
            p.hidden = boolValue();
        } else if (key == "kind") {
            p.kind = Token(lex.quoted());
        } else if (key == "doc") {
            p.doc = lex.quoted();
        } else if (key == "apiSchemas") {
            auto items = tokenList(&isNone);
            setListOp(p.apiSchemas, edit, std::move(items), isNone);
        } else if (key == "references") {
            auto items = referenceList(p.path, &isNone);
            setListOp(p.references, edit, std::move(items), isNone);
        } else if (key == "payload") {
            auto items = referenceList(p.path, &isNone);
            setListOp(p.payloads, edit, std::move(items), isNone);
        } else if (key == "inherits") {
            auto items = pathList(p.path, &isNone);
            setListOp(p.inherits, edit, std::move(items), isNone);
        } else if (key == "specializes") {
            auto items = pathList(p.path, &isNone);
            setListOp(p.specializes, edit, std::move(items), isNone);
        } else if (key == "variantSets") {
            auto items = stringList(&isNone);
            setListOp(p.variantSetNames, edit, std::move(items), isNone);
        } else if (key == "variants") {
            // Read by hand rather than through dictionary because only string entries are allowed
            // and their order is kept in a vector of pairs.
            Depth depth(*this);
            lex.expect('{');
            while (!lex.accept('}')) {
                size_t typeOffset;
                const std::string type = typeNameAt(lex, &typeOffset);
                if (type != "string") UsdaLexer::fail(typeOffset, "expected 'string'");
                std::string set = lex.atQuoted() ? lex.quoted() : std::string(lex.name("a name"));
                lex.expect('=');
                std::string selection = lex.quoted();
                // A set selected twice keeps its first position and takes the last selection.
                auto it = std::find_if(p.variantSelections.begin(), p.variantSelections.end(),
                                       [&](const auto& s) { return s.first == set; });
                if (it != p.variantSelections.end()) {
                    it->second = std::move(selection);
                } else {
                    p.variantSelections.emplace_back(std::move(set), std::move(selection));
                }
                lex.accept(';');
            }
        } else if (key == "customData") {
            dictionary(p.customData);
        } else if (key == "assetInfo") {
            dictionary(p.assetInfo);
        } else if (key == "relocates") {
            p.otherMetadata.set(key, relocatesValue(p.path));
        } else {
            Value v = genericValue();
            if (edit == ListEdit::Explicit) p.otherMetadata.set(key, std::move(v));
        }
        lex.accept(';');
    }
}

void Reader::primBody(PrimSpec& p) {
    lex.expect('{');
    while (!lex.accept('}')) {
        // Without this check a missing brace would be reported as a missing type name by property.
        // atEnd also skips the blanks, so the offset taken next is that of the statement itself.
        if (lex.atEnd()) lex.fail("expected '}' before the end");
        const size_t at = lex.offset();
        if (lex.acceptWord("def") || lex.acceptWord("over") || lex.acceptWord("class")) {
            // The words were accepted only to recognise a child prim; prim reads the specifier
            // itself, so the cursor goes back to it.
            lex.setOffset(at);
            prim(p);
        } else if (lex.acceptWord("variantSet")) {
            variantSet(p);
        } else {
            const ListEdit edit = listEdit();
            // "reorder" in front of any other word is a list edit of a property, which is why the
            // keyword alone does not decide.
            if (edit == ListEdit::Reorder &&
                (lex.acceptWord("nameChildren") || lex.acceptWord("properties"))) {
                lex.expect('=');
                skipValue();  // order statements do not change what the layer holds
            } else {
                property(p, edit);
            }
        }
        lex.accept(';');
    }
}

void Reader::variantSet(PrimSpec& p) {
    Depth depth(*this);
    std::string setName = lex.quoted();
    lex.expect('=');
    lex.expect('{');
    // A second block for the same set adds its variants to the existing one. The pointer stays
    // good through the loop because sets nested in a variant are added to that variant, not to p.
    VariantSetSpec* set = nullptr;
    for (VariantSetSpec& s : p.variantSets)
        if (s.name == setName) set = &s;
    if (!set) set = &p.addVariantSet(std::move(setName));
    while (!lex.accept('}')) {
        PrimSpec variant;
        variant.specifier = Specifier::Over;
        variant.name = lex.quoted();
        // With the owner's path, relative targets inside the variant resolve as if they were
        // written directly on the prim. The variant is built as a local and moved into the set
        // once its body is complete.
        variant.path = p.path;
        if (lex.peek() == '(') primMetadata(variant);
        primBody(variant);
        // The children of a variant live under the owning prim's path.
        set->variants.push_back(std::move(variant));
    }
}

void Reader::property(PrimSpec& p, ListEdit edit) {
    bool custom = false;
    // Stays empty when neither word is written, so that a later statement for the same attribute
    // does not reset what an earlier one declared.
    std::optional<Variability> variability;
    while (true) {
        if (lex.acceptWord("custom")) {
            custom = true;
        } else if (lex.acceptWord("uniform")) {
            variability = Variability::Uniform;
        } else if (lex.acceptWord("varying")) {
            variability = Variability::Varying;
        } else {
            break;
        }
    }
    if (lex.acceptWord("rel")) {
        relationship(p, edit, custom, variability.value_or(Variability::Uniform));
        return;
    }
    size_t typeOffset;
    const std::string typeName = typeNameAt(lex, &typeOffset);
    {
        // The type is checked even if no value follows, or only None, since valueOfType would then
        // not look it up.
        const std::string base = typeName.substr(0, typeName.find('['));
        if (!typeTable().count(base)) UsdaLexer::fail(typeOffset, "unknown type name '" + typeName + "'");
    }
    const std::string name(lex.name("an attribute name"));
    std::string field;
    // Looks at the raw character instead of calling peek, so the '.' must follow the name without
    // a blank. In "inputs:file.connect" the name ends at the dot, and field becomes "connect".
    if (lex.offset() < lex.text().size() && lex.text()[lex.offset()] == '.') {
        lex.setOffset(lex.offset() + 1);
        field = std::string(lex.name("'connect' or 'timeSamples'"));
    }

    // Default value, connections and time samples come in separate statements, and all of them
    // must end up in one spec, so an attribute already present is used again.
    AttributeSpec* attr = nullptr;
    for (AttributeSpec& a : p.attributes)
        if (a.name == name) attr = &a;
    if (!attr) {
        attr = &p.addAttribute(name, typeName);
    } else if (!(attr->typeName.text == typeName)) {
        // Type names are compared as text: "color3f" and "float3" share a reader in typeTable but
        // still count as different types here.
        UsdaLexer::fail(typeOffset, "attribute '" + name + "' declared again with another type");
    }
    if (custom) attr->custom = true;
    if (variability) attr->variability = *variability;

    if (field.empty()) {
        // A declaration without '=' leaves a default from an earlier statement untouched.
        if (lex.accept('=')) attr->defaultValue = valueOfType(typeName, typeOffset);
        if (lex.peek() == '(') attributeMetadata(*attr);
    } else if (field == "connect") {
        lex.expect('=');
        bool isNone;
        auto targets = pathList(p.path, &isNone);
        setListOp(attr->connections, edit, std::move(targets), isNone);
    } else if (field == "timeSamples") {
        Depth depth(*this);
        lex.expect('=');
        lex.expect('{');
        std::vector<TimeSample> samples;
        while (!lex.accept('}')) {
            TimeSample s;
            s.time = doubleValue();
            lex.expect(':');
            s.value = valueOfType(typeName, typeOffset);
            samples.push_back(std::move(s));
            // After a sample comes either a comma or the closing brace. A comma behind the last
            // sample is fine, because the loop condition then accepts the brace.
            if (!lex.accept(',')) {
                lex.expect('}');
                break;
            }
        }
        // Time order; a time written twice keeps its last sample.
        std::stable_sort(samples.begin(), samples.end(),
                         [](const TimeSample& a, const TimeSample& b) { return a.time < b.time; });
        // The stable sort keeps equal times in written order, so the later one overwrites the
        // earlier. Samples 2: a, 1: b, 2: c sort to b, a, c and leave 1: b, 2: c. The result
        // replaces any samples from an earlier statement.
        std::vector<TimeSample> unique;
        for (TimeSample& s : samples) {
            if (!unique.empty() && unique.back().time == s.time) {
                unique.back() = std::move(s);
            } else {
                unique.push_back(std::move(s));
            }
        }
        attr->timeSamples = std::move(unique);
    } else if (field == "spline") {
        lex.expect('=');
        lex.skipBlanks();
        // Splines are not used: skip the balanced braces.
        const size_t at = lex.offset();
        lex.expect('{');
        // Counts braces on raw characters: "{a{b}c}" takes open from 1 to 2, back to 1 and then to
        // 0, which leaves the cursor behind the last brace. The attribute itself stays in the
        // prim.
        int open = 1;
        while (open > 0) {
            if (lex.offset() >= lex.text().size()) UsdaLexer::fail(at, "unterminated spline");
            const char c = lex.text()[lex.offset()];
            open += c == '{' ? 1 : c == '}' ? -1 : 0;
            lex.setOffset(lex.offset() + 1);
        }
    } else {
        lex.fail("unknown attribute field '" + field + "'");
    }
}

void Reader::relationship(PrimSpec& p, ListEdit edit, bool custom, Variability variability) {
    const std::string name(lex.name("a relationship name"));
    if (lex.offset() < lex.text().size() && lex.text()[lex.offset()] == '.') {
        lex.setOffset(lex.offset() + 1);
        const std::string_view field = lex.name("'default'");
        // "rel x.default = ..." means the same as "rel x = ...", so the field name is checked and
        // then forgotten.
        if (field != "default") lex.fail("unknown relationship field");
    }
    RelationshipSpec* rel = nullptr;
    for (RelationshipSpec& r : p.relationships)
        if (r.name == name) rel = &r;
    if (!rel) rel = &p.addRelationship(name);
    if (custom) rel->custom = true;
    rel->variability = variability;
    // A bare declaration adds the relationship but leaves its targets as they are.
    if (lex.accept('=')) {
        bool isNone;
        auto targets = pathList(p.path, &isNone);
        setListOp(rel->targets, edit, std::move(targets), isNone);
    }
    if (lex.peek() == '(') {
        lex.expect('(');
        while (!lex.accept(')')) {
            if (lex.atQuoted()) {
                rel->doc = lex.quoted();
                continue;
            }
            const std::string key(lex.name("a relationship metadata key"));
            lex.expect('=');
            if (key == "customData") {
                dictionary(rel->customData);
            } else if (key == "doc") {
                rel->doc = lex.quoted();
            } else {
                rel->otherMetadata.set(key, genericValue());
            }
            lex.accept(';');
        }
    }
}

void Reader::attributeMetadata(AttributeSpec& attr) {
    lex.expect('(');
    while (!lex.accept(')')) {
        if (lex.atQuoted()) {
            attr.doc = lex.quoted();
            continue;
        }
        // No list edit keyword is looked for here, unlike in layer and prim metadata; an entry
        // starts directly with its key.
        const std::string key(lex.name("an attribute metadata key"));
        lex.expect('=');
        if (key == "interpolation") {
            attr.interpolation = Token(lex.quoted());
        } else if (key == "elementSize") {
            attr.elementSize = lex.number<int32_t>("int");
        } else if (key == "customData") {
            dictionary(attr.customData);
        } else if (key == "colorSpace") {
            attr.colorSpace = Token(lex.quoted());
        } else if (key == "doc") {
            attr.doc = lex.quoted();
        } else {
            attr.otherMetadata.set(key, genericValue());
        }
        lex.accept(';');
    }
}

}  // namespace

// The border between exceptions and return values: a syntax error or a lack of memory yields
// nullptr, and the partly filled layer is freed while the stack unwinds. error may be null and is
// written only on failure.
std::unique_ptr<Layer> readUsdaText(std::string_view text, const std::string& identifier,
                                    AssetResolver* resolver, std::string* error) {
    Reader reader(text, identifier, resolver);
    try {
        return reader.readLayer();
    } catch (const UsdaSyntaxError& e) {
        // The lexer tracks byte offsets alone; line and column are worked out here, once, from the
        // same text the Reader was given.
        size_t line, column;
        UsdaLexer::lineColumn(text, e.offset, &line, &column);
        if (error)
            *error = identifier + ":" + std::to_string(line) + ":" + std::to_string(column) +
                     ": " + e.what;
    } catch (const std::bad_alloc&) {
        if (error) *error = identifier + ": out of memory";
    }
    return nullptr;
}

}  // namespace hl::korvel_sdk::usd
