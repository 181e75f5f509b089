// The std::string members the launcher calls, instantiated in the launcher itself.
//
// Why: libstdc++ keeps std::string's out-of-line members in one object file, and on
// Windows its unwind tables name every function in it, so the linker cannot drop the
// unused ones: calling one member linked all of them, some 32 KB. Defined here, the
// library's file is never pulled in and only these members are linked. A member used
// elsewhere but missing here brings the whole file back (the stub's size test tells);
// one listed here but no longer used costs its few bytes. Compiled as C++20, where the
// library declares no std::string of its own (its layout and symbols are those of C++17),
// so that what these members call is made here too. Linked only into SetVestrel.exe.
#include <string>

using TString = std::string;
using TSize = TString::size_type;

template TString::basic_string(const TString &);
template TString::basic_string(TString &&) noexcept;
template TString &TString::operator=(TString &&) noexcept;

template TSize TString::find(const char *, TSize) const noexcept;
template TSize TString::find(char, TSize) const noexcept;
template TSize TString::find_first_of(const char *, TSize) const noexcept;
template TSize TString::find_last_of(const char *, TSize) const noexcept;
template TSize TString::find_first_not_of(const char *, TSize) const noexcept;
template TSize TString::find(const char *, TSize, TSize) const noexcept;
template TSize TString::find_first_of(const char *, TSize, TSize) const noexcept;
template TSize TString::find_last_of(const char *, TSize, TSize) const noexcept;
template TSize TString::find_first_not_of(const char *, TSize, TSize) const noexcept;
template TString TString::substr(TSize, TSize) const;
template int TString::compare(const char *) const;
template int TString::compare(TSize, TSize, const char *) const;

template TString &TString::append(const char *);
template TString &TString::append(const char *, TSize);
template TString &TString::append(const TString &);
template TString &TString::append(TSize, char);
template TString &TString::insert(TSize, const char *);
template TString &TString::insert(TSize, const TString &);
template TString &TString::insert(TSize, TSize, char);
template TString &TString::replace(TSize, TSize, const char *, TSize);
template void TString::resize(TSize);
template void TString::resize(TSize, char);
template void TString::reserve(TSize);
template void TString::push_back(char);
template void TString::pop_back() noexcept;

// The private helpers the inline members above and elsewhere call.
template void TString::_M_dispose();
template char *TString::_M_create(TSize &, TSize);
template void TString::_M_construct(TSize, char);
template void TString::_M_assign(const TString &);
template void TString::_M_mutate(TSize, TSize, const char *, TSize);
template TString &TString::_M_append(const char *, TSize);
template TString &TString::_M_replace(TSize, TSize, const char *, TSize);
template TString &TString::_M_replace_aux(TSize, TSize, TSize, char);
template void TString::_M_erase(TSize, TSize);
template void TString::_S_copy(char *, const char *, TSize);


// _S_copy_chars has a member template of the same name that no explicit instantiation
// can be told apart from, and here its pointer overloads are inlined into every caller.
// The others call them out of line: a pointer to each, kept as data, has them made too.
template <typename TFunction, TFunction Function>
struct TOutOfLine {
  static const TFunction Address;
};
template <typename TFunction, TFunction Function>
const TFunction TOutOfLine<TFunction, Function>::Address = Function;

using TCopyChars = void (*)(char *, const char *, const char *) noexcept;
using TCopyMutableChars = void (*)(char *, char *, char *) noexcept;
template struct TOutOfLine<TCopyChars, &TString::_S_copy_chars>;
template struct TOutOfLine<TCopyMutableChars, &TString::_S_copy_chars>;
