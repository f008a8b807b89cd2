#include "korvelcmd/render_view_transfer.h"

#include <mutex>

namespace hl::korvel_rara {

namespace {
std::mutex newImageMutex;
bool newImage = false;
}  // namespace

void setNewImage() {
    std::lock_guard<std::mutex> lock(newImageMutex);
    newImage = true;
}

bool hasNewImage() {
    std::lock_guard<std::mutex> lock(newImageMutex);
    return newImage;
}

void clearNewImage() {
    std::lock_guard<std::mutex> lock(newImageMutex);
    newImage = false;
}

}  // namespace hl::korvel_rara
