#pragma once

#include <cstdint>

#include "hl/file.h"
#include "hl/string.h"
#include "hl/vector.h"

namespace hl::korvel_sdk::impl {
class Node;
}

namespace hl::korvel::ksi {

/// Stores the message into error when one is given; false.
HL_API bool fail(hl::String* error, const hl::String& message);

/// The header of a ksi sample file.
struct HL_API KsiHeader {
    char fileId[3] = {0, 0, 0};
    uint64_t version = 0;
    uint64_t sceneHash = 0;
    uint64_t iterations = 0;
    uint32_t previewXRes = 0;
    uint32_t previewYRes = 0;
    /// 8-bit RGB pixels; empty when there is no preview (or it did not match its size).
    hl::ds::Vector<unsigned char> preview;
    uint32_t xRes = 0;
    uint32_t yRes = 0;
    float samplingFactor = 0;
    float sharpness = 0;
    uint32_t flags = 0;
    uint32_t numHosts = 0;
    uint64_t idSolver = 0;

    /// Opens file on path and reads the header; on success the file stays open right after it.
    bool read(const hl::String& path, hl::File& file, hl::String* error = nullptr);
    /// Writes the header as format version 7 at the file's position: the preview block only
    /// when it holds previewXRes x previewYRes RGB pixels (else sizes 0 and 0). False with the
    /// first failing field's message.
    bool write(hl::File& file, hl::String* error = nullptr) const;
    /// The same with a File of its own.
    bool readFile(const hl::String& path, hl::String* error = nullptr);
    /// Reads the header from an open File at its start (reset first).
    bool readFrom(hl::File& file, hl::String* error = nullptr);

    bool operator==(const KsiHeader& other) const;
    bool operator!=(const KsiHeader& other) const { return !(*this == other); }

    /// Whether a render of the pass on a scene of that hash may resume from this header.
    bool checkResume(korvel_sdk::impl::Node* pass, uint64_t sceneHash) const;
    /// The same with the scene's active camera given (null: none).
    bool checkResume(korvel_sdk::impl::Node* pass, uint64_t sceneHash,
                     korvel_sdk::impl::Node* camera) const;
    /// Why a render of the pass on a scene of that hash cannot resume from this header, as a
    /// sentence; empty when it can. Unlike checkResume it logs nothing, so that a render can
    /// say it in one line of its own.
    hl::String whyNoResume(korvel_sdk::impl::Node* pass, uint64_t sceneHash) const;

    void reset();

private:
    /// checkResume's judgement; with `whyNot` given the reason goes there instead of the log.
    bool judgeResume(korvel_sdk::impl::Node* pass, uint64_t sceneHash,
                     korvel_sdk::impl::Node* camera, hl::String* whyNot) const;
};

/// Reads the header of the file at path and checks it; false when it cannot be read.
HL_API bool canResume(const hl::String& path, korvel_sdk::impl::Node* pass, uint64_t sceneHash);

}  // namespace hl::korvel::ksi
