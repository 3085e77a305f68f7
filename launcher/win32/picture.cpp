/*
 * Turns encoded image bytes into a GDI bitmap through the system's imaging component. FromFile and
 * FromResource only gather the bytes and hand them to Decode, which converts the first frame to
 * 32-bit BGR and copies it into a top-down DIB section that the picture then owns. Any failing
 * step yields an empty picture: null bitmap, zero size. Moves hand the bitmap on and leave the
 * source empty, so exactly one object deletes it. DrawPicture stretches that bitmap onto a target
 * through a memory DC.
 */
#include "picture.h"

#include <wincodec.h>

#include <fstream>
#include <utility>

namespace tarsel::win32 {

namespace {

// Releases a COM interface when it goes.
template <typename T>
struct TCom {
  T* p = nullptr;
  ~TCom() {
    if (p != nullptr) p->Release();
  }
  // The raw slot is handed out so a COM creation call can fill it; each TCom here is filled once.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

TPicture::~TPicture() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

// The source is left empty, so its destructor deletes nothing.
TPicture::TPicture(TPicture&& other) noexcept
    : bitmap_(std::exchange(other.bitmap_, nullptr)),
      pixels_(std::exchange(other.pixels_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

TPicture& TPicture::operator=(TPicture&& other) noexcept {
  // Without this guard a self-move would delete the bitmap it then takes back.
  if (this != &other) {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    bitmap_ = std::exchange(other.bitmap_, nullptr);
    pixels_ = std::exchange(other.pixels_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

TPicture TPicture::Decode(const std::vector<std::uint8_t>& bytes) {
  TPicture picture;
  // Empty input and anything over 64 MiB (64 << 20 = 67108864 bytes) are refused, which also keeps
  // the size within the DWORD cast below.
  if (bytes.empty() || bytes.size() > 64u << 20) return picture;
  TCom<IWICImagingFactory> factory;
  // COM must already be initialised on the calling thread; otherwise this fails and an empty
  // picture comes back.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
    return picture;
  TCom<IWICStream> stream;
  TCom<IWICBitmapDecoder> decoder;
  TCom<IWICBitmapFrameDecode> frame;
  TCom<IWICFormatConverter> converter;
  // The chain stops at the first failure, and the TCom holders release whatever was made so far.
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                          static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom)))
    return picture;
  UINT width = 0, height = 0;
  // 16384 caps each side so that the byte count fits a UINT: 16384 × 4 = 65536 per row, × 16384
  // rows = 1073741824.
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
      height > 16384)
    return picture;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  // With row 0 at the top, Pixel can index y × width + x directly.
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return picture;
  // 32-bit rows are always DWORD-aligned, so the stride carries no padding and matches the
  // section's layout.
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
    DeleteObject(bitmap);
    return picture;
  }
  // The fields are set only after the copy succeeds, so a picture is either whole or empty.
  picture.bitmap_ = bitmap;
  picture.pixels_ = static_cast<const std::uint32_t*>(bits);
  picture.width_ = static_cast<int>(width);
  picture.height_ = static_cast<int>(height);
  return picture;
}

TPicture TPicture::FromFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return Decode(bytes);
}

TPicture TPicture::FromResource(int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
  if (data == nullptr) return {};
  // The resource memory is not freed by the program, so it is copied into a vector for Decode.
  return Decode(std::vector<std::uint8_t>(data, data + SizeofResource(nullptr, found)));
}

std::uint32_t TPicture::Pixel(int x, int y) const {
  if (pixels_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)] &
         0xFFFFFFu;
}

void DrawPicture(HDC dc, const TPicture& picture, const RECT& target) {
  if (picture.Empty()) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture.Bitmap());
  SetStretchBltMode(dc, HALFTONE);
  // The brush origin has to be reset once HALFTONE is chosen.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top,
             source, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
  // The old object goes back in before DeleteDC, so the bitmap is not left selected in a deleted
  // DC.
  SelectObject(source, old);
  DeleteDC(source);
}

}  // namespace tarsel::win32
