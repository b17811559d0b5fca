// The floors of the two kinds of call an identity query makes, in a shared library of their own
// so that they are reached as the platform's and the library's functions are: an exported
// out-of-line function through the PLT, and a virtual function defined in the library. Each
// does the least an identity query may do: it reads a cached pointer and the name it points to.
#pragma once

#define HXNMRL_BENCH_FLOOR_EXPORT __attribute__((visibility("default")))

/// Like a class-level ClassName: the name of a cached record, filled on the first call.
HXNMRL_BENCH_FLOOR_EXPORT const char* FloorExportedName();

/// Like IsA: a virtual function, defined in the library, returning the cached name.
class HXNMRL_BENCH_FLOOR_EXPORT FloorObject {
 public:
  virtual ~FloorObject();
  virtual const char* Name() const;
};

/// A FloorObject made in the library, so the caller cannot know its dynamic type.
HXNMRL_BENCH_FLOOR_EXPORT FloorObject* MakeFloorObject();
