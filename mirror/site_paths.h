// Where an item of the update site lies: its URL below the mirror address and
// its local path below the served folder, both built in place level by level
// in path buffers, and which names from the catalogue may be used at all.
#pragma once

#include "platform/files.h"

namespace brimfell {

// A name from the catalogue files ("path", "packed name") may be used only
// when it stays below its folder: not empty, not absolute, and without a ".."
// component as written, "/" and "\" both counting as separators.
bool IsContainedName(const char* name);

// The URL and the local path of the item being mirrored. Each level writes
// "/" and its name over the tail of the level below, at the position noted
// when that level was set, so nothing is rebuilt from the start. Every Set
// gives false, and leaves both texts unusable until the next successful Set
// of that level, when the result would not fit a path buffer: the item is
// then skipped rather than cut.
//
// In the URL, bytes that may not stand in a URL path are percent-encoded
// (the name is a file name, so a "%" in it is encoded too); on disk the name
// keeps its bytes. A "\" in a name is a separator: "/" in both.
class SitePaths {
public:
  // The mirror address and the served folder, taken as they are.
  bool SetBase(const char* address, const char* rootFolder);
  // An item directly below the base (the catalogue).
  bool SetTopItem(const char* name);
  // The application's folder below the base.
  bool SetApplication(const char* path);
  // An item in the application's folder (its archive, a listed file).
  bool SetApplicationItem(const char* name);

  const char* Url() const { return url_; }
  const char* Local() const { return local_; }
  // The local path below the served folder, after the base's separator.
  const char* Relative() const;

private:
  bool SetAt(int urlMark, int localMark, const char* name);

  char url_[platform::kMaxPath] = {};
  char local_[platform::kMaxPath] = {};
  int baseUrlLength_ = -1;  // Where the level below the base starts; -1 before SetBase.
  int baseLocalLength_ = -1;
  int applicationUrlLength_ = -1;  // -1 until an application fits.
  int applicationLocalLength_ = -1;
};

}  // namespace brimfell
