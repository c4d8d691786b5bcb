// What the process does first, before it reads any argument or variable:
// its standard streams held, its signals caught, and its memory kept from
// other processes and from core files.
#pragma once

namespace dorv {

// Holds each closed standard stream with /dev/null, ignores SIGPIPE, catches
// SIGHUP, SIGINT and SIGTERM (received_signal()) and makes the process
// non-dumpable unless the build keeps it dumpable (kKeepsDumpable). Returns
// true when standard output was closed.
bool start_up();

// The first SIGHUP, SIGINT or SIGTERM that came since start_up(); 0 while none has.
int received_signal();

// Whether the build leaves the process dumpable: DORV_DUMPABLE for a
// developer's core files, and the sanitizer build, whose leak check at exit
// attaches to the process's threads with ptrace.
#ifdef DORV_DUMPABLE
inline constexpr bool kKeepsDumpable = true;
#else
inline constexpr bool kKeepsDumpable = false;
#endif

}  // namespace dorv
