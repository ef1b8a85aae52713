// Reading input files ahead of the parser, many at once, handed on strictly
// in walk order. What is held ahead, files found but not yet taken and the
// bytes of those read, is capped, counted across all threads.
//
// Work goes between threads in batches: whoever finds the shared state free
// of work to hand in takes a batch (a stretch of the walk, or several files
// to read and prepare), does it without the lock, and hands it in with the
// next batch taken, under one lock. The parser takes every file that is
// ready in order at once. A thread sleeps only when there is nothing for it
// to do, and is woken when there is a batch for it, or, for the parser, when
// the file it waits for arrives.
//
// While reads are quick (a local disk, the files in the cache), the parser
// walks and reads too whenever no file is ready for it, beside one reading
// thread per further processor, so the processors are busy and hardly a
// thread sleeps. Once a read is slow (a file server, a virus scanner, a file
// held by another program), files are taken one at a time, the parser
// leaves reading to the readers, and more of them start while the file it
// waits for is slow: up to READERS reads in flight, so a slow open delays
// only its own file.
//
// A file the parser is done with is freed by a reading thread, unless the
// parser read it itself. Its memory comes from the part of the heap of the
// thread that read it, and each free of it on another thread would wait
// for that part's lock while its own thread takes memory from it.
//
// A file that does not fit in memory, its bytes or what `prepare` makes of
// them (std::bad_alloc), comes with the failure out_of_memory()
// (file_content.h) in place of its bytes. Any other exception while walking,
// reading or preparing ends reading: next() hands out nothing more, and
// failure() holds the exception, so that the parser's thread ends the run
// with it rather than a thread ending the process.
//
// The scheduling is UntypedReadAhead (read_ahead.cc), which carries what a
// format prepared without knowing its type; ReadAhead<Prepared> gives it
// back typed.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/pipeline/file_content.h"
#include "common/pipeline/walk_dir.h"
#include "common/system/io_error.h"
#include "common/system/patient_disk.h"

namespace common::pipeline {

// The limits of reading ahead, whatever the files are prepared into.
struct ReadAheadLimits {
  // Reads in flight at most, while the file the parser waits for has been
  // in flight for STARVED; while reads are quick, one reading thread per
  // processor beside the parser (more would only take turns on them).
  static constexpr std::size_t READERS = 16;
  static constexpr std::chrono::microseconds STARVED{500};
  // Files found but not yet taken: at most this many; and no read starts
  // while those read hold this many bytes or more, but the read of the
  // file the parser needs next. A single larger file is still read.
  static constexpr std::size_t MAX_FILES = 256;
  static constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;
  // Candidates found in one stretch of the walk, and files read in one
  // batch at most; a thread's batches grow from one file to READ_BATCH
  // while its reads are quick and drop back to one after a slow read.
  static constexpr std::size_t WALK_BATCH = 32;
  static constexpr std::size_t READ_BATCH = 16;

  // Reading threads beside the parser while reads are quick.
  static std::size_t quick_readers();
};

// What `prepare` made of one file, of a type that only ReadAhead<Prepared>
// knows: it puts the value in on a reading thread and takes it out, of the
// same type, on the parser's.
class AnyPrepared {
 public:
  template <typename Prepared>
  static AnyPrepared hold(Prepared prepared) {
    AnyPrepared any;
    any.held_ = std::make_unique<Held<Prepared>>(std::move(prepared));
    return any;
  }

  // The value held, which must be of the type it was put in as.
  template <typename Prepared>
  Prepared& get() {
    return static_cast<Held<Prepared>&>(*held_).value;
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <typename Prepared>
  struct Held final : Base {
    explicit Held(Prepared prepared) : value(std::move(prepared)) {}
    Prepared value;
  };

  std::unique_ptr<Base> held_;
};

// Reading ahead with what `prepare` makes of each file carried untyped.
class UntypedReadAhead : public ReadAheadLimits {
 public:
  // One candidate with its bytes, or why they could not be read, and what
  // `prepare` made of them on the thread that read them.
  struct File {
    WalkItem candidate;
    FileBytes content;
    AnyPrepared prepared;
    bool read_by_parser = false;  // and so freed by it, from its own part of the heap
  };
  // Called on the reading threads, several at once.
  using Prepare = std::function<AnyPrepared(const WalkItem& candidate, const FileBytes& content)>;

  UntypedReadAhead(DirWalk walk, system::PatientDisk& disk, Prepare prepare);
  UntypedReadAhead(const UntypedReadAhead&) = delete;
  UntypedReadAhead& operator=(const UntypedReadAhead&) = delete;
  // Stops walking and reading and waits for the threads.
  ~UntypedReadAhead();

  // The next file in walk order, once it is read; nothing after the last.
  // The file stays the read-ahead's, valid until the next call; what the
  // caller leaves in it then is freed on a reading thread.
  File* next();
  // What ended reading before the walk's end, once next() handed out
  // nothing: an exception of a thread that walked, read or prepared.
  std::exception_ptr failure() const;

 private:
  class Scheduler;
  std::unique_ptr<Scheduler> scheduler_;
};

template <typename Prepared>
class ReadAhead : public ReadAheadLimits {
 public:
  // As UntypedReadAhead::File, with what `prepare` made of the file typed:
  // a view of the file the read-ahead holds, valid until the next call to
  // next(). What `prepared` holds may be moved out.
  struct File {
    const WalkItem& candidate;
    const FileBytes& content;
    Prepared& prepared;
  };
  using Prepare = Prepared (*)(const WalkItem& candidate, const FileBytes& content);

  ReadAhead(DirWalk walk, system::PatientDisk& disk, Prepare prepare)
      : untyped_(std::move(walk), disk,
                 [prepare](const WalkItem& candidate, const FileBytes& content) {
                   return AnyPrepared::hold<Prepared>(prepare(candidate, content));
                 }) {}

  // The next file in walk order, once it is read; nothing after the last.
  std::optional<File> next() {
    UntypedReadAhead::File* file = untyped_.next();
    if (file == nullptr) return std::nullopt;
    return File{file->candidate, file->content, file->prepared.template get<Prepared>()};
  }
  std::exception_ptr failure() const { return untyped_.failure(); }

 private:
  UntypedReadAhead untyped_;
};

}  // namespace common::pipeline
