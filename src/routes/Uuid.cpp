/*
 * Makes a random UUID string: sixteen bytes come from getrandom or, if that fails, from
 * /dev/urandom, then the version and variant bits are set and the bytes are written as
 * hexadecimal. Both readers loop because one call may deliver fewer bytes than asked.
 */
#include "routes/Uuid.h"

#include "audio/FileDescriptor.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace quavella {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Fills the bytes from getrandom(2); false when the call is unavailable or fails.
bool fromGetrandom(Bytes& bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

void fromURandom(Bytes& bytes) {
    FileDescriptor fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw std::system_error(errno, std::generic_category(), "/dev/urandom");
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "/dev/urandom");
        // End of file adds nothing to filled and would loop forever; read sets no errno for it,
        // hence EIO.
        if (n == 0) throw std::system_error(EIO, std::generic_category(), "/dev/urandom");
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string randomUUID() {
    Bytes bytes{};
    if (!fromGetrandom(bytes)) fromURandom(bytes);
    // The low bits stay random: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace quavella
