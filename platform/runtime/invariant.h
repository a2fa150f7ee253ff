#pragma once
// Invariants checked where the code states them. KIT_ASSERT(condition, "what must hold") checks in every
// build; a broken one is an error in the log naming the condition, what must hold, the file and the line.
// Where KITLIST_ASSERTS is on (Debug builds and every build with tests, so `make test`), it then stops
// the program at that spot, so the test that broke it fails there; a release build goes on.
// KIT_ASSERT_MAIN_THREAD() checks an entry documented "Main thread" (platform/runtime/main_queue.h).
#include "platform/runtime/main_queue.h"

namespace plat::rt {

// Reports a broken invariant: logs it, then stops the program where asserts are on.
[[gnu::cold]] void invariantBroken(const char* condition, const char* what, const char* file, int line,
                                   const char* function);

// Whether a broken invariant stops the program (KITLIST_ASSERTS).
bool assertsStop();

}  // namespace plat::rt

#define KIT_ASSERT(condition, what)                                                                                \
    do {                                                                                                           \
        if (!(condition)) [[unlikely]]                                                                             \
            ::plat::rt::invariantBroken(#condition, what, __FILE__, __LINE__, static_cast<const char*>(__func__)); \
    } while (false)

#define KIT_ASSERT_MAIN_THREAD() \
    KIT_ASSERT(::plat::rt::MainQueue::mayActAsMainThread(), "called on the main thread only")
