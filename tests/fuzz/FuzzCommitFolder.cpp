// A handheld folder an interrupted commit left in any state: a journal of any
// text (or one written for the staged files, then changed in one byte, or
// none, or a folder in its place), staged files of any content under sealed,
// unsealed or arbitrary names, a first rename done or not, and maybe a
// set-aside stopped part way, beside two valid databases. Whatever it holds,
// the folder view and recovery agree: when recovery succeeds the databases
// are what readers showed and nothing of the commit is left; when it refuses
// it changes nothing, readers say it cannot be finished, and setting the
// commit aside settles the folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pdbstore/HandheldCommit.h"
#include "pdbstore/PdbFile.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

void put(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (!out) fail("cannot write", path);
}

std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every plain file of the folder by name, and the database files alone.
Files everything(const std::string& dir, Files* databases) {
  Files all;
  databases->clear();
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string name = e.path().filename();
    all[name] = get(e.path());
    if (pdbstore::classifyStoreFileName(name).kind == pdbstore::StoreFileKind::Database)
      (*databases)[name] = all[name];
  }
  return all;
}

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::vector<std::string_view> sections(std::string_view bytes) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t zero = bytes.find('\0');
    out.push_back(bytes.substr(0, zero));
    if (zero == std::string_view::npos) return out;
    bytes.remove_prefix(zero + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0], flipAt = data[1], flipBits = data[2];
  const std::string dir = fuzzsupport::scratchDir() + "/handheld";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const char* names[] = {"A", "B", "C"};
  for (int i = 0; i < 2; ++i) {
    pdbstore::PdbDatabase db;
    db.name = names[i];
    for (int r = 1; r <= 2 + i; ++r) db.records.push_back({0, uint32_t(r), "old" + std::to_string(r)});
    put(dir + "/" + pdbstore::databaseFileName(db.name), pdbstore::serializePdb(db));
  }

  const std::vector<std::string_view> parts = sections(fuzzsupport::asText(data + 3, size - 3));
  std::vector<pdbstore::StagedFile> staged;
  for (size_t i = 1; i < parts.size() && i <= 4; ++i) {
    std::string_view part = parts[i];
    if (part.empty()) continue;
    const uint8_t pick = uint8_t(part[0]);
    part.remove_prefix(1);
    pdbstore::StagedFile s;
    s.fileName = pdbstore::databaseFileName(names[pick % 3]);
    const std::string tag = "abcdefg" + std::to_string(i);
    switch ((pick >> 2) % 4) {
      case 0:  // sealed with its own checksum
        s.stagedName = pdbstore::stagedFileName(s.fileName, tag, pdbstore::crc32(part));
        break;
      case 1:  // sealed with another checksum
        s.stagedName = pdbstore::stagedFileName(s.fileName, tag, pdbstore::crc32(part) ^ 1);
        break;
      case 2:  // still being written
        s.stagedName = "." + s.fileName + "." + tag + ".staged";
        break;
      default: {  // any name the first line gives that a file can have
        const size_t end = part.find('\n');
        std::string name(part.substr(0, end));
        part.remove_prefix(end == std::string_view::npos ? part.size() : end + 1);
        for (char& c : name)
          if (c == '/') c = '_';
        if (name.empty() || name == "." || name == ".." || name.size() > 200) continue;
        s.stagedName = name;
      }
    }
    s.size = part.size();
    s.checksum = pdbstore::crc32(part);
    put(dir + "/" + s.stagedName, part);
    staged.push_back(s);
  }

  const std::string journalPath = dir + "/" + pdbstore::kCommitJournalName;
  std::string journal;
  switch (flags % 4) {
    case 1:
      journal = std::string(parts[0]);
      break;
    case 2:
    case 3: {
      journal = "orvend-commit 1\n";
      for (const pdbstore::StagedFile& s : staged) {
        journal += "staged " + s.stagedName + " " + s.fileName + " " + std::to_string(s.size) +
                   " " + hex8(s.checksum) + "\n";
      }
      journal += "end " + std::to_string(staged.size()) + " " + hex8(pdbstore::crc32(journal)) + "\n";
      if (flags % 4 == 3) journal[flipAt % journal.size()] ^= char(flipBits | 1);
      break;
    }
  }
  if (flags % 4 != 0) put(journalPath, journal);
  if ((flags & 4) && !staged.empty() &&
      pdbstore::classifyStoreFileName(staged[0].stagedName).kind != pdbstore::StoreFileKind::Other) {
    std::error_code ec;
    fs::rename(dir + "/" + staged[0].stagedName, dir + "/" + staged[0].fileName, ec);
  }
  if (flags & 8) fs::create_directory(dir + "/.B.pdb.zzzzzzzz.00000000.staged");
  if ((flags & 16) && flags % 4 == 0) fs::create_directory(journalPath);
  // A set-aside that was stopped part way.
  if (flags & 32)
    fs::create_directory(dir + "/" + pdbstore::kSetAsidePrefix + "20270101T000000Z.unfinished");

  std::vector<pdbstore::SetFile> files;
  bool interrupted = false;
  std::string error, notice;
  if (!pdbstore::readAsOneSet(dir, {}, &files, &interrupted, &error, &notice))
    fail("the folder view failed", error);
  Files seen;
  for (const pdbstore::SetFile& f : files) {
    if (f.present && f.error.empty() &&
        pdbstore::classifyStoreFileName(f.fileName).kind == pdbstore::StoreFileKind::Database)
      seen[f.fileName] = f.bytes;
  }
  Files before, databases;
  const Files all = everything(dir, &before);

  pdbstore::Recovery recovery;
  pdbstore::Result recovered = pdbstore::recoverInterruptedCommit(dir, &recovery);
  if (recovered.isIoError()) fail("recovery failed", recovered.message());
  if (recovered.ok()) {
    const Files after = everything(dir, &databases);
    if (databases != seen) fail("recovery left another set than readers showed", notice);
    for (const auto& [name, bytes] : after) {
      const pdbstore::StoreFileKind kind = pdbstore::classifyStoreFileName(name).kind;
      if (kind == pdbstore::StoreFileKind::Staged || kind == pdbstore::StoreFileKind::Staging ||
          kind == pdbstore::StoreFileKind::Journal)
        fail("recovery left a file of the commit", name);
    }
    return 0;
  }
  if (everything(dir, &databases) != all) fail("a refusal changed the folder", recovered.message());
  if (!interrupted || notice.find("cannot be finished: " + recovered.message()) == std::string::npos)
    fail("readers did not say why it cannot be finished", notice);
  recovered = pdbstore::setInterruptedCommitAside(dir, &recovery);
  if (!recovered.ok()) fail("setting aside failed", recovered.message());
  if (everything(dir, &databases), databases != before) fail("setting aside changed a database", "");
  recovered = pdbstore::recoverInterruptedCommit(dir, &recovery);
  if (!recovered.ok() || recovery.kind != pdbstore::Recovery::Nothing)
    fail("a folder set aside was not settled", recovered.message());
  return 0;
}
