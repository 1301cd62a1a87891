// A list model's row as a map of every role by its name, for checks on roles that no typed
// accessor carries.
#pragma once

#include <QAbstractItemModel>
#include <QVariantMap>

namespace hv::test {

inline QVariantMap rowMap(const QAbstractItemModel *model, int row) {
  QVariantMap out;
  if (!model || row < 0 || row >= model->rowCount())
    return out;
  const QModelIndex i = model->index(row, 0);
  const QHash<int, QByteArray> names = model->roleNames();
  for (auto it = names.begin(); it != names.end(); ++it)
    out.insert(QString::fromLatin1(it.value()), model->data(i, it.key()));
  return out;
}

} // namespace hv::test
