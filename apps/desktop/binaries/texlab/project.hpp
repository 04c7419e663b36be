// The project the server answers for: its files on disk, the documents the editor has open
// (which stand in for their files), and each source file's symbols, re-read only when the
// file or document changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/binaries/texlab/symbols.hpp"

namespace vask::texlab {

struct ProjectFile {
  std::filesystem::path path;  // absolute
  std::string relative;        // from the project folder, with "/"
};

struct SourceFile {
  std::filesystem::path path;
  const FileSymbols* symbols;
};

class Project {
 public:
  explicit Project(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // Full text of an open document; it replaces the file's text from then on.
  void set_document(const std::filesystem::path& path, std::string text);
  // The open document's text, else the file's, else nothing.
  std::optional<std::string> text_of(const std::filesystem::path& path) const;

  // Lists the project's files again and re-reads sources whose size or time changed.
  void refresh();

  // Every file below the root (hidden files and folders left out), sorted by relative path.
  const std::vector<ProjectFile>& files() const { return files_; }
  // LaTeX and BibTeX sources with their symbols, open documents included, in path order.
  void for_each_source(const std::function<void(const SourceFile&)>& visit) const;

 private:
  struct Cached {
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
    FileSymbols symbols;
  };
  struct Document {
    std::string text;
    bool scanned = false;
    FileSymbols symbols;
  };

  std::filesystem::path root_;
  std::vector<ProjectFile> files_;
  std::map<std::filesystem::path, Cached> cache_;
  std::map<std::filesystem::path, Document> documents_;
};

// True for the extensions whose symbols are read (.tex, .ltx, .sty, .cls, .bib).
bool is_source(const std::filesystem::path& path);
bool is_bibtex(const std::filesystem::path& path);

}  // namespace vask::texlab
