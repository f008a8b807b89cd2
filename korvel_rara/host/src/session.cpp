/*
 * Time conversion, render settings, file lookup, the view camera and scene opening meet here
 * around one shared Session. The rara_host setters at the end write its fields, and the M-class
 * methods read them on their next call, so a test sets a value first and then runs the plug-in
 * code that asks for it. The current time is the exception: it belongs to host() and is kept as a
 * plain number in the UI unit, so MTime converts on the way in. resetScene puts the Session back
 * to its defaults.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "rara/M3dView.h"
#include "rara/MAnimControl.h"
#include "rara/MFileIO.h"
#include "rara/MGlobal.h"
#include "rara/MRenderUtil.h"
#include "scene_state.h"

using namespace rara_host::detail;
namespace fs = std::filesystem;

namespace rara_host::detail {

Session& session() {
    // Created on first use and never deleted, so code that runs during static destruction at exit
    // can still reach it.
    static Session* s = new Session();
    return *s;
}

void resetScene() {
    // Assigning a fresh Session resets every field at once, including the view camera and the
    // outOfLayer pointers, so a field added later is covered too.
    session() = Session();
    resetResponder();
}

}  // namespace rara_host::detail

// MTime and the current time

double MTime::unitsPerSecond(Unit unit) {
    switch (unit) {
        case kHours:
            return 1.0 / 3600;
        case kMinutes:
            return 1.0 / 60;
        case kSeconds:
            return 1;
        case kMilliseconds:
            return 1000;
        case kGames:
            return 15;
        case kFilm:
            return 24;
        case kPALFrame:
            return 25;
        case kNTSCFrame:
            return 30;
        case kShowScan:
            return 48;
        case kPALField:
            return 50;
        case kNTSCField:
            return 60;
        case kInvalid:
            break;
    }
    // Zero means that the unit has no rate. as, setUnit and viewFrame test for it before they
    // divide or store anything.
    return 0;
}

double MTime::as(Unit unit) const {
    const double from = unitsPerSecond(unit_), to = unitsPerSecond(unit);
    // Goes through seconds: 48 in kFilm is 48 / 24 * 30 = 60 in kNTSCFrame. An invalid unit on
    // either side gives 0, not a division by zero.
    return from > 0 && to > 0 ? value_ / from * to : 0;
}

MStatus MTime::setUnit(Unit unit) {
    if (unitsPerSecond(unit) <= 0) return MS::kInvalidParameter;
    // as() reads unit_, so the value must be converted before unit_ is replaced.
    value_ = as(unit);
    unit_ = unit;
    return MS::kSuccess;
}

MTime MAnimControl::currentTime() { return MTime(host().time, MTime::uiUnit()); }

MStatus MGlobal::viewFrame(const MTime& time) {
    requireMainThread("MGlobal::viewFrame");
    RARA_INJECT("MGlobal::viewFrame");
    if (MTime::unitsPerSecond(time.unit()) <= 0) return MS::kInvalidParameter;
    // currentTime labels host().time with the UI unit, so the number handed over must already be
    // in that unit.
    rara_host::setTime(time.as(MTime::uiUnit()));
    return MS::kSuccess;
}

MStatus MGlobal::viewFrame(double time) { return viewFrame(MTime(time, MTime::uiUnit())); }

bool MFileIO::isOpeningFile() { return session().openingFile; }

// Render settings

MStatus MRenderUtil::getCommonRenderSettings(MCommonRenderSettingsData& data) {
    RARA_INJECT("MRenderUtil::getCommonRenderSettings");
    const rara_host::RenderSettings& r = session().render;
    data.animated = r.animated;
    data.frameStart = MTime(r.start, MTime::uiUnit());
    data.frameEnd = MTime(r.end, MTime::uiUnit());
    data.frameBy = r.step;
    data.name = MString(r.prefix);
    return MS::kSuccess;
}

MString MCommonRenderSettingsData::getImageName(MpathType pathType, const MTime& frame,
                                                const MString& sceneName, const MString& cameraName,
                                                const MString& fileFormat, const MObject&,
                                                bool createDirectory, MStatus* status) const {
    RARA_INJECT_OUT("MCommonRenderSettingsData::getImageName", status, MString());
    std::string file = (name.length() ? name.str() : sceneName.str()) + "_" + cameraName.str();
    if (animated) {
        char digits[32];
        // Rounds to a whole frame and pads to four characters: 7 gives ".0007", 12345 gives
        // ".12345", and -3 gives ".-003" because the sign counts towards the width.
        std::snprintf(digits, sizeof digits, ".%04lld",
                      static_cast<long long>(std::llround(frame.as(MTime::uiUnit()))));
        file += digits;
    }
    file += "." + fileFormat.str();
    // A relative name is only the file part; it needs neither the project folder nor the disk.
    if (pathType == kRelativePath) {
        RARA_SET(status, MS::kSuccess);
        return MString(file);
    }
    fs::path folder = fs::path(session().projectFolder) / "images";
    if (pathType == kFullPathTmp) folder /= "tmp";
    std::error_code error;
    if (createDirectory) fs::create_directories(folder, error);
    // Only create_directories can set the error, so without createDirectory the status is success
    // whether or not the folder exists.
    RARA_SET(status, error ? MS::kFailure : MS::kSuccess);
    return MString((folder / file).generic_string());
}

bool MRenderUtil::exactFileTextureName(const MString& fileName, bool, const MString&,
                                       const MString&, MString& exactName, MStatus* status) {
    RARA_INJECT_OUT("MRenderUtil::exactFileTextureName", status, false);
    RARA_SET(status, MS::kSuccess);
    // No match is an answer, not a failure: the status stays kSuccess and exactName is left
    // untouched.
    if (fileName.length() == 0) return false;
    std::error_code error;
    // The name as given is tried first, which for a relative name means the working directory; the
    // project folder comes second.
    std::vector<fs::path> candidates{fs::path(fileName.str())};
    if (!session().projectFolder.empty() && fs::path(fileName.str()).is_relative())
        candidates.push_back(fs::path(session().projectFolder) / fileName.str());
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c, error)) {
            exactName = MString(fs::absolute(c, error).lexically_normal().generic_string());
            return true;
        }
    return false;
}

// The view and the environment

M3dView M3dView::active3dView(MStatus* status) {
    RARA_INJECT_OUT("M3dView::active3dView", status, M3dView());
    RARA_SET(status, MS::kSuccess);
    return M3dView();
}

MStatus M3dView::getCamera(MDagPath& camera) {
    RARA_INJECT("M3dView::getCamera");
    if (!session().viewCamera.isValid()) return MS::kFailure;
    camera = session().viewCamera;
    return MS::kSuccess;
}

MString MCommonSystemUtils::getEnv(const MString& name, MStatus* status) {
    RARA_INJECT_OUT("MCommonSystemUtils::getEnv", status, MString());
    // Only an empty name is an error. An unset variable gives kSuccess and an empty string, just
    // like one set to nothing.
    RARA_SET(status, name.length() ? MS::kSuccess : MS::kInvalidParameter);
    const char* value = name.length() ? std::getenv(name.asChar()) : nullptr;
    return MString(value ? value : "");
}

// Controls

namespace rara_host {

void setRenderSettings(const RenderSettings& settings) { session().render = settings; }

void setProjectFolder(const std::string& folder) { session().projectFolder = folder; }

void setOpeningFile(bool opening) { session().openingFile = opening; }

void openScene(const std::function<void()>& build) {
    sendSceneMessage(MSceneMessage::kBeforeOpen);
    sendSceneMessage(MSceneMessage::kBeforeFileRead);
    // The flag covers only the build step: callbacks for the two "before" messages and the two
    // "after" messages see isOpeningFile() as false.
    session().openingFile = true;
    if (build) build();
    session().openingFile = false;
    sendSceneMessage(MSceneMessage::kAfterFileRead);
    sendSceneMessage(MSceneMessage::kAfterOpen);
}

void setActiveViewCamera(const MDagPath& camera) { session().viewCamera = camera; }

}  // namespace rara_host
