/*
 * Creates a temporary directory, optionally enters it, and undoes both on destruction. An empty
 * path marks a step that did not happen, so the destructor skips it.
 */
#include "support/scratchdir.h"

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

ScratchDirectory::ScratchDirectory(const char* prefix, bool enter) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place and needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return;
  path_ = name.data();
  if (enter) {
    previous_ = std::filesystem::current_path(ec);
    if (ec || chdir(path_.c_str()) != 0) previous_.clear();
  }
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
