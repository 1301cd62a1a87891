// Every QML file the app can load compiles on this machine with the engine's own import paths
// (no test-only paths), as the program loads it: each folder's files from that folder's
// embedded module. Every module a view imports is one of ours or one the start-up check asks
// for, and the composer's file dialog opens and hands back the file a user picks.
#include "features/composer/message_sender.h"
#include "host/command_line.h"
#include "host/qml_modules.h"
#include "host/shell.h"
#include "host/qml_registration.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QString sourceDir() { return qEnvironmentVariable("HALVION_SOURCE_DIR"); }

QStringList qmlFiles() {
  QStringList out;
  QDirIterator it(sourceDir() + QStringLiteral("/qml"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    out << it.next();
  out.sort();
  return out;
}

// Our own modules: Halvion (the C++ types) and one per folder of qml/, embedded in the program.
bool isOwnModule(const QString &module) {
  return module == QLatin1String("Halvion") || QFile::exists(QStringLiteral(":/qml/") + module + QStringLiteral("/qmldir"));
}

// Module imports of a file: `import QtQuick.Layouts`, not quoted directories or our own modules.
QStringList moduleImports(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  static const QRegularExpression re(QStringLiteral("^\\s*import\\s+([A-Za-z][A-Za-z0-9_.]*)"), QRegularExpression::MultilineOption);
  QStringList out;
  for (auto it = re.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) {
    const QString m = it.next().captured(1);
    if (!isOwnModule(m))
      out << m;
  }
  return out;
}

// What a click does on a control of the dialog's own view.
void clickItem(QQuickItem *item) {
  QQuickWindow *w = item->window();
  const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, c.toPoint());
}

// Depth-first over the visual tree (popups live in the window's overlay, not under the view).
QQuickItem *findItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &match) {
  if (!root || !root->isVisible())
    return nullptr;
  if (match(root))
    return root;
  for (QQuickItem *c : root->childItems())
    if (QQuickItem *hit = findItem(c, match))
      return hit;
  return nullptr;
}

} // namespace

class TestQmlFiles : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    // A user's machine has no extra import paths: only what Qt itself looks at.
    qunsetenv("QML_IMPORT_PATH");
    qunsetenv("QML2_IMPORT_PATH");
    QVERIFY2(!qmlFiles().isEmpty(), "no QML files found under HALVION_SOURCE_DIR/qml");
  }

  void requiredModulesImport() {
    QQmlEngine engine;
    const auto missing = hv::host::findMissingQmlModule(engine);
    QVERIFY2(!missing, missing ? qPrintable(hv::host::missingQmlModuleText(*missing)) : "");
    // A module that does not exist is reported by name.
    const auto absent = hv::host::findMissingQmlModule(engine, {QStringLiteral("QtQuick"), QStringLiteral("Halvion.NoSuchModule")});
    QVERIFY(absent);
    QCOMPARE(absent->module, QStringLiteral("Halvion.NoSuchModule"));
    QVERIFY(hv::host::missingQmlModuleText(*absent).contains(QStringLiteral("Halvion.NoSuchModule")));
  }

  void everyImportIsChecked() {
    QStringList unchecked;
    for (const QString &file : qmlFiles())
      for (const QString &m : moduleImports(file))
        if (!hv::host::requiredQmlModules().contains(m) && m != QLatin1String("QtQml"))
          unchecked << QDir(sourceDir()).relativeFilePath(file) + QStringLiteral(": ") + m;
    QVERIFY2(unchecked.isEmpty(), qPrintable(unchecked.join(QLatin1Char('\n'))));
  }

  // A view file outside the entry point (qml/*.qml) belongs to its folder's module, and the
  // folder's module is what the program has.
  void everyViewIsInItsModule() {
    QStringList outside;
    for (const QString &file : qmlFiles()) {
      const QString rel = QDir(sourceDir()).relativeFilePath(file);
      if (rel.count(QLatin1Char('/')) > 1 && !QFile::exists(QStringLiteral(":/") + rel))
        outside << rel;
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QVERIFY(isOwnModule(QStringLiteral("kit")));
    QVERIFY(QFile::exists(QStringLiteral(":/qml/Halvion/qmldir")));
  }

  void everyFileCompiles() {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qml"));
    hv::host::registerQmlTypes(engine);
    QStringList failures;
    for (const QString &file : qmlFiles()) {
      const QString rel = QDir(sourceDir()).relativeFilePath(file);
      const QUrl url = QFile::exists(QStringLiteral(":/") + rel) ? QUrl(QStringLiteral("qrc:/") + rel) : QUrl::fromLocalFile(file);
      QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
      if (component.isError()) {
        QStringList errs;
        for (const auto &e : component.errors())
          errs << e.toString();
        failures << QDir(sourceDir()).relativeFilePath(file) + QStringLiteral(":\n  ") + errs.join(QStringLiteral("\n  "));
      }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
  }

  // The composer's "Attach file" dialog: opens (Qt draws its own here, there is no desktop
  // dialog), lists the folder, and returns the file clicked and opened.
  void attachDialogReturnsAFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("attached");
    }
    QQuickView view;
    QQmlEngine *engine = view.engine();
    hv::host::registerQmlTypes(*engine);
    hv::host::installShell(*engine, hv::host::CommandLine{});
    hv::composer::MessageSender sender;
    view.setInitialProperties({{QStringLiteral("sender"), QVariant::fromValue(&sender)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 700);
    view.setSource(QUrl::fromLocalFile(sourceDir() + QStringLiteral("/qml/composer/MessageInput.qml")));
    QVERIFY2(view.status() == QQuickView::Ready, qPrintable(QDebug::toString(view.errors())));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QObject *dialog = view.rootObject()->findChild<QObject *>(QStringLiteral("attachDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->setProperty("currentFolder", QUrl::fromLocalFile(dir.path())));
    // The view set its content before it had a window; in the app the chat opens inside one.
    QVERIFY(dialog->setProperty("parentWindow", QVariant::fromValue<QWindow *>(&view)));
    QSignalSpy accepted(dialog, SIGNAL(accepted()));

    // The attach button's click (disabled here: no client, so sending is blocked) calls open().
    QVERIFY(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("attachButton")));
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    QTRY_VERIFY(dialog->property("visible").toBool());

    // The dialog's own list shows the file; click it, then Open.
    QQuickItem *entry = nullptr;
    QTRY_VERIFY((entry = findItem(view.contentItem(), [](QQuickItem *i) {
                   return i->property("fileName").toString() == QLatin1String("report.txt") && i->width() > 0;
                 })));
    clickItem(entry);
    QQuickItem *open = findItem(view.contentItem(), [](QQuickItem *i) {
      return i->inherits("QQuickAbstractButton") && i->property("text").toString().remove(QLatin1Char('&')) == QLatin1String("Open");
    });
    QVERIFY(open);
    clickItem(open);
    QTRY_COMPARE(accepted.count(), 1);
    const QList<QUrl> files = dialog->property("selectedFiles").value<QList<QUrl>>();
    QCOMPARE(files, QList<QUrl>{QUrl::fromLocalFile(file)});
  }
};

QTEST_MAIN(TestQmlFiles)
#include "test_qml_files.moc"
