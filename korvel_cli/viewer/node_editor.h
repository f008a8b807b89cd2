#pragma once

#include <vector>

#include "hl/string.h"
#include "korvel_cli/viewer/panel.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_gui {

/// Whether an output of type `output` may feed an input of type `input`.
bool outputFeedsInput(hl::korvel_sdk::AttrType output, hl::korvel_sdk::AttrType input);

/// The display format of a number row: `precision` decimals, then the units, whose "%" signs
/// show literally.
hl::String dragFormat(int precision, const hl::String& units);

/// The drag speed of a number row whose soft range is [softMin, softMax] in a window `width`
/// wide: the largest power-of-two step from max(0.1 |d|, step) for which a drag across the
/// window covers less than the range. An empty or unusable range gives the step when it is
/// positive, else 1.
float dragSpeed(double softMin, double softMax, double step, float width);

/// A node that can feed an input, with the outputs that fit, in output order.
struct ConnectCandidate {
    hl::korvel_sdk::Node node;
    std::vector<hl::korvel_sdk::Output> outputs;
};
/// The nodes of the context, in its order and other than `editing`, with at least one output
/// that fits `input`; each once.
std::vector<ConnectCandidate> connectCandidates(AppCtx* ctx, const hl::korvel_sdk::Node& editing,
                                                const hl::korvel_sdk::Input& input);

/// The panel that edits one node: its name, its number and node-reference inputs and their
/// connections. It follows the context's selection, or it is locked to a node and navigates
/// along the links on its own.
class NodeEditor : public Panel {
public:
    NodeEditor(hl::String id, hl::String title, AppCtx* ctx);
    ~NodeEditor() override;
    NodeEditor(const NodeEditor&) = delete;
    NodeEditor& operator=(const NodeEditor&) = delete;

    int pushStyle() override;
    void draw() override;

    /// The table of input rows of `node`. Locked, a followed link replaces `node`; otherwise
    /// it selects the linked node in the context.
    static void drawInputs(AppCtx* ctx, hl::korvel_sdk::Node& node, bool locked);
    /// Closes the drag's undo group when the left button was released this frame; the window
    /// calls it once per frame, so that a release after the rows vanished still closes it.
    static void closeDragGroupOnRelease();

    bool placeAtMouse = true;
    /// The nodes the locked editor has shown, the shown one last; empty when unlocked.
    hl::korvel_sdk::NodeVector lockHistory;

    /// The node name an unlocked editor logged last (shared by every editor).
    static hl::String lastReportedName;
    /// Set while the number rows hold an undo group open for a drag.
    static bool dragGroupOpen;

private:
    void drawHeader(hl::korvel_sdk::Node& node, bool& locked);
};

}  // namespace hl::korvel_gui
