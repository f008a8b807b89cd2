/*
 * Builds the attribute panel of the node being edited: rows for its inputs, groups around them,
 * browse buttons, links and previews. buildNodePanel is the entry point and takes one of two
 * paths: a node without a layout has its inputs walked directly by addInputWidgets, while one with
 * a layout is mostly walked item by item through addLayoutWidgets and addLayoutInput. Both paths
 * end in createAttrWidget, which picks the widget for an input and remembers a few rows by name.
 * Those remembered rows are shared state: they are cleared before each build, and showSolverInputs
 * and showDisplayInputs show or hide them once the rows exist.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "hl/log.h"
#include "hl/path.h"
#include "korvel_gui/autoui/add_elem_ui.h"
#include "korvel_gui/autoui/bool_ui.h"
#include "korvel_gui/autoui/buffer_ui.h"
#include "korvel_gui/autoui/dir_browse.h"
#include "korvel_gui/autoui/enum_ui.h"
#include "korvel_gui/autoui/expando.h"
#include "korvel_gui/autoui/file_browse.h"
#include "korvel_gui/autoui/node_ui.h"
#include "korvel_gui/autoui/path_browse.h"
#include "korvel_gui/autoui/rgba_ui.h"
#include "korvel_gui/autoui/scalar_ui.h"
#include "korvel_gui/autoui/separator_ui.h"
#include "korvel_gui/autoui/show_more_ui.h"
#include "korvel_gui/autoui/string_ui.h"
#include "korvel_gui/autoui/text_ui.h"
#include "korvel_gui/autoui/texture_preview.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/autoui/vec2_ui.h"
#include "korvel_gui/autoui/vec_spin_ui.h"
#include "korvel_gui/autoui/xform_ui.h"
#include "korvel_gui/panels/node_editor_iface.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/browse_for_file.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/message_box.h"
#include "korvel_gui/windows/selection_history.h"
#include "korvel_sdk/pbr_texture_set.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Layout;
using hl::korvel_sdk::LayoutType;
using hl::korvel_sdk::Node;

namespace {

/// Node arrays show this many elements until the user asks for all.
constexpr uint64_t kShownElements = 15;

// Places the widget only when the parent is an Expando. For any other parent, or null, it does
// nothing, so callers need no test of their own.
void addTo(QWidget* parent, QWidget* widget, Qt::Alignment alignment = {}) {
    if (auto* group = qobject_cast<Expando*>(parent)) group->addWidget(widget, alignment);
}

QString typeOf(const Input& input) { return toQString(input.node().type()); }

bool hasPreview(const Node& node) {
    return node.isTypeOf(hl::String("texture")) && !node.isTypeOf(hl::String("complexIor"));
}

}  // namespace

// Chooses the row widget by the input's type, adds it to the parent and returns it, or returns
// null for a type without a row. An array gets only its add-element row here; its elements are the
// caller's work. Objects have no case either, so callers must open them into their members first.
AttrUI* INodeEditor::createAttrWidget(Input input, QWidget* parent) {
    INodeEditor* ed = this;
    AppCtx* ctx = appCtx();
    SelectionHistory* history = selectionHistory();
    AttrUI* row = nullptr;
    switch (input.type()) {
        case AttrType::Bool:
            row = new BoolUI(ed, input, ctx, history, parent);
            break;
        case AttrType::Int:
        case AttrType::UInt:
        case AttrType::Real:
            if (input.isEnum())
                row = new EnumUI(ed, input, ctx, history, parent);
            else
                row = new ScalarUI(ed, input, ctx, history, parent);
            break;
        case AttrType::Vec2:
        case AttrType::Pos2:
            row = new Vec2UI(ed, input, ctx, history, parent);
            break;
        case AttrType::Vec3:
        case AttrType::Pos3:
            row = new Vec3UI(ed, input, ctx, history, parent);
            break;
        case AttrType::Vec4:
        case AttrType::Quat:
            row = new Vec4UI(ed, input, ctx, history, parent);
            break;
        case AttrType::Rgba:
            row = new RgbaUI(ed, input, ctx, history, parent);
            break;
        case AttrType::Mat3:
            row = new Xform3UI(ed, input, ctx, history, parent);
            break;
        case AttrType::Mat4:
            row = new Xform4UI(ed, input, ctx, history, parent);
            break;
        case AttrType::String:
            // The enum test comes first, so a string input with a fixed set of choices gets the
            // enum row even if it is named "data" or belongs to "notes".
            if (input.isEnum())
                row = new EnumUI(ed, input, ctx, history, parent);
            else if (input.node().id() == hl::String("notes") || input.name() == hl::String("data"))
                row = new TextUI(ed, input, ctx, history, parent);
            else
                row = new StringUI(ed, input, ctx, history, parent);
            break;
        case AttrType::Node:
            row = new NodeUI(ed, input, ctx, history, parent);
            break;
        case AttrType::Buffer:
            row = new BufferUI(ed, input, ctx, history, parent);
            break;
        case AttrType::Array:
            row = new AddElemUI(ed, input, ctx, history, parent);
            break;
        default:
            return nullptr;
    }
    addTo(parent, row);
    // Remembers the rows whose visibility depends on another input. Only the name is compared, not
    // the node's type, so showSolverInputs and showDisplayInputs test the type before they use
    // these pointers.
    const hl::String name = input.name();
    if (name == hl::String("targetNoise"))
        targetNoiseRow = row;
    else if (name == hl::String("targetLevel"))
        targetLevelRow = row;
    else if (name == hl::String("resume"))
        resumeRow = row;
    else if (name == hl::String("saveKsi"))
        saveKsiRow = row;
    else if (name == hl::String("falseColor"))
        falseColorRow = row;
    return row;
}

// Adds rows for an input without help from a layout, going down into arrays and objects until it
// reaches inputs that have a row of their own. Titles use input names here, where the layout path
// uses labels.
void INodeEditor::addInputWidgets(Input input, QWidget* parent) {
    // Inputs whose name starts with an underscore get no row, and neither does anything below
    // them.
    if (input.name().buf()[0] == '_') return;
    if (input.type() == AttrType::Array) {
        QWidget* target = parent;
        // Only an array of nodes opens a group of its own; the elements of other arrays go
        // straight into the caller's parent.
        if (input.arrayType() == AttrType::Node)
            target = new Expando(toQString(input.name()), typeOf(input), true, attrsLayout());
        for (uint64_t i = 0; i < input.inputCount(); ++i) addInputWidgets(input.input(i), target);
        return;
    }
    if (input.type() == AttrType::Object) {
        // The title joins the names of the parent and the input: "0" inside "curves" becomes
        // "curves 0".
        auto* group = new Expando(toQString(input.parent().name()) + " " + toQString(input.name()),
                                  typeOf(input), true, attrsLayout());
        for (uint64_t i = 0; i < input.inputCount(); ++i) addInputWidgets(input.input(i), group);
        return;
    }
    createAttrWidget(input, parent);
}

// Returns the separator so that a caller can keep hold of it, as addLayoutInput does for a
// shortened list.
SeparatorUI* INodeEditor::addSeparator(QWidget* parent) {
    auto* separator = new SeparatorUI(this, appCtx(), selectionHistory(), parent);
    addTo(parent, separator);
    return separator;
}

// Turns one layout item into widgets and recurses through its children. The input is the one the
// item stands for; a header does not use it, since it only groups. Header and object groups are
// given attrsLayout() rather than the parent, so a null parent is fine for them.
void INodeEditor::addLayoutWidgets(Input input, Node node, Layout item, QWidget* parent) {
    const LayoutType kind = item.type();
    if (kind == LayoutType::Invalid || kind == LayoutType::Layout) {
        hl::logError("Invalid layout type.");
        return;
    }
    // Fills a group from the children of a header or object item, reading members of `from`.
    const auto fillChildren = [&](Expando* group, const Input& from, bool byPath) {
        // A header has no input of its own, so its children are found by path from the panel's
        // node; members of an object are found by name inside it. The explicit this-> is needed
        // because the parameter called node hides the method.
        for (uint64_t i = 0; i < item.layoutCount(); ++i) {
            const Layout child = item.layout(i);
            if (child.isSeparator())
                addSeparator(group);
            else
                addLayoutWidgets(
                    byPath ? this->node().parseInputPath(child.path()) : from.input(child.name()),
                    node, child, group);
        }
    };
    switch (kind) {
        case LayoutType::Header: {
            auto* group = new Expando(toQString(item.label()), toQString(node.type()),
                                      item.expand(), attrsLayout());
            fillChildren(group, Input(), true);
            return;
        }
        case LayoutType::Input:
            addLayoutInput(input, node, item, parent);
            return;
        case LayoutType::Object: {
            auto* group =
                new Expando(toQString(item.label()), typeOf(input), item.expand(), attrsLayout());
            fillChildren(group, input, false);
            return;
        }
        case LayoutType::ObjectArray: {
            // Ends up as the last element's group, or stays the parent when the array is empty.
            // With 3 elements the separator and the add-element row go into the third group.
            QWidget* last = parent;
            for (uint64_t e = 0; e < input.inputCount(); ++e) {
                const Input element = input.input(e);
                auto* group =
                    new Expando(toQString(item.label()) + toQString(element.label()), typeOf(input),
                                item.expand(), attrsLayout(), appCtx(), element);
                fillChildren(group, element, false);
                last = group;
            }
            // The "steps" array gets no add-element row. The null test covers an empty array that
            // was given no parent.
            if (input.name() == hl::String("steps") || !last) return;
            addSeparator(last);
            addTo(last, new AddElemUI(this, input, appCtx(), selectionHistory(), last));
            return;
        }
        case LayoutType::Separator:
            addSeparator(parent);
            return;
        default:
            return;
    }
}

// Adds the widgets for an input that a layout names. Arrays and objects are opened and their parts
// sent back through addLayoutWidgets with the same item, so nested ones open in turn; any other
// input gets a row, with special handling for path and dir nodes.
void INodeEditor::addLayoutInput(Input input, Node node, Layout item, QWidget* parent) {
    if (input.type() == AttrType::Array) {
        uint64_t n = input.inputCount();
        QWidget* target = parent;
        // Live lights get a plain caption and put their elements directly into the parent, without
        // the limit on the element count.
        if (input.node().isTypeOf(hl::String("liveLights"))) {
            auto* caption = new QLabel(toQString(input.label()), parent);
            caption->setObjectName(QStringLiteral("ArrayExpando"));
            addTo(parent, caption);
        } else {
            n = std::min(n, kShownElements);
            target =
                new Expando(toQString(input.label()), typeOf(input), item.expand(), attrsLayout());
        }
        // As an example, a node array of 40 gets rows for elements 0 to 14, then the show-more
        // row, a separator and the add-element row. One of 15 or fewer gets its elements and the
        // add-element row only.
        for (uint64_t i = 0; i < n; ++i) addLayoutWidgets(input.input(i), node, item, target);
        auto* group = qobject_cast<Expando*>(target);
        ShowMoreUI* showMore = nullptr;
        SeparatorUI* separator = nullptr;
        // Only a capped list offers more: a live-lights list already shows every element.
        if (group && input.arrayType() == AttrType::Node && n < input.inputCount()) {
            showMore = new ShowMoreUI(this, input, appCtx(), selectionHistory(), group);
            addTo(target, showMore);
            separator = addSeparator(target);
        }
        AttrUI* addElem = createAttrWidget(input, target);
        // The group is handed the three trailing rows together, so this must wait until the
        // add-element row has been made. The separator is non-null whenever showMore is.
        if (group && showMore) group->setTruncatedRows(showMore, separator, addElem);
        return;
    }
    if (input.type() == AttrType::Object) {
        auto* group =
            new Expando(toQString(input.parent().label()) + " " + toQString(input.label()),
                        typeOf(input), item.expand(), attrsLayout());
        for (uint64_t i = 0; i < input.inputCount(); ++i)
            addLayoutWidgets(input.input(i), node, item, group);
        return;
    }
    const Node owner = input.node();
    const hl::String name = input.name();
    // A path node's parts are edited through one file browser: it takes the place of the "ext"
    // row, and "dir" and "file" get no row at all. Other inputs of the node keep their ordinary
    // rows.
    if (owner.isTypeOf(hl::String("path"))) {
        if (name == hl::String("ext")) {
            auto* browse = new FileBrowse(this->node(), appCtx(), parent);
            if (parent) {
                addTo(parent, browse);
                if (owner.inputCount() > 4) addSeparator(parent);
            }
        } else if (name != hl::String("dir") && name != hl::String("file")) {
            createAttrWidget(input, parent);
        }
        return;
    }
    createAttrWidget(input, parent);
    // A dir node keeps its text row and gets the folder browser after it.
    if (name == hl::String("dir") && owner.isTypeOf(hl::String("dir"))) {
        auto* browse = new DirBrowse(this->node(), appCtx(), parent);
        if (parent) addTo(parent, browse);
    }
}

void INodeEditor::buildNodePanel() {
    // The pointers still refer to rows of the panel built before. They are cleared ahead of the
    // null-node return, so that no later show or hide call reaches a row of an earlier node.
    targetLevelRow = targetNoiseRow = resumeRow = saveKsiRow = falseColorRow = nullptr;
    hl::korvel_sdk::Scene scene = appCtx()->scene();
    Node shown = node();
    // Comes before the null test so that the header is updated even when there is no node to show.
    updateHeader();
    if (shown.isNull()) return;
    const auto nodeGroup = [&] {
        return new Expando(toQString(shown.label()), toQString(shown.type()), true, attrsLayout());
    };
    const Layout root = shown.layout();
    // Without a layout all inputs but "name" go into a single group, followed by at most one
    // extra: a folder browser, a path browser or a texture preview, tested in that order.
    if (root.layoutCount() == 0) {
        Expando* group = nodeGroup();
        for (uint64_t i = 0; i < shown.inputCount(); ++i) {
            const Input in = shown.input(i);
            if (in.name() != hl::String("name")) addInputWidgets(in, group);
        }
        if (shown.isTypeOf(hl::String("dir")))
            addTo(group, new DirBrowse(shown, appCtx(), group));
        else if (shown.isTypeOf(hl::String("path")))
            addTo(group, new PathBrowse(shown, appCtx(), group));
        else if (hasPreview(shown))
            addTo(group, new TexturePreview(shown, appCtx(), group));
    } else {
        // The node's own group is made only if some item will put a row directly into it; arrays
        // and objects do not count here. Otherwise group stays null, which is why the code below
        // tests it or passes it on to functions that accept null. Item 0 of the layout is skipped
        // in each of these loops.
        bool plainInput = false;
        for (uint64_t i = 1; i < root.layoutCount() && !plainInput; ++i) {
            const Layout item = root.layout(i);
            plainInput = item.isInput() && item.attrType() != AttrType::Array &&
                         item.attrType() != AttrType::Object;
        }
        Expando* group = plainInput ? nodeGroup() : nullptr;
        // For a sky dome in a scene that has a sun, only the input items are shown, without
        // "sunShadows", and a hint links to the sun node. A sky dome without a sun falls through
        // to the general case.
        const Node sun = shown.isTypeOf(hl::String("skyDome")) ? scene.sun() : Node();
        if (!sun.isNull()) {
            for (uint64_t i = 1; i < root.layoutCount(); ++i) {
                const Layout item = root.layout(i);
                if (item.isInput() && item.name() != hl::String("sunShadows"))
                    addInputWidgets(shown.input(item.name()), group);
            }
            addSunHint(sun, group);
        } else if (shown.isTypeOf(hl::String("quickMaterial"))) {
            // Of the top-level items only the headers "Common", "Quick" and the one named like the
            // current type are built, ignoring case. If the type were "metal", a header "Metal"
            // would be shown and one called "Glass" left out.
            const hl::String kind = shown.input("type").asString();
            for (uint64_t i = 1; i < root.layoutCount(); ++i) {
                const Layout item = root.layout(i);
                const hl::String name = item.name();
                if (item.isHeader() &&
                    (name.compareNoCase("Common") == 0 || name.compareNoCase("Quick") == 0 ||
                     name.compareNoCase(kind) == 0))
                    addLayoutWidgets(shown.parseInputPath(item.path()), shown, item, group);
            }
        } else {
            // The link goes in before the rows because addPbrLink derives its column from the
            // number of items already in the grid.
            if (shown.isTypeOf(hl::StringVector{"principled", "uber"}))
                addPbrLink(shown, group, attrsLayout());
            for (uint64_t i = 1; i < root.layoutCount(); ++i) {
                const Layout item = root.layout(i);
                if (item.isSeparator()) {
                    if (group) addSeparator(group);
                    continue;
                }
                addLayoutWidgets(shown.parseInputPath(item.path()), shown, item, group);
            }
            if (hasPreview(shown)) {
                auto* preview = new Expando(QStringLiteral("Preview"), QString(), true, attrsLayout());
                preview->addWidget(new TexturePreview(shown, appCtx(), preview), Qt::AlignCenter);
            }
        }
    }
    // Both calls work on the row pointers that createAttrWidget stored, so they have to follow the
    // building of the rows.
    showSolverInputs();
    showDisplayInputs();
}

// Adds a centred line that names the sun node and selects it when clicked. The id serves as both
// link target and link text.
void INodeEditor::addSunHint(Node sun, QWidget* group) {
    const QString id = toQString(sun.id());
    auto* hint = new QLabel(group);
    hint->setObjectName(QStringLiteral("LinkLabel"));
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setContextMenuPolicy(Qt::NoContextMenu);
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                  Qt::LinksAccessibleByKeyboard);
    // Both placeholders are filled by one arg call, so a percent sequence inside the id is not
    // replaced a second time.
    hint->setText(
        QStringLiteral("Using date/time/location from <a href=\"%1\">%2</a>.").arg(id, id));
    SelectionHistory* history = selectionHistory();
    const hl::String sunId = sun.id();
    // The captured id is pushed and the signal's link text ignored. With the label as context the
    // connection ends when the label is destroyed; the history is held by pointer and must outlive
    // it.
    QObject::connect(hint, &QLabel::linkActivated, hint, [history, sunId](const QString&) {
        history->push(sunId, selection_ctx::NodeEditor);
    });
    auto* box = new QHBoxLayout();
    QGridLayout* grid = attrsLayout();
    // rowCount() is the index just past the last row, so the hint lands below everything added so
    // far, across two columns. The grid takes ownership of the box.
    grid->addLayout(box, grid->rowCount(), 0, 1, 2, Qt::AlignCenter);
    box->setSpacing(20);
    box->setContentsMargins(20, 20, 20, 20);
    box->addWidget(hint, 1, Qt::AlignCenter);
}

void INodeEditor::addPbrLink(Node material, QWidget* parent, QGridLayout* grid) {
    auto* link = new QLabel(parent);
    link->setObjectName(QStringLiteral("ConvertPBR"));
    link->setContextMenuPolicy(Qt::NoContextMenu);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                  Qt::LinksAccessibleByKeyboard);
    link->setText(QStringLiteral(
        "<a href=\"assign-pbr\" style=\"color:goldenrod;\">Assign PBR textures</a>"));
    link->setToolTip(QString());
    // count() is the number of items in the grid, used here as a column: with one item present the
    // link goes to row 0, column 1. The grid also gives the label a parent widget if it was
    // created without one.
    grid->addWidget(link, 0, grid->count(), Qt::AlignCenter);
    // The href only makes the text clickable; its value is not read. The lambda keeps its own
    // handle to the material and does not capture the editor.
    QObject::connect(link, &QLabel::linkActivated, link,
                     [link, material](const QString&) { assignPbrTextures(link, material); });
}

void INodeEditor::assignPbrTextures(QWidget* parent, Node material) {
    // The dialog asks through a private "pbr" node, for its filters and starting folder. Made
    // once and kept to the end of the program, past the destruction of statics.
    struct Chooser {
        hl::korvel_sdk::Scene scene;
        Node node;
    };
    // The initialiser runs on the first call only. Later calls get the same node, with the path
    // that the previous choice left in it.
    static Chooser* const chooser = [] {
        auto* made = new Chooser;
        made->scene.loadDefs("");
        made->node = made->scene.createNode("pbr", "", "");
        return made;
    }();
    bool cancelled = false;
    const hl::Path chosen = util::browseForFile(chooser->node, &cancelled, parent);
    // Cancelling leaves both the material and the chooser's path untouched.
    if (cancelled) return;
    // Stored before the maps are looked up, so the chosen path is kept even when no texture set is
    // found there.
    chooser->node.setPath(chosen.dir(), chosen.file(false), chosen.ext(true));
    hl::korvel_sdk::PbrTextureSet set;
    // A result of 0 means that no map was found; the user is told and the material stays
    // unchanged.
    if (set.resolve(chosen.input()) == 0) {
        util::showCritical(QStringLiteral("Error"),
                           QStringLiteral("No PBR texture maps were found for %1.")
                               .arg(toQString(chosen.file(true))),
                           parent);
        return;
    }
    set.applyTo(material);
}

namespace {

// A null row is normal: a node without the matching input never created one.
void setShown(AttrUI* row, bool shown) {
    if (row) row->setVisible(shown);
}

}  // namespace

// Matches the rows of a beautyPass node to its solver. With "vantor" the targetNoise row is
// visible and targetLevel, resume and saveKsi are hidden; any other value gives the reverse. Nodes
// of other types are left alone, even if they have inputs with these names.
void INodeEditor::showSolverInputs() {
    const Node shown = node();
    if (shown.isNull() || !shown.isTypeOf(hl::String("beautyPass"))) return;
    const bool vantor = shown.input("solver").asString() == hl::String("vantor");
    setShown(targetLevelRow, !vantor);
    setShown(targetNoiseRow, vantor);
    setShown(resumeRow, !vantor);
    setShown(saveKsiRow, !vantor);
}

// On a settings node the falseColor row is hidden while displayImage is "render" and visible for
// every other value.
void INodeEditor::showDisplayInputs() {
    const Node shown = node();
    if (shown.isNull() || !shown.isTypeOf(hl::String("settings")) || !falseColorRow) return;
    falseColorRow->setVisible(shown.input("displayImage").asString() != hl::String("render"));
}

// Writes the current node into the header widgets. With no node the texts and tool tips are
// emptied, so nothing of the previous node remains.
void INodeEditor::fillHeader() {
    const Node shown = node();
    if (shown.isNull()) {
        iconLabel()->setToolTip(QString());
        typeLabel()->setText(QString());
        typeLabel()->setToolTip(QString());
        nameEdit()->setText(QString());
    } else {
        iconLabel()->setToolTip(toQString(shown.typeDesc()));
        typeLabel()->setText(toQString(shown.label()) + QStringLiteral(":"));
        // The tool tip gives the node's id only when the display name differs from it; otherwise
        // it would repeat the name field.
        const bool renamed = shown.id() != shown.displayName();
        typeLabel()->setToolTip(renamed ? QStringLiteral("Node name: ") + toQString(shown.id())
                                        : QString());
        nameEdit()->setText(toQString(shown.displayName()));
    }
    // The icon scales with the type label, using integer division: a height of 24 or 25 gives a
    // side of 20 pixels.
    const int side = typeLabel()->height() / 2 + 8;
    iconLabel()->setPixmap(iconForNode(shown).pixmap(QSize(side, side), QIcon::Normal, QIcon::Off));
}

}  // namespace hl::gui
