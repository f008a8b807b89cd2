/*
 * Replaces the list's contents with four city names; a null list is ignored.
 */
#include "hl/string.h"
#include "korvel_nodes.h"

void city_enumValues(hl::StringVector* values) {
    if (!values) return;
    values->clear();
    for (const char* city : {"Custom", "Barcelona", "Madrid", "Minneapolis"})
        values->push_back(hl::String(city));
}
