// One row of a list model as a name → value map (what QML's `get(row)` hands to views).
#pragma once

#include <QAbstractItemModel>
#include <QVariantMap>

namespace hv {

inline QVariantMap modelRowToMap(const QAbstractItemModel &model, int row) {
  QVariantMap out;
  if (row < 0 || row >= model.rowCount())
    return out;
  const QModelIndex at = model.index(row, 0);
  const auto names = model.roleNames();
  for (auto it = names.begin(); it != names.end(); ++it)
    out.insert(QString::fromLatin1(it.value()), model.data(at, it.key()));
  return out;
}

} // namespace hv
