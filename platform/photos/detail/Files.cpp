#include "platform/photos/detail/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/base/Format.h"
#include "platform/photos/Types.h"

namespace photos::detail {
namespace fs = std::filesystem;

base::Error fileError(const std::string& what, const std::string& path) {
    return base::Error{kErrorDomain, kErrorFile,
                       what + " " + fs::path(path).filename().string() + ": " + std::strerror(errno)};
}

base::Result<void> syncFolder(const std::string& folder) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return fileError("cannot open folder", folder);
    ::fsync(descriptor);
    ::close(descriptor);
    return {};
}

namespace {
base::Result<void> writeAll(int descriptor, const std::uint8_t* bytes, std::size_t length,
                            const std::string& path) {
    while (length > 0) {
        ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fileError("cannot write", path);
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return {};
}

base::Result<void> finishPartial(int descriptor, const std::string& partial, const std::string& path,
                                 base::Result<void> written) {
    if (written && ::fsync(descriptor) != 0) written = fileError("cannot sync", partial);
    ::close(descriptor);
    fault("file-written");
    if (written && ::rename(partial.c_str(), path.c_str()) != 0)
        written = fileError("cannot rename", partial);
    if (!written) {
        ::unlink(partial.c_str());
        return written;
    }
    return syncFolder(fs::path(path).parent_path().string());
}
}  // namespace

base::Result<void> writeFileDurably(const std::string& path, const base::Data& bytes) {
    std::string partial = path + ".partial";
    int descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) return fileError("cannot create", partial);
    return finishPartial(descriptor, partial, path,
                         writeAll(descriptor, bytes.data(), bytes.size(), partial));
}

base::Result<void> copyFileDurably(const std::string& from, const std::string& to) {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return fileError("cannot open", from);
    std::string partial = to + ".partial";
    int target = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target < 0) {
        ::close(source);
        return fileError("cannot create", partial);
    }
    base::Result<void> written;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            written = fileError("cannot read", from);
            break;
        }
        if (count == 0) break;
        written = writeAll(target, buffer, static_cast<std::size_t>(count), partial);
        if (!written) break;
    }
    ::close(source);
    return finishPartial(target, partial, to, written);
}

base::Result<void> moveFileDurably(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return syncFolder(fs::path(to).parent_path().string());
    if (errno != EXDEV) return fileError("cannot move", from);
    auto copied = copyFileDurably(from, to);
    if (copied) ::unlink(from.c_str());
    return copied;
}

base::Result<base::Data> readFile(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return fileError("cannot open", path);
    base::Data bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            return fileError("cannot read", path);
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    ::close(descriptor);
    return bytes;
}

std::string newUUID() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high = generator(), low = generator();
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x4000ull;
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    return base::format("%08X-%04X-%04X-%04X-%012llX", unsigned(high >> 32), unsigned((high >> 16) & 0xFFFF),
                        unsigned(high & 0xFFFF), unsigned(low >> 48),
                        static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
}

}  // namespace photos::detail
