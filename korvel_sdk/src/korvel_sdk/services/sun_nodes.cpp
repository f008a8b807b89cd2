/*
 * Reads the sun routines' arguments from a time node and a location node. The local time goes
 * straight into a time record, without passing through a Julian date.
 */
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/sun.h"

namespace hl::korvel_sdk {

math::Vec2 computeSunAngles(const Node& timeNode, const Node& locationNode) {
    // The month is text and goes through parseMonth; the UTC offset is an output of the location
    // node, unlike its latitude and longitude, which are inputs.
    const impl::SolTrackTime time = impl::localTimeRecord(
        timeNode.input("year").asInt(), int64_t(parseMonth(timeNode.input("month").asString())),
        int64_t(timeNode.input("day").asUInt()), int64_t(timeNode.input("hour").asUInt()),
        int64_t(timeNode.input("minute").asUInt()), double(timeNode.input("second").asUInt()),
        locationNode.output("outUtcOffset").asReal(), timeNode.input("useDst").asBool());
    return impl::sunAnglesAt(time, locationNode.input("latitude").asReal(),
                             locationNode.input("longitude").asReal());
}

math::Mat3 computeSunDirection(const Node& timeNode, const Node& locationNode) {
    return impl::sunRotation(computeSunAngles(timeNode, locationNode));
}

}  // namespace hl::korvel_sdk
