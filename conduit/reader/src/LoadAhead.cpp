#include "LoadAhead.h"

#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "ConsoleText.h"
#include "palm/SyncManager.h"
#include "reader/DocumentLoader.h"
#include "reader/DomText.h"
#include "reader/WalkObserver.h"

namespace orvend {

namespace {

constexpr unsigned kMaxDefaultWorkers = 4;
constexpr unsigned kMaxWorkers = 64;
constexpr size_t kDocumentsPerWorker = 2;
// The file bytes that may always be held ahead, whatever the largest file:
// a clinic's two hundred 62 KB files keep all eight documents of four
// workers well inside it.
constexpr uint64_t kBytesAheadFloor = uint64_t{1} << 20;
// With one worker (two cores), a file smaller than this costs the walk more
// to hand over than to load itself.
constexpr int64_t kLeastBytesForOneWorker = 16 * 1024;
// A file smaller than this is walked by the list's thread: handing its
// records and trace over costs about what its walk does.
constexpr int64_t kLeastBytesToWalkAhead = 16 * 1024;

// The size of path when it is a regular file, else -1. A FIFO would hold a
// worker (and the end of the sync, which waits for it) until a writer came;
// the walk skips such a file anyway before it asks for the document. Looked
// up by name only (no open): it runs for every file of the list, and decides
// only where a file is loaded, never whether.
int64_t regularFileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

}  // namespace

bool stopLoadOnCancel() { return syncCancelRequested() != 0; }

LoadedDocument loadDocumentAhead(const std::string& path, bool walk) {
  LoadedDocument out;
  if (xmldom::createDocument(&out.document) < 0) out.document.reset();
  if (!out.document) return out;
  out.document->setStopCheck(stopLoadOnCancel);
  xmldom::HResult rc = requestLoad(*out.document, toWideString(path));
  out.loadResult = rc < 0 ? rc : 0;
  const xmldom::Node* root = nullptr;
  if (rc >= 0 && out.document->queryNode(&root) >= 0 && root != nullptr) {
    countDocument(*root, false, &out.counts);
    out.counted = true;
    if (walk) walkLoadedDocument(&out);
  }
  return out;
}

unsigned loadWorkerCount() {
  if (const char* text = std::getenv("ORVEND_LOAD_WORKERS")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (*text >= '0' && *text <= '9' && end != nullptr && *end == '\0') {
      return n > kMaxWorkers ? kMaxWorkers : static_cast<unsigned>(n);
    }
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  const int spare = cores - 1;
  if (spare <= 0) return 0;
  return spare > static_cast<int>(kMaxDefaultWorkers) ? kMaxDefaultWorkers
                                                      : static_cast<unsigned>(spare);
}

LoadAhead::LoadAhead(std::vector<std::string> paths, unsigned workers, bool mayWalk)
    : inFlightLimit_(kDocumentsPerWorker * workers),
      walkAhead_(workers >= 2 && mayWalk),
      workers_(workers) {
  slots_.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) slots_[i].path = std::move(paths[i]);
  slotsOf_.reserve(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) slotsOf_[slots_[i].path].push_back(i);
  if (workers > slots_.size()) workers = static_cast<unsigned>(slots_.size());
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, runWorker, this) != 0) break;
    threads_.push_back(thread);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  inFlightLimit_ = kDocumentsPerWorker * threads_.size();
  workers_ = threads_.size();
}

LoadAhead::~LoadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  workAvailable_.notify_all();
  for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
  toRelease_.clear();  // what the workers had not freed yet
  // The documents the workers built were freed into their threads' heaps,
  // which the C library keeps: give those pages back before the database
  // phase (some 1.5 MiB for the clinic set, in well under a millisecond).
  ::malloc_trim(0);
}

void* LoadAhead::runWorker(void* self) {
  static_cast<LoadAhead*>(self)->work();
  return nullptr;
}

// The worker's whole loop under one lock: a branch for each state a slot
// can be in (LoadAhead.h), kept together so that no state is missed.
void LoadAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!toRelease_.empty()) {
      std::vector<LoadedDocument> done;
      done.swap(toRelease_);
      lock.unlock();
      done.clear();  // freed here, off the list's thread
      lock.lock();
    }
    auto next = [this] { return nextToLoad_ > nextToTake_ ? nextToLoad_ : nextToTake_; };
    workAvailable_.wait(
        lock, [&] { return stop_ || next() >= slots_.size() || inFlight_ < inFlightLimit_; });
    if (stop_ || next() >= slots_.size()) return;
    // A cancelled sync loads nothing more; the walk stops at its next file.
    if (stopLoadOnCancel()) return;
    const size_t index = next();
    nextToLoad_ = index + 1;
    Slot& slot = slots_[index];
    slot.state = State::Checking;
    lock.unlock();
    const int64_t size = regularFileSize(slot.path);
    lock.lock();
    if (slot.state != State::Checking) continue;  // the walk took it over
    if (size < 0 || (workers_ == 1 && size < kLeastBytesForOneWorker)) {
      slot.state = State::Skipped;
      continue;
    }
    slot.bytes = static_cast<uint64_t>(size);
    if (slot.bytes > largestFile_) largestFile_ = slot.bytes;
    if (slot.bytes > bytesAheadLimit()) {  // the walk loads it when it gets there
      slot.state = State::Skipped;
      continue;
    }
    if (bytesAhead_ + slot.bytes > bytesAheadLimit()) {
      ++waitingForBytes_;
      workAvailable_.wait(lock, [&] {
        return stop_ || slot.state != State::Checking ||
               bytesAhead_ + slot.bytes <= bytesAheadLimit();
      });
      --waitingForBytes_;
      if (stop_) return;
      if (slot.state != State::Checking) continue;
    }
    slot.state = State::Loading;
    ++inFlight_;
    bytesAhead_ += slot.bytes;
    lock.unlock();
    LoadedDocument loaded =
        loadDocumentAhead(slot.path, walkAhead_ && size >= kLeastBytesToWalkAhead);
    lock.lock();
    if (slot.state == State::GivenUp) {  // passed while it loaded
      --inFlight_;
      bytesAhead_ -= slot.bytes;
      lock.unlock();
      loaded = LoadedDocument{};  // freed outside the lock
      workAvailable_.notify_all();
      lock.lock();
      continue;
    }
    slot.loaded = std::move(loaded);
    slot.loaded.onWorker = true;
    slot.state = State::Ready;
    loaded_.notify_all();
  }
}

uint64_t LoadAhead::bytesAheadLimit() const {
  const uint64_t quarter = largestFile_ / 4;
  return quarter > kBytesAheadFloor ? quarter : kBytesAheadFloor;
}

size_t LoadAhead::nextSlotOf(const std::string& path) const {
  const auto slots = slotsOf_.find(path);
  if (slots == slotsOf_.end()) return slots_.size();
  const auto found = std::lower_bound(slots->second.begin(), slots->second.end(), nextToTake_);
  return found == slots->second.end() ? slots_.size() : *found;
}

bool LoadAhead::parsedAhead(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t found = nextSlotOf(path);
  if (found == slots_.size()) return false;
  const Slot& slot = slots_[found];
  return slot.state == State::Ready && slot.loaded.document && slot.loaded.counted;
}

void LoadAhead::release(LoadedDocument&& done) {
  std::lock_guard<std::mutex> lock(mutex_);
  toRelease_.push_back(std::move(done));  // a worker frees it when it next looks for work
}

bool LoadAhead::take(const std::string& path, LoadedDocument* out) {
  std::vector<LoadedDocument> givenUp;  // freed after the lock is released
  std::unique_lock<std::mutex> lock(mutex_);
  if (threads_.empty()) return false;
  const size_t found = nextSlotOf(path);
  if (found == slots_.size()) return false;
  for (size_t i = nextToTake_; i < found; ++i) {
    if (slots_[i].state == State::Ready) {
      givenUp.push_back(std::move(slots_[i].loaded));
      --inFlight_;
      bytesAhead_ -= slots_[i].bytes;
    }
    slots_[i].state = State::GivenUp;  // a worker still loading it drops it
  }
  nextToTake_ = found + 1;
  Slot& slot = slots_[found];
  if (slot.state != State::Loading && slot.state != State::Ready) {
    // No worker has it, or it is no regular file: load it here rather
    // than wait.
    slot.state = State::GivenUp;
    lock.unlock();
    workAvailable_.notify_all();
    *out = loadDocumentAhead(path);
    return true;
  }
  loaded_.wait(lock, [&slot] { return slot.state == State::Ready; });
  *out = std::move(slot.loaded);
  slot.state = State::GivenUp;
  --inFlight_;
  bytesAhead_ -= slot.bytes;
  // Waking a worker costs the walk a system call and the worker a switch:
  // the sleeping workers are woken together once there is room for each of
  // them, while those still ahead keep the walk fed. A worker that is
  // loading finds the room itself when it is done.
  const bool wake = inFlight_ + threads_.size() <= inFlightLimit_ || waitingForBytes_ > 0;
  lock.unlock();
  if (wake) workAvailable_.notify_all();
  // The worker found no document there (no memory for one).
  if (!out->document) *out = loadDocumentAhead(path);
  return true;
}

}  // namespace orvend
