#pragma once

#include <string>
#include <vector>

#include "rara/MString.h"

/// The flags a command accepts, each with the type of its one argument.
class RARA_API MSyntax {
public:
    enum MArgType {
        kInvalidArgType = 0,
        kNoArg = 1,
        kBoolean = 2,
        kLong = 3,
        kDouble = 4,
        kString = 5,
    };
    struct Flag {
        std::string shortName, longName;
        MArgType type = kNoArg;
    };

    /// Fails for an empty name, an invalid type or a short or long name already added.
    MStatus addFlag(const char* shortName, const char* longName, MArgType argType = kNoArg);
    /// The flag of that short or long name (dash included), or null.
    const Flag* find(const std::string& name) const;
    const std::vector<Flag>& flags() const { return flags_; }

private:
    std::vector<Flag> flags_;
};

/// The words a command was called with, as the script layer splits them.
class RARA_API MArgList {
public:
    MArgList() = default;
    explicit MArgList(const std::vector<std::string>& words) : words_(words) {}
    unsigned int length() const { return static_cast<unsigned int>(words_.size()); }
    MString asString(unsigned int index, MStatus* status = nullptr) const;
    MStatus addArg(const MString& word);

private:
    std::vector<std::string> words_;
};

/// The argument list read against a syntax: an unknown flag or a missing argument fails.
class RARA_API MArgParser {
public:
    MArgParser(const MSyntax& syntax, const MArgList& args, MStatus* status = nullptr);
    bool isFlagSet(const char* flag, MStatus* status = nullptr) const;
    /// The flag's argument; fails when the flag is not set, the index is not 0, the flag's
    /// declared type differs from the asked one or the text does not read as it.
    MStatus getFlagArgument(const char* flag, unsigned int index, bool& value) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, int& value) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, double& value) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, MString& value) const;

private:
    struct Parsed {
        const MSyntax::Flag* flag = nullptr;
        std::string argument;
    };
    const Parsed* parsed(const char* flag) const;
    MStatus argument(const char* flag, unsigned int index, MSyntax::MArgType wanted,
                     std::string& text) const;

    MSyntax syntax_;
    std::vector<Parsed> parsed_;
};

class RARA_API MArgDatabase : public MArgParser {
public:
    MArgDatabase(const MSyntax& syntax, const MArgList& args, MStatus* status = nullptr)
        : MArgParser(syntax, args, status) {}
};
