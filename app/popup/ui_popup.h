#pragma once

// The popup card's QML face: the popup controller's opening, its writing
// state and sign-in, the few settings the card reads, and the calls the
// card makes (the controller's operations, the host's "show" and "resize",
// the clipboard). Every property shares one `changed` signal, emitted
// whenever the controller or the settings notify; enumerations cross as
// their member names. No rule of the controller is repeated here. Loop
// (GUI) thread only; destroy it before the controller.

#include <QtQml/qqml.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "base/notifier.h"

namespace sorvane {

class PopupController;

class UiPopup final : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // The opening: none while the card is hidden.
  Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY changed)
  // A number: exact far beyond any count of openings.
  Q_PROPERTY(double openCount READ openCount NOTIFY changed)
  Q_PROPERTY(QString requestStatus READ requestStatus NOTIFY changed)
  Q_PROPERTY(QString appName READ appName NOTIFY changed)
  Q_PROPERTY(bool selection READ selection NOTIFY changed)
  Q_PROPERTY(bool viaShortcut READ viaShortcut NOTIFY changed)
  Q_PROPERTY(bool review READ review NOTIFY changed)
  Q_PROPERTY(bool accepting READ accepting NOTIFY changed)
  // Why the last Accept failed; empty when it did not.
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString action READ action NOTIFY changed)
  Q_PROPERTY(bool canAccept READ canAccept NOTIFY changed)
  Q_PROPERTY(bool unchanged READ unchanged NOTIFY changed)

  Q_PROPERTY(QString accountStatus READ accountStatus NOTIFY changed)
  // What the account state has to say about the sign-in, if anything.
  Q_PROPERTY(QString signInNotice READ signInNotice NOTIFY changed)

  Q_PROPERTY(QString writingStatus READ writingStatus NOTIFY changed)
  Q_PROPERTY(QString tone READ tone NOTIFY changed)
  Q_PROPERTY(QString inputText READ inputText NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(QString result READ result NOTIFY changed)
  Q_PROPERTY(QStringList replies READ replies NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString errorKind READ errorKind NOTIFY changed)
  Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY changed)
  // The progress text of `action` with the tone and the language.
  Q_PROPERTY(QString workingText READ workingText NOTIFY changed)

  Q_PROPERTY(int themeMode READ themeMode NOTIFY changed)
  Q_PROPERTY(int accentArgb READ accentArgb NOTIFY changed)
  Q_PROPERTY(QString shortcutLabel READ shortcutLabel NOTIFY changed)
  Q_PROPERTY(QString translateLanguage READ translateLanguage NOTIFY changed)
  // The languages the card offers: the 27 of the catalogue, then the
  // setting when it is not one of them.
  Q_PROPERTY(QStringList languages READ languages NOTIFY changed)

  // Tool chips, each {name, shortLabel, description}.
  Q_PROPERTY(QVariantList firstRowTools READ firstRowTools CONSTANT)
  Q_PROPERTY(QVariantList secondRowTools READ secondRowTools CONSTANT)
  // Each {name, label}.
  Q_PROPERTY(QVariantList tones READ tones CONSTANT)

 public:
  explicit UiPopup(PopupController& controller);
  ~UiPopup() override;

  bool hasRequest() const;
  double openCount() const;
  QString requestStatus() const;
  QString appName() const;
  bool selection() const;
  bool viaShortcut() const;
  bool review() const;
  bool accepting() const;
  QString message() const;
  QString action() const;
  bool canAccept() const;
  bool unchanged() const;
  QString accountStatus() const;
  QString signInNotice() const;
  QString writingStatus() const;
  QString tone() const;
  QString inputText() const;
  bool hasResult() const;
  QString result() const;
  QStringList replies() const;
  QString error() const;
  QString errorKind() const;
  QString blockedReason() const;
  QString workingText() const;
  int themeMode() const;
  int accentArgb() const;
  QString shortcutLabel() const;
  QString translateLanguage() const;
  QStringList languages() const;
  QVariantList firstRowTools() const;
  QVariantList secondRowTools() const;
  QVariantList tones() const;

  // Empty texts stand for "not given"; an unknown tool or tone does nothing.
  Q_INVOKABLE void run(const QString& tool, const QString& about = {}, const QString& language = {},
                       const QString& tone = {});
  Q_INVOKABLE void retry();
  Q_INVOKABLE void accept();
  // Puts `text` on the clipboard and tells the controller.
  Q_INVOKABLE void copy(const QString& text);
  Q_INVOKABLE void dismiss();
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void openInTolvik();
  // The host's window: shown at `height` logical pixels, or resized to it.
  Q_INVOKABLE void show(double height, bool dark);
  Q_INVOKABLE void resize(double height);

 Q_SIGNALS:
  void changed();

 private:
  PopupController& controller_;
  Subscription controllerChanges_;
  Subscription settingsChanges_;
};

}  // namespace sorvane
