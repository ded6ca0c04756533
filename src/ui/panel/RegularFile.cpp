#include "ui/panel/RegularFile.h"

#include "audio/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavella::RegularFile {

std::optional<QByteArray> read(const QString& path, qint64 maxBytes) {
    const QByteArray native = path.toLocal8Bit();
    if (native.isEmpty() || native.contains('\0')) return std::nullopt;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. O_NOCTTY: a terminal
    // named here does not become ours.
    const FileDescriptor file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes) {
        return std::nullopt;
    }
    // The size can change while it is read: read at most one byte past the cap to notice a file that grew.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(status.st_size) + 1);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += got;
        if (filled > maxBytes) return std::nullopt;
        if (filled == bytes.size()) bytes.resize(std::min<qsizetype>(bytes.size() * 2, maxBytes + 1));
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace quavella::RegularFile
