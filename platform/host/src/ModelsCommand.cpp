// hotsync models: the Orvend conduit's model list, XMLFiles.txt in its
// folder, shown, changed and checked by command instead of an editor. The
// list is written whole and atomically, in the one form the conduit reads
// line for line (see ModelList.h), and never rewritten when its bytes are in
// another form: what an editor left there is the user's to mend.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "ModelList.h"
#include "SyncLog.h"
#include "check/CheckCommand.h"
#include "check/ModelCheck.h"
#include "codepage/CodePage.h"
#include "jsonerror/JsonFormats.h"
#include "posixio/PosixIo.h"
#include "xmldom/XmlDom.h"

namespace host {
namespace {

// Where the list is, and what it holds now.
struct ListFile {
  std::string path;    // FOLDER/XMLFiles.txt, as a HotSync opens it
  std::string target;  // what path leads to, when it is a link: written in its place
  bool exists = false;
  ModelList list;
  std::string unfit;  // why the bytes cannot be written back exactly
  // add and remove: the conduit's folder, locked from the read of the list
  // to its write, so that two of them at once cannot lose an edit.
  posixio::UniqueFd lock;
};

// How long add or remove waits for another that changes the same list.
constexpr auto kLockWait = std::chrono::seconds(10);

// Locks folder (LOCK_EX on the folder itself: no lock file is left beside
// the list), waiting up to kLockWait for another add or remove.
bool lockFolder(const std::string& folder, const std::string& listPath, posixio::UniqueFd* fd) {
  const posixio::Status opened =
      posixio::openFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
  if (!opened.ok()) {
    printError("cannot open the conduit's folder " + folder + ": " + opened.text() +
               ". Nothing was changed.");
    return false;
  }
  const posixio::Status locked = posixio::lockFileWithin(
      fd->get(), LOCK_EX, kLockWait, std::chrono::milliseconds(20));
  if (locked.ok()) return true;
  printError("cannot change " + listPath +
             (locked.code() == EWOULDBLOCK
                  ? ": another \"hotsync models\" has been changing it for 10 s"
                  : ": " + locked.text()) +
             "; try again when it has finished. Nothing was changed.");
  return false;
}

// The registered Orvend conduit's list. With make, its folder is made (add,
// remove); otherwise nothing is made. Returns kExitOk, or a status after
// saying what failed.
int findList(const GlobalOptions& global, bool make, ListFile* file) {
  HostContext context;
  std::vector<condmgr::ConduitEntry> conduits;
  if (int rc = openHome(global, &context, &conduits, make ? UserFolder::Make : UserFolder::Leave);
      rc != kExitOk) {
    return rc;
  }
  const condmgr::ConduitEntry* orvend = nullptr;
  for (const condmgr::ConduitEntry& entry : conduits) {
    if (entry.creator == kModelListCreator) orvend = &entry;
  }
  if (orvend == nullptr) {
    printError(std::string("no conduit ") + kModelListCreator + " is registered in " +
               context.home + ", so it has no model list yet: register it first (orvendreg)");
    return kExitUsage;
  }
  std::string folder = context.userDir() + orvend->folderName + "/";
  std::string error;
  if (make && !prepareConduitFolder(context, *orvend, &folder, &error)) {
    printError(error);
    return kExitUsage;
  }
  file->path = folder + kModelListName;
  file->target = file->path;
  if (make && !lockFolder(folder, file->path, &file->lock)) return kExitFailed;
  struct stat info;
  if (posixio::statLink(file->path, &info).ok() && S_ISLNK(info.st_mode)) {
    posixio::resolvePath(file->path, &file->target);  // a dangling link is replaced
  }
  std::string bytes;
  bool missing = false;
  if (!readTextFile(file->path, posixio::kSettingsLimit, &bytes, &missing, &error)) {
    if (!missing) {
      printError(error);
      return kExitFailed;
    }
    return kExitOk;
  }
  file->exists = true;
  if (!parseModelList(bytes, &file->list, &file->unfit)) file->list.lines.clear();
  return kExitOk;
}

// Refuses to rewrite a list that would not come back as it was.
bool writable(const ListFile& file) {
  if (file.unfit.empty()) return true;
  printError(file.path + " is not rewritten: " + file.unfit +
             "; mend it in an editor (orvend-check --list " + file.path +
             " shows what a HotSync makes of it). Nothing was changed.");
  return false;
}

bool writeList(const ListFile& file) {
  std::string error;
  posixio::AtomicWriteOptions options;
  options.keepExistingMode = true;
  if (!writeFileAtomic(file.target, serializeModelList(file.list), &error, options)) {
    printError(error + "; the list is as it was");
    return false;
  }
  return true;
}

// What a line's file is, as a HotSync would meet it, with the model's title
// when it holds one (UTF-8).
struct LineState {
  std::string state;  // "found", "missing", ...
  std::string title;
};

// The title: the last attribute of the root element linLogModel.
std::string modelTitle(const xmldom::Document& document) {
  const xmldom::Node* node = nullptr;
  if (document.queryNode(&node) != xmldom::kOk) return "";
  const xmldom::Node* child = nullptr;
  for (node->getFirstChild(&child); child != nullptr; child->getNextSibling(&child)) {
    if (child->nodeType() != xmldom::NodeType::Element) continue;
    if (child->nodeNameView() != "linLogModel") return "";
    std::unique_ptr<xmldom::NamedNodeMap> attributes;
    std::string title;
    if (child->getAttributes(&attributes) != xmldom::kOk) return "";
    for (const xmldom::Node* a = nullptr; attributes->nextNode(&a) == xmldom::kOk;) {
      title = a->nodeValueView();
    }
    return title;
  }
  return "";
}

LineState lineState(const std::string& path) {
  if (path[0] != '/') return {"relative: read from the folder a HotSync runs in", ""};
  struct stat info;
  const posixio::Status found = posixio::statFile(path, &info);
  if (found.notFound()) return {"missing", ""};
  if (!found.ok()) return {"unreadable: " + found.text(), ""};
  if (!S_ISREG(info.st_mode)) return {S_ISDIR(info.st_mode) ? "a folder" : "not a file", ""};
  if (access(path.c_str(), R_OK) != 0) return {"unreadable: permission denied", ""};
  std::unique_ptr<xmldom::Document> document;
  bool parsed = false;
  xmldom::Variant source;
  source.type = xmldom::VarType::BStr;
  source.bstr = codepage::ansiToWide(path);
  if (xmldom::createDocument(&document) != xmldom::kOk || document->load(source, &parsed) < 0 ||
      !parsed) {
    return {"found, but not well-formed XML (hotsync models check says why)", ""};
  }
  const std::string title = modelTitle(*document);
  return {title.empty() ? "found, holds no titled model" : "found", title};
}

int listModels(const GlobalOptions& global, bool json) {
  ListFile file;
  if (int rc = findList(global, false, &file); rc != kExitOk) return rc;
  if (json) {
    nlohmann::ordered_json doc;
    doc["format"] = jsonformat::kModelsFormat;
    doc["list"] = file.path;
    doc["exists"] = file.exists;
    if (!file.unfit.empty()) doc["unfit"] = file.unfit;
    doc["models"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < file.list.lines.size(); ++i) {
      const LineState s = lineState(file.list.lines[i]);
      doc["models"].push_back(
          {{"line", i + 1}, {"path", file.list.lines[i]}, {"state", s.state}, {"title", s.title}});
    }
    std::cout << dumpJson(doc);
    return file.unfit.empty() ? kExitOk : kExitFailed;
  }
  if (!file.exists) {
    std::cout << file.path << ": no list yet (hotsync models add FILE... makes it)\n";
    return kExitOk;
  }
  if (!file.unfit.empty()) {
    printError(file.path + " cannot be shown line by line: " + file.unfit +
               " (orvend-check --list " + file.path + " shows what a HotSync makes of it)");
    return kExitFailed;
  }
  const size_t count = file.list.lines.size();
  std::cout << file.path << ": " << count << (count == 1 ? " model description\n" : " model descriptions\n");
  const int width = static_cast<int>(std::to_string(count).size());
  for (size_t i = 0; i < count; ++i) {
    const std::string& path = file.list.lines[i];
    const LineState s = lineState(path);
    std::string number = std::to_string(i + 1);
    std::cout << std::string(width - number.size() + 2, ' ') << number << "  "
              << codepage::quotedWhenInvisible(path) << "  " << s.state;
    if (!s.title.empty()) std::cout << ": " << s.title;
    std::cout << "\n";
  }
  return kExitOk;
}

// FILE as the line a HotSync reads: absolute, links and "." resolved when
// the file is there.
std::string absolutePath(const std::string& file) {
  std::string resolved;
  if (posixio::resolvePath(file, &resolved).ok()) return resolved;
  if (file[0] == '/') return file;
  char* cwd = getcwd(nullptr, 0);
  std::string joined = cwd != nullptr ? std::string(cwd) + "/" + file : file;
  free(cwd);
  return joined;
}

// The line that holds path (as written, or as it resolves), from 1; 0 when none.
size_t lineOf(const ModelList& list, const std::string& path) {
  for (size_t i = 0; i < list.lines.size(); ++i) {
    if (list.lines[i] == path) return i + 1;
  }
  return 0;
}

int addModels(const GlobalOptions& global, const ModelsOptions& options) {
  ListFile file;
  if (int rc = findList(global, true, &file); rc != kExitOk) return rc;
  if (!writable(file)) return kExitFailed;
  std::vector<std::string> added;
  for (const std::string& item : options.items) {
    const std::string path = absolutePath(item);
    if (const std::string unfit = unfitListLine(path); !unfit.empty()) {
      printError("\"" + item + "\" cannot be a line of the list: " + unfit + ". Nothing was changed.");
      return kExitUsage;
    }
    if (size_t line = lineOf(file.list, path); line > 0 || lineOf(ModelList{added}, path) > 0) {
      std::cout << path << ": in the list already" << (line > 0 ? " (line " + std::to_string(line) + ")" : "") << "\n";
      continue;
    }
    added.push_back(path);
  }
  // Each new file by the check's rules, before anything is written.
  std::vector<check::Finding> findings;
  std::vector<std::string> refused;
  {
    check::ModelCheck check;
    for (const std::string& path : added) {
      if (check.checkModelFile(path, &findings).errors > 0) refused.push_back(path);
    }
  }
  for (const check::Finding& f : findings) std::cout << check::findingLine(f, options.colour) << "\n";
  if (!refused.empty() && !options.force) {
    printError(refused.front() + (refused.size() > 1 ? " and " + std::to_string(refused.size() - 1) + " more" : "") +
               ": a HotSync would refuse " + (refused.size() > 1 ? "them" : "it") +
               " (the errors above). Nothing was changed; --force adds " +
               (refused.size() > 1 ? "them" : "it") + " all the same.");
    return kExitFailed;
  }
  if (added.empty()) return kExitOk;
  for (const std::string& path : added) file.list.lines.push_back(path);
  if (!writeList(file)) return kExitFailed;
  const size_t first = file.list.lines.size() - added.size();
  for (size_t i = 0; i < added.size(); ++i) {
    std::cout << "added line " << first + i + 1 << ": " << codepage::quotedWhenInvisible(added[i]) << "\n";
  }
  return kExitOk;
}

int removeModels(const GlobalOptions& global, const ModelsOptions& options) {
  ListFile file;
  if (int rc = findList(global, true, &file); rc != kExitOk) return rc;
  if (!writable(file)) return kExitFailed;
  std::vector<bool> removed(file.list.lines.size(), false);
  for (const std::string& item : options.items) {
    size_t line = 0;
    if (!item.empty() && item.find_first_not_of("0123456789") == std::string::npos) {
      line = item.size() < 10 ? std::stoul(item) : 0;
      if (line == 0 || line > file.list.lines.size()) {
        printError("there is no line " + item + " in " + file.path + " (it has " +
                   std::to_string(file.list.lines.size()) + "). Nothing was changed.");
        return kExitFailed;
      }
    } else if ((line = lineOf(file.list, item)) == 0 && (line = lineOf(file.list, absolutePath(item))) == 0) {
      printError(item + " is not in " + file.path + " (hotsync models list shows its lines). Nothing was changed.");
      return kExitFailed;
    }
    removed[line - 1] = true;
  }
  ModelList kept;
  std::vector<std::string> gone;
  for (size_t i = 0; i < file.list.lines.size(); ++i) {
    (removed[i] ? gone : kept.lines).push_back(file.list.lines[i]);
  }
  const ModelList before = file.list;
  file.list = kept;
  if (!writeList(file)) return kExitFailed;
  for (size_t i = 0; i < before.lines.size(); ++i) {
    if (removed[i]) std::cout << "removed line " << i + 1 << ": " << codepage::quotedWhenInvisible(before.lines[i]) << "\n";
  }
  return kExitOk;
}

// As orvend-check --list.
int checkModels(const GlobalOptions& global, const ModelsOptions& options) {
  ListFile file;
  if (int rc = findList(global, false, &file); rc != kExitOk) return rc;
  std::vector<std::string> args{"--list", file.path};
  if (options.json) args.push_back("--json");
  if (options.strict) args.push_back("--strict");
  if (options.quiet) args.push_back("--quiet");
  args.push_back(options.colour ? "--color=always" : "--color=never");
  return check::runCheck(args, std::cout, std::cerr);
}

}  // namespace

int runModels(const GlobalOptions& global, const ModelsOptions& options) {
  switch (options.action) {
    case ModelsAction::List:
      return listModels(global, options.json);
    case ModelsAction::Add:
      return addModels(global, options);
    case ModelsAction::Remove:
      return removeModels(global, options);
    case ModelsAction::Check:
      return checkModels(global, options);
  }
  return kExitUsage;
}

}  // namespace host
