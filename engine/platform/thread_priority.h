#pragma once

namespace norvex::platform {

// Lets the calling thread give way to the process's other threads: the helper threads of a scan
// must not take the processor from a host's user interface. Names the thread for the system's
// tools (at most 15 characters are kept). Failing changes nothing.
void yieldToOtherThreads(const char* name);

}  // namespace norvex::platform
