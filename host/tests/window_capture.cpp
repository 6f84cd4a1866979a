/*
 * Copies a window's client area from the screen into a Capture, measures how much is drawn in it
 * and writes it out as a PNG. The pixels come from the screen and not from the window, so whatever
 * covers the window is captured with it. A grab that fails gives an empty Capture, which the row
 * count treats as having no content and savePng refuses.
 */
#include "host/tests/window_capture.h"

#include <wincodec.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/win32_handles.h"

namespace sorvane::host_testing {
namespace {

// Releases a COM pointer when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // A copy would release the same reference a second time.
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // For calls that return a new reference. It does not release a pointer already held, so use it
  // only while empty.
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Takes the most frequent colour as the background. In a tie the map's iteration order decides,
// and without pixels the result is 0.
std::uint32_t backgroundOf(const Capture& capture) {
  std::unordered_map<std::uint32_t, int> counts;
  for (std::uint32_t pixel : capture.pixels) ++counts[pixel];
  std::uint32_t best = 0;
  int most = -1;
  for (auto [colour, count] : counts) {
    if (count > most) {
      most = count;
      best = colour;
    }
  }
  return best;
}

std::vector<bool> contentRows(const Capture& capture) {
  std::vector<bool> rows(static_cast<std::size_t>(capture.height), false);
  if (capture.empty()) return rows;
  std::uint32_t background = backgroundOf(capture);
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      // One differing pixel is enough to mark the row, so the rest of it is skipped.
      if (capture.at(x, y) != background) {
        rows[static_cast<std::size_t>(y)] = true;
        break;
      }
    }
  }
  return rows;
}

}  // namespace

int Capture::rowsWithContent() const {
  int count = 0;
  for (bool row : contentRows(*this)) count += row ? 1 : 0;
  return count;
}

int Capture::distinctColours() const {
  std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
  return static_cast<int>(colours.size());
}

Capture captureClientArea(HWND window) {
  Capture capture;
  RECT client{};
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  if (!::GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return capture;
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  // Only what is on the screen: Wine copies nothing at all for a source
  // that reaches past its edge.
  const int screenRight = ::GetSystemMetrics(SM_XVIRTUALSCREEN) + ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int screenBottom = ::GetSystemMetrics(SM_YVIRTUALSCREEN) + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // With the screen's right edge at 1920 and the origin at 1800, a 400 wide window is cut to 120.
  // A window wholly past the edge gets zero or less and ends as an empty capture below.
  client.right = std::min<LONG>(client.right, screenRight - origin.x);
  client.bottom = std::min<LONG>(client.bottom, screenBottom - origin.y);
  if (client.right <= 0 || client.bottom <= 0) return capture;
  HDC screen = ::GetDC(nullptr);
  if (!screen) return capture;
  win::UniqueMemoryDc memory(::CreateCompatibleDC(screen));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  // The negative height makes the rows run top-down, so the first pixels in memory are the top
  // row.
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  win::UniqueBitmap bitmap(::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  bool copied = false;
  if (memory && bitmap) {
    // The old bitmap is selected back because one still selected into a DC cannot be deleted.
    // GdiFlush then finishes pending drawing before the bits are read directly.
    HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
    copied = ::BitBlt(memory.get(), 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY) != FALSE;
    ::SelectObject(memory.get(), previous);
    ::GdiFlush();
  }
  ::ReleaseDC(nullptr, screen);
  if (!copied) return capture;
  capture.width = client.right;
  capture.height = client.bottom;
  // Rows of 32-bit pixels have no padding, so width times height values can be copied in one go,
  // while the bitmap that owns them still exists.
  const auto* source = static_cast<const std::uint32_t*>(bits);
  capture.pixels.assign(source, source + static_cast<std::size_t>(capture.width) * capture.height);
  // The top byte carries no colour in this format; clearing it lets pixels be compared as plain
  // numbers.
  for (std::uint32_t& pixel : capture.pixels) pixel &= 0x00FFFFFF;
  return capture;
}

bool savePng(const Capture& capture, const std::filesystem::path& file) {
  if (capture.empty()) return false;
  // COM already started in the same mode also counts as success and needs its own CoUninitialize.
  // If the thread uses another mode the call fails, and nothing may be undone at the end.
  bool comStarted = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  bool saved = false;
  {
    // The inner scope releases these interfaces before CoUninitialize runs.
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // WritePixels takes a non-const pointer, hence the copy.
    std::vector<std::uint32_t> pixels = capture.pixels;
    // The chain stops at the first failure, so later calls never use a null interface. A 200 x 100
    // capture passes a stride of 800 and 80,000 bytes. The frame has to be committed before the
    // encoder.
    saved = SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()))) &&
            SUCCEEDED(factory->CreateStream(stream.put())) &&
            SUCCEEDED(stream->InitializeFromFilename(file.wstring().c_str(), GENERIC_WRITE)) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) &&
            SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
            SUCCEEDED(frame->SetSize(static_cast<UINT>(capture.width), static_cast<UINT>(capture.height))) &&
            SUCCEEDED(frame->SetPixelFormat(&format)) &&
            SUCCEEDED(frame->WritePixels(static_cast<UINT>(capture.height), static_cast<UINT>(capture.width) * 4,
                                         static_cast<UINT>(pixels.size() * 4),
                                         reinterpret_cast<BYTE*>(pixels.data()))) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  }
  if (comStarted) ::CoUninitialize();
  return saved;
}

}  // namespace sorvane::host_testing
