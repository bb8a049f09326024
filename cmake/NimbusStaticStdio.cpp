// Debian builds its static libpng and libjpeg as position-dependent code that reaches the C
// library's stderr directly, which cannot be linked into a shared object (a plug-in). The portable
// build renames that reference in its copies of the two archives (cmake/NimbusRelease.cmake) to
// this pointer, private to each binary, which holds the real stderr.

#include <cstdio>

extern "C"
{
__attribute__ ((visibility ("hidden"))) FILE* nimbus_static_stderr = stderr;
}
