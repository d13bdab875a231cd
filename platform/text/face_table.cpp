/*
 * Owns the FreeType library and every face opened through it, pairing each FreeType face with a
 * HarfBuzz face and font and handing out the face's position in the table as its FaceId. File
 * faces are remembered by path and index, both the successes and the failures, so a repeated
 * request neither reopens nor retries; memory faces are not deduplicated. Faces live until the
 * table is destroyed, when each face's HarfBuzz objects are released before the FreeType face and
 * the library goes last.
 */
#include "platform/text/face_table.hpp"

#include <hb-ft.h>

namespace quarnel::text::detail {

FaceTable::FaceTable() {
  // A failed init leaves library_ null, and every later open then returns nullopt without calling
  // FreeType.
  if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FaceTable::~FaceTable() {
  for (Face& face : faces_) {
    hb_font_destroy(face.hb_font);
    hb_face_destroy(face.hb_face);
    FT_Done_Face(face.ft);
  }
  if (library_) FT_Done_FreeType(library_);
}

std::optional<FaceId> FaceTable::open_file(const std::string& path, int index) {
  if (auto found = by_file_.find({path, index}); found != by_file_.end()) return found->second;
  if (!library_ || failed_.contains({path, index})) return std::nullopt;
  FT_Face ft = nullptr;
  std::optional<FaceId> id;
  // A face that adopt rejects is recorded in failed_ just like one FreeType cannot open.
  if (FT_New_Face(library_, path.c_str(), index, &ft) == 0) id = adopt(ft, path, index, nullptr);
  if (id)
    by_file_.emplace(std::pair{path, index}, *id);
  else
    failed_.emplace(path, index);
  return id;
}

std::optional<FaceId> FaceTable::open_memory(std::shared_ptr<const std::vector<std::byte>> data,
                                             int index) {
  if (!library_ || !data || data->empty()) return std::nullopt;
  FT_Face ft = nullptr;
  const auto* bytes = reinterpret_cast<const FT_Byte*>(data->data());
  if (FT_New_Memory_Face(library_, bytes, static_cast<FT_Long>(data->size()), index, &ft) != 0)
    return std::nullopt;
  return adopt(ft, "", index, std::move(data));
}

std::optional<FaceId> FaceTable::adopt(FT_Face ft, std::string path, int index,
                                       std::shared_ptr<const std::vector<std::byte>> data) {
  const bool scalable = FT_IS_SCALABLE(ft);
  // Faces with neither outlines nor bitmap strikes cannot be sized at all, so they are closed
  // here.
  if (!scalable && !FT_HAS_FIXED_SIZES(ft)) {
    FT_Done_Face(ft);
    return std::nullopt;
  }
  Face face;
  face.ft = ft;
  // The HarfBuzz face reads its tables through FreeType, so memory and file faces are alike.
  face.hb_face = hb_ft_face_create_referenced(ft);
  face.hb_font = hb_font_create(face.hb_face);
  // Unhinted shaping: advances scale linearly, so layout does not depend on hinting and
  // fixed-strike faces size like outline faces.
  hb_font_set_ppem(face.hb_font, 0, 0);
  face.path = std::move(path);
  face.index = index;
  face.bitmap_only = !scalable;
  face.data = std::move(data);
  faces_.push_back(std::move(face));
  // The id is the face's vector position; faces are only appended, never removed, so an id keeps
  // naming the same face.
  return static_cast<FaceId>(faces_.size() - 1);
}

} // namespace quarnel::text::detail
