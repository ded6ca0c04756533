#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it on destruction.

#include <string>

namespace quavella {

class TempDirectory {
public:
    explicit TempDirectory(const std::string& prefix);  // throws std::runtime_error when none can be made
    ~TempDirectory();

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace quavella
