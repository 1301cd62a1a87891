// Account data held in memory for the app stores' unit tests: writes answer at once and fail
// while `failing` is set or for the types listed in `failingTypes`.
#pragma once

#include "features/apps/installed_apps.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

namespace hvtest {

class MemoryAccountData : public hv::apps::AccountDataPort {
public:
  QHash<QString, QJsonObject> data;
  bool failing = false;
  QStringList failingTypes;
  int writes = 0;
  QStringList written; // the types written, in order
  QJsonObject getAccountData(const QString &type) const override { return data.value(type); }
  void setAccountData(const QString &type, const QJsonObject &content, std::function<void(bool)> done) override {
    ++writes;
    written << type;
    const bool ok = !failing && !failingTypes.contains(type);
    if (ok)
      data.insert(type, content);
    done(ok);
  }
  QString userId() const override { return QStringLiteral("@me:hs"); }
};

} // namespace hvtest
