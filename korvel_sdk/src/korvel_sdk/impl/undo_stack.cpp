/*
 * Records edits to a scene as actions that can run both ways, and keeps them in two lists of
 * groups, one to undo and one to redo. A record call builds an action and its two texts and hands
 * them to push(), which ends the redo history, appends to the open group or a new one, and trims
 * to the limit. A replay moves groups from one list to the other and runs their actions through
 * the ordinary setters and connects. Those could record again, so m_busy is raised meanwhile and
 * recording() answers false. Groups dropped by push() or setLimit() are released after the lock
 * taken there ends.
 */
#include "undo_stack.h"

#include <algorithm>

#include "hl/log.h"
#include "input.h"
#include "korvel_sdk/interfaces/i_attr_info.h"
#include "korvel_sdk/interfaces/i_enum_item.h"
#include "korvel_sdk/scene_globals.h"
#include "node.h"
#include "output.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

const hl::String kAuto("auto");

// An array element reads as its parent's label directly followed by its own name, any other input
// as its own label. Without an owner node the part before " : " is empty.
hl::String inputLabel(Input* input) {
    Node* node = input->ownerNode();
    hl::String text = node ? node->label(kAuto) : hl::String();
    text = text + " : ";
    Input* parent = input->parentInput();
    if (parent && input->isArrayElement(AttrType::Null)) return text + parent->label(kAuto) + input->name();
    return text + input->label(kAuto);
}

// An enumeration input shows the label of the chosen item instead of its raw value.
hl::String enumText(Input* input, const hl::String& text) {
    // The raw text comes back in every case without a usable label: an rgba input, no enumeration,
    // no matching item or an empty label.
    if (input->isRgba()) return text;
    interfaces::IAttrInfo* info = input->attrInfo();
    if (!info || !info->isEnum()) return text;
    interfaces::IEnumItem* item = info->findEnumItem(text);
    if (!item) return text;
    hl::String label = item->label(kAuto);
    return label.isEmpty() ? text : label;
}

// Sets an input to a recorded value through the input's own setters, so the change is
// notified as any other.
bool applyValue(Input* input, const Value& v) {
    switch (v.type) {
        case AttrType::String:
            return input->setString(hl::String(v.str()));
        case AttrType::Node:
            return input->setNode(v.node());
        case AttrType::Null:
        case AttrType::Buffer:
        case AttrType::Array:
        case AttrType::Object:
            // These types have no setter here. The false reaches replay(), which logs the step as
            // not fully applied.
            return false;
        default:
            return input->storeTyped(v, "Value", v.describe());
    }
}

}  // namespace

// ---- Actions ----

AttrChangeAction::AttrChangeAction(Input* input, const Value& before)
    : Action(input->path()), m_input(input) {
    // The new value is read from the input itself, so the action must be made after the input has
    // changed; the old value has to come from the caller.
    keep(m_after, *input->value());
    keep(m_before, before);
}

AttrChangeAction::~AttrChangeAction() {
    release(m_after);
    release(m_before);
}

// The slot is released before v is read, so v must not be the slot itself. The node reference
// taken here is given back by release().
void AttrChangeAction::keep(Value& slot, const Value& v) {
    release(slot);
    slot = v.keepCopy();
    if (slot.type == AttrType::Node && slot.node()) slot.node()->incRef();
}

void AttrChangeAction::release(Value& slot) {
    if (slot.type == AttrType::String) slot.freeString();
    if (slot.type == AttrType::Node && slot.node()) slot.node()->decRef();
    // Resetting the slot leaves no pointer to the freed text or to the node whose reference was
    // dropped.
    slot = Value();
}

bool AttrChangeAction::undo(Scene*) { return applyValue(m_input.impl(), m_before); }
bool AttrChangeAction::redo(Scene*) { return applyValue(m_input.impl(), m_after); }

// m_before stays as it is, so a run of changes folds into one. With 1 to 2 recorded and then 2 to
// 5 merged in, the action goes from 1 to 5, and one undo returns to 1.
bool AttrChangeAction::merge(const Action& other) {
    // A connection change shares the input's key but must stay an action of its own.
    if (other.key != key || !dynamic_cast<const AttrChangeAction*>(&other)) return false;
    keep(m_after, *m_input->value());
    return true;
}

ConnectAction::ConnectAction(Input* input, Output* after, Output* before)
    : Action(input->path()), m_input(input), m_after(after), m_before(before) {}

// A null output means the input should end up unconnected. If it already is, there is nothing to
// do and that counts as success.
bool ConnectAction::apply(Output* output) {
    Input* input = m_input.impl();
    if (output) return output->connect(input);
    if (Output* current = input->connectedOutput()) current->disconnect(input);
    return true;
}

bool ConnectAction::undo(Scene*) { return apply(m_before.impl()); }
bool ConnectAction::redo(Scene*) { return apply(m_after.impl()); }

// The key stays empty: this class keeps the base merge(), which absorbs nothing, and the type test
// in AttrChangeAction::merge() keeps it from being absorbed.
NodeAction::NodeAction(Node* node, bool added) : Action(hl::String()), m_node(node), m_added(added) {}

namespace {

// Compares the pointer too, because another node may meanwhile be found under the same id.
bool isLive(Scene* scene, Node* node) {
    return node && scene->findNodeImpl(node->id()) == node;
}

// Every input below in, with what it holds or is fed by, into links.
template <class Add>
void eachLink(Input* in, const Add& add) {
    // An array or object that is itself connected is passed to add, and its members are still
    // walked, so links at any depth are found.
    const Value* v = in->value();
    if (in->connectedOutput() || (v->type == AttrType::Node && v->node())) add(in);
    if (v->type == AttrType::Array || v->type == AttrType::Object)
        for (uint64_t k = 0; k < in->inputCount(); ++k)
            eachLink(static_cast<Input*>(static_cast<const Input*>(in)->input(k)), add);
}

}  // namespace

// Must run while the node is still linked, since removal cuts what is gathered here. It takes all
// links of the node's own inputs, and from other nodes only the inputs that are fed by this node
// or hold it.
void NodeAction::collectLinks(Scene* scene) {
    m_links.clear();
    Node* self = m_node.impl();
    auto add = [&](Input* in, bool ownInput) {
        Output* out = in->connectedOutput();
        const Value* v = in->value();
        Node* held = v->type == AttrType::Node ? static_cast<Node*>(v->node()) : nullptr;
        // Links of other nodes count only where they end at this node.
        if (out && (ownInput || out->ownerNode() == self)) m_links.push_back({in, nullptr, out});
        // Each Link has either a node or an output set, and relink() chooses by that. An input
        // with both gives two links.
        if (held && (ownInput || held == self)) m_links.push_back({in, held, nullptr});
    };
    for (uint64_t k = 0; k < self->inputCount(); ++k)
        eachLink(static_cast<Input*>(static_cast<const Node*>(self)->input(k)),
                 [&](Input* in) { add(in, true); });
    for (const auto& other : scene->nodes(hl::String())) {
        Node* n = const_cast<Node*>(other.impl());
        // The node's own inputs were taken above; a second pass would record its links to itself
        // twice.
        if (n == self) continue;
        for (uint64_t k = 0; k < n->inputCount(); ++k)
            eachLink(static_cast<Input*>(static_cast<const Node*>(n)->input(k)),
                     [&](Input* in) { add(in, false); });
    }
}

// A skipped link is no failure: the result turns false only when a connect or setNode that was
// tried fails. The list is used up here, and the next undo of the add gathers it anew.
bool NodeAction::relink(Scene* scene) {
    bool ok = true;
    for (Link& link : m_links) {
        Input* in = link.input.impl();
        // Only between nodes that are back in the scene, and only where nothing took the place.
        Node* other = link.output ? link.output->ownerNode() : link.node.impl();
        if (!isLive(scene, in->ownerNode()) || !isLive(scene, other)) continue;
        if (link.output) {
            // The call stands before "&& ok" so that it still runs after an earlier link has
            // failed.
            if (!in->connectedOutput()) ok = link.output->connect(in) && ok;
        } else if (!in->value()->node()) {
            ok = in->setNode(link.node.impl()) && ok;
        }
    }
    m_links.clear();
    return ok;
}

bool NodeAction::remove(Scene* scene, const hl::String& marker) {
    // Names are reused: only this very node may go, not another that took its name since.
    if (scene->findNodeImpl(m_node->id()) != m_node.impl()) return false;
    // Only an undone add gathers links, and it does so before removeNode() cuts them.
    if (m_added) collectLinks(scene);
    return scene->removeNode(marker + m_node->id());
}

// The node has to be back in the scene before relink(), which skips links whose ends are not live.
// A node whose removal is undone has no gathered links to put back.
bool NodeAction::restore(Scene* scene) {
    if (scene->restoreNode(m_node.impl()) == nullptr) return false;
    return !m_added || relink(scene);
}

bool NodeAction::undo(Scene* scene) {
    return m_added ? remove(scene, undoAddMarker()) : restore(scene);
}

bool NodeAction::redo(Scene* scene) {
    return m_added ? restore(scene) : remove(scene, redoRemoveMarker());
}

// The array is taken from the element's parent now and kept, as both directions need it later. If
// there is no parent, putBack() and takeOut() both answer false.
ElementRemovedAction::ElementRemovedAction(Input* element, const RemovedElement& removed,
                                           bool added)
    : Action(hl::String()),
      m_added(added),
      m_array(element->parentInput()),
      m_element(element),
      m_index(removed.index) {
    for (const auto& c : removed.connections) m_connections.emplace_back(c.first, c.second);
}

bool ElementRemovedAction::undo(Scene*) { return m_added ? takeOut() : putBack(); }
bool ElementRemovedAction::redo(Scene*) { return m_added ? putBack() : takeOut(); }

// The element returns first, then its connections, and one that fails does not stop the rest. For
// an element recorded as added the connection list is empty.
bool ElementRemovedAction::putBack() {
    if (!m_array || !m_array->restoreElement(m_element.impl(), m_index)) return false;
    bool ok = true;
    for (auto& c : m_connections) ok = c.second->connect(c.first.impl()) && ok;
    return ok;
}

bool ElementRemovedAction::takeOut() {
    Input* array = m_array.impl();
    if (!array || !array->containsElement(m_element.impl())) return false;
    // Uses the element's present index, not the recorded one: recorded at 2 but now standing at 3,
    // it is removed at 3.
    return array->removeInput(m_element->index());
}

// ---- Scoped group ----

ScopedUndoGroup::ScopedUndoGroup(Scene* scene, hl::String redoText, hl::String undoText) {
    open(scene, redoText, undoText);
}

void ScopedUndoGroup::open(Scene* scene, hl::String redoText, hl::String undoText) {
    // Comes before the new texts are stored, because it pops the former group with the former
    // texts.
    close();
    if (!scene) return;
    m_scene = scene;
    m_redoText = redoText;
    m_undoText = undoText;
    m_scene->pushUndoGroup();
}

void ScopedUndoGroup::close() {
    Scene* scene = m_scene;
    if (!scene) return;
    // Cleared before the pop, so a close() followed by the destructor pops the group only once.
    m_scene = nullptr;
    scene->popUndoGroup(m_redoText, m_undoText);
}

// ---- Store ----

UndoStack::UndoStack(Scene* scene, std::recursive_mutex& mutex) : m_scene(scene), m_mutex(mutex) {}

// Takes no lock and does not go through release(), so the scene is not asked to free nodes here.
// No other thread may still be using the store.
UndoStack::~UndoStack() {
    m_scene = nullptr;
    m_open = nullptr;
    m_undo.clear();
    m_redo.clear();
}

int64_t UndoStack::limit() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_limit;
}

// Has to follow each change in a list's length before the mutex is let go, or canUndo() and
// canRedo() answer from old counts.
void UndoStack::publishCounts() {
    m_undoCount.store(m_undo.size());
    m_redoCount.store(m_redo.size());
}

// A limit of 0 turns recording off, while a negative one only means no trimming. The record calls
// ask this before they build texts, and push() asks again under the mutex because the answer may
// have changed.
bool UndoStack::recording() const {
    return m_enabled.load() == 1 && m_busy.load() == 0 && m_limit != 0;
}

// Drops all nesting levels at once. After a close at depth 2, the two pops still to come find
// depth 0 and change nothing.
void UndoStack::closeOpenGroup() {
    m_open = nullptr;
    m_depth.store(0);
}

// Called with the mutex held. The open group is never trimmed away under its writer.
void UndoStack::trimToLimit(GroupList& dropped) {
    // A negative limit is tested first, since the cast to unsigned would turn it into a huge
    // number. With limit 3 and 5 groups, the excess is 2 and the three newest stay.
    if (m_limit < 0 || m_undo.size() <= static_cast<uint64_t>(m_limit)) return;
    const uint64_t excess = m_undo.size() - static_cast<uint64_t>(m_limit);
    for (uint64_t k = 0; k < excess; ++k) {
        // m_open is a bare pointer into this list, so it must be given up when its group leaves.
        if (m_undo[k].get() == m_open) closeOpenGroup();
        dropped.push_back(std::move(m_undo[k]));
    }
    // The moved entries are null by now and must go before anyone walks the list.
    m_undo.erase(m_undo.begin(), m_undo.begin() + static_cast<std::ptrdiff_t>(excess));
}

void UndoStack::keepReferenced(std::vector<Node*>& nodes) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Both lists are searched because a replay moves groups between them. Every occurrence of a
    // node still referred to is taken out, duplicates included.
    for (const GroupList* list : {&m_undo, &m_redo})
        for (const auto& group : *list)
            for (const auto& action : group->actions)
                if (auto* a = dynamic_cast<const NodeAction*>(action.get()))
                    nodes.erase(std::remove(nodes.begin(), nodes.end(), a->node()), nodes.end());
}

// Gathers each node once, even when both its add and its removal are among the dropped groups.
void UndoStack::release(GroupList& dropped) {
    std::vector<Node*> nodes;
    for (const auto& group : dropped)
        for (const auto& action : group->actions)
            if (auto* a = dynamic_cast<const NodeAction*>(action.get()))
                if (std::find(nodes.begin(), nodes.end(), a->node()) == nodes.end())
                    nodes.push_back(a->node());
    // The actions keep their nodes alive until the scene has let go of them.
    if (!nodes.empty() && m_scene) m_scene->releaseKeptNodes(nodes);
    dropped.clear();
}

void UndoStack::setLimit(int64_t n) {
    // Declared outside the locked block so that the groups outlive the lock and release() runs
    // after it. Only the undo list is trimmed; the redo list keeps its length.
    GroupList dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_limit = n;
        trimToLimit(dropped);
        publishCounts();
    }
    release(dropped);
}

void UndoStack::clear() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Comes first, as m_open would otherwise point to a group destroyed by the next line.
    closeOpenGroup();
    m_undo.clear();
    m_redo.clear();
    publishCounts();
}

// Newest first, so the first entry is the step the next undo takes. A group still open is listed
// too.
hl::StringVector UndoStack::undoList() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    hl::StringVector list;
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
        list.push_back((*it)->undoText.isEmpty() ? hl::String("(no description)")
                                                 : (*it)->undoText);
    return list;
}

// The first entry is the step the next redo takes. After A, B and C are recorded and two are
// undone, the list reads B, C.
hl::StringVector UndoStack::redoList() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    hl::StringVector list;
    for (auto it = m_redo.rbegin(); it != m_redo.rend(); ++it)
        list.push_back((*it)->redoText.isEmpty() ? hl::String("(no description)")
                                                 : (*it)->redoText);
    return list;
}

int32_t UndoStack::pushGroup() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_enabled.load() != 1 || m_busy.load() != 0) return m_depth.load();
    const int32_t was = m_depth.fetch_add(1);
    if (was == 0) {
        // The empty group enters the undo list at once and is counted, but the redo history stays
        // until an action is pushed.
        m_undo.push_back(std::make_unique<UndoGroup>());
        m_open = m_undo.back().get();
        publishCounts();
    }
    return was + 1;
}

// Only the outermost pop uses its texts, and a text that is not empty replaces what the group's
// actions had set. While disabled or replaying, the depth is returned unchanged.
int32_t UndoStack::popGroup(const hl::String& redoText, const hl::String& undoText) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_enabled.load() != 1 || m_busy.load() != 0) return m_depth.load();
    // A group that undo, redo, clear or the limit closed meanwhile leaves nothing to pop.
    if (m_depth.load() <= 0) return m_depth.load();
    const int32_t was = m_depth.fetch_sub(1);
    if (was == 1 && m_open) {
        if (!m_open->actions.empty()) {
            if (!redoText.isEmpty()) m_open->redoText = redoText;
            if (!undoText.isEmpty()) m_open->undoText = undoText;
        } else {
            // A group that received no action is taken out again, so that no undo step does
            // nothing.
            for (auto it = m_undo.begin(); it != m_undo.end(); ++it)
                if (it->get() == m_open) {
                    m_undo.erase(it);
                    break;
                }
            publishCounts();
        }
        m_open = nullptr;
    }
    return was - 1;
}

void UndoStack::push(std::unique_ptr<Action> action, const hl::String& redoText,
                     const hl::String& undoText) {
    GroupList dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!recording()) return;
        // A new edit ends the redo history for good.
        for (auto& group : m_redo) dropped.push_back(std::move(group));
        m_redo.clear();
        // Appending comes before trimming so that the new group counts: with limit 3 and three
        // groups present, the fourth goes in and the oldest leaves.
        append(std::move(action), redoText, undoText);
        // The limit holds on every push, so a long session cannot grow without bound.
        trimToLimit(dropped);
        publishCounts();
    }
    release(dropped);
}

void UndoStack::append(std::unique_ptr<Action> action, const hl::String& redoText,
                       const hl::String& undoText) {
    if (m_open && m_depth.load() > 0) {
        UndoGroup& group = *m_open;
        // Only the last action of the open group is tried. Setting input A, then B, then A again
        // gives three actions, which keeps their order for the replay.
        if (!group.actions.empty() && group.actions.back()->merge(*action)) {
            // The undo text stays on a merge because it names the oldest value. For 1 to 2 to 5,
            // redo reads "= 5" and undo still reads "= 1".
            if (!redoText.isEmpty()) group.redoText = redoText;
            return;
        }
        if (!redoText.isEmpty()) group.redoText = redoText;
        if (!undoText.isEmpty()) group.undoText = undoText;
        group.actions.push_back(std::move(action));
    } else {
        auto group = std::make_unique<UndoGroup>();
        group->redoText = redoText;
        group->undoText = undoText;
        group->actions.push_back(std::move(action));
        m_undo.push_back(std::move(group));
    }
}

// Call it after the input has changed: the redo text and the action's new value are read from the
// input, the undo side from before.
void UndoStack::recordAttrChange(Input* input, const Value& before) {
    if (!recording() || !input) return;
    Input* parent = input->parentInput();
    if (parent && parent->name() == hl::String("preview")) return;
    // applyValue() refuses buffer values, so such a change could not be replayed.
    if (input->isBuffer(hl::DataType::Null)) return;
    const hl::String label = inputLabel(input);
    const hl::String after = enumText(input, input->desc());
    const hl::String prior = enumText(input, before.describe());
    push(std::make_unique<AttrChangeAction>(input, before),
         hl::String::format("%s = %s", label.buf(), after.buf()),
         hl::String::format("%s = %s", label.buf(), prior.buf()));
}

namespace {

hl::String outputLabel(Output* output) {
    Node* node = static_cast<Node*>(output->node());
    hl::String text = node ? node->label(kAuto) : hl::String();
    return text + " : " + output->label(kAuto);
}

// Connecting a free input thus gives "in -> out" as redo text and "Disconnect in" as undo text.
hl::String connectText(const hl::String& inLabel, Output* output) {
    if (!output) return hl::String::format("Disconnect %s", inLabel.buf());
    return hl::String::format("%s -> %s", inLabel.buf(), outputLabel(output).buf());
}

}  // namespace

void UndoStack::recordConnect(Input* input, Output* after, Output* before) {
    if (!recording() || !input) return;
    const hl::String label = inputLabel(input);
    push(std::make_unique<ConnectAction>(input, after, before), connectText(label, after),
         connectText(label, before));
}

// The redo text says "Restore" because redo brings back this same node instead of creating one.
// Type and name are fixed in the texts now, so a later rename does not show.
void UndoStack::recordNodeAdded(Node* node) {
    if (!recording() || !node) return;
    const hl::String type = node->type();
    const hl::String name = node->displayName();
    push(std::make_unique<NodeAction>(node, true),
         hl::String::format("Restore %s '%s'", type.buf(), name.buf()),
         hl::String::format("Remove %s '%s'", type.buf(), name.buf()));
}

void UndoStack::recordNodeRemoved(Node* node) {
    if (!recording() || !node) return;
    const hl::String type = node->type();
    const hl::String name = node->displayName();
    push(std::make_unique<NodeAction>(node, false),
         hl::String::format("Remove %s '%s'", type.buf(), name.buf()),
         hl::String::format("Restore %s '%s'", type.buf(), name.buf()));
}

void UndoStack::recordElementRemoved(Input* element, const RemovedElement& removed) {
    // The element must still count as an array element at this point, otherwise nothing is
    // recorded.
    if (!recording() || !element || !element->isArrayElement(AttrType::Null)) return;
    const hl::String label = inputLabel(element);
    push(std::make_unique<ElementRemovedAction>(element, removed),
         hl::String::format("Remove %s", label.buf()),
         hl::String::format("Restore %s", label.buf()));
}

void UndoStack::recordElementAdded(Input* element) {
    if (!recording() || !element || !element->isArrayElement(AttrType::Null)) return;
    {
        // Outside a group an append stays unrecorded, as any input added.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_open || m_depth.load() <= 0) return;
    }
    RemovedElement at;
    at.index = element->index();
    // Both texts are empty so that the group keeps those it has. Only the index is filled in, as
    // there are no connections to put back.
    push(std::make_unique<ElementRemovedAction>(element, at, true), hl::String(), hl::String());
}

// True means only that at least one group was replayed. A group that fails in part is logged,
// still changes lists, and the next one follows.
bool UndoStack::replay(bool undoing, uint64_t count) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto& from = undoing ? m_undo : m_redo;
    auto& to = undoing ? m_redo : m_undo;
    if (from.empty()) return false;
    // An open group leaves the list it was recorded in: stop treating it as open.
    closeOpenGroup();
    // Without this, the setters called below could record their own changes, and push() would
    // clear the redo list in the middle of the replay.
    m_busy.exchange(1);
    // A count of 0 takes the whole list, and one larger than the list ends when the list is empty.
    uint64_t n = count ? count : from.size();
    while (!from.empty()) {
        std::unique_ptr<UndoGroup> group = std::move(from.back());
        from.pop_back();
        UndoGroup* g = group.get();
        // The group changes lists before its actions run; g stays valid because the list owns the
        // group by pointer.
        to.push_back(std::move(group));
        bool ok = true;
        if (undoing) {
            // Undo runs backwards since later actions build on earlier ones: a node added and then
            // connected is disconnected before it is removed.
            for (auto it = g->actions.rbegin(); it != g->actions.rend(); ++it)
                ok = (*it)->undo(m_scene) && ok;
        } else {
            for (auto& action : g->actions) ok = action->redo(m_scene) && ok;
        }
        if (!ok)
            hl::logWarning("%s of '%s' did not fully apply.", undoing ? "Undo" : "Redo",
                           (undoing ? g->undoText : g->redoText).buf());
        if (--n == 0) break;
    }
    m_busy.exchange(0);
    publishCounts();
    return true;
}

bool UndoStack::undo(uint64_t count) { return replay(true, count); }
bool UndoStack::redo(uint64_t count) { return replay(false, count); }

}  // namespace hl::korvel_sdk::impl
