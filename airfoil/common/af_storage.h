#pragma once
// Process-lifetime storage for the large fixed-size blocks of numbers that the
// airfoil programs keep as globals (the state, the Newton system, the solver's
// work space: together over 100 MB).
//
// As ordinary static objects these blocks sit in the program's data segment,
// which the leak checker of the sanitizer build reads through, page by page,
// at every process exit: seconds per test process. Mapped on their own they
// are zero pages until first written, exactly as static data is, and hold no
// pointers the leak checker would have to follow. The storage is never
// released, as static data is not.

#include <cstddef>
#include <new>
#include <type_traits>

// Zero-filled, page-aligned storage of `bytes` bytes for the block named
// `what`. A failed mapping ends the program with status 1 and a message
// naming the block ("Cannot map N bytes for rhs"), as a data segment too large
// to load would end it before it starts.
void *af_map_zeroed(std::size_t bytes, const char *what);

// The one object of type T kept in such storage, for a global reference:
//   Rhs &rhs = af_static_block<Rhs>("rhs");
// T must be a plain block of numbers: trivially copyable, so that zero bytes
// are its initial value as for a static object.
template <class T> T &af_static_block(const char *what)
{
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "only plain blocks of numbers live in mapped storage");
  return *::new (af_map_zeroed(sizeof(T), what)) T;
}
