#pragma once

#include "rara/MStatus.h"

/// A time with its unit; the host keeps its current time in frames of the UI unit (film).
class RARA_API MTime {
public:
    enum Unit {
        kInvalid = 0,
        kHours = 1,
        kMinutes = 2,
        kSeconds = 3,
        kMilliseconds = 4,
        kGames = 5,
        kFilm = 6,
        kPALFrame = 7,
        kNTSCFrame = 8,
        kShowScan = 9,
        kPALField = 10,
        kNTSCField = 11
    };
    MTime() = default;
    MTime(double value, Unit unit = kFilm) : value_(value), unit_(unit) {}
    double value() const { return value_; }
    Unit unit() const { return unit_; }
    /// The same time in another unit.
    double as(Unit unit) const;
    MStatus setValue(double value) {
        value_ = value;
        return MS::kSuccess;
    }
    MStatus setUnit(Unit unit);
    /// Units per second; 0 for kInvalid.
    static double unitsPerSecond(Unit unit);
    static Unit uiUnit() { return kFilm; }
    bool operator==(const MTime& o) const { return as(kSeconds) == o.as(kSeconds); }

private:
    double value_ = 0;
    Unit unit_ = kFilm;
};

class RARA_API MAnimControl {
public:
    /// The host's current time (rara_host::setTime, MGlobal::viewFrame) in the UI unit.
    static MTime currentTime();
};
