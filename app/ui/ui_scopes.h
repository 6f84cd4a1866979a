#pragma once

// The scopes through which screens find the settings, the services and the
// controllers. The root sets one UiScopes on the context its tree is built
// in; every item below reads them with the attached type, e.g.
// `AppScope.account.status`. A lookup with no scopes above the item, or of
// a scope the root did not fill, throws a QML error naming it, so a screen
// used outside the root fails where it is used.

#include <QtQml/qqml.h>

#include <QObject>
#include <QPointer>

#include "app/ui/settings_adapter.h"
#include "app/ui/ui_adapters.h"

namespace sorvane {

class UiScopes final : public QObject {
  Q_OBJECT
 public:
  // The context property the root sets; the name is the lookup's contract.
  static constexpr char kContextProperty[] = "sorvaneScopes";

  UiSettings* settings = nullptr;
  UiServices* services = nullptr;
  UiAccount* account = nullptr;
  UiUpdate* update = nullptr;
  UiHistory* history = nullptr;
  UiWriting* writing = nullptr;
  UiCreate* create = nullptr;
  UiDesktop* desktop = nullptr;
};

// The attached object behind `AppScope.<scope>`. The adapters re-emit their
// objects' changes, so a binding that reads a scope's property updates
// whenever that object notifies.
class AppScopeLookup final : public QObject {
  Q_OBJECT
  Q_PROPERTY(sorvane::UiSettings* settings READ settings CONSTANT)
  Q_PROPERTY(sorvane::UiServices* services READ services CONSTANT)
  Q_PROPERTY(sorvane::UiAccount* account READ account CONSTANT)
  Q_PROPERTY(sorvane::UiUpdate* update READ update CONSTANT)
  Q_PROPERTY(sorvane::UiHistory* history READ history CONSTANT)
  Q_PROPERTY(sorvane::UiWriting* writing READ writing CONSTANT)
  Q_PROPERTY(sorvane::UiCreate* create READ create CONSTANT)
  Q_PROPERTY(sorvane::UiDesktop* desktop READ desktop CONSTANT)
 public:
  explicit AppScopeLookup(QObject* item);

  UiSettings* settings() const;
  UiServices* services() const;
  UiAccount* account() const;
  UiUpdate* update() const;
  UiHistory* history() const;
  UiWriting* writing() const;
  UiCreate* create() const;
  UiDesktop* desktop() const;

 private:
  template <class Adapter>
  Adapter* lookUp(Adapter* UiScopes::*scope, const char* scopeName) const;

  QObject* item_;
};

class AppScope : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AppScope only offers attached lookups")
  QML_ATTACHED(sorvane::AppScopeLookup)
 public:
  static AppScopeLookup* qmlAttachedProperties(QObject* item) { return new AppScopeLookup(item); }
};

}  // namespace sorvane
