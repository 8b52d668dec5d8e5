#pragma once
// The two calls of the endpoint-volume library that the audio streams make, and its loader:
// libTarviVista.so from the program's own folder or, for an installed program, from its own
// library folder under the prefix, bound at run time (never linked).

#include <string>
#include <string_view>
#include <vector>

namespace qm::audio {

inline constexpr const char* kEndpointLibraryFileName = "libTarviVista.so";
// The program's library folder, relative to the program's folder: the install rules put the
// program in <prefix>/bin and the library in <prefix>/lib/quillonmeter.
inline constexpr const char* kInstalledLibraryFolder = "../lib/quillonmeter/";

class EndpointLibraryLoader {
  public:
    virtual ~EndpointLibraryLoader() = default;
    // Binds the library when not yet bound; false when it cannot be found or lacks the calls.
    virtual bool Load() = 0;
    // Both results are ignored by the program; the calls do nothing while not loaded.
    virtual void CloseSoundCard() = 0;
    virtual void OpenSoundCard(const std::string& playbackId, const std::string& micId,
                               const std::string& lineId) = 0;
    // The folders Load looks in, in that order, each with a trailing '/'; none for a library
    // that is not a file.
    virtual std::vector<std::string> Folders() const { return {}; }
};

// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();

// The folders the program looks in for the library: `programFolder` itself, then the library
// folder under the prefix (lexically normalised, "/usr/bin/" gives "/usr/lib/quillonmeter/").
std::vector<std::string> EndpointLibraryFolders(const std::string& programFolder = ProgramFolder());

// The message shown when the library cannot be loaded: `firstLine`, then the folders looked in.
std::string MissingLibraryMessage(std::string_view firstLine, const std::vector<std::string>& folders);

class DlopenEndpointLibraryLoader : public EndpointLibraryLoader {
  public:
    // `folders`: where libTarviVista.so is looked for, in order (the program's folders by
    // default); the first folder that holds the file is used.
    explicit DlopenEndpointLibraryLoader(std::vector<std::string> folders = EndpointLibraryFolders());
    // One folder only.
    explicit DlopenEndpointLibraryLoader(std::string folder);
    ~DlopenEndpointLibraryLoader() override;
    DlopenEndpointLibraryLoader(const DlopenEndpointLibraryLoader&) = delete;
    DlopenEndpointLibraryLoader& operator=(const DlopenEndpointLibraryLoader&) = delete;

    bool Load() override;
    void CloseSoundCard() override;
    void OpenSoundCard(const std::string& playbackId, const std::string& micId,
                       const std::string& lineId) override;
    std::vector<std::string> Folders() const override { return folders_; }
    // The dynamic loader's reason of the last failed Load.
    const std::string& LoadError() const { return loadError_; }
    // The library's handle for the other calls of the library (level dialogs), or null.
    void* Handle() const { return handle_; }

  private:
    std::vector<std::string> folders_;
    std::string loadError_;
    void* handle_ = nullptr;
    int (*close_)() = nullptr;
    int (*open_)(const char*, const char*, const char*) = nullptr;
};

}  // namespace qm::audio
