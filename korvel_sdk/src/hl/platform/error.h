#pragma once

#include <string>

// The system's error state: errno, its text and the dynamic loader's pending message.
namespace hl::platform {

int lastErrno();
void resetErrno();
/// The system's text for an errno value (strerror_r).
std::string errnoText(int code);
/// Takes the dynamic loader's pending error text (dlerror); empty when there is none.
std::string takeLoaderError();

}  // namespace hl::platform
