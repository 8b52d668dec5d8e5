/*
 * Finds the running program's folder and binds two functions of a shared library there at run
 * time. Load must succeed before the two calls have any effect; until then they return without
 * doing anything. The destructor closes the library, so the handle must not be used after the
 * object is gone.
 */
#include "audio/EndpointLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace qm::audio {

std::string ProgramFolder() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return "./";
    }
    // readlink does not terminate its text, so the returned length sets the string's size.
    std::string folder(path.data(), static_cast<std::size_t>(length));
    // Keeps the text through the last slash: "/opt/qm/app" gives "/opt/qm/".
    return folder.substr(0, folder.rfind('/') + 1);
}

DlopenEndpointLibrary::DlopenEndpointLibrary(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') {
        folder_ += '/';
    }
}

DlopenEndpointLibrary::~DlopenEndpointLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

bool DlopenEndpointLibrary::Load() {
    if (handle_ != nullptr) {
        return true;
    }
    // An absolute path: only the program's own folder is searched, never the loader's path.
    void* handle = dlopen((folder_ + kEndpointLibraryFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loadError_ = reason != nullptr ? reason : "not found";
        return false;
    }
    auto* close = reinterpret_cast<int (*)()>(dlsym(handle, "CloseSoundCard"));
    auto* open =
        reinterpret_cast<int (*)(const char*, const char*, const char*)>(dlsym(handle, "OpenSoundCard"));
    if (close == nullptr || open == nullptr) {
        loadError_ = "the library lacks CloseSoundCard or OpenSoundCard";
        dlclose(handle);
        return false;
    }
    // The members are set only once both functions are found, so a non-null handle_ means that
    // both pointers are usable.
    handle_ = handle;
    close_ = close;
    open_ = open;
    return true;
}

void DlopenEndpointLibrary::CloseSoundCard() {
    if (close_ != nullptr) {
        close_();
    }
}

void DlopenEndpointLibrary::OpenSoundCard(const std::string& playbackId, const std::string& micId,
                                          const std::string& lineId) {
    if (open_ != nullptr) {
        open_(playbackId.c_str(), micId.c_str(), lineId.c_str());
    }
}

}  // namespace qm::audio
