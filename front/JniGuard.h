// The boundary between the native methods and the library: every native method runs its body through
// guarded(), which takes the calls one at a time and turns anything thrown into the method's failure
// result and an Error line in the log. Nothing thrown below reaches the Java virtual machine.
#pragma once

#include <mutex>

#include "front/FrontErrors.h"
#include "front/FrontLog.h"
#include "util/StringPackage.h"

namespace talvo {

// Held for the whole of every native call: the call state, the document API's settings, Xerces-C's
// initialisation and the engine run are all process-wide.
inline std::mutex& native_call_lock() {
    static std::mutex lock;
    return lock;
}

// body() under the lock. When it throws, logs "<method> failed: <the exception's text>" and returns
// failure; when even that fails (out of memory), or the lock cannot be taken, returns failure.
template <class Result, class Body>
Result guarded(const char* method, Result failure, Body&& body) noexcept {
    try {
        const std::lock_guard<std::mutex> serialised(native_call_lock());
        try {
            return body();
        } catch (...) {
            log_error(StringPackage::format("%s failed: %s", method, current_exception_text().c_str()));
        }
    } catch (...) {
        // Nothing more can be told; the result code still tells the caller.
    }
    return failure;
}

}  // namespace talvo
