// Pictures for the Windows front end, decoded by the system's imaging component (baseline and
// progressive JPEG, BMP, PNG) into a 32-bit top-down DIB section that GDI draws.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tarsel::win32 {

class TPicture {
 public:
  TPicture() = default;
  ~TPicture();
  TPicture(TPicture&& other) noexcept;
  TPicture& operator=(TPicture&& other) noexcept;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // Decodes encoded bytes; an empty picture when they are none the system can read.
  static TPicture Decode(const std::vector<std::uint8_t>& bytes);
  static TPicture FromFile(const std::filesystem::path& file);
  // An RCDATA resource of the running program.
  static TPicture FromResource(int id);

  bool Empty() const { return bitmap_ == nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  HBITMAP Bitmap() const { return bitmap_; }
  // The pixel at x, y as 0x00RRGGBB.
  std::uint32_t Pixel(int x, int y) const;

 private:
  HBITMAP bitmap_ = nullptr;
  const std::uint32_t* pixels_ = nullptr;  // owned by bitmap_, rows top to bottom
  int width_ = 0;
  int height_ = 0;
};

// Draws `picture` into `target` on `dc`, stretched with the system's smoothing.
void DrawPicture(HDC dc, const TPicture& picture, const RECT& target);

}  // namespace tarsel::win32
