// Entry point of the desktop executable: options, profile, the one window.
#include "core/logger.h"
#include "core/profile.h"
#include "features/calls/webrtc_peer.h"
#include "features/media/voice_capture.h"
#include "host/command_line.h"
#include "host/desktop_activation.h"
#include "host/desktop_links.h"
#include "host/password_accessible.h"
#include "host/qml_modules.h"
#include "host/qml_registration.h"
#include "host/shell.h"
#include "host/single_instance.h"
#include "host/web/launch_key.h"
#include "host/web/web_surface.h"

#include <QFont>
#include <algorithm>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds (tests): the web engine frees some objects with a size other than the one
// they were allocated with (its own allocator's sized delete); that report is not about us.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace {

// Turns the run into a one-shot capture: the exit code set here is what `app.exec()` returns in
// `run`, so a caller sees 0 for a saved picture and 1 for a failed one.
void scheduleScreenshot(QQmlApplicationEngine &engine, const hv::host::CommandLine &cl) {
  if (cl.screenshotPath.isEmpty())
    return;
  // The engine is also the timer's context object, so the callback is dropped if the engine goes
  // first and the captured reference cannot dangle.
  QTimer::singleShot(cl.screenshotAfterMs, &engine, [&engine, path = cl.screenshotPath]() {
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    // A root object that is no window gives null here, which skips the grab and counts as not
    // saved.
    const bool saved = window && window->grabWindow().save(path);
    if (!saved)
      std::fprintf(stderr, "could not save screenshot\n");
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

int run(int argc, char **argv) {
  QGuiApplication::setApplicationName(QStringLiteral(HALVION_APP_NAME));
  QGuiApplication::setOrganizationName(QStringLiteral(HALVION_APP_NAME));
  QGuiApplication::setApplicationVersion(QStringLiteral(HALVION_VERSION));
  // Before the application object: the launch key for page calls (no key, no window) and the
  // web engine's scheme and switches.
  if (!hv::host::web::createLaunchKey()) {
    std::fprintf(stderr, "the system's entropy source failed\n");
    return 1;
  }
  hv::host::web::prepareWebEngine();
  QGuiApplication app(argc, argv);
  // The desktop entry's name: window managers and notification servers match the window to it.
  QGuiApplication::setDesktopFileName(QStringLiteral(HALVION_APP_ID));
  QIcon icon;
  for (const int size : {32, 64, 128, 256})
    icon.addFile(QStringLiteral(":/app-icon/%1x%1/apps/%2.png").arg(size).arg(QStringLiteral(HALVION_APP_ID)));
  QGuiApplication::setWindowIcon(icon);

  const hv::host::CommandLine cl = hv::host::parseCommandLine(app.arguments());
  if (!cl.error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(cl.error));
    return 2;
  }
  hv::Profile::select(cl.profile);
  if (!cl.voiceTestSource.isEmpty())
    hv::media::setDefaultCaptureSource(*hv::media::captureSourceFromName(cl.voiceTestSource));
  if (!cl.callTestSource.isEmpty())
    hv::calls::setDefaultCallMediaSource(*hv::calls::callMediaSourceFromName(cl.callTestSource));

  // The product owns the profile's stores: one process per profile, a second start raises the
  // first one's window. Developer views (gallery, previews) open no stores and run beside it.
  const bool developerView = cl.kitGallery || cl.pageImPreview || !cl.mediaPreview.isEmpty() ||
                             !cl.timelinePreview.isEmpty();
  hv::host::SingleInstance instance(hv::Profile::directory());
  if (!developerView) {
    switch (instance.claim(10000, cl.links)) {
    case hv::host::SingleInstance::Outcome::Primary:
      break;
    case hv::host::SingleInstance::Outcome::HandedOver:
      std::fprintf(stderr, "Halvion already runs on this profile; its window was brought forward\n");
      return 0;
    case hv::host::SingleInstance::Outcome::Failed:
      std::fprintf(stderr, "Halvion already runs on this profile and did not answer\n");
      return 1;
    }
  }

  // Links this start was given, and those of later starts and of the desktop, wait for the
  // messenger. The default profile is the one the desktop launches: it answers on the bus.
  std::unique_ptr<hv::host::DesktopActivation> activation;
  if (!developerView) {
    for (const QString &link : cl.links)
      hv::host::DesktopLinks::instance().deliver(link);
    QObject::connect(&instance, &hv::host::SingleInstance::openRequested, &app,
                     [](const QString &link) { hv::host::DesktopLinks::instance().deliver(link); });
    if (cl.profile == QLatin1String(hv::Profile::DEFAULT_NAME)) {
      activation = std::make_unique<hv::host::DesktopActivation>();
      activation->registerOnSessionBus(QStringLiteral(HALVION_APP_ID));
      QObject::connect(activation.get(), &hv::host::DesktopActivation::openRequested, &app,
                       [](const QStringList &links) {
                         for (const QString &link : links)
                           hv::host::DesktopLinks::instance().deliver(link);
                       });
      QObject::connect(activation.get(), &hv::host::DesktopActivation::activateRequested, &instance,
                       &hv::host::SingleInstance::raiseRequested);
    }
  }

  QFont font(QStringLiteral("Inter"));
  font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")});
  font.setPixelSize(14);
  QGuiApplication::setFont(font);

  QQmlApplicationEngine engine;
  // A module missing on this machine stops here, named, before any view needs it.
  if (const auto missing = hv::host::findMissingQmlModule(engine)) {
    std::fprintf(stderr, "%s\n", qPrintable(hv::host::missingQmlModuleText(*missing)));
    return -1;
  }
  hv::host::registerQmlTypes(engine);
  hv::host::installShell(engine, cl);
  if (cl.kitGallery) {
    if (!cl.themeId.isEmpty())
      engine.setInitialProperties({{QStringLiteral("startThemeId"), cl.themeId}});
    engine.load(QUrl(QStringLiteral("qrc:/qml/kit/KitGallery.qml")));
  } else if (cl.pageImPreview) {
    engine.setInitialProperties({{QStringLiteral("startThemeId"), cl.themeId},
                                 {QStringLiteral("width"), cl.previewWidth},
                                 {QStringLiteral("previewPanel"), cl.previewPanel}});
    engine.load(QUrl(QStringLiteral("qrc:/qml/im/PageImPreview.qml")));
  } else if (!cl.mediaPreview.isEmpty()) {
    engine.setInitialProperties({{QStringLiteral("startThemeId"), cl.themeId},
                                 {QStringLiteral("mode"), cl.mediaPreview},
                                 {QStringLiteral("sampleImage"), cl.previewImage.isEmpty() ? QUrl() : QUrl::fromLocalFile(cl.previewImage)}});
    engine.load(QUrl(QStringLiteral("qrc:/qml/media/MediaPreview.qml")));
  } else if (!cl.timelinePreview.isEmpty()) {
    engine.setInitialProperties({{QStringLiteral("startThemeId"), cl.themeId},
                                 {QStringLiteral("dumpFile"), cl.timelinePreview}});
    engine.load(QUrl(QStringLiteral("qrc:/qml/timeline/TimelinePreview.qml")));
  } else {
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
  }
  if (engine.rootObjects().isEmpty())
    return -1;

  if (cl.windowWidth > 0) {
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0))) {
      window->setMinimumWidth(std::min(window->minimumWidth(), cl.windowWidth));
      window->setWidth(cl.windowWidth);
    }
  }
  if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0))) {
    QObject::connect(&instance, &hv::host::SingleInstance::raiseRequested, window, [window] {
      window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
      window->show();
      window->raise();
      window->requestActivate();
    });
  }
  scheduleScreenshot(engine, cl);
  if (cl.quitAfterMs >= 0)
    QTimer::singleShot(cl.quitAfterMs, &app, &QCoreApplication::quit);
  return app.exec();
}

} // namespace

int main(int argc, char **argv) {
  // Everything this process creates (stores, the crypto crate's files, caches, locks) is the
  // user's alone; the stores also set their own modes, this covers what they do not know of.
  ::umask(S_IRWXG | S_IRWXO);
  // Before Qt Quick installs its own accessibility factory: factories are asked in order.
  hv::host::installPasswordAccessibility();
  int code = -1;
  try {
    code = run(argc, argv);
  } catch (const std::exception &) {
    code = -1;
  }
  // Only negative codes get the general message; 0, 1 and 2 pass through, their cause already
  // printed where there was one.
  if (code < 0) {
    std::fputs("error while running Halvion\n", stderr);
    return 1;
  }
  return code;
}
