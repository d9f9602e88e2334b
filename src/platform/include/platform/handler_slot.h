// A process-wide place for a client's callback and its context, read and
// replaced under a lock so that a handler and its context always match.
#ifndef DOROVODOZ_SRC_PLATFORM_HANDLER_SLOT_H
#define DOROVODOZ_SRC_PLATFORM_HANDLER_SLOT_H

#include <mutex>

namespace dz::platform {

template <class Handler>
class HandlerSlot {
public:
    // A null handler empties the slot (and forgets the context).
    void Set(Handler handler, void* context) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handler = handler;
        m_context = handler ? context : nullptr;
    }
    Handler Get(void** context) const {
        std::lock_guard<std::mutex> lock(m_lock);
        if (context) *context = m_context;
        return m_handler;
    }

private:
    mutable std::mutex m_lock;
    Handler m_handler = nullptr;
    void* m_context = nullptr;
};

}  // namespace dz::platform

#endif
