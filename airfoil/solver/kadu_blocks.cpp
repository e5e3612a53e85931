/*
 * Defines the shared blocks and zeroes them on request, including c01, c13 and gsens, whose
 * storage the header maps separately.
 */
#include "kadu_blocks.h"
#include "af_storage.h"

#include <cstring>
#include <type_traits>

C03 c03;
C04 c04;
C05 c05;
C06 c06;
C07 c07;
C08 c08;
C09 c09;
C10 c10;
C11 c11;
C14 c14;
C16 c16;
C17 c17;
C18 c18;
C19 c19;
C21 c21;
Compnum compnum;
Ues ues;
Psens psens;

namespace
{
template <class B> void clear(B &block)
{
  // Stops the build if a block gains a member such as std::string, which memset would corrupt.
  static_assert(std::is_trivially_copyable_v<B>);
  std::memset(static_cast<void *>(&block), 0, sizeof block);
}
} // namespace

void kadu_clear_blocks()
{
  clear(c01);
  clear(c03);
  clear(c04);
  clear(c05);
  clear(c06);
  clear(c07);
  clear(c08);
  clear(c09);
  clear(c10);
  clear(c11);
  clear(c13);
  clear(c14);
  clear(c16);
  clear(c17);
  clear(c18);
  clear(c19);
  clear(c21);
  clear(compnum);
  clear(ues);
  clear(gsens);
  clear(psens);
}
