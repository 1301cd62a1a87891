#include "host/password_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>

namespace hv::host {

namespace {

constexpr int ECHO_NORMAL = 0; // TextInput.Normal; every other mode hides the characters
const QChar MASK(0x2022);

bool isTextInput(const QObject *o) { return o && o->inherits("QQuickTextInput"); }
bool isMasked(const QObject *o) { return isTextInput(o) && o->property("echoMode").toInt() != ECHO_NORMAL; }
QString masked(const QString &text) { return QString(text.size(), MASK); }

// The QML `Accessible` attached object of an item, where its name and description live.
QVariant attached(const QObject *item, const char *name) {
  for (QObject *c : item->children())
    if (qstrcmp(c->metaObject()->className(), "QQuickAccessibleAttached") == 0)
      return c->property(name);
  return {};
}

// A single-line text field: name, description, focus and text; the characters of a password
// field are masks while the field hides them on screen.
class TextFieldAccessible : public QAccessibleObject, public QAccessibleTextInterface, public QAccessibleActionInterface {
public:
  explicit TextFieldAccessible(QQuickItem *item) : QAccessibleObject(item) {}

  QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }
  QString content() const { return item()->property("text").toString(); }
  QString shown() const { return isMasked(item()) ? masked(content()) : content(); }

  QWindow *window() const override { return item()->window(); }
  QAccessibleInterface *parent() const override {
    for (QQuickItem *p = item()->parentItem(); p; p = p->parentItem())
      if (QAccessibleInterface *i = QAccessible::queryAccessibleInterface(p))
        return i;
    return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
  }
  // Controls inside the field (a show-password button): the nearest accessible items below it.
  QList<QQuickItem *> accessibleChildren() const {
    QList<QQuickItem *> out;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *it) {
      for (QQuickItem *c : it->childItems()) {
        if (!c->isVisible())
          continue;
        if (QAccessibleInterface *i = QAccessible::queryAccessibleInterface(c); i && i->role() != QAccessible::StaticText)
          out << c;
        else if (!i)
          walk(c);
      }
    };
    walk(item());
    return out;
  }
  QAccessibleInterface *child(int index) const override {
    const QList<QQuickItem *> kids = accessibleChildren();
    return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids.at(index)) : nullptr;
  }
  int childCount() const override { return int(accessibleChildren().size()); }
  int indexOfChild(const QAccessibleInterface *child) const override {
    return child ? int(accessibleChildren().indexOf(qobject_cast<QQuickItem *>(child->object()))) : -1;
  }
  QAccessibleInterface *childAt(int x, int y) const override {
    for (QQuickItem *c : accessibleChildren())
      if (QAccessibleInterface *i = QAccessible::queryAccessibleInterface(c); i && i->rect().contains(x, y))
        return i;
    return nullptr;
  }
  QRect rect() const override {
    QQuickItem *it = item();
    if (!it->window())
      return {};
    const QRectF scene = it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    return QRect(it->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  QAccessible::Role role() const override { return QAccessible::EditableText; }
  QAccessible::State state() const override {
    QAccessible::State s;
    QQuickItem *it = item();
    s.focusable = it->activeFocusOnTab() || it->isEnabled();
    s.focused = it->hasActiveFocus();
    s.editable = !it->property("readOnly").toBool();
    s.passwordEdit = isMasked(it);
    s.disabled = !it->isEnabled();
    s.invisible = !it->isVisible() || !it->window();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    switch (t) {
    case QAccessible::Name: {
      // Qt empties the attached name of a password field; the kit's fields keep a copy.
      const QString name = attached(item(), "name").toString();
      return name.isEmpty() ? item()->property("accessibleLabel").toString() : name;
    }
    case QAccessible::Description:
      return attached(item(), "description").toString();
    case QAccessible::Value:
      return shown();
    default:
      return {};
    }
  }
  void setText(QAccessible::Text, const QString &) override {}
  void *interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface *>(this);
    if (t == QAccessible::ActionInterface)
      return static_cast<QAccessibleActionInterface *>(this);
    return QAccessibleObject::interface_cast(t);
  }

  QStringList actionNames() const override { return {setFocusAction()}; }
  void doAction(const QString &action) override {
    if (action == setFocusAction())
      item()->forceActiveFocus(Qt::OtherFocusReason);
  }
  QStringList keyBindingsForAction(const QString &) const override { return {}; }

  // Text interface: positions and lengths are true, characters are masks.
  void selection(int, int *start, int *end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return item()->property("cursorPosition").toInt(); }
  void setCursorPosition(int position) override { item()->setProperty("cursorPosition", position); }
  QString text(int start, int end) const override { return shown().mid(start, end - start); }
  int characterCount() const override { return int(content().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint &) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int *start, int *end) const override {
    *start = *end = offset;
    return {};
  }
};

QAccessibleInterface *passwordFieldFactory(const QString &, QObject *object) {
  // Every single-line field: Qt asks before the field's echo mode is bound, and keeps the answer,
  // so the interface masks by the mode at the time it is read.
  if (!isTextInput(object))
    return nullptr;
  return new TextFieldAccessible(static_cast<QQuickItem *>(object));
}

void maskPasswordUpdates(QAccessibleEvent *event);

// Hands an event to the platform: with no handler installed, Qt sends it to the bus itself.
void forward(QAccessibleEvent *event) {
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(maskPasswordUpdates);
}

// Change events of a password field carry the typed characters: pass them on masked.
void maskPasswordUpdates(QAccessibleEvent *event) {
  QObject *o = event->object();
  if (isMasked(o)) {
    switch (event->type()) {
    case QAccessible::TextInserted: {
      auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
      QAccessibleTextInsertEvent safe(o, e->changePosition(), masked(e->textInserted()));
      forward(&safe);
      return;
    }
    case QAccessible::TextRemoved: {
      auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
      QAccessibleTextRemoveEvent safe(o, e->changePosition(), masked(e->textRemoved()));
      forward(&safe);
      return;
    }
    case QAccessible::TextUpdated: {
      auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
      QAccessibleTextUpdateEvent safe(o, e->changePosition(), masked(e->textRemoved()), masked(e->textInserted()));
      forward(&safe);
      return;
    }
    case QAccessible::ValueChanged:
      return; // the value is the masked text, read on demand
    default:
      break;
    }
  }
  forward(event);
}

} // namespace

void installPasswordAccessibility() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  QAccessible::installFactory(passwordFieldFactory);
  QAccessible::installUpdateHandler(maskPasswordUpdates);
}

} // namespace hv::host
