#pragma once

#include <ostream>

#include "rara/RaraExport.h"

class MString;

namespace MS {
/// Status codes; the numbers are fixed, callers may store them.
enum MStatusCode {
    kSuccess = 0,
    kFailure = 1,
    kInsufficientMemory = 2,
    kInvalidParameter = 3,
    kLicenseFailure = 4,
    kUnknownParameter = 5,
    kNotImplemented = 6,
    kNotFound = 7,
    kEndOfFile = 8,
};
}  // namespace MS

/// The result of every host call that can fail.
class RARA_API MStatus {
public:
    using MStatusCode = MS::MStatusCode;
    static constexpr MStatusCode kSuccess = MS::kSuccess;
    static constexpr MStatusCode kFailure = MS::kFailure;
    static constexpr MStatusCode kInsufficientMemory = MS::kInsufficientMemory;
    static constexpr MStatusCode kInvalidParameter = MS::kInvalidParameter;
    static constexpr MStatusCode kLicenseFailure = MS::kLicenseFailure;
    static constexpr MStatusCode kUnknownParameter = MS::kUnknownParameter;
    static constexpr MStatusCode kNotImplemented = MS::kNotImplemented;
    static constexpr MStatusCode kNotFound = MS::kNotFound;
    static constexpr MStatusCode kEndOfFile = MS::kEndOfFile;

    MStatus() = default;
    MStatus(MStatusCode code) : code_(code) {}

    MStatusCode statusCode() const { return code_; }
    bool error() const { return code_ != MS::kSuccess; }
    void clear() { code_ = MS::kSuccess; }
    explicit operator bool() const { return code_ == MS::kSuccess; }
    bool operator==(const MStatus& o) const { return code_ == o.code_; }
    bool operator==(MStatusCode c) const { return code_ == c; }
    bool operator!=(const MStatus& o) const { return code_ != o.code_; }
    bool operator!=(MStatusCode c) const { return code_ != c; }

    /// The code's text ("Success", "Failure", ...).
    MString errorString() const;
    /// Reports the status with a caller's message; journalled.
    void perror(const char* message) const;
    void perror(const MString& message) const;
    /// Reports an API error at a source position; journalled.
    void pAPIerror(const char* file, int line) const;
    void pAPIerror(const char* file, int line, const char* message) const;

private:
    MStatusCode code_ = MS::kSuccess;
};

RARA_API std::ostream& operator<<(std::ostream& os, const MStatus& s);
