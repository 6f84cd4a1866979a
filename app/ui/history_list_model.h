#pragma once

// The History page's list: the entries that match the search, at most the
// number shown, each preceded by a day heading where its day differs from
// the entry before. A change of the history, the search or the number
// shown updates only the rows that changed, so the cards that stay keep
// their state (expanded or not). Loop (GUI) thread only.

#include <QtQml/qqml.h>

#include <QAbstractListModel>
#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <vector>

#include "app/ui/ui_adapters.h"

namespace sorvane {

class HistoryEntry;

// "Today", "Yesterday", else e.g. "Tue, Mar 4", with ", 2024" when the
// year is not the year of `today`.
QString historyDayLabel(const QDate& day, const QDate& today);
// "9:05 AM", "12:30 PM": 12-hour clock, no leading zero.
QString historyTimeLabel(const QTime& time);

class HistoryListModel : public QAbstractListModel {
  Q_OBJECT
  QML_NAMED_ELEMENT(HistoryList)
  // The history scope's adapter (a UiHistory); QML hands it over as an
  // object.
  Q_PROPERTY(QObject* history READ history WRITE setHistory NOTIFY historyChanged)
  // The search text; changing it shows the first page again.
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // How many matching entries may be shown; starts at one page.
  Q_PROPERTY(int shown READ shown WRITE setShown NOTIFY countsChanged)
  Q_PROPERTY(int pageSize READ pageSize CONSTANT)
  // All entries, the matching ones, and the matching ones on screen.
  Q_PROPERTY(int total READ total NOTIFY countsChanged)
  Q_PROPERTY(int matching READ matching NOTIFY countsChanged)
  Q_PROPERTY(int showing READ showing NOTIFY countsChanged)
  // The date that counts as today; unset, the current date.
  Q_PROPERTY(QDate today READ today WRITE setToday NOTIFY todayChanged)

 public:
  enum Role {
    keyRole = Qt::UserRole + 1,
    kindRole,  // "day" or "entry"
    dayLabelRole,
    entryIdRole,
    actionRole,     // the tool's member name
    isCreateRole,   // a create tool
    toolTagRole,    // "Tone: Friendly" for a tone change, else the tool's short label
    appTagRole,     // the app's name, else "Create" or "Write"
    timeLabelRole,  // "9:05 AM"
    outcomeLabelRole,
    originalRole,
    resultRole,
  };
  Q_ENUM(Role)

  static constexpr int kPageSize = 10;

  explicit HistoryListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QObject* history() const { return history_; }
  void setHistory(QObject* history);
  QString query() const { return query_; }
  void setQuery(const QString& query);
  int shown() const { return shown_; }
  void setShown(int shown);
  int pageSize() const { return kPageSize; }
  int total() const { return total_; }
  int matching() const { return matching_; }
  int showing() const { return showing_; }
  QDate today() const { return today_; }
  void setToday(const QDate& today);

  // One more page.
  Q_INVOKABLE void showMore();
  // Puts the entry's result on the clipboard; false when it is gone.
  Q_INVOKABLE bool copyResult(const QString& id) const;

 Q_SIGNALS:
  void historyChanged();
  void queryChanged();
  void countsChanged();
  void todayChanged();

 private:
  struct Row {
    QString key;
    bool isDay = false;
    QString dayLabel;
    QString entryId;
    QString action;
    bool isCreate = false;
    QString toolTag;
    QString appTag;
    QString timeLabel;
    QString outcomeLabel;
    QString original;
    QString result;

    friend bool operator==(const Row&, const Row&) = default;
  };

  void rebuild();
  std::vector<Row> freshRows(const std::vector<HistoryEntry>& matches) const;
  void applyRows(std::vector<Row> fresh);

  QPointer<UiHistory> history_;
  QMetaObject::Connection historyConnection_;
  QString query_;
  int shown_ = kPageSize;
  int total_ = 0;
  int matching_ = 0;
  int showing_ = 0;
  QDate today_;
  std::vector<Row> rows_;
};

}  // namespace sorvane
