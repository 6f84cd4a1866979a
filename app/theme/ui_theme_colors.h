#pragma once

// The theme's colours for QML, straight from the C++ scheme so that the
// screens never recompute a colour: every role of the app's scheme for an
// accent colour and brightness, plus the frame and divider colours.

#include <QtQml/qqml.h>

#include <QColor>
#include <QObject>
#include <QVariantMap>

namespace sorvane {

class ThemeColors : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Whether the desktop's own palette is dark: what the `system` theme mode
  // follows.
  Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
 public:
  explicit ThemeColors(QObject* parent = nullptr);

  bool systemDark() const { return systemDark_; }

  // Role name (as in the scheme: "primary", "onSurfaceVariant", ...) to
  // colour, plus "frame", "divider" and "cardShadow". Built once per accent
  // and brightness and kept for the life of the process.
  Q_INVOKABLE QVariantMap scheme(int accentArgb, bool dark) const;
  // `from` moved `amount` toward `toward`, channel by channel.
  Q_INVOKABLE QColor mix(const QColor& from, const QColor& toward, double amount) const;
  // ARGB as a signed 32-bit number, for the host's title bar.
  Q_INVOKABLE int argb(const QColor& color) const;

 Q_SIGNALS:
  void systemDarkChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void readSystemPalette();
  bool systemDark_ = false;
};

}  // namespace sorvane
