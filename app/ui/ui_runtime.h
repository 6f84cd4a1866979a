#pragma once

// What the screens ask of the running system beyond the app's own state.

#include <QtQml/qqml.h>

#include <QObject>
#include <QString>

namespace sorvane {

class UiRuntime : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Whether the system asks for reduced motion. Qt has no portable query
  // for it, so the embedding sets it; SORVANE_REDUCED_MOTION=1 starts it on.
  Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
 public:
  explicit UiRuntime(QObject* parent = nullptr);

  bool reducedMotion() const { return reducedMotion_; }
  void setReducedMotion(bool value);

  // Whether a compiled-in screen exists, so that the shell can show a
  // placeholder for one that has not been written yet.
  Q_INVOKABLE bool hasFile(const QString& url) const;

  // The system clipboard as plain text.
  Q_INVOKABLE void copyText(const QString& text) const;
  Q_INVOKABLE QString clipboardText() const;

 Q_SIGNALS:
  void reducedMotionChanged();

 private:
  bool reducedMotion_ = false;
};

}  // namespace sorvane
