#pragma once

/// Marks the stand-in host's public API: the library is built with hidden visibility.
#define RARA_API __attribute__((visibility("default")))
