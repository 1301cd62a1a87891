// The development app catalogue of tools/appstore for tests: publishes apps into a private
// site folder, signs with the development key (or another), serves the site on loopback.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hvtest {

class DevAppStore {
public:
  DevAppStore();
  ~DevAppStore();
  // The tool folder and its development key.
  static QString toolDir();
  static QString devKeyFile() { return toolDir() + QStringLiteral("/dev-signing-key.pem"); }
  // Runs "node sign.mjs ARGS…"; false (with the tool's output logged) when it fails.
  static bool sign(const QStringList &args);

  // Publishes every app folder of `appsDir` signed with the development key, then serves it.
  bool start(const QString &appsDir);
  void stop();
  QString url() const { return m_url; }
  QString siteDir() const { return m_dir.path() + QStringLiteral("/site"); }
  QString bundleDir(const QString &appId) const { return siteDir() + QStringLiteral("/bundles/") + appId; }
  QString scratch() const { return m_dir.path(); }

private:
  QTemporaryDir m_dir;
  QProcess m_server;
  QString m_url;
};

// Re-runs the program on a virtual X display (QtWebEngine needs a real platform plugin).
void runOnVirtualDisplay(int argc, char **argv);

} // namespace hvtest
