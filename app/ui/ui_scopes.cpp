/*
 * Resolves an item's scope reads. Each getter hands one UiScopes member pointer to a shared
 * template, which finds the UiScopes through the item's QML context and reads that member anew on
 * each call.
 */
#include "app/ui/ui_scopes.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QString>
#include <QtDebug>

namespace sorvane {

// The item is also the parent, so this lookup is destroyed with it and the raw pointer does not
// outlive its target.
AppScopeLookup::AppScopeLookup(QObject* item) : QObject(item), item_(item) {}

template <class Adapter>
Adapter* AppScopeLookup::lookUp(Adapter* UiScopes::*scope, const char* scopeName) const {
  QQmlContext* context = qmlContext(item_);
  // contextProperty also searches parent contexts, so the one set at the root is found from nested
  // components.
  auto* scopes = context
                     ? qobject_cast<UiScopes*>(context->contextProperty(UiScopes::kContextProperty).value<QObject*>())
                     : nullptr;
  Adapter* adapter = scopes ? scopes->*scope : nullptr;
  if (adapter) return adapter;
  QString message = QStringLiteral("No %1 above %2").arg(QLatin1String(scopeName), item_->metaObject()->className());
  if (QQmlEngine* engine = qmlEngine(item_)) {
    // The exception is raised in the calling QML once this returns, so C++ callers still get null.
    engine->throwError(QJSValue::ReferenceError, message);
  } else {
    qCritical().noquote() << message;
  }
  return nullptr;
}

UiSettings* AppScopeLookup::settings() const { return lookUp(&UiScopes::settings, "SettingsScope"); }
UiServices* AppScopeLookup::services() const { return lookUp(&UiScopes::services, "ServicesScope"); }
UiAccount* AppScopeLookup::account() const { return lookUp(&UiScopes::account, "AccountScope"); }
UiUpdate* AppScopeLookup::update() const { return lookUp(&UiScopes::update, "UpdateScope"); }
UiHistory* AppScopeLookup::history() const { return lookUp(&UiScopes::history, "HistoryScope"); }
UiWriting* AppScopeLookup::writing() const { return lookUp(&UiScopes::writing, "WritingScope"); }
UiCreate* AppScopeLookup::create() const { return lookUp(&UiScopes::create, "CreateScope"); }
UiDesktop* AppScopeLookup::desktop() const { return lookUp(&UiScopes::desktop, "DesktopScope"); }

}  // namespace sorvane
