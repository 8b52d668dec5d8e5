#pragma once
// Loads the built libTarviVista.so by its file name, as the program does, and resolves its
// exports by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarvi::test {

class SharedLibrary {
  public:
    SharedLibrary() : handle_(dlopen(TARVI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~SharedLibrary() {
        if (handle_) {
            dlclose(handle_);
        }
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

    template <typename Signature>
    Signature* Get(const char* name) const {
        return reinterpret_cast<Signature*>(Symbol(name));
    }

  private:
    void* handle_;
};

}  // namespace tarvi::test
