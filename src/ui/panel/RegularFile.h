#pragma once
// Reading a small file that something outside the utility names (an app's icon, a desktop setting)
// without ever waiting on it: only a regular file is read, opened so that a FIFO or a device cannot
// block the open, and only up to a size cap. Anything else reads as nothing.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quavella::RegularFile {

// The whole file when the path names a regular file (after links) of at most maxBytes; nothing for a
// FIFO, socket, device, folder, missing or unreadable file, or one larger than the cap.
std::optional<QByteArray> read(const QString& path, qint64 maxBytes);

}  // namespace quavella::RegularFile
