// gexon_lsan.h: LeakSanitizer settings for programs that read or write STEP
// and IGES files through OpenCASCADE, included by exactly one source of such
// a program (the kernel tests, gexon_info).
//
// OpenCASCADE's data-exchange base library (TKXSBase) keeps its static
// registries of modules and editors in memory that LeakSanitizer cannot trace
// at exit, and reports them as leaks. The suppression below names that one
// library, so leaks of our own code stay reported. OpenCASCADE is built
// without frame pointers, so the fast unwinder stops inside its memory
// manager before reaching TKXSBase: the slow unwinder is needed for the
// suppression to see the library in the stack. It costs a frame lookup per
// frame of every allocation; TKXSBase lies 10 frames deep, and 16 frames
// (not the default 30) keep the suppression with room to spare and take a
// quarter off the time of the tests that mesh CAD bodies.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
  return "leak:libTKXSBase.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
  return "fast_unwind_on_malloc=0:malloc_context_size=16";
}
#endif
