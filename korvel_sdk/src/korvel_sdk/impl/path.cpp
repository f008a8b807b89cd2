/*
 * Holds a chain of scene nodes from root to leaf and answers questions that depend on the whole
 * chain: the combined matrix at a time, visibility, and the material or subdivision in force.
 * Matrices come from the "steps" input of xform nodes, which buildSteps reads into one list per
 * node; transform then blends the entries around the requested time and multiplies down the chain.
 * The lists are shared between threads as immutable snapshots swapped under a lock, while instance
 * buffers are read from the inputs on each call. A path owns a reference on each node it holds and
 * deletes itself when its own count runs out.
 */
#include "path.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "hl/log.h"
#include "input.h"
#include "korvel_sdk/matrix.h"
#include "node.h"

namespace {
// Live paths: the constructor adds one and the destructor takes one off, so paths made by of and
// clone are counted as well.
std::atomic<int64_t> g_pathCount{0};
}

int64_t impl_pathInstanceCount() { return g_pathCount.load(); }

namespace hl::korvel_sdk::impl {

namespace {

// The element at k of a container input (the const overload: no look-up by name).
inline Input* elementAt(const Input* in, uint64_t k) { return static_cast<Input*>(in->input(k)); }

const hl::String kXform("xform");
const hl::String kInstancer("instancer");
const hl::String kSteps("steps");

// A member of an object input without creating it.
Input* member(Input* in, const char* name) {
    // A null input gives null here, as stepElement does for an index out of range. The step
    // readers below can therefore be chained without checks and end in their defaults: time 0,
    // identity, or an empty buffer.
    const hl::String key(name);
    return in && in->hasInput(key, AttrType::Null) ? static_cast<Input*>(in->input(key)) : nullptr;
}

double stepTime(Input* element) {
    double t = 0;
    Input* in = member(element, "time");
    // The reset also covers a failed conversion, so whatever the call may have left in t is not
    // used.
    if (!in || !in->asReal(t, true, nullptr)) t = 0;
    return t;
}

Mat4 stepMatrix(Input* element) {
    Mat4 m = Mat4::identity();
    Input* in = member(element, "xform");
    if (!in || !in->asMat4(m, true, nullptr)) m = Mat4::identity();
    return m;
}

hl::BufRef stepInstances(Input* element) {
    hl::BufRef buf;
    Input* in = member(element, "instances");
    if (!in || !in->asBuffer(buf, true, nullptr)) buf = hl::BufRef();
    return buf;
}

Input* stepsOf(const Node* node) { return node->findInputByName(kSteps); }

Input* stepElement(Input* steps, uint64_t k) {
    return steps && k < steps->inputCount() ? elementAt(steps, k) : nullptr;
}

// One component of a buffer as a double, read by the component type.
double component(const uint8_t* p, hl::DataType type) {
    switch (type) {
        case hl::DataType::Float:
            return *reinterpret_cast<const float*>(p);
        case hl::DataType::Double:
            return *reinterpret_cast<const double*>(p);
        case hl::DataType::Int32:
            return *reinterpret_cast<const int32_t*>(p);
        case hl::DataType::UInt32:
            return *reinterpret_cast<const uint32_t*>(p);
        case hl::DataType::Int64:
            return double(*reinterpret_cast<const int64_t*>(p));
        case hl::DataType::UInt64:
            return double(*reinterpret_cast<const uint64_t*>(p));
        case hl::DataType::Int16:
            return *reinterpret_cast<const int16_t*>(p);
        case hl::DataType::UInt16:
            return *reinterpret_cast<const uint16_t*>(p);
        case hl::DataType::Byte:
            return *p;
        default:
            return 0;
    }
}

// Reads a buffer as a run of 4x4 matrices whatever its element type, by treating it as one flat
// sequence of components. An element may be a scalar, a row or a whole matrix.
struct MatrixView {
    const uint8_t* base = nullptr;
    hl::DataType compType = hl::DataType::Null;
    uint64_t compSize = 0, comps = 0, stride = 0, count = 0;

    explicit MatrixView(const hl::BufRef& b) {
        const auto* info = hl::detail::dataTypeInfo(b.type);
        // On this early return count stays 0, which is what keeps callers away from at(): it does
        // no range check and would divide by a zero comps.
        if (!b.ptr || !info || info->elemSize == 0) return;
        base = static_cast<const uint8_t*>(b.ptr) + b.offset;
        compType = info->elemType;
        compSize = info->elemSize;
        comps = info->size / info->elemSize;
        // A stride of 0 means tightly packed elements.
        stride = b.stride ? b.stride : info->size;
        // Counts whole matrices and drops a remainder: 8 elements of 4 components make 32 / 16 = 2
        // matrices, and 9 elements still make 2.
        count = b.count * comps / 16;
    }
    Mat4 at(uint64_t k) const {
        Mat4 m;
        for (uint64_t j = 0; j < 16; ++j) {
            const uint64_t flat = k * 16 + j;
            // The element is found by stride and the component within it by size, so padding
            // between elements is skipped. With 4 components per element, k = 1 and j = 6 give
            // flat = 22, which is component 2 of element 5.
            m[int(j)] =
                component(base + (flat / comps) * stride + (flat % comps) * compSize, compType);
        }
        return m;
    }
};

}  // namespace

std::vector<Mat4> instanceMatrices(const hl::BufRef& buffer) {
    const MatrixView view(buffer);
    std::vector<Mat4> out;
    out.reserve(view.count);
    for (uint64_t k = 0; k < view.count; ++k) out.push_back(view.at(k));
    return out;
}

Path::Path() { g_pathCount.fetch_add(1); }

// Gives back the references taken in append, of and clone; any new way of filling m_nodes must
// take one too.
Path::~Path() {
    for (Node* n : m_nodes) n->decRef();
    g_pathCount.fetch_sub(1);
}

void Path::incRef() { m_refs.fetch_add(1); }

void Path::decRef() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference,
    // and just one thread can see it.
    if (m_refs.fetch_sub(1) == 1) delete this;
}

void Path::append(Node* node) {
    if (!node) return;
    node->incRef();
    m_nodes.push_back(node);
    m_text = m_nodes.size() > 1 ? m_text + "|" + node->name() : node->name();
}

// Null entries are skipped and leave no empty name in the text. The caller receives the initial
// reference and ends it with decRef.
Path* Path::of(const std::vector<Node*>& nodes) {
    Path* path = new Path();
    path->m_nodes.reserve(nodes.size());
    std::string text;
    for (Node* n : nodes) {
        if (!n) continue;
        n->incRef();
        // Must be tested before the push below: an empty list means this is the first name, which
        // takes no separator.
        if (!path->m_nodes.empty()) text += '|';
        path->m_nodes.push_back(n);
        const hl::String name = n->name();
        text.append(name.buf(), name.len());
    }
    path->m_text = hl::String(text.c_str());
    return path;
}

Path* Path::clone() const {
    Path* copy = new Path();
    for (Node* n : m_nodes) {
        n->incRef();
        copy->m_nodes.push_back(n);
    }
    // Copies from a snapshot taken under the source's lock, so a rebuild running there cannot
    // disturb it. Without lists the copy starts with none and builds them on first use.
    if (auto lists = steps()) copy->m_steps = std::make_shared<const StepLists>(*lists);
    copy->m_text = m_text;
    return copy;
}

bool Path::dirty() const {
    for (size_t k = 1; k < m_nodes.size(); ++k) {
        if (m_nodes[k]->dirty(false)) return true;
    }
    return false;
}

bool Path::contains(const interfaces::INode* node) const {
    return node && std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

interfaces::INode* Path::root() const { return m_nodes.empty() ? nullptr : m_nodes.front(); }

interfaces::INode* Path::leaf() const { return m_nodes.empty() ? nullptr : m_nodes.back(); }

// Counts upwards from the leaf's parent: in a path of 3 nodes, n = 0 gives index 1, n = 1 gives
// the root and n = 2 gives null.
interfaces::INode* Path::parent(uint64_t n) const {
    if (m_nodes.size() < n + 2) return nullptr;
    return m_nodes[m_nodes.size() - n - 2];
}

std::shared_ptr<const Path::StepLists> Path::steps() const {
    std::lock_guard<std::mutex> lock(m_stepsLock);
    return m_steps;
}

std::shared_ptr<const Path::StepLists> Path::buildSteps() const {
    auto lists = std::make_shared<StepLists>(m_nodes.size());
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        // Nodes of other types keep an empty list, so list i still belongs to node i; stepAt
        // returns false for it and the node adds no matrix.
        if (!m_nodes[i]->isTypeOf(kXform)) continue;
        Input* steps = stepsOf(m_nodes[i]);
        for (uint64_t k = 0; steps && k < steps->inputCount(); ++k) {
            Input* e = stepElement(steps, k);
            (*lists)[i].push_back({stepTime(e), stepMatrix(e)});
        }
    }
    std::shared_ptr<const StepLists> done = lists;
    // The inputs are read before the lock is taken, so readers wait just for the pointer swap. Two
    // threads may build at once: each returns its own complete lists and the later swap stays.
    std::lock_guard<std::mutex> lock(m_stepsLock);
    m_steps = done;
    return done;
}

void Path::prepare() const { buildSteps(); }

// For steps at 0 and 1, t = 0.25 blends with factor 0.25, and t = 1.5 finds no upper step and
// yields the matrix at 1.
bool Path::stepAt(const std::vector<Step>& steps, double t, Mat4& out) {
    if (steps.empty()) return false;
    const Step* lo = nullptr;
    const Step* hi = nullptr;
    for (const Step& s : steps) {
        if (s.time <= t) lo = &s;
        if (s.time >= t) hi = &s;
        if (lo && hi) break;
    }
    // Outside the steps: the nearest end, not nothing.
    auto byTime = [](const Step& a, const Step& b) { return a.time < b.time; };
    if (!lo) lo = hi = &*std::min_element(steps.begin(), steps.end(), byTime);
    if (!hi) lo = hi = &*std::max_element(steps.begin(), steps.end(), byTime);
    // A time that hits a step exactly sets lo and hi to the same entry. Its matrix is returned
    // untouched, and the division by a zero time span is avoided.
    if (lo == hi || hi->time == lo->time) {
        out = lo->xform;
    } else {
        out = interpolate(lo->xform, hi->xform, (t - lo->time) / (hi->time - lo->time));
    }
    return true;
}

Mat4 Path::interpolate(const Mat4& a, const Mat4& b, double f) {
    const math::Xform xa = math::decompose(a);
    const math::Xform xb = math::decompose(b);
    math::Vec3 pos, scale;
    for (int k = 0; k < 3; ++k) {
        pos[k] = xa.pos[k] * (1 - f) + xb.pos[k] * f;
        scale[k] = xa.scale[k] * (1 - f) + xb.scale[k] * f;
    }
    double d = 0;
    for (int k = 0; k < 4; ++k) d += xa.rot[k] * xb.rot[k];
    // The shorter arc: the angle of |d|, with b's weight negated when d is negative.
    const double ad = std::fabs(d);
    double wa = 1 - f, wb = f;
    // For nearly equal rotations sin(theta) approaches 0 and the division would lose its
    // precision, so the linear weights stay; the normalisation below restores unit length.
    if (ad < 0.99999) {
        const double theta = std::acos(ad);
        const double s = std::sin(theta);
        wa = std::sin((1 - f) * theta) / s;
        wb = std::sin(f * theta) / s;
    }
    if (d < 0) wb = -wb;
    math::Quat q;
    double len = 0;
    for (int k = 0; k < 4; ++k) {
        q[k] = xa.rot[k] * wa + xb.rot[k] * wb;
        len += q[k] * q[k];
    }
    len = std::sqrt(len);
    for (int k = 0; k < 4; ++k) q[k] /= len;
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Mat4 m;
    const double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                               {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                               {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int r = 0; r < 3; ++r) {
        // Rows are the scaled axes and the translation goes in the last row, so vectors multiply
        // from the left. That is why a child's matrix stands left of its parent's in the products
        // below.
        for (int c = 0; c < 3; ++c) m(r, c) = rows[r][c] * scale[r];
        m(r, 3) = 0;
    }
    m(3, 0) = pos.x;
    m(3, 1) = pos.y;
    m(3, 2) = pos.z;
    m(3, 3) = 1;
    return m;
}

Mat4 Path::transform(double t, uint64_t instance) const {
    Mat4 r = Mat4::identity();
    if (m_nodes.empty()) return r;
    // Holding this pointer keeps the lists alive for the whole loop, even if another thread
    // replaces m_steps meanwhile.
    std::shared_ptr<const StepLists> lists = steps();
    if (!lists || dirty()) lists = buildSteps();
    for (size_t i = 0; i < m_nodes.size() && i < lists->size(); ++i) {
        Mat4 m;
        if (stepAt((*lists)[i], t, m)) r = m * r;
        // An instance of ~0 asks for the path without instancing. Otherwise the same index is
        // applied to each instancer on the path.
        if (instance == ~0ULL || !m_nodes[i]->isTypeOf(kInstancer)) continue;
        // The instance matrix sits between the instancer and the nodes below it.
        std::vector<Step> records;
        Input* steps = stepsOf(m_nodes[i]);
        for (uint64_t k = 0; steps && k < steps->inputCount(); ++k) {
            Input* e = stepElement(steps, k);
            const MatrixView view(stepInstances(e));
            // An index past the end of a step's buffer counts as identity, so that step still
            // takes part in the blend.
            records.push_back(
                {stepTime(e), instance < view.count ? view.at(instance) : Mat4::identity()});
        }
        if (stepAt(records, t, m)) r = m * r;
    }
    return r;
}

// Nested instancers multiply: 2 instances above 3 give 6 matrices, with the upper instancer's
// index running fastest. A path without an instancer gives an empty list.
std::vector<Mat4> Path::instanceTransforms() const {
    Mat4 acc = Mat4::identity();
    std::vector<Mat4> list;
    for (Node* node : m_nodes) {
        const bool isXform = node->isTypeOf(kXform);
        Mat4 u = Mat4::identity();
        Input* first = isXform ? stepElement(stepsOf(node), 0) : nullptr;
        if (first) u = stepMatrix(first);
        acc = u * acc;
        if (node->isTypeOf(kInstancer)) {
            const std::vector<Mat4> inst = instanceMatrices(stepInstances(first));
            std::vector<Mat4> next;
            if (list.empty()) {
                // acc already contains this node's own matrix u. The nested case has to insert u
                // itself, because the matrices in list end at the level above.
                for (const Mat4& i : inst) next.push_back(i * acc);
            } else {
                for (const Mat4& i : inst) {
                    for (const Mat4& v : list) next.push_back(i * u * v);
                }
            }
            list.swap(next);
        } else if (isXform) {
            for (Mat4& v : list) v = u * v;
        }
    }
    return list;
}

// Searches from the leaf upwards and the nearest explicit setting wins, so a "visible" xform under
// a "hidden" one is visible. An empty or different value defers to the xforms above, and with no
// setting at all the path is visible.
bool Path::visible() const {
    for (size_t k = m_nodes.size(); k-- > 0;) {
        if (!m_nodes[k]->isTypeOf(kXform)) continue;
        const Input* in = m_nodes[k]->findInputByName(hl::String("visibility"));
        hl::String v;
        if (!in || !in->asString(v, true, nullptr) || v.isEmpty()) continue;
        if (v.compareNoCase(hl::String("hidden")) == 0) return false;
        if (v.compareNoCase(hl::String("visible")) == 0) return true;
    }
    return true;
}

// Walks from the root and lets later assignments replace earlier ones, so the one closest to the
// leaf wins. An unset input or a node of the wrong type leaves the inherited result in place. The
// walk ends at the first node that is not an xform.
interfaces::INode* Path::inForce(const char* inputName, const char* typeName) const {
    const hl::String name(inputName), type(typeName);
    interfaces::INode* result = nullptr;
    for (Node* xf : m_nodes) {
        if (!xf->isTypeOf(kXform)) break;
        if (!xf->hasInput(name, AttrType::Node)) {
            hl::logWarning("Missing '%s' input on '%s' node '%s'.", inputName, xf->type().buf(),
                           xf->name().buf());
            continue;
        }
        interfaces::INode* assigned = nullptr;
        if (!xf->findInputByName(name)->asNode(assigned, false, nullptr) || !assigned) continue;
        if (assigned->isTypeOf(type)) {
            result = assigned;
        } else {
            hl::logWarning("Ignoring '%s' node '%s' assigned to '%s' input on '%s' node '%s'.",
                           assigned->type().buf(), assigned->name().buf(), inputName,
                           xf->type().buf(), xf->name().buf());
        }
    }
    return result;
}

interfaces::INode* Path::material() const { return inForce("material", "material"); }

interfaces::INode* Path::subdivision() const { return inForce("subdivision", "subdivision"); }

}  // namespace hl::korvel_sdk::impl
