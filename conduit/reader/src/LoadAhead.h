// Loading model descriptions ahead: worker threads load the next files of
// the model list (and walk the larger ones, keeping the walk's records and
// trace) while the list's thread extracts the current one. The parse
// results, the trace's printing, the model numbers and the tables stay on
// the calling thread, in list order, so the output is that of a sequential
// run.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/DocumentLoader.h"
#include "transfer/ModelTables.h"
#include "xmldom/XmlDom.h"

namespace orvend {

// A document loaded (or tried) ahead, with the result of its load call.
struct LoadedDocument {
  std::unique_ptr<xmldom::Document> document;  // null when it could not be created
  xmldom::HResult loadResult = 0;              // putAsync's or load's negative code, else 0
  // The counting pass, run where the document was loaded when it parsed.
  bool counted = false;
  DocumentCounts counts;
  // The extraction walk, run where the document was loaded when asked and
  // it was counted: its result, the records it made as model 0 (see
  // numberPendingModel) and the trace it would have printed.
  bool walked = false;
  int32_t walkResult = 0;
  bool onWorker = false;  // loaded by a worker (its memory is that thread's)
  PendingModel pending;
  std::string trace;
};

// Creates a document and loads path into it as loadModelFile does: the
// path converted with toWideString, a synchronous load; when it parsed, runs
// the counting pass over it. The parse result is left in the document for
// the caller to report. A cancel of the sync stops the load part way
// (stopLoadOnCancel), with the parse error kXmlLoadStopped. With walk, a
// document that was counted is walked too (walkLoadedDocument).
LoadedDocument loadDocumentAhead(const std::string& path, bool walk = false);

// Runs the extraction walk over the counted document of *loaded as model 0,
// into loaded->pending, its trace into loaded->trace; sets walked. Nothing of
// it reaches the transfer's PendingModel or standard output: the worker walks
// with a TransferContext of its own, which holds them (the walk on the
// workers pays 5-8% on clinic and small with every core, first sync and
// re-sync alike: bench/README.md).
// REQUIRES: loaded->counted.
void walkLoadedDocument(LoadedDocument* loaded);

// Whether the sync was cancelled, asked of the Sync Manager: from any thread.
bool stopLoadOnCancel();

// The number of workers: ORVEND_LOAD_WORKERS when it is a number (0 loads
// every file on the calling thread), otherwise one per core this process may
// run on besides the one the walk keeps busy, at most 4 (none on a single
// core). A worker more than that only takes turns with the walk: on two cores,
// two workers made the clinic set some 7% slower than one.
unsigned loadWorkerCount();

class LoadAhead {
 public:
  // Starts up to `workers` threads loading paths in order; together they
  // hold at most two documents per worker loaded or loading ahead of the
  // walk, and at most a quarter of the largest file seen so far in file
  // bytes (1 MiB whatever the files): a document costs some four times its
  // file in memory, and a sequential sync holds the largest one at its peak,
  // so loading ahead adds at most a quarter to that peak. A file larger than
  // that bound, and anything but a regular file, is left to the walk, which
  // loads or reports it; so is, with one worker, a file under 16 KiB. A
  // worker takes no further file once the sync is cancelled. With two
  // workers or more and mayWalk (no walk observer), the workers also walk
  // what they load of 16 KiB or more (walkLoadedDocument): the walk is the larger part
  // of what the list's thread does per file, while with one worker that
  // worker is the busier thread already, and a smaller file's records and
  // trace cost about as much to hand over as to make. Fewer workers start
  // when the system refuses a thread; with none, take() never hands a
  // document.
  LoadAhead(std::vector<std::string> paths, unsigned workers, bool mayWalk);
  // Stops the workers, waits for them and drops the documents not taken.
  ~LoadAhead();
  LoadAhead(const LoadAhead&) = delete;
  LoadAhead& operator=(const LoadAhead&) = delete;

  // Hands over the document of the next listed path equal to path, waiting
  // for its load; the paths before it are given up. Returns false, leaving
  // *out alone, when no worker runs or path is not among the paths still to
  // come: the caller then loads it itself. REQUIRES: out != nullptr.
  bool take(const std::string& path, LoadedDocument* out);

  // Whether the document take(path) would hand over is loaded already and
  // parsed (so its file was opened and read). Never waits.
  bool parsedAhead(const std::string& path);

  // Takes what a worker made and the list's thread is done with (a walked
  // document, its trace, the merged entries of the file before, see
  // PendingModel::keepEntriesWhenMerged) for a worker to free: freed on the
  // list's thread, into the heap of a thread that is allocating, they cost
  // it more than the walk they saved it. What is left when the workers stop
  // is freed by the destructor.
  void release(LoadedDocument&& done);

 private:
  // Waiting for a worker; Checking that it is a regular file; Skipped: it is
  // not, the walk deals with it; Loading; Ready; GivenUp: the walk
  // took it, loaded it itself or passed it.
  enum class State { Waiting, Checking, Skipped, Loading, Ready, GivenUp };
  struct Slot {
    std::string path;
    State state = State::Waiting;
    uint64_t bytes = 0;  // the file's size, once Checking found it
    LoadedDocument loaded;
  };

  static void* runWorker(void* self);
  // The first slot from nextToTake_ on whose path is path, or slots_.size().
  // REQUIRES: mutex_ held.
  size_t nextSlotOf(const std::string& path) const;
  // The file bytes that may be Loading or Ready at once. REQUIRES: mutex_ held.
  uint64_t bytesAheadLimit() const;
  void work();

  std::vector<Slot> slots_;
  // The slots of each path, in order: a walk that passes many paths it never
  // takes (missing files) would make a scan from nextToTake_ cost the square
  // of the list. Keys view slots_'s paths, which stay put.
  std::unordered_map<std::string_view, std::vector<size_t>> slotsOf_;
  size_t inFlightLimit_;
  bool walkAhead_ = false;  // set before any worker starts
  size_t workers_;  // the workers that run, as they read it (threads_ is the walk's thread's)
  std::mutex mutex_;
  std::condition_variable workAvailable_;  // the walk moved on, or stop_
  std::condition_variable loaded_;         // a slot became Ready
  size_t nextToLoad_ = 0;                  // the first slot no worker took yet
  size_t nextToTake_ = 0;                  // the first slot the walk has not reached
  size_t inFlight_ = 0;                    // documents Loading or Ready
  uint64_t bytesAhead_ = 0;                // their files' bytes
  uint64_t largestFile_ = 0;               // the largest regular file checked
  unsigned waitingForBytes_ = 0;           // workers waiting for bytesAhead_ to fall
  bool stop_ = false;
  std::vector<LoadedDocument> toRelease_;  // given back by release()
  std::vector<pthread_t> threads_;
};

}  // namespace orvend
