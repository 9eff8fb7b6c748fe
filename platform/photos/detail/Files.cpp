#include "platform/photos/detail/Files.h"

#include <random>

#include "platform/base/Format.h"
#include "platform/photos/Types.h"

namespace photos::detail {

base::Error fileError(const base::Error& cause) {
    return base::Error{kErrorDomain, kErrorFile, cause.localizedDescription};
}

base::File::WriteOptions faultingWrite(const char* step, mode_t mode) {
    base::File::WriteOptions options;
    options.mode = mode;
    options.beforeRename = [step] { fault(step); };
    return options;
}

base::File::WriteOptions exclusiveMove() {
    base::File::WriteOptions options;
    options.exclusive = true;
    return options;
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
