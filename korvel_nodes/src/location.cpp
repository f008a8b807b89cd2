// location: a place on Earth, by city or coordinates, and its standard-time UTC offset; and the
// city synchronisation that the location, solar-context and sky-dome types share.
#include <cmath>

#include "guarded_edit.h"
#include "korvel_nodes.h"
#include "korvel_sdk/impl/input.h"

using namespace hl::korvel_nodes;

namespace hl::korvel_nodes {

// Builds a new table on each call. Each value holds latitude first and longitude second, in
// degrees, and syncLocationInputs relies on that order.
CityTable cityTable() {
    CityTable table;
    table.set(hl::String("Barcelona"), {41.3870165, 2.170094});
    table.set(hl::String("Madrid"), {40.41539, -3.707425});
    table.set(hl::String("Minneapolis"), {44.9778, -93.265});
    return table;
}

// Keeps the city and the coordinates consistent in both directions: an edited city writes the
// coordinates, and an edited coordinate selects the matching city or "Custom". Edits to any other
// input change nothing.
void syncLocationInputs(interfaces::IInput* input) {
    if (!input) return;
    const auto* edited = static_cast<const hl::korvel_sdk::impl::Input*>(input);
    interfaces::INode* node = edited->node();
    if (!node) return;
    // A notification that our own edit causes (here or through a front end) finds the node
    // half-synchronised; the synchronisation under way finishes the job.
    if (editingFromChanged(node)) return;
    interfaces::IInput* city = node->inputAt(hl::String("city"));
    interfaces::IInput* latitude = node->inputAt(hl::String("latitude"));
    interfaces::IInput* longitude = node->inputAt(hl::String("longitude"));
    // A node that lacks any of the three inputs is left alone, so the callers need not check
    // first.
    if (!city || !latitude || !longitude) return;
    constexpr double kSame = 0.001;  // degrees: about 100 m
    const CityTable table = cityTable();
    const hl::String name = edited->name();
    if (name == "city") {
        hl::String chosen;
        city->asString(chosen, false, nullptr);
        const CityTable::Entry* entry = chosen == "Custom" ? nullptr : table.find(chosen);
        // "Custom" and names not in the table have no coordinates to offer, so the present ones
        // stay.
        if (!entry) return;
        double lat = 0, lon = 0;
        latitude->asReal(lat, false, nullptr);
        longitude->asReal(lon, false, nullptr);
        guardedEdit(node, [&] {
            // Each coordinate is written only when it is really off. For Madrid, a latitude of
            // 40.415 differs by 0.00039 and is kept.
            if (std::fabs(entry->value[0] - lat) > kSame) latitude->setReal(entry->value[0]);
            if (std::fabs(entry->value[1] - lon) > kSame) longitude->setReal(entry->value[1]);
        });
    } else if (name == "latitude" || name == "longitude") {
        double lat = 0, lon = 0;
        latitude->asReal(lat, false, nullptr);
        longitude->asReal(lon, false, nullptr);
        // "Custom" stands unless an entry matches in both coordinates; the first match wins. For
        // example, (41.387, 2.1705) is within 0.001 of Barcelona on both axes.
        hl::String chosen("Custom");
        for (const CityTable::Entry& e : table) {
            if (std::fabs(e.value[0] - lat) < kSame && std::fabs(e.value[1] - lon) < kSame) {
                chosen = e.key;
                break;
            }
        }
        hl::String current;
        city->asString(current, false, nullptr);
        // Writing only a changed name avoids a needless edit while a coordinate is moved about
        // within the same place.
        if (current != chosen) guardedEdit(node, [&] { city->setString(chosen); });
    }
}

}  // namespace hl::korvel_nodes

bool locationInit(interfaces::INode* node, void** userData) {
    return initNodeInfo<LocationNodeInfo>(node, userData);
}

bool locationPrep(interfaces::INode* node, void* userData) {
    if (!getNodeInfo<LocationNodeInfo>(node, userData)) return false;
    auto* r = static_cast<LocationNodeInfo*>(userData);
    const double lon = prepInput(r->longitude);
    const double lat = prepInput(r->latitude);
    // The offset is worked out once per prep, from latitude and then longitude; locationEval only
    // hands out the stored number.
    r->utcOffset = utcOffsetAt(lat, lon);
    return true;
}

bool locationEval(EvalCtx* ctx, void* out) {
    const LocationNodeInfo* r = nodeInfoOf<LocationNodeInfo>(ctx);
    // The UTC offset is the one output served; a request for anything else fails.
    if (!r || !r->outUtcOffset.is(ctx)) return false;
    return writeResult(out, r->utcOffset);
}

bool locationFree(interfaces::INode*, void** userData) { return freeNodeInfo(userData); }

bool locationChanged(interfaces::INode*, interfaces::IInput* input) {
    // The synchronisation reports no result, so this returns true even when nothing was changed.
    syncLocationInputs(input);
    return true;
}

bool solarContextChanged(interfaces::INode*, interfaces::IInput* input) {
    syncLocationInputs(input);
    return true;
}

bool skyDomeChanged(interfaces::INode*, interfaces::IInput* input) {
    syncLocationInputs(input);
    return true;
}
