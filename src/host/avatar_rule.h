// The fallback look of an avatar without a picture: initials on a colour that follows from
// the user or room ID, so one person keeps one colour everywhere and on every device.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

namespace hv::host {

// Background colours; each keeps white initials at a contrast of at least 4.5 : 1.
const QStringList &avatarPalette();
// FNV-1a over the UTF-8 bytes of the ID, reduced to a palette index. Stable across runs.
int avatarColorIndex(const QString &id);
QColor avatarColor(const QString &id);
// Up to two upper-cased initials from the display name (first letters of its first two words),
// else from the ID's localpart without its sigil; "?" when nothing usable is left.
QString avatarInitials(const QString &displayName, const QString &id = QString());

// The same rule for QML (singleton `AvatarRule` of `Halvion.Ui`).
class AvatarRule final : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  Q_INVOKABLE QColor color(const QString &id) const { return avatarColor(id); }
  Q_INVOKABLE QString initials(const QString &displayName, const QString &id = QString()) const {
    return avatarInitials(displayName, id);
  }
};

} // namespace hv::host
