// base::exitWork(): work the application lets finish before it ends and that needs the main queue
// to get there (a stopped recording's movie being finished and stored in the library). Whoever
// starts such work holds an ExitWork token for it; the application, once its event loop has ended,
// runs the loop on until no token is held (bounded), then until the renders (gl::renderWork()) are
// done, and ends.
#pragma once

#include <memory>

#include "platform/base/Queue.h"

namespace base {

// The group the application waits for; never destroyed (tokens may outlive the statics).
Group& exitWork();

// One piece of that work: the group is entered when the token is made and left when its last copy
// goes, so that every way out of the work (completion, failure, a block never run) leaves it once.
// Copy it into the blocks that carry the work on; any thread.
class ExitWork {
public:
    ExitWork();

private:
    std::shared_ptr<void> held_;
};

}  // namespace base
