/*
 * Gives QML the C++ scheme as a map from role name to colour, and tracks whether the desktop
 * palette is dark. buildScheme walks kColorRoles, so a role added to that table reaches QML
 * without a change here, and then adds the derived colours. The event filter re-reads the palette
 * when the application's palette changes, and a signal goes out only when the light or dark
 * verdict flips.
 */
#include "app/theme/ui_theme_colors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <cstdint>
#include <map>
#include <utility>

#include "app/theme/color_scheme.h"
#include "app/theme/theme_colors.h"

namespace sorvane {

namespace {

// fromRgba keeps the alpha byte, which QColor's plain QRgb constructor ignores; the divider and
// the card shadow depend on it.
QColor colorOf(std::uint32_t argb) { return QColor::fromRgba(argb); }

// Step 5 of the theme: the divider is the outline variant, lighter in dark.
std::uint32_t dividerOf(const theme::ColorScheme& scheme) {
  double opacity = scheme.dark ? 0.5 : 0.7;
  // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, an alpha of 0x80. It replaces the
  // alpha the role had.
  auto alpha = static_cast<std::uint32_t>(opacity * 255.0 + 0.5);
  return (scheme.outlineVariant & 0x00FFFFFFu) | (alpha << 24);
}

std::uint32_t cardShadowOf(const theme::ColorScheme& scheme) {
  std::uint32_t mixed = theme::mixArgb(scheme.primary, scheme.dark ? 0xFFFFFFFFu : 0xFF000000u, 0.6);
  return (mixed & 0x00FFFFFFu) | (static_cast<std::uint32_t>(0.3 * 255.0 + 0.5) << 24);
}

QVariantMap buildScheme(std::uint32_t accent, bool dark) {
  theme::ColorScheme scheme = theme::themeSchemeFor(accent, dark);
  QVariantMap map;
  for (const theme::ColorRoleEntry& role : theme::kColorRoles) {
    map.insert(QString::fromUtf8(role.name.data(), static_cast<qsizetype>(role.name.size())),
               colorOf(scheme.*role.member));
  }
  map.insert(QStringLiteral("frame"), colorOf(theme::frameColor(scheme)));
  map.insert(QStringLiteral("divider"), colorOf(dividerOf(scheme)));
  map.insert(QStringLiteral("cardShadow"), colorOf(cardShadowOf(scheme)));
  map.insert(QStringLiteral("dark"), dark);
  return map;
}

}  // namespace

ThemeColors::ThemeColors(QObject* parent) : QObject(parent) {
  readSystemPalette();
  if (qGuiApp) qGuiApp->installEventFilter(this);
}

bool ThemeColors::eventFilter(QObject* watched, QEvent* e) {
  // A filter on the application object sees the events of other objects too, hence the check on
  // `watched`.
  if (watched == qGuiApp && e->type() == QEvent::ApplicationPaletteChange) readSystemPalette();
  return QObject::eventFilter(watched, e);
}

void ThemeColors::readSystemPalette() {
  bool dark = false;
  if (qGuiApp) {
    QPalette palette = QGuiApplication::palette();
    // Judges by contrast rather than by a system flag: a window darker than its text is dark, and
    // equal lightness counts as light.
    dark = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
  }
  if (dark == systemDark_) return;
  systemDark_ = dark;
  Q_EMIT systemDarkChanged();
}

QVariantMap ThemeColors::scheme(int accentArgb, bool dark) const {
  // Main thread only, like every QML call; the cache is never emptied.
  static std::map<std::pair<std::uint32_t, bool>, QVariantMap> cache;
  // QML passes the colour as a signed int, so -1 becomes 0xFFFFFFFF. Forcing the alpha lets
  // 0x00336699 and 0xFF336699 share one cache entry.
  auto key = std::make_pair(static_cast<std::uint32_t>(accentArgb) | 0xFF000000u, dark);
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(key, buildScheme(key.first, dark)).first;
  return found->second;
}

QColor ThemeColors::mix(const QColor& from, const QColor& toward, double amount) const {
  return colorOf(theme::mixArgb(from.rgba(), toward.rgba(), amount));
}

int ThemeColors::argb(const QColor& color) const { return static_cast<int>(color.rgba()); }

}  // namespace sorvane
