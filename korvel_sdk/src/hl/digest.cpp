/*
 * Computes SHA-256 and MD5 digests through OpenSSL and returns them as hexadecimal text or raw
 * bytes. A short-lived Digest object takes the input and gives its result once at the end. Failure
 * has no error code: callers get an empty String or Vector. The SHA-256 function for a String
 * digests the content of the file it names if there is one, and otherwise the text itself.
 */
#include "hl/digest.h"

#include <openssl/evp.h>

#include "hl/compress.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"

namespace hl {

namespace {

constexpr size_t kFilePiece = 1024;

// One running digest over OpenSSL's EVP interface; false from any step means no digest.
class Digest {
public:
    explicit Digest(const EVP_MD* md) : m_ctx(EVP_MD_CTX_new()) {
        m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, md, nullptr) == 1;
    }
    ~Digest() { EVP_MD_CTX_free(m_ctx); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* data, size_t n) {
        // Once a step has failed, m_ok stays false and later updates do nothing, so callers need
        // to check only finish. A zero n is skipped and data is not looked at.
        if (m_ok && n) m_ok = EVP_DigestUpdate(m_ctx, data, n) == 1;
    }
    bool finish(unsigned char* out, unsigned int* len) {
        return m_ok && EVP_DigestFinal_ex(m_ctx, out, len) == 1;
    }

private:
    EVP_MD_CTX* m_ctx;
    bool m_ok = false;
};

String upperHex(const unsigned char* bytes, unsigned int n) {
    static const char kDigits[] = "0123456789ABCDEF";
    char text[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned int i = 0; i < n; ++i) {
        // The high half of the byte comes first: 0xA7 gives 'A', then '7'.
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    text[2 * n] = 0;
    return String(text, 2 * n);
}

String sha256Bytes(const void* data, uint64_t size) {
    Digest d(EVP_sha256());
    d.update(data, size);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!d.finish(out, &len)) return String();
    return upperHex(out, len);
}

}  // namespace

String sha256(const char* data, uint64_t size) {
    static const char kNothing = 0;
    // A null pointer counts as zero bytes of input, so it yields a real digest and not an empty
    // String.
    return sha256Bytes(data ? data : &kNothing, data ? size : 0);
}

String sha256(const String& text) {
    if (text.isEmpty()) return String();
    // Only regular files: a device or a pipe that "is a file" could be read forever.
    if (Path::isFile(text, true) && fs::isRegularFile(text)) {
        if (FILE* f = fs::Fopen(text, "rb")) {
            Digest d(EVP_sha256());
            unsigned char piece[kFilePiece];
            uint64_t got = 0;
            while ((got = fs::Fread(piece, 1, sizeof piece, f)) > 0) d.update(piece, got);
            // The error flag is read before Fclose, after which the stream may no longer be used.
            const bool failed = std::ferror(f) != 0;
            fs::Fclose(f);
            if (failed) {
                // A digest of part of the file would pass for the file's own: give none.
                logError("Failed to read file for its digest: %s.", text.buf());
                return String();
            }
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            if (!d.finish(out, &len)) return String();
            return upperHex(out, len);
        }
    }
    return sha256Bytes(text.buf(), text.len());
}

// Digests the text as it stands; unlike sha256 it does not treat it as a path.
ds::Vector<unsigned char> md5(const String& text) {
    if (text.isEmpty()) return ds::Vector<unsigned char>();
    Digest d(EVP_md5());
    d.update(text.buf(), text.len());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The length is checked because exactly 16 bytes are copied below.
    if (!d.finish(out, &len) || len != 16) return ds::Vector<unsigned char>();
    ds::Vector<unsigned char> result(16, false, 0);
    for (unsigned int i = 0; i < 16; ++i) result[i] = out[i];
    return result;
}

String md5Hex(const String& text) {
    const ds::Vector<unsigned char> digest = md5(text);
    if (digest.empty()) return String();
    const ds::Vector<unsigned char> hex = encodeHex(digest);
    return String(reinterpret_cast<const char*>(hex.cdata()), hex.size());
}

}  // namespace hl
