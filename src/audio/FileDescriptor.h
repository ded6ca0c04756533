#pragma once
// Owns an open file descriptor and closes it when it goes out of scope.

namespace quavella {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }  // negative when the open failed

private:
    int fd_;
};

}  // namespace quavella
