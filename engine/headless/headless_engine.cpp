/*
 * Runs an entry point and draws one line of text in a child window, reporting each frame to
 * whoever waits for it. The controller builds the engine first and then the view, which attaches
 * itself to the engine and schedules its first frame through the loop. A frame is drawn into a
 * bitmap, stored, and copied to the window on WM_PAINT; the engine then runs the callbacks waiting
 * for a frame. Keys travel from the view through the engine to the surface, and messages of the
 * top-level window become lifecycle reports.
 */
#include "engine/headless/headless_engine.h"

#include <shellscalingapi.h>

#include <exception>
#include <utility>

#include "base/task.h"
#include "base/utf.h"
#include "base/win32_loop.h"

namespace sorvane {

namespace {

constexpr wchar_t kViewClassName[] = L"Sorvane.HeadlessView";
constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

// Failure is returned, not thrown: the view then stays without a window, and its controller drops
// it.
bool registerViewClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewClassName;
    return ::RegisterClassExW(&wc) != 0;
  }();
  return registered;
}

// Keeps a GDI selection only for the scope that draws with it.
class ScopedSelection {
 public:
  // A null object selects nothing and leaves previous_ null, so the destructor has nothing to
  // restore. That is the case for a view that has no font yet.
  ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? ::SelectObject(dc, object) : nullptr) {}
  ~ScopedSelection() {
    if (previous_) ::SelectObject(dc_, previous_);
  }
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// Each callback is guarded on its own, so one that throws does not keep the next ones from
// running.
template <class F>
void runGuarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
  }
}

}  // namespace

UINT dpiForMonitor(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor && SUCCEEDED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0) return x;
  return kDefaultDpi;
}

// ---------------------------------------------------------------- engine

HeadlessEngine::HeadlessEngine(EventLoop& loop, const EngineProject& project, EntryPoint entry)
    : runner_(loop, project.entryPointArguments, &surface_), entryPoint_(project.entryPoint) {
  // Started in the constructor's body, when the surface, the callback list and the view pointer
  // are all initialised.
  runner_.run(std::move(entry));
}

HeadlessEngine::~HeadlessEngine() = default;

// Callbacks add up rather than replace each other, and an empty one is ignored.
void HeadlessEngine::setNextFrameCallback(std::function<void()> callback) {
  if (callback) nextFrame_.push_back(std::move(callback));
}

void HeadlessEngine::frameDrawn() {
  // The list is emptied before the calls, so a callback that registers another one does not change
  // the vector being walked; the new one waits for the following frame.
  for (auto& callback : std::exchange(nextFrame_, {})) runGuarded(callback);
}

void HeadlessEngine::keyPressed(UINT virtualKey, bool control) {
  ViewKeyPress press;
  press.control = control;
  // Other keys are emitted too, with press.key left at its default.
  if (virtualKey == VK_RETURN) press.key = ViewKeyPress::Key::enter;
  if (virtualKey == VK_ESCAPE) press.key = ViewKeyPress::Key::escape;
  surface_.keyPresses().emit(press);
}

void HeadlessEngine::reloadSystemFonts() {
  if (!view_) return;
  view_->rebuildFont();
  view_->scheduleFrame();
}

std::optional<LRESULT> HeadlessEngine::handleTopLevelWindowProc(HWND, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_ACTIVATE:
      // Only the low word holds the activation state; the high word tells whether the window is
      // minimised, so comparing the whole wparam would miss a minimised window losing activation.
      runner_.reportLifecycle(LOWORD(wparam) == WA_INACTIVE ? EngineLifecycle::inactive : EngineLifecycle::resumed);
      break;
    case WM_SHOWWINDOW:
      // Being shown reports nothing by itself; resumed comes with the activation.
      if (!wparam) runner_.reportLifecycle(EngineLifecycle::hidden);
      break;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) runner_.reportLifecycle(EngineLifecycle::hidden);
      break;
    default:
      break;
  }
  // No result means the message was not handled here, so the host still processes it.
  return std::nullopt;
}

// ---------------------------------------------------------------- view

HeadlessView::HeadlessView(HeadlessEngine& engine, EventLoop& loop, int width, int height)
    : engine_(engine), loop_(loop) {
  if (!registerViewClass()) return;
  window_.reset(::CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr));
  if (!window_) return;
  ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(window_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HeadlessView::windowProc));
  // Reached only with a window, so the engine is never attached to a view that failed to create
  // one.
  engine_.attach(this);
  rebuildFont();
  scheduleFrame();
}

HeadlessView::~HeadlessView() {
  engine_.attach(nullptr);
  // The window is destroyed after this body, with the members. Clearing the pointer sends its last
  // messages to DefWindowProcW instead of a view whose font and frame are already gone.
  if (window_) ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

LRESULT CALLBACK HeadlessView::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<HeadlessView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  try {
    return self->handleMessage(window, message, wparam, lparam);
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT HeadlessView::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint validates the update region even when present() has no frame to copy; without
      // it Windows would keep sending WM_PAINT.
      if (HDC dc = ::BeginPaint(window, &paint)) {
        present(dc);
        ::EndPaint(window, &paint);
      }
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // every frame covers the whole window
    case WM_SIZE:
      scheduleFrame();
      return 0;
    case WM_DPICHANGED_AFTERPARENT:
      rebuildFont();
      scheduleFrame();
      return 0;
    case WM_KEYDOWN:
      engine_.keyPressed(static_cast<UINT>(wparam), ::GetKeyState(VK_CONTROL) < 0);
      return 0;
    case WM_NCDESTROY:
      // Destroyed with its parent: the handle is dead, never to be closed again.
      window_.release();
      return ::DefWindowProcW(window, message, wparam, lparam);
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// Several changes in one turn of the loop give one frame.
void HeadlessView::scheduleFrame() {
  if (framePending_ || !window_) return;
  framePending_ = true;
  // The view may be destroyed before the loop gets here. The callback does not own alive_, so the
  // weak pointer has then expired and `this` is not touched.
  loop_.post([weak = std::weak_ptr<bool>(alive_), this] {
    if (weak.expired()) return;
    // Cleared before drawing, so a change made during the frame schedules another one.
    framePending_ = false;
    drawFrame();
  });
}

void HeadlessView::rebuildFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  UINT dpi = window_ ? ::GetDpiForWindow(window_.get()) : 0;
  if (dpi == 0) dpi = kDefaultDpi;
  LOGFONTW font{};
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font = metrics.lfMessageFont;
    UINT systemDpi = ::GetDpiForSystem();
    // The metrics are scaled for the system DPI, so the height is converted to the window's: -12
    // at a system DPI of 96 becomes -18 on a window at 144.
    if (systemDpi != 0) font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi));
  } else {
    // Nine points at 72 points to the inch: at 96 DPI this gives -12. A negative height asks for
    // the character height, not the cell height.
    font.lfHeight = -::MulDiv(9, static_cast<int>(dpi), 72);
    font.lfWeight = FW_NORMAL;
  }
  win::UniqueFont created(::CreateFontIndirectW(&font));
  // Keeps drawing with the old font when a new one cannot be made.
  if (created) font_ = std::move(created);
}

// Frames are drawn into a bitmap first, so that a frame exists before the
// window is ever shown or painted.
void HeadlessView::drawFrame() {
  if (!window_) return;
  RECT client{};
  ::GetClientRect(window_.get(), &client);
  // An empty client area still gets a bitmap of at least 1 × 1, since a DIB section cannot have a
  // zero size.
  LONG width = client.right > 0 ? client.right : 1;
  LONG height = client.bottom > 0 ? client.bottom : 1;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  win::UniqueBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  win::UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  if (bitmap && dc) {
    // The selections end with this block, in reverse order. The bitmap must be out of this DC
    // before present() selects it into another, as a bitmap can be in only one DC at a time.
    ScopedSelection selectBitmap(dc.get(), bitmap.get());
    RECT all{0, 0, width, height};
    ::FillRect(dc.get(), &all, ::GetSysColorBrush(COLOR_WINDOW));
    ScopedSelection selectFont(dc.get(), font_.get());
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), ::GetSysColor(COLOR_WINDOWTEXT));
    std::wstring line = L"Sorvane: the app module runs here (entry point \"" + widen(engine_.entryPoint()) +
                        L"\", headless UI engine).";
    RECT text = all;
    ::InflateRect(&text, -8, -8);
    ::DrawTextW(dc.get(), line.c_str(), static_cast<int>(line.size()), &text,
                DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  // A frame that could not be drawn keeps the previous one on screen and
  // still counts, so that a window waiting for its first frame is shown.
  if (bitmap && dc) {
    ::GdiFlush();
    frame_ = std::move(bitmap);
    frameSize_ = {width, height};
  }
  ::InvalidateRect(window_.get(), nullptr, FALSE);
  // Comes last, so the callbacks find the new frame already stored and the repaint requested.
  engine_.frameDrawn();
}

void HeadlessView::present(HDC target) const {
  if (!frame_) return;
  win::UniqueMemoryDc source(::CreateCompatibleDC(target));
  if (!source) return;
  // Copied without scaling: after a resize the old frame keeps its size until the frame scheduled
  // by WM_SIZE replaces it.
  ScopedSelection select(source.get(), frame_.get());
  ::BitBlt(target, 0, 0, frameSize_.cx, frameSize_.cy, source.get(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------- controller

HeadlessViewController::HeadlessViewController(int width, int height, const EngineProject& project,
                                               const EntryPointLookup& lookup) {
  EventLoop* loop = EventLoop::currentOrNull();
  if (!loop || !lookup) return;
  // The lookup gives an empty function for an unknown name; engine_ then stays null, which tells
  // the caller that nothing runs.
  EntryPoint entry = lookup(project.entryPoint);
  if (!entry) return;
  engine_ = std::make_unique<HeadlessEngine>(*loop, project, std::move(entry));
  auto view = std::make_unique<HeadlessView>(*engine_, *loop, width, height);
  // A view without a window is destroyed here while the engine stays, so callers must check both.
  if (view->nativeWindow()) view_ = std::move(view);
}

HeadlessViewController::~HeadlessViewController() {
  // The view's destructor detaches itself through its reference to the engine, so the engine must
  // still exist.
  view_.reset();
  engine_.reset();
}

// ---------------------------------------------------------------- host interface

namespace {

// Adapts a controller to the host's interface by forwarding each call. It uses engine() and view()
// without checks and relies on createHeadlessEngineView having refused a controller that lacks
// either.
class HeadlessEngineView final : public EngineView {
 public:
  explicit HeadlessEngineView(std::unique_ptr<HeadlessViewController> controller)
      : controller_(std::move(controller)) {}

  BinaryMessenger& messenger() override { return controller_->engine()->messenger(); }
  bool isModuleRunning() const override { return controller_->engine()->isModuleRunning(); }
  HWND nativeWindow() const override { return controller_->view()->nativeWindow(); }
  void setNextFrameCallback(std::function<void()> callback) override {
    controller_->engine()->setNextFrameCallback(std::move(callback));
  }
  void forceRedraw() override { controller_->view()->forceRedraw(); }
  void reloadSystemFonts() override { controller_->engine()->reloadSystemFonts(); }
  std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    return controller_->engine()->handleTopLevelWindowProc(window, message, wparam, lparam);
  }
  // Frames go to a bitmap even while the window is hidden, so the host can wait for the first
  // frame before showing it.
  bool drawsOnlyWhenShown() const override { return false; }

 private:
  std::unique_ptr<HeadlessViewController> controller_;
};

}  // namespace

std::unique_ptr<EngineView> createHeadlessEngineView(HWND parent, int width, int height, const EngineProject& project,
                                                     const EntryPointLookup& lookup) {
  auto controller = std::make_unique<HeadlessViewController>(width, height, project, lookup);
  if (!controller->engine() || !controller->view()) return nullptr;
  // Moves the view out from under the message-only parent; with a null parent it stays there,
  // still drawing frames.
  if (parent) ::SetParent(controller->view()->nativeWindow(), parent);
  return std::make_unique<HeadlessEngineView>(std::move(controller));
}

WindowsEngine headlessWindowsEngine() {
  return {&createHeadlessEngineView, [](Win32Loop& loop) { return loop.run(); }};
}

}  // namespace sorvane
