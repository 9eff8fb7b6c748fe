// LibRaw opened on a buffer with this layer's limits; shared by the RAW codec and the RAW filter.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/File.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ByteSource.h"

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace imageio::rawsupport {

// What the reads and develops of a RAW are kept by: the file it was read from, as it was (when that
// can tell it from any file read before: see heldRawFile), else a hash of its bytes.
// A RAW's develops are kept by its file's identity once the file has settled, by its bytes while it was
// just written; a settled file's key has both, so what was developed of its bytes before it settled
// answers for it after.
struct RawKey {
    base::File::Identity file;  // an inode of 0: none
    std::size_t hash = 0, size = 0;  // a hash of 0: not known
    bool operator==(const RawKey&) const = default;
    // Whether both keys are of the same bytes: the same settled file, or the same bytes' hash.
    bool sameRaw(const RawKey& other) const {
        if (size != other.size) return false;
        if (file.inode != 0 && file == other.file) return true;
        return hash != 0 && hash == other.hash;
    }
};
RawKey keyOfBytes(const std::uint8_t* data, std::size_t size);

// A RAW's bytes as LibRaw reads them, held by `owner`, with the key of its develops.
struct RawBytes {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    RawKey key;
};

// The bytes of the RAW in `file` as `read` reads them from it. Readers of the same file share one read:
// one that comes while it is under way waits for it, and the last few are kept; a read whose readers have
// all gone (RawFilter::Reader) stops (kErrorCancelled). A file changed within the last seconds is read
// each time and its develops are kept by its bytes: a change made in the same tick of the file system's
// clock would leave its identity as it was.
base::Result<RawBytes> heldRawFile(const FileBytes& file, const std::function<base::Result<ReadBytes>()>& read);
// The same for the file at `path` (an error when it is no camera RAW, found from its headers).
base::Result<RawBytes> rawFileBytes(const std::string& path);
// Whether the reader of this thread's RAW work (RawFilter::Reader, or the readers of a shared read) has
// gone: a read stops between its pieces then.
bool readerGone();

// The default rendering (RawFilter::defaultRendering) of held bytes, kept by their key.
base::Result<Bitmap> defaultRendering(const RawBytes& bytes, bool halfSize);

// LibRaw with the file opened and its sizes checked against the pixel limits (nothing unpacked yet).
base::Result<std::unique_ptr<LibRaw>> open(const std::uint8_t* data, std::size_t size);
// The same reading a file where it is: only what LibRaw asks for (its headers) is read.
struct OpenedFile {
    std::unique_ptr<LibRaw_abstract_datastream> stream;
    std::unique_ptr<LibRaw> raw;  // goes first: it reads the stream
};
base::Result<std::unique_ptr<OpenedFile>> open(const ByteSource& file);
// EXIF orientation number of LibRaw's flip value.
int orientationFromFlip(int flip);
base::Error rawError(int code);

// Developed pixels in memory, released through LibRaw.
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)>;
// Unpacks and develops an opened file under the options already set on it. Before and between its
// steps it asks `gone` whether anyone still wants it, and stops with kErrorCancelled when nobody does.
base::Result<ProcessedImage> develop(LibRaw& raw, const std::function<bool()>& gone);
// The process's exit (RawFilter::stopDevelops): the readers that show a picture have gone; a develop
// under way whose readers have all gone stops at once, within LibRaw's loops.
void setDevelopsStopped(bool stopped);
bool developsStopped();

}  // namespace imageio::rawsupport
