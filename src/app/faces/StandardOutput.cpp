/*
 * Flushes stdout, keeps errno before the cleanup can change it, and turns the flush result and the
 * stream's error flag into text.
 */
#include "app/faces/StandardOutput.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qm::app {

std::string StandardOutputFailure() {
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return {};
    }
    __fpurge(stdout);
    std::clearerr(stdout);
    return flushed ? "a write to it failed" : std::strerror(error);
}

}  // namespace qm::app
