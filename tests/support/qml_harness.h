// One harness for tests that drive QML views the way a person does: an engine set up like the
// program's (QML types, icons from the source tree, the shell), a window showing a view of a
// source file, a window-rooted file (Main.qml) or inline QML, and the moves a test makes on it:
// find by objectName, keys, clicks, accessible names, screenshots into HALVION_SCREENSHOT_DIR.
// Also the few helpers such tests share: the catalogue's own texts and (stored_session.h) a
// stored session.
// Header only: a test pays (and links) only for what it calls.
#pragma once

#include "host/command_line.h"
#include "host/icon_provider.h"
#include "host/qml_registration.h"
#include "host/shell.h"
#include "support/stored_session.h"

#include <QAccessible>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <memory>

namespace hv::test {

inline QString sourceDir() { return qEnvironmentVariable("HALVION_SOURCE_DIR"); }

// The text of `key` as written in the shipped catalogue file (not through the lookup, so a view
// that shows some other text cannot agree with it by accident).
inline QString catalogueText(const QString &key) {
  QFile f(sourceDir() + QStringLiteral("/resources/locales/en.json"));
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("<no catalogue>");
  const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
  const qsizetype dot = key.indexOf(QLatin1Char('.'));
  return root.value(key.left(dot)).toObject().value(key.mid(dot + 1)).toString(QStringLiteral("<missing>"));
}

// An item by objectName among the QObject children of `root`.
inline QQuickItem *find(const QObject *root, const QString &name) {
  return root ? root->findChild<QQuickItem *>(name) : nullptr;
}
// An item by objectName in the visual tree: list delegates have no QObject parent.
inline QQuickItem *findInTree(QQuickItem *root, const QString &name) {
  if (!root)
    return nullptr;
  if (root->objectName() == name)
    return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findInTree(child, name))
      return found;
  return nullptr;
}
// Every item of the visual tree whose QML type name starts with `typePrefix`.
inline void collectByType(QQuickItem *item, const char *typePrefix, QList<QQuickItem *> &out) {
  if (!item)
    return;
  if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(typePrefix)))
    out << item;
  for (QQuickItem *child : item->childItems())
    collectByType(child, typePrefix, out);
}
// Visible and given room on screen.
inline bool shown(const QQuickItem *item) { return item && item->isVisible() && item->width() > 0 && item->height() > 0; }

inline QString accessibleName(QQuickItem *item) {
  QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  return iface ? iface->text(QAccessible::Name) : QString();
}

// Shows a window and waits until it is exposed and (where the platform allows) active.
inline bool showWindow(QQuickWindow *window) {
  if (!window)
    return false;
  window->show();
  if (!QTest::qWaitForWindowExposed(window))
    return false;
  window->requestActivate();
  (void)QTest::qWaitForWindowActive(window);
  return true;
}

// Saves the window as `name` under HALVION_SCREENSHOT_DIR when that is set; true when nothing
// was asked or the file was written.
inline bool shot(QQuickWindow *window, const QString &name) {
  const QString dir = qEnvironmentVariable("HALVION_SCREENSHOT_DIR");
  if (dir.isEmpty())
    return true;
  return window && window->grabWindow().save(dir + QLatin1Char('/') + name);
}

// A view by its path in the source tree: a file of one of the views' QML modules (linked into
// every test of the host) from the module, as the program loads it, so a view and the modules
// it imports are one copy; anything else (the entry point, test files) from the sources.
inline QUrl viewUrl(const QString &file) {
  if (QFile::exists(QStringLiteral(":/") + file))
    return QUrl(QStringLiteral("qrc:/") + file);
  return QUrl::fromLocalFile(sourceDir() + QLatin1Char('/') + file);
}

struct HarnessSetup {
  // The icon provider over the source tree's icons.
  bool icons = true;
  // The program's shell singletons, with these options; none without.
  std::optional<host::CommandLine> shell = host::CommandLine{};
  QStringList importPaths;
};

class QmlHarness {
public:
  explicit QmlHarness(HarnessSetup setup = {}) : m_setup(std::move(setup)) {}
  ~QmlHarness() { reset(); }
  QmlHarness(const QmlHarness &) = delete;
  QmlHarness &operator=(const QmlHarness &) = delete;

  void setSetup(HarnessSetup setup) { m_setup = std::move(setup); }

  // The engine, made and set up on first use (after reset(), a fresh one).
  QQmlEngine &engine() {
    if (!m_engine) {
      m_engine = std::make_unique<QQmlEngine>();
      for (const QString &p : std::as_const(m_setup.importPaths))
        m_engine->addImportPath(p);
      host::registerQmlTypes(*m_engine);
      if (m_setup.icons) {
        // The program's provider reads the compiled-in icons; tests use the source tree's.
        m_engine->removeImageProvider(QStringLiteral("icon"));
        m_engine->addImageProvider(QStringLiteral("icon"),
                                   new host::IconProvider(sourceDir() + QStringLiteral("/resources/icons")));
      }
      if (m_setup.shell)
        host::installShell(*m_engine, *m_setup.shell);
    }
    return *m_engine;
  }
  // The shell's singleton `name` of module Halvion 1.0 (Router, SettingsStore, ...).
  QObject *singleton(const char *name) {
    return engine().singletonInstance<QObject *>(qmlTypeId("Halvion", 1, 0, name));
  }
  // Closes the window, then drops the engine.
  void reset() {
    m_window.reset();
    m_engine.reset();
  }

  // A view of `file` (relative to the source tree) whose root follows the view's size; not
  // shown yet. Null (with the errors logged) when the file does not load.
  QQuickItem *load(const QString &file, QSize size, const QVariantMap &initialProperties = {}) {
    auto *view = new QQuickView(&engine(), nullptr);
    m_window.reset(view);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    if (!initialProperties.isEmpty())
      view->setInitialProperties(initialProperties);
    view->setSource(viewUrl(file));
    if (view->status() != QQuickView::Ready) {
      qWarning() << view->errors();
      return nullptr;
    }
    return view->rootObject();
  }
  // QML text (imports included) in a view sized to its root; not shown yet.
  QQuickItem *loadQml(const QByteArray &qml, const QUrl &url) {
    auto *view = new QQuickView(&engine(), nullptr);
    m_window.reset(view);
    QQmlComponent component(&engine());
    component.setData(qml, url);
    if (component.isError()) {
      qWarning() << component.errors();
      return nullptr;
    }
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
      return nullptr;
    view->setContent(QUrl(), &component, root);
    return root;
  }
  // A file whose root is a window (Main.qml), created but not shown.
  QQuickWindow *loadWindow(const QString &file, QSize size = {}) {
    QQmlComponent component(&engine());
    component.loadUrl(viewUrl(file));
    m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
    if (!m_window) {
      qWarning() << component.errorString();
      return nullptr;
    }
    if (size.isValid())
      m_window->resize(size);
    return m_window.get();
  }
  bool show() { return showWindow(m_window.get()); }

  QQuickWindow *window() const { return m_window.get(); }
  // The view's root item, else the window's content item.
  QQuickItem *root() const {
    if (auto *view = qobject_cast<QQuickView *>(m_window.get()))
      return view->rootObject();
    return m_window ? m_window->contentItem() : nullptr;
  }

  QQuickItem *find(const QString &name) const { return test::find(m_window.get(), name); }
  QObject *findObject(const QString &name) const { return m_window ? m_window->findChild<QObject *>(name) : nullptr; }
  QQuickItem *findInTree(const QString &name) const { return test::findInTree(root(), name); }
  bool shown(const QString &name) const { return test::shown(find(name)); }
  QString accessibleName(const QString &name) const { return test::accessibleName(find(name)); }
  QString activeName() const {
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    return item ? item->objectName() : QString();
  }

  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(m_window.get(), k, mods); }
  void type(const QString &text) {
    for (QChar c : text)
      QTest::keyClick(m_window.get(), c.toLatin1());
  }
  // Focuses the field `name` as Tab would, empties it and types `text`.
  bool typeInto(const QString &name, const QString &text) {
    QQuickItem *field = find(name);
    if (!field)
      return false;
    field->forceActiveFocus(Qt::TabFocusReason);
    field->setProperty("text", QString());
    type(text);
    return true;
  }
  // A left click in the middle of `item`.
  bool click(QQuickItem *item) {
    if (!item || !m_window)
      return false;
    // A control that has just appeared may not have its place yet: a click before the layout
    // pass lands on whatever stood there (under load, the other button of a confirm row).
    if (!QQuickTest::qWaitForPolish(m_window.get()))
      return false;
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, c.toPoint());
    return true;
  }
  bool shot(const QString &name) const { return test::shot(m_window.get(), name); }

private:
  HarnessSetup m_setup;
  std::unique_ptr<QQmlEngine> m_engine;
  std::unique_ptr<QQuickWindow> m_window;
};

} // namespace hv::test
