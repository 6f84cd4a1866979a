#pragma once

// The root of the screen tree: the adapters of the settings, services and
// controllers, the scopes holding them, and the QML root item built inside
// those scopes (theme, title bar, onboarding or shell).

#include <QQuickItem>
#include <QString>
#include <memory>

#include "app/ui/ui_scopes.h"

class QQmlContext;
class QQmlEngine;

namespace sorvane {

class AccountController;
class AppSettings;
class CreateController;
class DesktopController;
class HistoryController;
class UpdateController;
class WritingController;
struct AppServices;

// What the scopes hand out; each must outlive the UiRoot built over it.
struct UiSources {
  AppSettings& settings;
  AppServices& services;
  AccountController& account;
  UpdateController& update;
  HistoryController& history;
  WritingController& writing;
  CreateController& create;
  DesktopController& desktop;
};

// Where the compiled-in screens live.
inline constexpr char kQmlModuleBase[] = "qrc:/qt/qml/Sorvane/";

class UiRoot {
 public:
  // Makes the app's QML types and files known to `engine`; repeating it is
  // harmless.
  static void prepareEngine(QQmlEngine& engine);

  // Builds the tree; a QML error is a std::runtime_error with its text.
  // `engine` must outlive this root.
  UiRoot(QQmlEngine& engine, const UiSources& sources);
  UiRoot(const UiRoot&) = delete;
  UiRoot& operator=(const UiRoot&) = delete;
  // The screens go first, then the context that held the scopes, then the
  // adapters, so nothing below the root sees a scope vanish.
  ~UiRoot();

  QQuickItem& item() { return *item_; }
  UiScopes& scopes() { return scopes_; }

 private:
  UiSettings settings_;
  UiServices services_;
  UiAccount account_;
  UiUpdate update_;
  UiHistory history_;
  UiWriting writing_;
  UiCreate create_;
  UiDesktop desktop_;
  UiScopes scopes_;
  std::unique_ptr<QQmlContext> context_;
  std::unique_ptr<QQuickItem> item_;
};

}  // namespace sorvane
