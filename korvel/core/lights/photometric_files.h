#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hl/string.h"

// Readers of the two photometric file formats: IESNA LM-63 (".ies") and EULUMDAT (".ldt"). Both
// are text; every count is checked against what the file still holds before anything is kept.
namespace hl::korvel {

/// One IES file as read.
struct IesData {
    std::string version;
    std::map<std::string, std::string> keywords;  // the first value of a keyword is kept
    std::string tilt;
    int32_t lampToLuminaire = 0;
    int32_t tiltAngleCount = 0;
    std::vector<float> tiltAngles;
    std::vector<float> tiltFactors;
    int32_t lampCount = 0;
    int32_t lumensPerLamp = 0;
    float multiplier = 0;
    int32_t verticalCount = 0;
    int32_t horizontalCount = 0;
    int32_t photometricType = 0;
    int32_t unitsType = 0;
    float width = 0, length = 0, height = 0;
    float ballastFactor = 0, futureUse = 0, inputWatts = 0;
    std::vector<float> verticalAngles;
    float verticalMin = 0, verticalMax = 0;
    std::vector<float> horizontalAngles;
    float horizontalMin = 0, horizontalMax = 0;
    std::vector<float> candela;  // for each horizontal angle, the values of all vertical angles
    float candelaMax = 0;
};

/// One standard set of lamps of an EULUMDAT file.
struct LdtLampSet {
    int32_t lampCount = 0;
    std::string lampType;
    int32_t totalFlux = 0;
    int32_t colorAppearance = 0;
    int32_t colorRendering = 0;
    float wattage = 0;
};

/// One EULUMDAT file as read.
struct LdtData {
    std::string manufacturer;
    int32_t typeIndicator = 0;
    int32_t symmetryIndicator = 0;
    int32_t planeCount = 0;
    int32_t firstPlane = 0, lastPlane = 0;  // the C-planes stored, one-based
    float planeDistance = 0;
    int32_t intensityCount = 0;
    float intensityDistance = 0;
    std::string reportNumber, luminaireName, luminaireNumber, fileName, dateUser;
    int32_t luminaireLength = 0, luminaireWidth = 0, luminaireHeight = 0;
    int32_t areaLength = 0, areaWidth = 0;
    int32_t areaHeightC0 = 0, areaHeightC90 = 0, areaHeightC180 = 0, areaHeightC270 = 0;
    float downwardFluxFraction = 0, lightOutputRatio = 0, intensityConversion = 0;
    int32_t tilt = 0;
    int32_t lampSetCount = 0;
    std::vector<LdtLampSet> lampSets;
    float directRatios[10] = {};
    std::vector<float> anglesC;
    std::vector<float> anglesG;
    std::vector<float> intensities;  // the stored C-planes one after another
};

/// Reads an IES file. False with `error` set when it cannot; `warning` may be set either way.
bool readIes(const hl::String& path, hl::String& error, hl::String& warning, IesData& record);
/// Reads an EULUMDAT file. False with `error` set when it cannot; a number that does not convert
/// keeps its field at 0 and sets `warning`.
bool readLdt(const hl::String& path, hl::String& error, hl::String& warning, LdtData& record);

/// Logs `message` as a warning or an error, once per path for the whole run: later messages
/// for a path already reported are dropped. Thread-safe.
void reportPhotometricMessage(const hl::String& path, const hl::String& message, bool asWarning);

}  // namespace hl::korvel
