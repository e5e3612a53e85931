// gexon_lsan.h: LeakSanitizer and OpenCASCADE's data exchange.
//
// OpenCASCADE's STEP and IGES readers and writers fill static registries of
// modules and editors that LeakSanitizer cannot trace at exit, and the STEP
// writer loses a few small arrays of its own. Those are not leaks of our
// code. A GexonExchangeGuard lives around every use of a reader or writer:
// what this thread allocates meanwhile is not reported (nor what only it
// reaches), while everything else keeps the sanitizer's cheap stack traces.
// (A suppression by library name needed the full unwinder on every
// allocation of every program that reads CAD files, which cost three
// quarters of the time of the tests that mesh CAD bodies.)
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

class GexonExchangeGuard
{
public:
#if defined(__SANITIZE_ADDRESS__)
  GexonExchangeGuard()
  {
    __lsan_disable();
  }
  ~GexonExchangeGuard()
  {
    __lsan_enable();
  }
#else
  GexonExchangeGuard() {} // a guard that does nothing is still not unused
#endif
  GexonExchangeGuard(const GexonExchangeGuard &) = delete;
  GexonExchangeGuard &operator=(const GexonExchangeGuard &) = delete;
};
