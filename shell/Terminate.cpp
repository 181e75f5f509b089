// Replaces the C++ run-time's verbose terminate handler, whose symbol demangler alone
// is some 45 KB of the stub. The launcher catches every error it raises, so reaching
// terminate is a bug in it either way; a plain abort is all it needs.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
