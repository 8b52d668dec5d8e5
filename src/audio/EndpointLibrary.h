#pragma once
// The two calls of the endpoint-volume library that the audio streams make, and its loader:
// libTarviVista.so from the program's own folder, bound at run time (never linked).

#include <string>

namespace qm::audio {

inline constexpr const char* kEndpointLibraryFileName = "libTarviVista.so";

class EndpointLibrary {
  public:
    virtual ~EndpointLibrary() = default;
    // Binds the library when not yet bound; false when it cannot be found or lacks the calls.
    virtual bool Load() = 0;
    // Both results are ignored by the program; the calls do nothing while not loaded.
    virtual void CloseSoundCard() = 0;
    virtual void OpenSoundCard(const std::string& playbackId, const std::string& micId,
                               const std::string& lineId) = 0;
};

// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();

class DlopenEndpointLibrary : public EndpointLibrary {
  public:
    // `folder`: where libTarviVista.so is looked for (the program's folder by default).
    explicit DlopenEndpointLibrary(std::string folder = ProgramFolder());
    ~DlopenEndpointLibrary() override;
    DlopenEndpointLibrary(const DlopenEndpointLibrary&) = delete;
    DlopenEndpointLibrary& operator=(const DlopenEndpointLibrary&) = delete;

    bool Load() override;
    void CloseSoundCard() override;
    void OpenSoundCard(const std::string& playbackId, const std::string& micId,
                       const std::string& lineId) override;
    // The dynamic loader's reason of the last failed Load.
    const std::string& LoadError() const { return loadError_; }
    // The library's handle for the other calls of the library (level dialogs), or null.
    void* Handle() const { return handle_; }

  private:
    std::string folder_;
    std::string loadError_;
    void* handle_ = nullptr;
    int (*close_)() = nullptr;
    int (*open_)(const char*, const char*, const char*) = nullptr;
};

}  // namespace qm::audio
