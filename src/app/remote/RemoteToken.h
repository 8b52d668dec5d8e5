#pragma once
// The remote interface's secret: 128 random bits as 32 hex digits, new at every start, written
// to $XDG_RUNTIME_DIR/quillonmeter/api-token (under the user's cache folder when
// XDG_RUNTIME_DIR is unset) in a folder only the user may enter (0700) as a file only the
// user may read (0600). The file is made anew beside its place without following any link and
// renamed into it, so a reader sees no file or a whole one. Plain C++.

#include <string>

namespace qm::app {

// 32 lower-case hex digits from the kernel's random source; throws std::runtime_error when it
// gives none.
std::string NewRemoteToken();

// The token file's path for the environment of this process.
std::string RemoteTokenPath();

// Makes the folder (0700; an existing one must be a folder of this user, and is made 0700) and
// writes `token` to `path`. False with `error` when it cannot, or when the place holds anything
// but a regular file (a link to another file, a folder): that is left as it is.
bool WriteRemoteToken(const std::string& path, const std::string& token, std::string& error);

}  // namespace qm::app
