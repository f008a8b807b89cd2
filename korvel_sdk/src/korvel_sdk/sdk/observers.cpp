#include "korvel_sdk/observers.h"

#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

// Out of line: the handles the defaults receive must be complete to be released here.
void NodeObserver::onConverted(Node) {}
void NodeObserver::onInputChanged(Input) {}
void NodeObserver::onInputConnected(Input) {}

}  // namespace hl::korvel_sdk
