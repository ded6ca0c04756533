#pragma once
// The path from which a new process starts this program, for entries that start it again later.

#include <string>

namespace quavella::ExecutablePath {

struct Checked {
    std::string path;     // set when a program is there
    std::string problem;  // otherwise, why none is
};

// From the running executable's path as the kernel reports it. A program replaced or removed while it
// runs (what a package upgrade does) reads as "<path> (deleted)": the file at <path> now is the installed
// one. Only a regular, executable file counts.
Checked installed(const std::string& reported);

}  // namespace quavella::ExecutablePath
