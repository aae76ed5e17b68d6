// The document object: owns the arenas its tree lives in, and the record of
// its last load.
#include <atomic>
#include <new>
#include <string>

#include "Arena.h"
#include "DocumentLoader.h"
#include "NodeImpl.h"
#include "codepage/CodePage.h"
#include "xmldom/LoadObserver.h"
#include "xmldom/XmlDom.h"

namespace xmldom {
namespace {

// Shared by every document in the process and not owned here. The release store pairs with the
// acquire loads, so a thread that sees the pointer also sees the observer set up before it was
// stored.
std::atomic<LoadObserver*> theObserver{nullptr};

struct ParseRecord {
  LoadFailure failure;  // code 0 when the document parsed or was never loaded
  WString url;
};

class ParseErrorImpl final : public ParseError {
 public:
  // Takes a copy of the record, so an error object already handed out keeps its values when the
  // document loads again or is destroyed.
  explicit ParseErrorImpl(const ParseRecord& record) : record_(record) {}

  HResult getErrorCode(int32_t* code) const override { return give(record_.failure.code, code); }
  HResult getReason(WString* reason) const override { return give(record_.failure.reason, reason); }
  HResult getLine(int32_t* line) const override { return give(record_.failure.line, line); }
  HResult getLinepos(int32_t* pos) const override { return give(record_.failure.linepos, pos); }
  HResult getUrl(WString* url) const override { return give(record_.url, url); }

 private:
  template <typename T>
  static HResult give(const T& value, T* out) {
    if (out == nullptr) return kPointer;
    *out = value;
    return kOk;
  }

  ParseRecord record_;
};

class DocumentImpl final : public Document {
 public:
  DocumentImpl() = default;
  DocumentImpl(const DocumentImpl&) = delete;
  DocumentImpl& operator=(const DocumentImpl&) = delete;
  // The destructor's body runs before the members are destroyed, so the observer can still read
  // the tree while it is told.
  ~DocumentImpl() override { letGo(); }

  HResult putAsync(bool async) override {
    async_ = async;
    return kOk;
  }

  HResult putKeepPositions(bool keep) override {
    keepPositions_ = keep;
    return kOk;
  }

  // A source that is no string is refused before anything changes, so the old tree and record
  // stay. After that the result is kOk even when the document fails to parse: success and
  // getParseError tell the outcome.
  HResult load(const Variant& source, bool* success) override {
    if (success != nullptr) *success = false;
    if (source.type != VarType::BStr) return kInvalidArg;
    // Must come before clearTree, which frees the nodes the observer may still want to read.
    letGo();
    clearTree();
    record_ = ParseRecord{};
    record_.url = source.bstr;
    // Read once, so that the observer asked about positions is also the one told of the result,
    // even if another is set meanwhile.
    LoadObserver* const observer = theObserver.load(std::memory_order_acquire);
    const bool positions = keepPositions_ || (observer != nullptr && observer->wantsPositions());
    const std::string path = codepage::wideToAnsi(source.bstr);
    try {
      root_ = loadFile(path, stopCheck_, &nodes_, &strings_, &record_.failure,
                       positions ? &positions_ : nullptr);
    } catch (const std::bad_alloc&) {
      root_ = nullptr;
      record_.failure =
          LoadFailure{kXmlNoMemory, u"There is not enough memory to load the document\n", 0, 0};
    }
    if (root_ == nullptr) clearTree();  // give back what a failed parse built
    if (observer != nullptr) tell(observer, path);
    if (success != nullptr) *success = root_ != nullptr;
    return kOk;
  }

  void setStopCheck(StopCheck check) override { stopCheck_ = check; }

  HResult getParseError(std::unique_ptr<ParseError>* error) const override {
    if (error == nullptr) return kPointer;
    error->reset(new (std::nothrow) ParseErrorImpl(record_));
    return *error ? kOk : kOutOfMemory;
  }

  // The node serves only as a key and is not dereferenced. One without a recorded position gives
  // 0, 0 and kFalse; so does every node when positions were not asked for before the load.
  HResult getPosition(const Node* node, int32_t* line, int32_t* column) const override {
    if (line == nullptr || column == nullptr) return kPointer;
    const auto found = positions_.find(node);
    const Position at = found != positions_.end() ? found->second : Position{};
    *line = at.line;
    *column = at.column;
    return found != positions_.end() ? kOk : kFalse;
  }

  HResult queryNode(const Node** node) const override {
    if (node == nullptr) return kPointer;
    *node = root_;
    return root_ != nullptr ? kOk : kFail;
  }

 private:
  // The observer told of the tree before it goes, so that it may finish
  // reading it.
  void letGo() {
    if (reader_ == nullptr) return;
    LoadObserver* const observer = reader_;
    // Cleared before the call, so that a tree is announced as going only once, even if the
    // observer calls back into the document.
    reader_ = nullptr;
    observer->releasing(*this);
  }

  void tell(LoadObserver* observer, const std::string& path) {
    LoadReport report;
    report.path = path;
    report.code = record_.failure.code;
    report.reason = record_.failure.reason;
    report.line = record_.failure.line;
    report.linepos = record_.failure.linepos;
    report.root = root_;
    // Remembers who was told of this tree, so that replacing the global observer does not redirect
    // its release; the observer must therefore outlive the tree. A failed load sets nothing and
    // gets no releasing call.
    if (root_ != nullptr) reader_ = observer;
    observer->loaded(*this, report);
  }

  void clearTree() {
    root_ = nullptr;
    nodes_.clear();
    strings_.clear();
    // The keys are node addresses, which mean nothing once the arena is cleared.
    positions_.clear();
  }

  bool async_ = true;  // recorded only
  StopCheck stopCheck_ = nullptr;
  bool keepPositions_ = false;
  LoadObserver* reader_ = nullptr;  // told of the tree there is, until it goes
  PositionMap positions_;
  NodeArena nodes_;
  StringArena strings_;
  NodeImpl* root_ = nullptr;
  ParseRecord record_;
};

}  // namespace

// Applies to loads that read the pointer afterwards; trees already reported stay with their
// earlier observer.
void setLoadObserver(LoadObserver* observer) {
  theObserver.store(observer, std::memory_order_release);
}

LoadObserver* loadObserver() { return theObserver.load(std::memory_order_acquire); }

HResult createDocument(std::unique_ptr<Document>* document) {
  if (document == nullptr) return kPointer;
  document->reset(new (std::nothrow) DocumentImpl);
  return *document ? kOk : kOutOfMemory;
}

}  // namespace xmldom
