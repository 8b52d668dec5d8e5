/*
 * Locates a shared library in an ordered list of folders and binds its two functions at run time.
 * EndpointLibraryFolders builds the list from the program's folder, Load takes the first folder
 * that holds the file, and MissingLibraryMessage words the folders for the user. The two calls do
 * nothing until Load has succeeded.
 */
#include "audio/EndpointLibraryLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>

namespace qm::audio {

std::string ProgramFolder() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return "./";
    }
    std::string folder(path.data(), static_cast<std::size_t>(length));
    return folder.substr(0, folder.rfind('/') + 1);
}

namespace {

// An empty name stays empty, since adding a slash would turn it into the root folder.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

}  // namespace

std::vector<std::string> EndpointLibraryFolders(const std::string& programFolder) {
    const std::string own = WithSlash(programFolder);
    // lexically_normal folds "." and ".." parts by text alone, so the folder need not exist.
    std::string installed =
        (std::filesystem::path(own) / kInstalledLibraryFolder).lexically_normal().string();
    std::vector<std::string> folders = {own};
    // The program's own folder comes first and so wins in Load; an identical installed path is not
    // listed twice.
    if (installed != own) {
        folders.push_back(WithSlash(std::move(installed)));
    }
    return folders;
}

std::string MissingLibraryMessage(std::string_view firstLine, const std::vector<std::string>& folders) {
    std::string message(firstLine);
    if (folders.empty()) {
        return message;
    }
    message += "\rLooked in ";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) {
            // Only the last folder is joined with "and": three folders read "/a/, /b/ and /c/.",
            // and a single one gets no separator.
            message += i + 1 == folders.size() ? " and " : ", ";
        }
        message += folders[i];
    }
    return message + ".";
}

DlopenEndpointLibraryLoader::DlopenEndpointLibraryLoader(std::vector<std::string> folders)
    : folders_(std::move(folders)) {
    // Load joins folder and file name directly, so each folder must end in a slash.
    for (std::string& folder : folders_) {
        folder = WithSlash(std::move(folder));
    }
}

DlopenEndpointLibraryLoader::DlopenEndpointLibraryLoader(std::string folder)
    : DlopenEndpointLibraryLoader(std::vector<std::string>{std::move(folder)}) {}

DlopenEndpointLibraryLoader::~DlopenEndpointLibraryLoader() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

bool DlopenEndpointLibraryLoader::Load() {
    if (handle_ != nullptr) {
        return true;
    }
    // Absolute paths: only the program's own folders are searched, never the loader's path.
    // The first folder that holds the file is the one used, so a damaged copy there is
    // reported rather than passed over for another.
    std::string path;
    for (const std::string& folder : folders_) {
        // This tests existence only, so an unreadable file is still chosen and dlopen supplies the
        // reason for the failure.
        if (access((folder + kEndpointLibraryFileName).c_str(), F_OK) == 0) {
            path = folder + kEndpointLibraryFileName;
            break;
        }
    }
    if (path.empty()) {
        loadError_ = "not found";
        return false;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loadError_ = reason != nullptr ? reason : "cannot be loaded";
        return false;
    }
    auto* close = reinterpret_cast<int (*)()>(dlsym(handle, "CloseSoundCard"));
    auto* open =
        reinterpret_cast<int (*)(const char*, const char*, const char*)>(dlsym(handle, "OpenSoundCard"));
    // A library with just one of the functions is closed again and the members stay null, so a
    // later Load starts the search afresh.
    if (close == nullptr || open == nullptr) {
        loadError_ = "the library lacks CloseSoundCard or OpenSoundCard";
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    close_ = close;
    open_ = open;
    return true;
}

void DlopenEndpointLibraryLoader::CloseSoundCard() {
    if (close_ != nullptr) {
        close_();
    }
}

void DlopenEndpointLibraryLoader::OpenSoundCard(const std::string& playbackId, const std::string& micId,
                                                const std::string& lineId) {
    if (open_ != nullptr) {
        open_(playbackId.c_str(), micId.c_str(), lineId.c_str());
    }
}

}  // namespace qm::audio
