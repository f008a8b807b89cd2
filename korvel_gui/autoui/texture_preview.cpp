/*
 * Draws a node's texture output as a square image, evaluated pixel by pixel on a private copy of
 * the node. Notices from the node or its scene lead to updatePreview(), which marks the copy
 * stale; compute() then refreshes the copy, fills a QImage (on several threads when OpenMP is on)
 * and hands it to the label. A slider move goes through setScale() to compute() and keeps the copy
 * as it is. Notices inside an event group are dropped, and the end of the group starts one
 * recomputation. The user's scene is read before m_mutex is taken; the lock covers the processor
 * cache and the fill.
 */
#include "korvel_gui/autoui/texture_preview.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "hl/log.h"
#include "korvel_gui/controls/numeric_slider.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node_copy.h"

namespace hl::gui {

using hl::korvel_sdk::EvalCtx;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Output;
using hl::korvel_sdk::Scene;
namespace sdk_impl = hl::korvel_sdk::impl;

namespace {

/// The last scale chosen per node type, for the program's run.
hl::ds::HashMap<hl::String, float>& scaleMemory() {
    static hl::ds::HashMap<hl::String, float> memory;
    return memory;
}

/// 255 x value rounded half away from zero, for a value clamped to [0, 1] (NaN as 0).
int toByte(float value) {
    // NaN has to go first: std::clamp would pass it through, and converting NaN to int is
    // undefined. As an example, 0.5 gives 127.5 and so 128.
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    return std::clamp(int(std::round(255.0f * v)), 0, 255);
}

}  // namespace

TexturePreview::TexturePreview(Node node, AppCtx* ctx, QWidget* parent)
    : QWidget(parent),
      m_node(node),
      m_scene(node.scene()),
      m_isTexform(node.isTypeOf(hl::String("texform"))),
      m_isFileTexture(node.isTypeOf(hl::String("fileTexture"))),
      m_ctx(ctx) {
    m_label = new QLabel(this);
    m_scrollArea = new QScrollArea(this);
    m_grid = new QGridLayout(this);
    m_slider = new NumericSlider(this);

    m_slider->setMinimum(-1e11);
    m_slider->setMaximum(1e11);
    m_slider->setSoftMinimum(0);
    m_slider->setSoftMaximum(10);
    m_slider->setText(QStringLiteral("Scale"));
    const auto* remembered = scaleMemory().find(node.type());
    // The first preview of a node type in a run finds no entry and starts at 1.
    m_slider->setValue(remembered ? remembered->value : 1.0);
    m_scale = float(m_slider->value());
    // Connected after the starting value is set, so that value neither reaches scaleMemory() nor
    // starts a computation. Both signals lead to setScale(), so the image follows the slider
    // during a drag as well as at its end.
    connect(m_slider, &NumericSlider::changing, this, &TexturePreview::setScale);
    connect(m_slider, &NumericSlider::changed, this, &TexturePreview::setScale);

    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_scrollArea->setWidget(m_label);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setStyleSheet(QStringLiteral("margin:0;"));
    m_scrollArea->setMinimumHeight(362);
    m_scrollArea->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(m_slider);
    m_grid->addWidget(m_scrollArea);
    m_grid->setRowStretch(1, 1);
    m_grid->setColumnStretch(0, 1);

    // A node that is neither a texform nor a texture, or that lacks the named output, leaves
    // m_output null. Nothing is subscribed then, and compute() merely empties the label.
    if (m_isTexform || node.isTypeOf(hl::String("texture"))) {
        const hl::String name = m_isTexform ? "outUV" : "outColor";
        if (node.hasOutput(name)) m_output = node.output(name);
    }
    // The control's lock is never held while the user's scene is called: its notices arrive
    // holding the scene's locks and lead here to that lock.
    if (m_output) {
        node.subscribe(&m_nodeObserver);
        m_scene.subscribe(&m_sceneObserver);
        connect(&m_nodeObserver, &NodeObserver::inputChanged, this, &TexturePreview::onNodeChange);
        connect(&m_nodeObserver, &NodeObserver::inputConnected, this,
                &TexturePreview::onNodeChange);
        connect(&m_sceneObserver, &SceneObserver::inputChanged, this,
                &TexturePreview::onSceneInputChanged);
        connect(&m_sceneObserver, &SceneObserver::beginEventGroup, this,
                [this] { m_inEventGroup = true; });
        // The flag must be cleared before updatePreview(), because compute() returns at once while
        // it is set.
        connect(&m_sceneObserver, &SceneObserver::endEventGroup, this, [this] {
            m_inEventGroup = false;
            updatePreview();
        });
        // The user's nodes are not readied here: the copy that each image is computed from is.
    }

    // A transparent placeholder: if the first computation fails, this is what stays on show.
    QImage clear(kSize, kSize, QImage::Format_ARGB32);
    clear.fill(0);
    m_label->setPixmap(QPixmap::fromImage(clear));
    updatePreview();
}

TexturePreview::~TexturePreview() {
    // Mirrors the condition under which the constructor subscribed. The observers are members and
    // are destroyed after this body, so the scene and node must let go of them here.
    if (m_output) {
        m_scene.unsubscribe(&m_sceneObserver);
        m_node.unsubscribe(&m_nodeObserver);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_copy = Node();
    m_copyScene = Scene(nullptr);
    m_node = Node();
}

void TexturePreview::onNodeChange() {
    if (m_inEventGroup) return;
    updatePreview();
}

void TexturePreview::onSceneInputChanged(Input input) {
    // The display colour space lives on the settings node, which m_nodeObserver does not watch.
    // Other scene inputs are filtered out here, so they cost no recomputation.
    if (m_inEventGroup || input.name() != hl::String("colorSpace")) return;
    if (!input.node().isTypeOf(hl::String("settings"))) return;
    updatePreview();
}

void TexturePreview::setScale(double value) {
    m_scale = float(value);
    scaleMemory()[m_node.type()] = m_scale;
    compute();
}

// Called with m_mutex held. A null result is cached as well, so a space without a processor is
// looked up once per widget; fillImage() then writes the unconverted values.
sdk_impl::ColorProcessorHandle TexturePreview::processorFor(const hl::String& space) {
    if (auto* cached = m_processors.find(space)) return cached->value;
    const auto config = sdk_impl::sharedColorConfig();
    sdk_impl::ColorProcessorHandle made =
        config ? sdk_impl::createColorProcessor(*config, "linear", space, "", "") : nullptr;
    m_processors.set(space, made);
    return made;
}

Output TexturePreview::copyForPreview() {
    if (m_copyScene.isNull()) {
        // The same definitions as the user's scene: the built-in ones and its libraries.
        Scene copies;
        copies.loadDefs("");
        // Taken before the user's libraries are added, so that paths already loaded with the
        // built-in definitions are not loaded twice.
        const hl::StringVector builtIn = copies.libPaths();
        for (const hl::String& lib : m_scene.libPaths())
            if (std::find(builtIn.begin(), builtIn.end(), lib) == builtIn.end()) copies.loadDefs(lib);
        // Assigned only after the last library has loaded: if loadDefs() throws, m_copyScene stays
        // null and the next call starts afresh.
        m_copyScene = copies;
    }
    // The null test retries after a failure: refreshCopies() may return a null node, and the stale
    // mark is cleared even then. If it throws instead, the mark stays set.
    if (m_copyStale || m_copy.isNull()) {
        m_copy = refreshCopies();
        m_copyStale = false;
    }
    const hl::String name = m_output.name();
    return m_copy && m_copy.hasOutput(name) ? m_copy.output(name) : Output();
}

Node TexturePreview::refreshCopies() {
    m_copyScene.setLocation(m_scene.location(false));
    // File textures read the display space from the settings.
    const Node settings = m_scene.settings(false);
    if (settings) {
        m_copyScene.settings(true).input("colorSpace").setString(
            settings.input("colorSpace").asString());
    }
    // Copies kept from the last time are brought up to date, so that readying them again
    // finds unchanged files already loaded.
    hl::korvel_sdk::NodeVector sources;
    for (const Node& n : m_node.dependencies(true, false))
        if (!(n == m_node)) sources.push_back(n);
    // The node goes last, after what it depends on, and is filtered out of the list above so that
    // it appears once. The value of copy after the loop is therefore the node's own copy.
    sources.push_back(m_node);
    Node copy;
    for (const Node& source : sources) {
        // Must be asked before copyNode(), since afterwards the id would be found for a fresh copy
        // too.
        const bool existed = !m_copyScene.findNode(source.id()).isNull();
        copy = hl::korvel_sdk::copyNode(m_copyScene, source, true);
        if (!copy) continue;
        if (existed) {
            // A copy kept from an earlier pass may hold old values and links. The values are
            // copied over first, then links that the source no longer has are cut.
            hl::korvel_sdk::copyNodeInputs(source, copy, true);
            for (uint64_t i = 0; i < source.inputCount() && i < copy.inputCount(); ++i)
                dropStaleConnections(source.input(i), copy.input(i));
        }
        // A dependency that cannot be readied is tolerated and the loop goes on; only a failure of
        // the previewed node itself gives up the image.
        if (!copy.nodePrep() && source == m_node) return Node();
    }
    return copy;
}

// Walks both input trees in step, pairing children by index up to the shorter count. It only cuts
// links and makes none.
void TexturePreview::dropStaleConnections(const Input& source, Input copy) {
    if (!source.connected() && copy.connected()) copy.disconnect();
    for (uint64_t i = 0; i < source.inputCount() && i < copy.inputCount(); ++i)
        dropStaleConnections(source.input(i), copy.input(i));
}

void TexturePreview::updatePreview() {
    // Set before compute(), which may return early inside an event group; the mark then survives
    // until the group ends.
    m_copyStale = true;
    compute();
}

void TexturePreview::compute() {
    if (m_inEventGroup || m_node.isNull()) return;
    if (m_output.isNull()) {
        m_label->setPixmap(QPixmap());
        return;
    }
    // Counts attempts: one that fails further down is included.
    ++m_computeCount;
    bool done = false;
    try {
        // Copying reads the user's scene: before the lock.
        const Output output = copyForPreview();
        const hl::String space = m_ctx ? m_ctx->displayColorSpace() : hl::String("sRGB");
        std::lock_guard<std::mutex> lock(m_mutex);
        QImage image(kSize, kSize, QImage::Format_RGB32);
        // An empty space name means no conversion, so the node's values go to bytes as they are.
        const sdk_impl::ColorProcessorHandle processor =
            space.isEmpty() ? nullptr : processorFor(space);
        done = output && fillImage(image, output, processor.get());
        if (done) m_label->setPixmap(QPixmap::fromImage(image));
    } catch (...) {
        done = false;
    }
    if (!done) hl::logError("Failed to generate texture preview.");
}

bool TexturePreview::fillImage(QImage& image, const Output& output,
                               const sdk_impl::ColorProcessor* processor) {
    constexpr float kInvSize = 1.0f / float(kSize);
    // At scale 2, pixel 170 gets u = 170 / 340 / 2 = 0.25 and the image spans just under 0.5
    // units; at scale 0.5 it spans nearly 2. A scale of 0 makes this infinite, which turns u into
    // NaN at x = 0 and infinity elsewhere; the isfinite test below catches both.
    const float invScale = 1.0f / m_scale;
    const bool texform = m_isTexform;
    std::atomic<bool> failed{false};
    // Rows are reached from the one pointer taken here: scanLine may detach, which is no work
    // for threads to share.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
#ifdef _OPENMP
#pragma omp parallel
#endif
    {
        // One context per thread; the prepared copy is only read.
        EvalCtx ctx;
        ctx.setOutput(output.impl());
        // Declared outside the loops so that the address given to the context stays valid while
        // this thread evaluates its rows.
        hl::math::VecT<2, float> uv{};
#ifdef _OPENMP
#pragma omp for schedule(static)
#endif
        for (int y = 0; y < kSize; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
            // An exception may not leave an OpenMP loop, so it is caught within its row and noted
            // in the atomic flag. The remaining rows still run, but compute() discards the image.
            try {
                const float v = float(y) * kInvSize * invScale;
                for (int x = 0; x < kSize; ++x) {
                    const float u = float(x) * kInvSize * invScale;
                    // A scale of 0 (or one too small) has no finite coordinates: black.
                    if (!std::isfinite(u) || !std::isfinite(v)) {
                        row[x] = qRgb(0, 0, 0);
                        continue;
                    }
                    ctx.setLocalPosition({double(u), double(v), 0.0});
                    uv = {u, v};
                    ctx.setUVs(&uv);
                    ctx.setNumUVs(1);
                    // Coordinates are data, not colours, so they skip the colour processor.
                    // toByte() clamps them: 1.25 shows as 255 and a negative one as 0.
                    if (texform) {
                        const auto t = output.asVec2(&ctx);
                        row[x] = qRgb(toByte(float(t.x)), toByte(float(t.y)), 0);
                        continue;
                    }
                    const auto c = output.asRgba(&ctx);
                    float rgb[3] = {float(c.r), float(c.g), float(c.b)};
                    // Converts one pixel of three 4-byte floats in place. It comes before
                    // toByte(), so clamping to [0, 1] acts on the display values, not on the
                    // linear ones.
                    if (processor) processor->apply(rgb, 1, 1, 3, 4, 12, 12);
                    row[x] = qRgb(toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2]));
                }
            } catch (...) {
                failed = true;
            }
        }
    }
    return !failed;
}

}  // namespace hl::gui
