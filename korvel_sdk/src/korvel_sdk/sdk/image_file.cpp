/*
 * Tests whether an image file can be read by asking the image library for its header alone, so
 * damage in the pixel data can go unnoticed.
 */
#include "korvel_sdk/image_file.h"

#include <string>

#include "korvel_sdk/services/image_io.h"

namespace hl::korvel_sdk {

bool canReadImage(const hl::String& path, hl::String* error) {
    using namespace hl::korvel_sdk::impl;
    const ImageIoApi* api = imageIo();
    if (!api) {
        if (error) *error = "the image library is not available";
        return false;
    }
    // No sink: the reader stops once it knows the header.
    ImageReadRequest request;
    request.path = path.buf();
    ImageFileSpec spec;
    std::string text;
    // Any result other than Failed counts as readable. On success the error text is left as it
    // was.
    if (api->readImage(request, spec, text) == ImageReadResult::Failed) {
        if (error) *error = text.empty() ? hl::String("unreadable image") : hl::String(text.c_str());
        return false;
    }
    return true;
}

}  // namespace hl::korvel_sdk
