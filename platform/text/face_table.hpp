#pragma once
// The table of loaded faces: a FreeType face and a HarfBuzz font for each, opened once and
// kept for the FontSystem's life so that FaceIds stay valid.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "platform/text/font_system.hpp"

namespace quarnel::text::detail {

struct Face {
  FT_Face ft = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;       // scale set per shaping call
  std::string path;                   // "" for faces loaded from memory
  int index = 0;                      // face index in its file
  bool bitmap_only = false;           // fixed strikes only (colour emoji): sized by scaling
  long ft_size26 = -1;                // size the FreeType face is currently set to, 26.6
  std::shared_ptr<const std::vector<std::byte>> data; // keeps a memory face's bytes alive
};

class FaceTable {
public:
  FaceTable();
  ~FaceTable();
  FaceTable(const FaceTable&) = delete;
  FaceTable& operator=(const FaceTable&) = delete;

  // Opens (or finds) face `index` of a font file; nullopt when FreeType cannot load it.
  std::optional<FaceId> open_file(const std::string& path, int index);
  // Opens face `index` of a font held in memory.
  std::optional<FaceId> open_memory(std::shared_ptr<const std::vector<std::byte>> data, int index);

  FT_Library library() const { return library_; }
  bool valid(FaceId id) const { return id < faces_.size(); }
  Face& operator[](FaceId id) { return faces_[id]; }
  const Face& operator[](FaceId id) const { return faces_[id]; }

private:
  std::optional<FaceId> adopt(FT_Face ft, std::string path, int index,
                              std::shared_ptr<const std::vector<std::byte>> data);

  FT_Library library_ = nullptr;
  std::vector<Face> faces_;
  std::map<std::pair<std::string, int>, FaceId> by_file_;
  std::set<std::pair<std::string, int>> failed_; // files FreeType refused; not retried
};

} // namespace quarnel::text::detail
