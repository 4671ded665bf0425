// GDI+'s lifetime and pictures from the program's resources.
#include "ui/png_resource.h"

// GDI+'s headers expect min and max and the COM basics in scope.
#include <algorithm>
#include <objidl.h>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <vector>

namespace ui {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
  // A failed start leaves the token zero, so Started() answers false and the destructor calls no
  // shutdown.
  if (Gdiplus::GdiplusStartup(&m_token, &input, nullptr) != Gdiplus::Ok) m_token = 0;
}

GdiplusSession::~GdiplusSession() {
  if (m_token) Gdiplus::GdiplusShutdown(m_token);
}

namespace {

IStream* StreamOfResource(UINT id) {
  HMODULE module = GetModuleHandleW(nullptr);
  // Only resources of the custom type "PNG" are found; an id of another type answers null.
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  if (!info) return nullptr;
  const DWORD size = SizeofResource(module, info);
  HGLOBAL loaded = LoadResource(module, info);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return nullptr;
  // The resource's bytes are read-only and belong to the module, so they are copied into movable
  // global memory that the stream can own.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  void* target = GlobalLock(copy);
  memcpy(target, bytes, size);
  GlobalUnlock(copy);
  IStream* stream = nullptr;
  // With TRUE the stream frees the copy when it is released. Only when the stream cannot be made
  // is the memory freed here.
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    GlobalFree(copy);
    return nullptr;
  }
  return stream;
}

bool PngEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  // GetImageEncodersSize gives the count and the byte size of one block. That block holds the
  // ImageCodecInfo array and the strings it points into, hence the raw byte buffer.
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<Gdiplus::Image> LoadPngResource(UINT id) {
  IStream* stream = StreamOfResource(id);
  if (!stream) return nullptr;
  // Decode fully into a bitmap of its own so that the stream can go now.
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  std::unique_ptr<Gdiplus::Image> result;
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok) {
    const UINT w = decoded->GetWidth(), h = decoded->GetHeight();
    // The copy owns its pixels in 32-bit ARGB, and SourceCopy writes the decoded alpha without
    // blending.
    auto copy = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(w), static_cast<INT>(h), PixelFormat32bppARGB);
    if (copy->GetLastStatus() == Gdiplus::Ok) {
      Gdiplus::Graphics graphics(copy.get());
      graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
      graphics.DrawImage(decoded.get(), 0, 0, static_cast<INT>(w), static_cast<INT>(h));
      result = std::move(copy);
    }
  }
  // The decoded bitmap still reads from the stream, so it is destroyed before the stream is
  // released.
  decoded.reset();
  stream->Release();
  return result;
}

bool SaveBitmapAsPng(HBITMAP bitmap, const wchar_t* path) {
  CLSID png;
  if (!PngEncoder(&png)) return false;
  // The GDI+ bitmap is built from the HBITMAP with no palette.
  Gdiplus::Bitmap image(bitmap, nullptr);
  return image.Save(path, &png, nullptr) == Gdiplus::Ok;
}

}  // namespace ui
