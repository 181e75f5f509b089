// The C++ run-time's error raisers, replaced for the launcher stub.
//
// Why: the library's own versions raise std::logic_error and friends, which drag some
// 70 KB of copy-on-write strings and their support into a stub that must stay under
// 256 KB. Here a container or string misuse (length, range, allocation) raises the
// run-time library's errors instead; the worker's handler reports them like any
// other failure. The verbose terminate handler goes for the same reason: its symbol
// demangler alone is some 45 KB, and reaching terminate is a bug either way.
// Linked only into SetVestrel.exe; tests and tools keep the library's behaviour.
#include <cstdlib>

#include "rtl/Exception.h"

namespace std {

void __throw_bad_alloc() { throw EOutOfMemory("Out of memory"); }
void __throw_bad_array_new_length() { throw EOutOfMemory("Out of memory"); }
void __throw_length_error(const char *what) { throw EOutOfMemory(what); }
void __throw_logic_error(const char *what) { throw Exception(what); }
void __throw_invalid_argument(const char *what) { throw Exception(what); }
void __throw_out_of_range(const char *what) { throw EListError(what); }
void __throw_out_of_range_fmt(const char *what, ...) { throw EListError(what); }
void __throw_bad_function_call() { throw Exception("Empty function called"); }

}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
