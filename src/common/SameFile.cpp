#include "common/SameFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace qm {

namespace {

// The path's folder, canonical where it exists, with the path's last name.
std::filesystem::path PlaceOf(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    // The folder as the system resolves it: links in the part that exists are followed before
    // any ".." is applied.
    const std::filesystem::path folder = absolute.parent_path();
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    return (error ? folder : canonical) / absolute.filename();
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0) {
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    return PlaceOf(a) == PlaceOf(b);
}

}  // namespace qm
