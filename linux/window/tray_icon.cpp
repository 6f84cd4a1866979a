/*
 * Shows the program in the desktop's tray and reports what the user picks there. Menu items,
 * clicks on the icon and clicks on a notification all end in the one onAction callback. Clicks on
 * the icon go through handleActivation, which triggers the menu's open item, so both take the same
 * path. The menu owns the three actions, and the icon only points at the menu.
 */
#include "linux/window/tray_icon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <exception>
#include <utility>

#include "base/task.h"

namespace sorvane {

namespace {

constexpr char kTip[] = "Sorvane";

QIcon drawnIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x3f, 0x51, 0xb5));
  painter.setPen(Qt::NoPen);
  // The square leaves 4 pixels on each side: 4 + 56 + 4 = 64.
  painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(38);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("S"));
  return QIcon(pixmap);
}

}  // namespace

QIcon sorvaneIcon() {
  QIcon icon(QStringLiteral(":/sorvane/sorvane.ico"));
  // A QIcon made from a missing file is not reliably null, so its list of sizes is checked.
  if (icon.availableSizes().isEmpty()) return drawnIcon();
  return icon;
}

TrayIcon::TrayIcon(std::function<void(TrayAction)> onAction)
    : onAction_(std::move(onAction)), menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
  // Builds one handler per action. Exceptions stop here because Qt does not support throwing out
  // of a slot.
  auto report = [this](TrayAction action) {
    return [this, action] {
      try {
        if (onAction_) onAction_(action);
      } catch (...) {
        reportUnhandledTaskFailure(std::current_exception());
      }
    };
  };
  open_ = menu_->addAction(QStringLiteral("Open Sorvane"));
  settings_ = menu_->addAction(QStringLiteral("Settings"));
  menu_->addSeparator();
  quit_ = menu_->addAction(QStringLiteral("Quit Sorvane"));
  menu_->setDefaultAction(open_);
  QObject::connect(open_, &QAction::triggered, menu_.get(), report(TrayAction::open));
  QObject::connect(settings_, &QAction::triggered, menu_.get(), report(TrayAction::settings));
  QObject::connect(quit_, &QAction::triggered, menu_.get(), report(TrayAction::quit));

  icon_->setIcon(sorvaneIcon());
  icon_->setToolTip(QString::fromUtf8(kTip));
  icon_->setContextMenu(menu_.get());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, menu_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) { handleActivation(reason); });
  QObject::connect(icon_.get(), &QSystemTrayIcon::messageClicked, menu_.get(), report(TrayAction::open));
  // Qt adds the icon when a tray appears later, and again after the tray
  // restarts.
  icon_->show();
}

TrayIcon::~TrayIcon() {
  // The icon goes before the menu: setContextMenu() does not take ownership, so the icon would be
  // left with a dangling pointer.
  icon_->hide();
  icon_.reset();
  menu_.reset();
}

// isVisible() alone does not tell whether the desktop has a tray, so that is asked separately.
bool TrayIcon::added() const { return QSystemTrayIcon::isSystemTrayAvailable() && icon_->isVisible(); }

QAction& TrayIcon::action(TrayAction action) {
  switch (action) {
    case TrayAction::open:
      return *open_;
    case TrayAction::settings:
      return *settings_;
    case TrayAction::quit:
      break;
  }
  return *quit_;
}

void TrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) open_->trigger();
}

bool TrayIcon::showBalloon(const QString& title, const QString& text) {
  ++balloonsRequested_;
  if (!added() || !QSystemTrayIcon::supportsMessages()) return false;
  icon_->showMessage(title, text, icon_->icon());
  return true;
}

}  // namespace sorvane
