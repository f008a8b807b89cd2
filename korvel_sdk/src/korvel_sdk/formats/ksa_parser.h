#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hl/file.h"
#include "hl/string.h"
#include "korvel_sdk/impl/value.h"
#include "ksa_lexer.h"

namespace hl::korvel_sdk {
class SceneProgress;
}

namespace hl::korvel_sdk::impl {
class Input;
class Node;
class Scene;
}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl::ksa {

/// Reads scene text from an open File into the scene; false at the first stopping error.
HL_API bool read(Scene* scene, hl::File file, SceneProgress* progress = nullptr);
/// Applies a text fragment to the scene; false at the first stopping error.
HL_API bool parseString(Scene* scene, hl::String text);

/// A stopping error of the parser; its text is the finished message. Never leaves the parser.
struct StopError {
    std::string message;
};

/// One parsed assignment or connection statement.
struct Assignment {
    std::vector<Token> path;
    std::vector<Token> target;
    std::vector<Token> valueTokens;
    bool scalar = false;
    bool buffer = false;
    bool connection = false;
    bool reference = false;
    /// An identifier read as a Real (inf, nanf): taken as a reference on a Node input.
    bool referenceLike = false;
    /// Zero-initialised; a buffer value owns its element memory until it is stored.
    Value value;

    Assignment() = default;
    Assignment(const Assignment&) = delete;
    Assignment& operator=(const Assignment&) = delete;
    ~Assignment();
    /// Back to the state of a new Assignment; the token lists keep their memory.
    void reset();
    hl::String pathText() const;
    hl::String targetText() const;
    hl::String referenceName() const;
    /// The first value token's text ("[]" added for buffers), cut to 20 characters and "...".
    hl::String describe() const;
};

/// Applies scene text to a scene. Lives for one read or one parse call.
class HL_API Parser {
public:
    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    /// Runs over the whole text; false (logged) at the first stopping error.
    bool run(Scene* scene, Lexer* lexer, SceneProgress* progress);
    /// Applies the file time and version rules; wholeFile also sets the defaults when no
    /// header comment gave them.
    void finish(bool wholeFile);

    struct Pending {
        Input* input = nullptr;
        std::vector<Token> tokens;
        bool isNull = false;
    };

private:
    // Token handling.
    void fill();
    TokenKind peek(int n) const;
    const Token& current() const;
    /// Moves past the current token, loading the next one into the look-ahead.
    void advance();
    Token consume();
    bool accept(TokenKind kind);

    // Statements.
    bool parseComment();
    bool parseRemove();
    bool parseDefine();
    bool parseWith();
    bool parseNode();
    bool parseAssignment();
    bool readPath(std::vector<Token>& out);
    bool parseScalar(Assignment& a);
    bool parseBuffer(Assignment& a);
    bool parseReference(Assignment& a);
    void applyComment(const hl::String& trimmed);

    // Applying (walk and store).
    void apply(Assignment& a);
    Input* walk(Assignment& a);
    /// The assignment's path as messages show it: with the 'with' node's name in front.
    hl::String messagePath(const Assignment& a) const;
    void store(Assignment& a, Input* input);
    void resolveConnections();
    void resolveReferences();
    void releasePending();

    [[noreturn]] void fail(const char* kind, const std::string& message) const;
    [[noreturn]] void badToken(const char* expected) const;
    void logAt(int level, const char* kind, const std::string& message) const;

    /// The statement being parsed, reused so that its token lists are not made per statement.
    Assignment m_assignment;
    /// walk's path elements, reused for the same reason.
    std::vector<const Token*> m_elements;
    /// Array elements made in this text only to fill the gap before an index.
    uint64_t m_gapElements = 0;
    Lexer* m_lexer = nullptr;
    static constexpr int kRingSize = 3;
    int m_index = 0;
    Token m_ring[kRingSize];
    uint32_t m_lastLine = 1;
    int32_t m_lastColumn = 0;
    SceneProgress* m_progress = nullptr;
    Scene* m_scene = nullptr;
    Node* m_current = nullptr;
    std::vector<Node*> m_defined;
    std::vector<Pending> m_connections;
    std::vector<Pending> m_references;
    // Where each input's entry stands in those lists: a scene may hold 100,000 references.
    std::unordered_map<const Input*, size_t> m_connectionAt, m_referenceAt;
    hl::String m_fileTime;
    std::optional<uint64_t> m_version;
    std::optional<uint64_t> m_dateVersion;
    hl::String m_header;
    hl::String m_sketchup;
};

}  // namespace hl::korvel_sdk::impl::ksa
