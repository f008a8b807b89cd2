/*
 * Applies scene text to a Scene, one statement at a time. read and parseString wrap the source in
 * a lexer and use a Parser once: run, then finish, even when run has failed. run keeps a ring of
 * three tokens, and the statement parsers decide from it before they consume anything. Connections
 * and references wait in lists until the text has ended, so a statement may name a node that is
 * created further down. Stopping errors travel as StopError to run, which logs them and returns
 * false; changes made by earlier statements stay in the scene.
 */
#include "ksa_parser.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "hl/log.h"
#include "hl/string_impl.h"
#include "hl/time.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/output.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/scene_progress.h"
#include "ksa_values.h"

namespace hl::korvel_sdk::impl::ksa {

namespace {

// Source bytes per unit of run's reporting step. A source shorter than this gives step 0 and no
// fractions while it is read.
constexpr uint64_t kProgressChunk = 20000000;
constexpr uint64_t kCurrentVersion = 20260424;
constexpr uint64_t kOldVersion = 20181004;
// Versions are dates written as year, month and day digits, so comparing the numbers compares the
// dates. In finish, a header date below this one becomes kOldVersion.
constexpr uint64_t kFirstNewDate = 20191122;

// Inside this namespace an unqualified printf means this function, which returns the text instead
// of writing it. The format attribute lets the compiler check the arguments against fmt.
std::string printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = hl::impl::formatText(fmt, args);
    va_end(args);
    return out;
}

// Keywords reach the parser as plain identifiers, so callers must also look at the tokens that
// follow. word has to be lower case, because sameWordNoCase folds just the token's text.
bool isKeyword(const Token& t, const char* word) {
    return t.kind == TokenKind::Identifier && sameWordNoCase(t.text, word);
}

// Adds no separator: the tokens "cam", "." and "fov" give "cam.fov". An empty list gives an empty
// String.
hl::String joined(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) s.append(t.text.buf(), t.text.len());
    return hl::String(s.data(), s.size());
}

/// Digits only, no sign, no overflow.
std::optional<uint64_t> unsignedDecimal(const hl::String& text) {
    if (text.isEmpty()) return std::nullopt;
    uint64_t v = 0;
    const char* b = text.buf();
    const char* e = b + text.len();
    for (const char* p = b; p < e; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    // The digit loop bounds no length. A number too large for uint64_t fails here as out of range,
    // so it yields nullopt and not a wrapped value.
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

hl::String trimmed(const hl::String& s) { return s.trimChars(hl::String(" \t\r\n")); }

/// Three unsigned decimal parts concatenated as written.
std::optional<uint64_t> dateVersion(const hl::StringVector& parts, int year, int month, int day) {
    // The three indexes say where year, month and day stand in parts. "2019", "11", "22" with 0,
    // 1, 2 and "22", "11", "2019" with 2, 1, 0 both give 20191122.
    if (parts.size() != 3) return std::nullopt;
    // The parts are tested one by one because joining would hide an empty one: "2019", "" and
    // "1122" also make eight digits.
    for (uint64_t k = 0; k < 3; ++k)
        if (!unsignedDecimal(parts[k])) return std::nullopt;
    return unsignedDecimal(parts[uint64_t(year)] + parts[uint64_t(month)] + parts[uint64_t(day)]);
}

}  // namespace

// ---- Assignment ----

Assignment::~Assignment() { value.clear(); }

void Assignment::reset() {
    path.clear();
    target.clear();
    valueTokens.clear();
    scalar = buffer = connection = reference = referenceLike = false;
    // A buffer value may still own its element memory here, for instance when a statement stopped
    // before it was stored. It has to be cleared before a fresh Value overwrites the pointer.
    value.clear();
    value = Value();
}

hl::String Assignment::pathText() const { return joined(path); }
hl::String Assignment::targetText() const { return joined(target); }
// A reference has a single value token, and so has a word such as inf, so the last token is the
// name. The result is empty for a connection, which has no value tokens.
hl::String Assignment::referenceName() const {
    return valueTokens.empty() ? hl::String() : valueTokens.back().text;
}

hl::String Assignment::describe() const {
    std::string s;
    if (!valueTokens.empty()) s.assign(valueTokens[0].text.buf(), valueTokens[0].text.len());
    if (buffer) s += "[]";
    // The cut comes after "[]" was added and counts bytes, so the result has at most 23: the first
    // 20 and the three dots.
    if (s.size() > 20) s = s.substr(0, 20) + "...";
    return hl::String(s.data(), s.size());
}

// ---- Entry points ----

bool read(Scene* scene, hl::File file, SceneProgress* progress) {
    if (!scene) return false;
    FileLexer lexer(file);
    Parser parser;
    const bool ok = parser.run(scene, &lexer, progress);
    // Runs after a failed run too, so a partly read scene still gets its file time and version.
    parser.finish(true);
    return ok;
}

bool parseString(Scene* scene, hl::String text) {
    if (!scene) return false;
    StringLexer lexer(text);
    Parser parser;
    const bool ok = parser.run(scene, &lexer, nullptr);
    // With false, a fragment without header comments leaves the scene's version and time as they
    // are.
    parser.finish(false);
    return ok;
}

// ---- Parser ----

Parser::Parser() = default;
// run empties the lists on success and on StopError. This covers other exceptions leaving run,
// which would otherwise keep the counts held on the inputs.
Parser::~Parser() { releasePending(); }

// Gives the position of the token consumed last, while badToken gives that of the current,
// unconsumed one. It adds the final full stop itself and does not return, which the switch in
// parseBuffer relies on.
void Parser::fail(const char* kind, const std::string& message) const {
    throw StopError{printf("%s (%d,%d): %s.", kind, int(m_lastLine), m_lastColumn,
                           message.c_str())};
}

void Parser::badToken(const char* expected) const {
    const Token& t = current();
    throw StopError{printf("BAD TOKEN (%d,%d): expected '%s', found '%s'.", int(t.line),
                           t.column, expected, t.text.buf())};
}

// Logs in the format of fail but lets parsing go on. Level 2 is an error, 1 a warning, anything
// else information. The finished text is passed through "%s" so that percent signs from the scene
// text are not read as format directives.
void Parser::logAt(int level, const char* kind, const std::string& message) const {
    const std::string text =
        printf("%s (%d,%d): %s.", kind, int(m_lastLine), m_lastColumn, message.c_str());
    if (level == 2)
        hl::logError("%s", text.c_str());
    else if (level == 1)
        hl::logWarning("%s", text.c_str());
    else
        hl::logInfo("%s", text.c_str());
}

// Must run before the first peek. A text of fewer than three tokens is no special case, since the
// lexer goes on returning Eof after the end.
void Parser::fill() {
    for (int k = 0; k < kRingSize; ++k) {
        m_ring[k] = m_lexer->nextToken();
        if (m_ring[k].kind == TokenKind::Invalid)
            throw StopError{std::string(m_ring[k].text.buf(), m_ring[k].text.len())};
    }
    m_index = 0;
}

// peek(1) is the current token and n may go up to kRingSize; a larger n would wrap round to it
// again. With m_index 2, peek(2) reads slot (2 + 2 - 1) % 3 = 0.
TokenKind Parser::peek(int n) const { return m_ring[(m_index + n - 1) % kRingSize].kind; }
const Token& Parser::current() const { return m_ring[m_index]; }

// The new token overwrites the consumed slot, and moving the index on makes that slot the farthest
// look-ahead. References from current() into that slot change with it. An Invalid token throws as
// soon as it is loaded, two tokens before its turn: in "a.b = 1;" followed by a bad token,
// consuming '=' throws and the assignment is not applied.
void Parser::advance() {
    Token& slot = m_ring[m_index];
    m_lastLine = slot.line;
    m_lastColumn = slot.column;
    slot = m_lexer->nextToken();
    m_index = (m_index + 1) % kRingSize;
    if (slot.kind == TokenKind::Invalid)
        throw StopError{std::string(slot.text.buf(), slot.text.len())};
}

Token Parser::consume() {
    // Copied first, because advance() overwrites this slot.
    Token t = m_ring[m_index];
    advance();
    return t;
}

// On a mismatch the token stays current, so the caller can try another form or report it through
// badToken.
bool Parser::accept(TokenKind kind) {
    if (peek(1) != kind) return false;
    advance();
    return true;
}

bool Parser::run(Scene* scene, Lexer* lexer, SceneProgress* progress) {
    m_scene = scene;
    m_lexer = lexer;
    m_progress = progress;
    try {
        fill();
        const uint64_t size = lexer->size();
        // A source of 60,000,000 bytes gives 3, so every third statement reports. Below
        // kProgressChunk it is 0, and the test of step in the loop must come before the modulo to
        // keep it from dividing by zero.
        const uint64_t step = size / kProgressChunk;
        if (progress) progress->onProgress(hl::String("Reading KSA"), step ? 0.0 : -1.0);
        uint64_t statements = 0;
        while (peek(1) != TokenKind::Eof) {
            if (progress && size && step && statements % step == 0)
                progress->onProgress(hl::String("Reading KSA"),
                                     double(lexer->position()) / double(size));
            ++statements;
            // The order matters: "define Foo;" and "with Foo:" also have the shape of a node
            // statement, so parseNode would create a node of type "define" or "with" if it came
            // first. A parser that returns false has consumed nothing, which is what lets the next
            // one try the same tokens.
            if (parseComment() || parseRemove() || parseDefine() || parseWith() || parseNode() ||
                parseAssignment())
                continue;
            fail("PARSE ERROR", printf("unrecognized token '%s'.", current().text.buf()));
        }
        if (progress) progress->onProgress(hl::String("Resolving connections"), -1.0);
        resolveConnections();
        if (progress) progress->onProgress(hl::String("Resolving references"), -1.0);
        resolveReferences();
        return true;
    } catch (const StopError& e) {
        hl::logError("%s", e.message.c_str());
        // Connections and references collected before the error are dropped unresolved.
        releasePending();
        return false;
    }
}

bool Parser::parseComment() {
    if (peek(1) != TokenKind::Comment) return false;
    const Token t = consume();
    const hl::String text = trimmed(t.text);
    applyComment(text);
    // Every comment is kept on the scene, whether or not applyComment recognised it.
    m_scene->addFileComment(text);
    return true;
}

// Goes from the special prefix to the general one: "# korvel scene - " also matches "# korvel
// scene", and all of them match "# ". What is stored here is weighed up in finish, and a later
// comment replaces the value of an earlier one of its kind.
void Parser::applyComment(const hl::String& c) {
    if (c.startsWith(hl::String("# version:"), true)) {
        const auto v = unsignedDecimal(trimmed(c.fromFirst(':')));
        // m_version stays unset, so finish can still derive a version from a date or another
        // header.
        if (!v) {
            hl::logWarning("Failed to parse KSA version comment: %s", c.buf());
            return;
        }
        m_version = *v;
        m_scene->setFileVersion(*v);
        return;
    }
    if (c.startsWith(hl::String("# time:"), true)) {
        const hl::String time = trimmed(c.fromFirst(':'));
        // An empty time leaves m_fileTime empty, which finish treats as no time comment at all.
        if (!time.isEmpty()) {
            m_fileTime = time;
            m_scene->setFileTime(time);
        }
        return;
    }
    if (c.startsWith(hl::String("# korvel scene - "), true)) {
        const hl::String date = trimmed(c.fromFirst('-').toFirst('T'));
        // The header date is year first: 2019-11-22T08:00 gives 20191122. A date that does not
        // parse leaves m_dateVersion as it was, but the header is still stored.
        if (auto v = dateVersion(date.split('-', false), 0, 1, 2)) m_dateVersion = *v;
        m_header = c;
        return;
    }
    if (c.startsWith(hl::String("# korvel scene"), true)) {
        m_header = c;
        return;
    }
    if (c.startsWith(hl::String("# sketchup 2017"), true)) {
        m_sketchup = c;
        return;
    }
    if (c.startsWith(hl::String("# "))) {
        const hl::StringVector words = trimmed(c.fromFirst('#')).split(' ', true);
        // A comment of two words counts as a date if the first is day-month-year: "# 22-11-2019
        // 08:00" gives 20191122. Other comments fail one of the two tests and change nothing.
        if (words.size() == 2) {
            if (auto v = dateVersion(words[0].split('-', false), 2, 1, 0)) m_dateVersion = *v;
        }
    }
}

bool Parser::parseRemove() {
    // All three tokens are checked before one is consumed, so a node called "remove" still works:
    // "remove.x = 1;" has a Dot second and goes on to parseAssignment.
    if (!isKeyword(current(), "remove") || peek(2) != TokenKind::Identifier ||
        peek(3) != TokenKind::Semicolon)
        return false;
    consume();
    const Token name = consume();
    consume();
    m_scene->removeNode(name.text);
    return true;
}

bool Parser::parseDefine() {
    if (!isKeyword(current(), "define") || peek(2) != TokenKind::Identifier ||
        peek(3) != TokenKind::Semicolon)
        return false;
    consume();
    const Token name = consume();
    consume();
    // A node already in the scene is listed in m_defined as it is and not defined again. A null
    // result from defineNode is left out, so parseWith can use the entries without a test.
    if (Node* existing = m_scene->findNodeImpl(name.text)) {
        m_defined.push_back(existing);
    } else if (Node* def = m_scene->defineNode(name.text)) {
        m_defined.push_back(def);
    }
    return true;
}

bool Parser::parseWith() {
    if (!isKeyword(current(), "with") || peek(2) != TokenKind::Identifier ||
        peek(3) != TokenKind::Colon)
        return false;
    consume();
    const Token name = consume();
    consume();
    m_current = m_scene->findNodeImpl(name.text);
    if (!m_current) {
        // The name may also be a type: then the node of that type defined last wins, hence the
        // reverse walk. If nothing matches, m_current stays null, though the statement still
        // counts as read.
        for (auto it = m_defined.rbegin(); it != m_defined.rend(); ++it) {
            if ((*it)->type() == name.text) {
                m_current = *it;
                break;
            }
        }
    }
    return true;
}

bool Parser::parseNode() {
    if (peek(1) != TokenKind::Identifier || peek(2) != TokenKind::Identifier ||
        (peek(3) != TokenKind::Colon && peek(3) != TokenKind::Semicolon))
        return false;
    const Token type = consume();
    const Token name = consume();
    const Token end = consume();
    // An existing node of this name is reused whatever its type; the type token matters just for
    // creation. A colon also makes the node current, while a semicolon leaves m_current alone.
    Node* node = m_scene->findNodeImpl(name.text);
    if (!node) node = m_scene->createNode(type.text, name.text, hl::String());
    if (end.kind == TokenKind::Colon) m_current = node;
    return true;
}

// A path starts as "name.attribute" or ".attribute" and goes on with indexes and further names.
// "cam.items[3].x" gives six tokens: cam, dot, items, [3], dot, x. False means nothing was
// consumed; a dot without a name after it is left for the caller to reject.
bool Parser::readPath(std::vector<Token>& out) {
    if (peek(1) == TokenKind::Identifier && peek(2) == TokenKind::Dot &&
        peek(3) == TokenKind::Identifier) {
        for (int k = 0; k < 3; ++k) out.push_back(consume());
    } else if (peek(1) == TokenKind::Dot && peek(2) == TokenKind::Identifier) {
        for (int k = 0; k < 2; ++k) out.push_back(consume());
    } else {
        return false;
    }
    for (;;) {
        if (peek(1) == TokenKind::Brackets) {
            out.push_back(consume());
        } else if (peek(1) == TokenKind::Dot && peek(2) == TokenKind::Identifier) {
            out.push_back(consume());
            out.push_back(consume());
        } else {
            return true;
        }
    }
}

bool Parser::parseAssignment() {
    Assignment& a = m_assignment;
    a.reset();
    if (!readPath(a.path)) return false;
    // "|=" arrives as two tokens. From here on the path has been consumed, so a mismatch must
    // throw and cannot return false.
    if (accept(TokenKind::Pipe)) {
        if (!accept(TokenKind::Equals)) badToken("=");
        if (peek(1) == TokenKind::Null) {
            a.target.push_back(consume());
        } else if (!readPath(a.target)) {
            badToken("(null|path)");
        }
        if (!accept(TokenKind::Semicolon)) badToken(";");
        a.connection = true;
    } else if (accept(TokenKind::Equals)) {
        // parseReference has to come last because it takes any identifier, including type names
        // and words such as inf.
        if (!parseScalar(a) && !parseBuffer(a) && !parseReference(a))
            badToken("(scalar|buffer|reference)");
        if (!accept(TokenKind::Semicolon)) badToken(";");
    } else {
        fail("PARSE ERROR", printf("unrecognized token '%s'.", current().text.buf()));
    }
    // Applied after the semicolon was seen, so a statement with a bad ending does not change the
    // scene.
    apply(a);
    return true;
}

bool Parser::parseReference(Assignment& a) {
    if (peek(1) != TokenKind::Identifier && peek(1) != TokenKind::Null) return false;
    a.valueTokens.push_back(consume());
    a.reference = true;
    return true;
}

// Scalars: a failure after tokens were consumed makes the whole right-hand side fail.
bool Parser::parseScalar(Assignment& a) {
    const TokenKind k = peek(1);
    Value& v = a.value;
    // Returns false just where no token was consumed, which lets parseBuffer and parseReference
    // look at the same ones.
    switch (k) {
        case TokenKind::True:
        case TokenKind::False:
            a.valueTokens.push_back(consume());
            v = Value::fromBool(k == TokenKind::True);
            a.scalar = true;
            return true;
        case TokenKind::Integer: {
            const Token t = consume();
            a.valueTokens.push_back(t);
            if (!parseIntegerText(t.text, v)) badToken("(scalar|buffer|reference)");
            a.scalar = true;
            return true;
        }
        case TokenKind::Real: {
            const Token t = consume();
            a.valueTokens.push_back(t);
            double d = 0;
            if (!parseRealText(t.text, d)) badToken("(scalar|buffer|reference)");
            v = Value::fromReal(d);
            a.scalar = true;
            return true;
        }
        case TokenKind::String: {
            const Token t = consume();
            a.valueTokens.push_back(t);
            v = Value::fromString(unquote(t.text));
            a.scalar = true;
            return true;
        }
        // The text between braces or brackets is not read here: the value is made from its type
        // alone, and the token is kept in valueTokens.
        case TokenKind::Braces:
            a.valueTokens.push_back(consume());
            v = Value(AttrType::Object);
            a.scalar = true;
            return true;
        case TokenKind::Brackets:
            a.valueTokens.push_back(consume());
            v = Value(AttrType::Array);
            a.scalar = true;
            return true;
        case TokenKind::Identifier:
            break;
        default:
            return false;
    }
    const Token& t = current();
    // The writer's spellings of a positive infinity and of NaN are identifiers.
    if (isNonFiniteWord(t.text) && peek(2) == TokenKind::Semicolon) {
        a.valueTokens.push_back(consume());
        double d = 0;
        // The result needs no test: the words isNonFiniteWord accepts begin with inf or nan, which
        // from_chars reads in any case, and parseRealChars ignores a trailing f.
        parseRealText(a.valueTokens.back().text, d);
        v = Value::fromReal(d);
        a.scalar = true;
        a.referenceLike = true;
        return true;
    }
    // t refers to a ring slot that the first consume() overwrites, so the type is worked out
    // before. Without Parens after it, the word is left to the other parsers, so a node may be
    // called vec3.
    const AttrType vt = vectorTypeOf(t.text);
    if (vt == AttrType::Null || peek(2) != TokenKind::Parens) return false;
    a.valueTokens.push_back(consume());
    a.valueTokens.push_back(consume());
    if (!parseComponents(vt, a.valueTokens.back().text, v)) badToken("(scalar|buffer|reference)");
    a.scalar = true;
    return true;
}

bool Parser::parseBuffer(Assignment& a) {
    if (peek(1) != TokenKind::Identifier || peek(2) != TokenKind::Brackets ||
        peek(3) != TokenKind::Braces)
        return false;
    const hl::DataType type = bufferTypeOf(current().text);
    // Nothing is consumed for an unknown type name. parseReference then takes the name, and the
    // brackets after it fail the semicolon test.
    if (type == hl::DataType::Null) return false;
    const Token name = consume();
    const Token count = consume();
    const Token items = consume();
    a.valueTokens = {name, count, items};
    a.buffer = true;
    BufferText result = parseBufferText(type, name.text, count.text, items.text, a.value);
    // TooFew still delivers a usable value, so it warns and goes on. The other failures throw, and
    // out was not filled for them.
    switch (result.status) {
        case BufferText::Ok:
            break;
        case BufferText::TooFew:
            hl::logWarning("Too few elements (%d) for %s[%d] buffer, remainder set to zero.",
                           int(result.elements), name.text.toLower(true).buf(),
                           int(a.value.bufCount()));
            break;
        case BufferText::BadCount:
            fail("PARSE ERROR", printf("invalid buffer element count: %s", count.text.buf()));
        case BufferText::TooMany:
            fail("BUFFER ERROR", result.message);
        case BufferText::BadComponent:
            fail("PARSE ERROR",
                 printf("Failed to read '%s' buffer.", name.text.toLower(true).buf()));
        case BufferText::BadCompressed:
            fail("PARSE ERROR", result.message);
    }
    return true;
}

// ---- Resolution after the text ----

void Parser::resolveConnections() {
    for (Pending& p : m_connections) {
        Input* input = p.input;
        const hl::String target = joined(p.tokens);
        // A target of "null" in any letter case disconnects, just as the flag does.
        if (p.isNull || trimmed(target).toLower(true) == "null") {
            input->disconnect();
            continue;
        }
        const hl::StringVector parts = target.split('.', false);
        // A target must be exactly node and output. "a.b.c" has three parts, so it is skipped with
        // a warning and the input is not touched.
        if (parts.size() != 2) {
            hl::logWarning("Invalid output: %s.", target.buf());
            continue;
        }
        Node* node = m_scene->findNodeImpl(parts[0]);
        if (!node) {
            hl::logWarning("Cannot connect nonexistent node %s to %s.", parts[0].buf(),
                           input->path().buf());
            continue;
        }
        auto* output = node->findOutputByName(parts[1]);
        if (!output) {
            hl::logWarning("Cannot connect nonexistent output %s to %s.", target.buf(),
                           input->path().buf());
            continue;
        }
        input->connect(output);
    }
    // Released in a loop of its own because the loop above leaves many entries through continue.
    // The lists and their index maps must be emptied together, as the maps hold positions in the
    // lists.
    for (Pending& p : m_connections) p.input->decRef();
    m_connections.clear();
    m_connectionAt.clear();
}

void Parser::resolveReferences() {
    for (Pending& p : m_references) {
        Input* input = p.input;
        // Null clears the input's node, while an unknown name leaves the input as it was.
        if (p.isNull) {
            input->setNode(nullptr);
            continue;
        }
        const hl::String name = joined(p.tokens);
        Node* node = m_scene->findNodeImpl(name);
        if (!node) {
            hl::logWarning("Cannot assign nonexistent node %s to %s.", name.buf(),
                           input->path().buf());
            continue;
        }
        input->setNode(node);
    }
    for (Pending& p : m_references) p.input->decRef();
    m_references.clear();
    m_referenceAt.clear();
}

// Gives back one count per entry without resolving it. Emptying the lists makes a second call,
// such as the destructor's, do nothing.
void Parser::releasePending() {
    for (Pending& p : m_connections) p.input->decRef();
    for (Pending& p : m_references) p.input->decRef();
    m_connections.clear();
    m_references.clear();
    m_connectionAt.clear();
    m_referenceAt.clear();
}

void Parser::finish(bool wholeFile) {
    // A fragment keeps the scene's version and time unless its own header comments give them.
    if (m_fileTime.isEmpty()) {
        if (wholeFile) m_scene->setFileTime(hl::sys::Time::strftime(hl::sys::Time::Fmt_Iso8601, true));
    }
    // A version comment wins, and applyComment has already stored it. The test is for presence, so
    // version 0 counts too.
    if (m_version) return;
    if (m_dateVersion) {
        // A header date of 20191121 becomes 20181004, while 20191122 and later are used as they
        // are.
        m_scene->setFileVersion(*m_dateVersion < kFirstNewDate ? kOldVersion : *m_dateVersion);
    } else if (!m_sketchup.isEmpty()) {
        m_scene->setFileVersion(kOldVersion);
    } else if (wholeFile) {
        m_scene->setFileVersion(kCurrentVersion);
    }
}

}  // namespace hl::korvel_sdk::impl::ksa
