#include "korvel_sdk/ksa_declarations.h"

#include "korvel_sdk/formats/ksa_lexer.h"

namespace hl::korvel_sdk {

std::vector<KsaDeclaration> ksaDeclarations(hl::String text) {
    using impl::TokenKind;
    std::vector<KsaDeclaration> out;
    impl::StringLexer lexer(text);
    // The parser's node statement: two identifiers and ':' or ';' where a statement starts.
    impl::Token ring[3];
    for (impl::Token& t : ring) t = lexer.nextToken();
    TokenKind before = TokenKind::Semicolon;
    auto keyword = [](const hl::String& word) {
        for (const char* k : {"remove", "define", "with"})
            if (word.compareNoCase(hl::String(k)) == 0) return true;
        return false;
    };
    while (ring[0].kind != TokenKind::Eof && ring[0].kind != TokenKind::Invalid) {
        const bool statementStart = before == TokenKind::Semicolon || before == TokenKind::Colon ||
                                    before == TokenKind::Comment;
        if (statementStart && ring[0].kind == TokenKind::Identifier &&
            ring[1].kind == TokenKind::Identifier &&
            (ring[2].kind == TokenKind::Colon || ring[2].kind == TokenKind::Semicolon) &&
            !keyword(ring[0].text)) {
            out.push_back({ring[0].text, ring[1].text});
        }
        before = ring[0].kind;
        ring[0] = ring[1];
        ring[1] = ring[2];
        ring[2] = lexer.nextToken();
    }
    return out;
}

}  // namespace hl::korvel_sdk
