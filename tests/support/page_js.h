// Scripts run in a test's web page, waiting for their answer.
#pragma once

#include <QDebug>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

namespace hvtest {

// The script's value; invalid when it did not answer within `waitMs`.
inline QVariant runJs(QWebEnginePage &page, const QString &code, int waitMs = 60000) {
  QVariant result;
  bool done = false;
  page.runJavaScript(code, [&](const QVariant &v) {
    result = v;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, waitMs))
    qWarning() << "script did not answer:" << code;
  return result;
}

} // namespace hvtest
