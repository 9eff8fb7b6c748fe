/*
 * Ties one group's enter and leave to the lifetime of shared token copies.
 */
#include "platform/base/ExitWork.h"

namespace base {

Group& exitWork() {
    static Group* group = new Group();
    return *group;
}

ExitWork::ExitWork() {
    exitWork().enter();
    held_ = std::shared_ptr<void>(&exitWork(), [](void*) { exitWork().leave(); });
}

}  // namespace base
