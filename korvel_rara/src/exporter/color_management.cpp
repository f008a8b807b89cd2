/*
 * Translates Rara's colour-management preferences into the engine scene. exportColorManagement
 * first points the settings at an OCIO configuration and applies it, then works out one colour
 * space name and writes it wherever an input still holds the Rara display placeholder.
 * displaySpace picks the name from the display and view, and resolveSpace checks it against the
 * configuration's list. The scene and its settings node are the shared state, and the
 * configuration has to be applied before the names are looked up.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_sdk/color_config.h"
#include "util/session.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::ColorConfig;
using hl::korvel_sdk::Node;

namespace {

const char* kUseDisplayName = "<USE_DISPLAY_NAME>";

const char* orBlank(const hl::String& name) { return name.isEmpty() ? "<blank>" : name.buf(); }

bool usesDisplayName(const hl::String& space) { return space.trim(true, true) == kUseDisplayName; }

void logUseDisplay(const hl::String& display, const hl::String& view, const hl::String& fallback) {
    hl::logInfo("The system indicates '<USE_DISPLAY_NAME>' for display/view '%s/%s', so we will "
                "use the default OCIO display '%s'.",
                orBlank(display), orBlank(view), orBlank(fallback));
}

/// The colour space of Rara's display and view, with OpenColorIO's fall-backs.
hl::String displaySpace(const ColorManagementPrefs& prefs) {
    const hl::String& display = prefs.displayName;
    const hl::String& view = prefs.viewName;
    const hl::String defDisplay = ColorConfig::defaultDisplay();
    const hl::String defView = ColorConfig::defaultView();
    const hl::String space = ColorConfig::displayViewColorSpace(display, view);
    if (usesDisplayName(space)) {
        // The token means that the display's own name is the colour space name, so a set display
        // is returned as it is and the default display only stands in for an empty one.
        if (!display.isEmpty()) return display;
        logUseDisplay(display, view, defDisplay);
        return defDisplay;
    }
    if (!space.isEmpty()) return space;
    hl::logWarning("The current OCIO config seems invalid, the system failed to find a color "
                   "space for display/view '%s/%s'; trying with the default '%s/%s' combination.",
                   orBlank(display), orBlank(view), orBlank(defDisplay), orBlank(defView));
    // Second and last lookup: every way out from here gives either this pair's space or the
    // default display's name, so the caller gets a name to resolve even when both lookups come
    // back empty.
    const hl::String second = ColorConfig::displayViewColorSpace(defDisplay, defView);
    if (usesDisplayName(second)) {
        logUseDisplay(defDisplay, defView, defDisplay);
        return defDisplay;
    }
    if (second.isEmpty()) {
        hl::logError("The system also failed to find a color space for display/view '%s/%s', so "
                     "we will use the default OCIO display '%s'.",
                     orBlank(defDisplay), orBlank(defView), orBlank(defDisplay));
        return defDisplay;
    }
    return second;
}

/// The name as the configuration spells it, else Rec709 or sRGB with an error.
hl::String resolveSpace(const hl::String& space) {
    for (const hl::String& known : ColorConfig::colorSpaces()) {
        if (!known.isEmpty() && known.compare(space, true) == 0) return known;
    }
    // Spaces are removed before the search, so "Rec 709 gamma" is searched as "Rec709gamma" and
    // falls back to Rec709, while "linear" falls back to sRGB.
    const bool rec709 = space.replace(hl::String(" "), hl::String()).contains(hl::String("rec709"), true);
    const char* fallback = rec709 ? "Rec709" : "sRGB";
    hl::logError("The color space '%s' does not exist (perhaps it is set as inactive in the "
                 "config), falling back to %s.",
                 space.buf(), fallback);
    return fallback;
}

}  // namespace

Node Exporter::createOrRestoreNode(const hl::String& type, const hl::String& name,
                                   const hl::String& displayName) {
    // A removed node comes back under its old name before a live one is looked for, and a new one
    // is made last, so repeated exports reuse a single "ocioConfigPath".
    Node node = scene.restoreNode(name);
    if (!node) node = scene.findNode(name);
    if (!node) node = scene.createNode(type, name, displayName);
    return node;
}

void Exporter::exportColorManagement() {
    const ColorManagementPrefs prefs = colorManagementPrefs();
    Node settings = scene.settings(true);
    hl::korvel_sdk::Input ocio = settings["ocioConfig"];
    if (prefs.cmEnabled && prefs.cmConfigFileEnabled && hl::Path::isFile(prefs.configFilePath, true)) {
        Node path = createOrRestoreNode("inputPath", "ocioConfigPath", "");
        path.setPath(prefs.configFilePath);
        ocio |= path.output("outPath");
    } else {
        // An earlier export may have linked a path node here; the link is dropped before the plain
        // value is written.
        ocio.disconnect();
        ocio = "OCIO";
    }
    scene.applyOcioConfig();

    const hl::String space = resolveSpace(prefs.cmEnabled ? displaySpace(prefs) : "linear");
    for (Node node : scene.nodes(hl::StringVector{"settings", "renderPass"}, false)) {
        if (!node.hasInput("colorSpace")) continue;
        hl::korvel_sdk::Input input = node["colorSpace"];
        // Just the placeholder is replaced; any other colour space on the node is left as it is.
        if (input.asString(false) == "Rara Display Transform") input = space;
    }
}

}  // namespace hl::korvel_rara
