// Annotations for clang's thread-safety analysis (-Wthread-safety): which
// mutex guards a field, which functions need it held. Other compilers see
// nothing. A field marked GUARDED_BY(m) that is read or written without m
// held is a compile-time warning under clang.
#pragma once

#if defined(__clang__)
#define QUENVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUENVO_THREAD_ANNOTATION(x)
#endif

// A type that is a lock, e.g. a mutex.
#define CAPABILITY(name) QUENVO_THREAD_ANNOTATION(capability(name))
// A type that holds a lock for its own lifetime.
#define SCOPED_CAPABILITY QUENVO_THREAD_ANNOTATION(scoped_lockable)
// A field that may be touched only while the lock is held.
#define GUARDED_BY(lock) QUENVO_THREAD_ANNOTATION(guarded_by(lock))
// A function that must be called with the lock held.
#define REQUIRES(...) QUENVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that must be called without the lock held.
#define EXCLUDES(...) QUENVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the lock, or lets it go.
#define ACQUIRE(...) QUENVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUENVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
