// Loaded into the offline host (LD_PRELOAD) by a test: prints on the C library's standard output
// at every close of a libsndfile file, as libsndfile's ALAC encoder prints "compressed frame too
// big" there while it writes, then closes the file as libsndfile does.
#include <cstdio>

#include <dlfcn.h>
#include <sndfile.h>

extern "C" __attribute__((visibility("default"))) int sf_close(SNDFILE* file)
{
  using Close = int (*)(SNDFILE*);
  static const Close real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "sf_close"));
  std::printf("compressed frame too big: 1 vs. 2 \n");
  return real ? real(file) : 0;
}
